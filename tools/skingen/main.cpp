// skingen --out SKINS_DIR --program PROGRAM_DIR [--icons ICONS_DIR] DESCRIPTION...
//
// Renders the default skin from its text descriptions (skins/*.skin): for every window the INI
// file with [SCREEN] and [BUTTONPOS], the full-window state images Normal, Over, Down, Disable
// and Hide, the Mask bitmap of shaped windows, and every extra image the windows load by name.
// The program icons go to PROGRAM_DIR; with --icons ICONS_DIR the icon is also written there as
// the desktop's icon theme wants it (hicolor PNG sizes and SVG). Nothing is written for a
// description that has an error.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ExtraImages.h"
#include "ImageWriters.h"
#include "SkinDescription.h"
#include "SkinPainter.h"
#include "ThemeIcons.h"

using namespace kt57::gui::skingen;

namespace {

struct Output {
    std::string path;
    std::vector<unsigned char> bytes;
};

std::string Stem(const std::string& ini) {
    std::string s = ini;
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos) s = s.substr(0, dot);
    return s;
}

std::string FileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ElementLine(const Element& e) {
    std::string v = e.name + (e.options.Has("once") ? ",ONCE, " : ", ");
    const QRect& r = e.rect;
    v += std::to_string(r.x()) + "," + std::to_string(r.y()) + "," + std::to_string(r.width()) +
         "," + std::to_string(r.height());
    const auto slant = e.options.Ints("slant");
    const QRect t = TextRectFor(e);
    if (!slant.empty()) {
        v += "," + std::to_string(slant[0]);
        if (slant.size() > 1) v += "," + std::to_string(slant[1]);
    } else if (!t.isEmpty()) {
        v += "," + std::to_string(t.x()) + "," + std::to_string(t.y()) + "," +
             std::to_string(t.width()) + "," + std::to_string(t.height());
    }
    return v;
}

// The file of a picture at scale k: "a/b_normal.bmp", at 2 "a/b_normal@2x.bmp" (the engine
// draws high-DPI windows from these).
std::string AtScale(const std::string& file, int k) {
    if (k == 1) return file;
    const size_t dot = file.rfind('.');
    const size_t slash = file.rfind('/');
    const size_t at =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? file.size() : dot;
    return file.substr(0, at) + "@" + std::to_string(k) + "x" + file.substr(at);
}

QImage MaskImage(const WindowDescription& w, int k) {
    QImage mask(w.size * k, QImage::Format_RGB32);
    mask.fill(Qt::white);
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.scale(k, k);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, w.size.width(), w.size.height()), w.maskRadius, w.maskRadius);
    p.fillPath(path, Qt::black);
    return mask;
}

// Whether the program reads a picture's @2x version when it draws at scale 2. The scroll bar
// and the macro step pictures are read at their own size only, and a window's shape is always
// cut from its 1x mask; writing their @2x versions would only take room.
bool ReadAtScaleTwo(const std::string& generator) {
    return generator != "scrollbar" && generator != "step" && generator != "mask";
}

bool EncodeState(const WindowDescription& w, const QImage& img, std::vector<unsigned char>& out,
                 std::string& error) {
    if (w.jpeg) return EncodeJpeg(img, 95, out, error);
    out = EncodeBmp24(img);
    return true;
}

bool RenderPictures(const WindowDescription& w, int k, const std::string& skinsDir,
                    const std::string& programDir, std::vector<Output>& outputs,
                    std::string& error);

