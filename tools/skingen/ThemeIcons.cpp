/*
 * Produces the program icon for a desktop icon theme in two forms: PNG bitmaps that AppIcon
 * renders, and one SVG assembled as text. The SVG repeats the drawing's proportions as fractions
 * of a 256 unit square, so a change to the drawing has to be made in both places. Each PNG is
 * encoded in memory before its file is written, and the SVG comes last. The first failure ends the
 * run, leaving the files already written in place.
 */
#include "ThemeIcons.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "ExtraImages.h"
#include "ImageWriters.h"
#include "SkinPainter.h"

namespace kt57::gui::skingen {

namespace {

// Icon themes look icons up by base name, so the bitmaps and the SVG must share it.
constexpr char kIconName[] = "org.kt57project.KT57";

// Rounds to two decimals and drops trailing zeros: 10.6667 gives 10.67 and 254.00 gives 254. The
// decimal separator stops the loop, so zeros of the whole part survive.
std::string Number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
    std::string s = buffer;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string Colour(const QColor& c) {
    // Exactly room for '#', six hex digits and the terminating null.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", c.red(), c.green(), c.blue());
    return buffer;
}

// The mark's outline, as AppIcon draws it, moved right by dx.
std::string MarkPath(double size, double dx) {
    // At size 256, h is 143.36 and x and y are 56.32, so the outline runs from 56.32 to 199.68
    // vertically with its tip at 128, centred.
    const double h = size * 0.56;
    const double x = size * 0.22 + dx;
    const double y = size * 0.22;
    const double points[][2] = {{x, y},
                                {x + h * 0.45, y + h * 0.5},
                                {x, y + h},
                                {x + h * 0.26, y + h},
                                {x + h * 0.71, y + h * 0.5},
                                {x + h * 0.26, y}};
    std::string d;
    for (const auto& p : points) d += (d.empty() ? "M" : " L") + Number(p[0]) + ' ' + Number(p[1]);
    return d + " Z";
}

}  // namespace

std::string ThemeIconSvg() {
    // The geometry of AppIcon at 256 pixels, so the scalable icon matches the bitmaps.
    const double size = 256;
    const double stroke = std::max(1.0, size / 24.0);
    const double radius = size * 0.22;
    // Must equal the h in MarkPath: the second mark moves right by 0.4 h, and as each arm is 0.26
    // h wide, a gap of 0.14 h (about 20 units) remains.
    const double h = size * 0.56;
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
        "viewBox=\"0 0 256 256\">\n"
        "  <defs>\n"
        "    <linearGradient id=\"body\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0.5\" "
        "x2=\"0\" y2=\"" +
        Number(size - 0.5) +
        "\">\n"
        "      <stop offset=\"0\" stop-color=\"#222630\"/>\n"
        "      <stop offset=\"1\" stop-color=\"#101217\"/>\n"
        "    </linearGradient>\n"
        "  </defs>\n"
        "  <rect x=\"1\" y=\"1\" width=\"" +
        Number(size - 2) + "\" height=\"" + Number(size - 2) + "\" rx=\"" + Number(radius) +
        "\" ry=\"" + Number(radius) + "\" fill=\"url(#body)\" stroke=\"" +
        Colour(palette::kAccent) + "\" stroke-width=\"" + Number(stroke) +
        "\"/>\n"
        "  <path d=\"" +
        MarkPath(size, 0) + "\" fill=\"" + Colour(palette::kAccent) +
        "\"/>\n"
        "  <path d=\"" +
        MarkPath(size, h * 0.4) + "\" fill=\"" + Colour(palette::kAccentDark) +
        "\"/>\n"
        "</svg>\n";
    return svg;
}

bool WriteThemeIcons(const std::string& folder, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (int size : kThemeIconSizes) {
        const std::string dir =
            folder + "/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        // With ec passed, a filesystem error does not throw, and a folder that already exists is
        // no error.
        fs::create_directories(dir, ec);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!AppIcon(size, false).save(&buffer, "PNG")) {
            error = "cannot encode the " + std::to_string(size) + " pixel icon as PNG";
            return false;
        }
        const std::vector<unsigned char> bytes(png.begin(), png.end());
        if (!WriteFileAtomically(dir + "/" + kIconName + ".png", bytes, error)) return false;
    }
    const std::string dir = folder + "/hicolor/scalable/apps";
    fs::create_directories(dir, ec);
    const std::string svg = ThemeIconSvg();
    return WriteFileAtomically(dir + "/" + kIconName + ".svg",
                               std::vector<unsigned char>(svg.begin(), svg.end()), error);
}

}  // namespace kt57::gui::skingen
