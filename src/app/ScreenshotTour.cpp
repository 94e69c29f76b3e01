/*
 * Writes the pictures that the renderers deliver as PNG files into one folder, which is made first
 * if needed. The names come back in drawing order. The first failure ends the run with an empty
 * list and a text in error, if given, but pictures already renamed into place stay.
 */
#include <QDir>
#include <QFile>

#include <cstdio>

#include "app/AppWindows.h"

namespace kt57::gui {

std::vector<QString> ScreenshotTour::Run(const QString& folder, QString* error) const {
    std::vector<QString> written;
    if (!QDir().mkpath(folder)) {
        if (error) *error = "the folder " + folder + " cannot be made";
        return {};
    }
    for (const TourRenderer& render : renderers_) {
        for (const auto& [name, image] : render()) {
            const QString path = QDir(folder).filePath(name + ".png");
            // Written beside the target and renamed over it, so a failed write leaves the old
            // picture.
            const QString temp = path + ".tmp";
            // The format is named because the ending .tmp would not tell it.
            if (image.isNull() || !image.save(temp, "PNG")) {
                QFile::remove(temp);
                if (error) *error = "the picture " + path + " cannot be written";
                return {};
            }
            if (std::rename(temp.toLocal8Bit().constData(), path.toLocal8Bit().constData()) != 0) {
                QFile::remove(temp);
                if (error) *error = "the picture " + path + " cannot be written";
                return {};
            }
            written.push_back(name);
        }
    }
    return written;
}

}  // namespace kt57::gui