// Everything one description produces, built in memory first so a failing description writes
// nothing.
bool Render(const WindowDescription& w, const std::string& skinsDir, const std::string& programDir,
            std::vector<Output>& outputs, std::string& error) {
    const auto fail = [&](const std::string& why) {
        error = w.sourceFile + ": " + why;
        return false;
    };
    if (!w.ini.empty()) {
        const QRect window(QPoint(0, 0), w.size);
        std::set<std::string> names;
        for (const auto& e : w.elements) {
            if (!window.contains(e.rect)) {
                return fail("line " + std::to_string(e.line) + ": \"" + e.name +
                            "\" lies outside the window");
            }
            const QRect t = TextRectFor(e);
            if (!t.isEmpty() && !e.rect.contains(t)) {
                return fail("line " + std::to_string(e.line) + ": the text rectangle of \"" +
                            e.name + "\" leaves its bounds");
            }
            if (!names.insert(e.name).second) {
                return fail("line " + std::to_string(e.line) + ": \"" + e.name +
                            "\" is described twice");
            }
        }
    }
    // Every picture at its own size and at twice it, each drawn at its scale (not enlarged).
    for (int k : {1, 2}) {
        if (!RenderPictures(w, k, skinsDir, programDir, outputs, error)) return fail(error);
    }
    if (w.ini.empty()) return true;

    const std::string stem = Stem(w.ini);
    const std::string base = FileName(stem);
    const std::string folder = stem.substr(0, stem.size() - base.size());
    const std::string ext = w.jpeg ? ".jpg" : ".bmp";
    const char* stateNames[] = {"normal", "over", "down", "disable"};
    std::string ini = "; The default skin, generated by skingen from " + FileName(w.sourceFile) +
                      ". Do not edit: change the description and rebuild.\n[SCREEN]\n";
    for (int k = 0; k < 4; ++k) {
        static const char* keys[] = {"Normal", "Over", "Down", "Disable"};
        ini += std::string(keys[k]) + "=" + base + "_" + stateNames[k] + ext + "\n";
    }
    ini += "Hide=" + base + "_hide" + ext + "\n";
    if (w.maskRadius >= 0) ini += "Mask=" + base + "_mask.bmp\n";
    ini += "\n[BUTTONPOS]\n";
    int n = 0;
    for (const auto& e : w.elements) {
        char key[16];
        std::snprintf(key, sizeof key, "B%03d", ++n);
        ini += std::string(key) + "=" + ElementLine(e) + "\n";
    }
    const std::vector<unsigned char> iniBytes(ini.begin(), ini.end());
    outputs.push_back({skinsDir + "/" + w.ini, iniBytes});
    for (const auto& also : w.alsoAs) {
        if (Stem(also).substr(0, folder.size()) != folder ||
            also.find('/', folder.size()) != std::string::npos) {
            return fail("\"also\" must name an INI file in the same folder");
        }
        outputs.push_back({skinsDir + "/" + also, iniBytes});
    }
    return true;
}

