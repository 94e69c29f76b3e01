// skinview INI OUTDIR: loads a skin with the skin engine and writes the window picture with every
// element drawn in each state (normal.png, over.png, down.png, disabled.png, hidden.png).
// It prints one line per element: name<TAB>left top right bottom of its bounds.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/qt/QtEventLoop.h"
#include "skin/SkinHost.h"
#include "skin/TSkin.h"

namespace {

// Gives the skin engine the few things it asks of its host, with fixed answers. Each widget counts
// as foreground, so the drawing does not depend on which window the desktop has active.
class ViewHost : public kt57::gui::SkinHost {
  public:
    kt57::platform::EventLoop& Loop() override { return loop_; }
    kt57::gui::SkinEventNesting& EventNesting() override { return nesting_; }
    uint32_t MessageCheckWord() const override { return 0; }
    bool IsForeground(const QWidget*) const override { return true; }

  private:
    kt57::gui::QtEventLoop loop_;
    kt57::gui::SkinEventNesting nesting_;
};

enum class State { Normal, Over, Down, Disabled, Hidden };

// Writes each flag for every element on every call, so nothing of the previous state leaks into
// the next picture. Down sets hover as well as pressed, since a pointer that presses a button is
// also over it. Hidden clears visible but sets drawWhenHidden, so the element still shows up in
// its picture.
void SetState(kt57::gui::TSkin& skin, State state) {
    for (const auto& e : skin.Elements()) {
        e->enabled = state != State::Disabled;
        e->visible = state != State::Hidden;
        e->drawWhenHidden = state == State::Hidden;
        e->mainPart.hover = state == State::Over || state == State::Down;
        e->mainPart.pressed = state == State::Down;
        // The secondary parts copy the main part, so the whole element is drawn in one state
        // wherever a pointer would be.
        for (auto* part : {&e->textPart, &e->upPart, &e->downPart, &e->trackPart}) {
            part->hover = e->mainPart.hover;
            part->pressed = e->mainPart.pressed;
        }
    }
    skin.Redraw();
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, whose constructor chooses the platform plugin. Offscreen lets
    // the tool run without a display; a value already set in the environment wins.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: skinview INI OUTDIR\n");
        return 2;
    }
    const QFileInfo ini(QString::fromLocal8Bit(argv[1]));
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    // The host and the form are declared before the skin, so they are destroyed after it.
    ViewHost host;
    QWidget form;
    auto skin =
        kt57::gui::TSkin::CreateSkin(host, ini.absolutePath().toStdString() + "/",
                                     ini.fileName().toStdString(), &form, nullptr, {}, 0, 0);
    if (!skin) {
        std::fprintf(stderr,
                     "skinview: the skin %s cannot be loaded (missing INI file or Normal image)\n",
                     argv[1]);
        return 3;
    }
    // Printed before the folder is created, so the bounds come out even when no picture can be
    // written.
    for (const auto& e : skin->Elements()) {
        const auto& b = e->bounds;
        std::printf("%s\t%d %d %d %d\n", QString::fromStdU16String(e->name).toUtf8().constData(),
                    b.left, b.top, b.right, b.bottom);
    }
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "skinview: the folder %s cannot be created\n", argv[2]);
        return 1;
    }
    const struct {
        State state;
        const char* file;
    } outputs[] = {{State::Normal, "normal.png"},
                   {State::Over, "over.png"},
                   {State::Down, "down.png"},
                   {State::Disabled, "disabled.png"},
                   {State::Hidden, "hidden.png"}};
    for (const auto& o : outputs) {
        SetState(*skin, o.state);
        const auto& pic = skin->WindowPicture();
        // QImage wraps the skin's pixels without copying them, so the picture must be saved before
        // the next SetState redraws it. The stride is passed because rows may be padded beyond
        // three bytes a pixel.
        const QImage image(pic.Data(), pic.Width(), pic.Height(), pic.Stride(),
                           QImage::Format_BGR888);
        const QString path = QDir(outDir).filePath(QString::fromLatin1(o.file));
        // Written next to the target and renamed over it, so a failed write leaves the old file.
        const QString temp = path + QStringLiteral(".tmp");
        // The format is named because Qt cannot tell it from the .tmp suffix. QFile::rename does
        // not overwrite, so an existing target is removed first.
        if (!image.save(temp, "PNG") || (QFile::exists(path) && !QFile::remove(path)) ||
            !QFile::rename(temp, path)) {
            QFile::remove(temp);
            std::fprintf(stderr, "skinview: %s cannot be written\n",
                         path.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