// The pictures of one description at scale k: extra images, state images and the mask (the
// program icons only at 1).
bool RenderPictures(const WindowDescription& w, int k, const std::string& skinsDir,
                    const std::string& programDir, std::vector<Output>& outputs,
                    std::string& error) {
    QImage background;
    if (!w.ini.empty()) {
        background = QImage(w.size * k, QImage::Format_ARGB32_Premultiplied);
        background.fill(Qt::black);
        QPainter p(&background);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(k, k);
        if (!PaintBackground(p, w, error)) return false;
    }
    const auto fail = [&](const std::string& why) {
        error = why;
        return false;
    };
    // Extra images first: elements that show one of them in the window's own state images
    // take it from here.
    std::map<std::string, QImage> extras;  // file -> image
    for (const auto& x : w.images) {
        if (x.generator == "appicon") {
            if (k != 1) continue;
            std::vector<QImage> sizes;
            for (int s : x.options.Ints("sizes")) {
                ExtraImage one = x;
                one.size = QSize(s, s);
                QImage img;
                if (!RenderExtraImage(one, "", &w, nullptr, 1, img, error)) return fail(error);
                sizes.push_back(img);
            }
            if (sizes.empty()) return fail("an icon needs sizes=");
            const std::string dir = x.options.Text("dest") == "program" ? programDir : skinsDir;
            outputs.push_back({dir + "/" + x.file, EncodeIco(sizes)});
            continue;
        }
        const std::vector<std::string> states =
            x.states.empty() ? std::vector<std::string>{""} : x.states;
        for (const auto& st : states) {
            QImage img;
            if (!RenderExtraImage(x, st, w.ini.empty() ? nullptr : &w,
                                  w.ini.empty() ? nullptr : &background, k, img, error)) {
                return fail("line " + std::to_string(x.line) + ": " + error);
            }
            if (img.size() != x.size * k)
                return fail("line " + std::to_string(x.line) + ": wrong image size");
            const std::string file = ExtraImageFile(x, st);
            extras[file] = img;
            if (k == 1 || ReadAtScaleTwo(x.generator))
                outputs.push_back({skinsDir + "/" + AtScale(file, k), EncodeBmp24(img)});
        }
    }
    if (w.ini.empty()) return true;

    const State states[] = {State::Normal, State::Over, State::Down, State::Disable};
    const char* stateNames[] = {"normal", "over", "down", "disable"};
    const std::string stem = Stem(w.ini);
    const std::string ext = w.jpeg ? ".jpg" : ".bmp";
    for (int i = 0; i < 4; ++i) {
        QImage img = background.copy();
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(k, k);
        // Elements that share a rectangle and a look (the three DPI layouts use the same rows)
        // are painted once: painting antialiased edges twice would harden them.
        std::set<std::string> painted;
        for (const auto& e : w.elements) {
            std::string key = e.look + "|" + std::to_string(e.rect.x()) + "," +
                              std::to_string(e.rect.y()) + "," + std::to_string(e.rect.width()) +
                              "," + std::to_string(e.rect.height());
            for (const auto& [name, value] : e.options.values) key += "|" + name + "=" + value;
            if (!painted.insert(key).second) continue;
            if (e.look == "image") {
                // The element shows an extra image (the one its window code loads at run time)
                // also in the window's own state images.
                const std::string src = e.options.Text("src");
                auto it = extras.find(src + "_" + stateNames[i] + ".bmp");
                if (it == extras.end()) it = extras.find(src + "_normal.bmp");
                if (it == extras.end()) it = extras.find(src);
                if (it == extras.end())
                    return fail("line " + std::to_string(e.line) + ": no image " + src);
                // (At scale 2 the painter's scale would enlarge it: drawn at its own pixels.)
                p.save();
                p.resetTransform();
                p.drawImage(e.rect.topLeft() * k, it->second);
                p.restore();
                continue;
            }
            std::string why;
            if (!PaintElement(p, e, states[i], why)) return fail(why);
        }
        p.end();
        Output o{skinsDir + "/" + AtScale(stem + "_" + stateNames[i] + ext, k), {}};
        if (!EncodeState(w, img, o.bytes, error)) return fail(error);
        outputs.push_back(std::move(o));
    }
    Output hide{skinsDir + "/" + AtScale(stem + "_hide" + ext, k), {}};
    if (!EncodeState(w, background, hide.bytes, error)) return fail(error);
    outputs.push_back(std::move(hide));
    if (w.maskRadius >= 0 && (k == 1 || ReadAtScaleTwo("mask"))) {
        outputs.push_back(
            {skinsDir + "/" + AtScale(stem + "_mask.bmp", k), EncodeMaskBmp8(MaskImage(w, k))});
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);  // fonts for the few marks that carry digits
    std::string skinsDir, programDir, iconsDir;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc)
            skinsDir = argv[++i];
        else if (a == "--program" && i + 1 < argc)
            programDir = argv[++i];
        else if (a == "--icons" && i + 1 < argc)
            iconsDir = argv[++i];
        else
            files.push_back(a);
    }
    if (skinsDir.empty() || programDir.empty() || files.empty()) {
        std::fprintf(stderr,
                     "usage: skingen --out SKINS_DIR --program PROGRAM_DIR [--icons ICONS_DIR] "
                     "DESCRIPTION...\n");
        return 2;
    }
    int failures = 0;
    std::set<std::string> written;
    for (const auto& f : files) {
        std::string error;
        const auto w = ReadDescription(f, error);
        std::vector<Output> outputs;
        if (!w || !Render(*w, skinsDir, programDir, outputs, error)) {
            std::fprintf(stderr, "skingen: %s\n", error.c_str());
            ++failures;
            continue;
        }
        for (const auto& o : outputs) {
            if (!written.insert(o.path).second) {
                std::fprintf(stderr, "skingen: %s: %s is produced twice\n", f.c_str(),
                             o.path.c_str());
                ++failures;
                continue;
            }
            if (!WriteFileAtomically(o.path, o.bytes, error)) {
                std::fprintf(stderr, "skingen: %s\n", error.c_str());
                ++failures;
            }
        }
    }
    if (std::string error; !iconsDir.empty() && !WriteThemeIcons(iconsDir, error)) {
        std::fprintf(stderr, "skingen: %s\n", error.c_str());
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
