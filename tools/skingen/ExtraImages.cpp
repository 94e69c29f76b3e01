/*
 * Draws small extra pictures for a skin in code, chosen by the generator name in the description.
 * RenderExtraImage compares that name in turn: pointer, scrollbar, step and appicon hand over to a
 * helper that builds a complete image, while the remaining generators share a canvas that starts
 * as a copy of the window background. The painter on that canvas is scaled by k, so the code after
 * it works in window pixels and does not multiply its coordinates. Failure is reported by
 * returning false with a text in error.
 */
#include "ExtraImages.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "SkinPainter.h"

namespace kt57::gui::skingen {

using namespace palette;

namespace {

const QColor kKey(255, 0, 255);  // the pointer images' key colour (never drawn)

QColor Alpha(QColor c, int a) {
    c.setAlpha(a);
    return c;
}

// Maps the state suffix of an image to a State. An empty or unknown suffix falls back to Normal
// without an error, and "dis" is a second spelling of "disable".
State StateOf(const std::string& s) {
    if (s == "over") return State::Over;
    if (s == "down") return State::Down;
    if (s == "disable" || s == "dis") return State::Disable;
    return State::Normal;
}

QImage Blank(QSize size, const QColor& fill) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return img;
}

// The window background under rect, or a plain panel colour for shared images (at scale k).
QImage Under(const QImage* background, const QRect& rect, QSize size, int k) {
    // rect is in window pixels while background is already rendered at scale k, so position and
    // size are both multiplied: at k = 2 a rect at (10, 20) of 30 x 16 copies 60 x 32 pixels from
    // (20, 40). The copy takes its size from rect, not from size; the two agree because
    // ReadDescription gives an image the size of its element.
    if (background && !rect.isEmpty())
        return background->copy(QRect(rect.topLeft() * k, rect.size() * k));
    return Blank(size * k, kPanel);
}

// A track-bar pointer: a rounded knob inside a one-pixel key-coloured border, so the key pixel
// the engine samples (an edge pixel that depends on the direction) is always the key colour.
// Antialiased edge pixels are blended over the panel colour, never over the key colour.
QImage Pointer(const std::string& dir, bool disabled, QSize logicalSize, int k) {
    const QSize size = logicalSize * k;
    QImage knob(size, QImage::Format_ARGB32_Premultiplied);
    knob.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels of knob are read further down.
        QPainter p(&knob);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(k, k);
        // For a horizontal track the shading runs from top to bottom and the grip line is upright;
        // any dir other than up or down gets both turned by a quarter.
        const bool horizontalTrack = dir == "up" || dir == "down";
        // The one-pixel outline is centred on this rectangle, so with an inset of 1.5 it covers
        // the distance from 1 to 2 and leaves the border pixel free.
        const QRectF r =
            QRectF(0, 0, logicalSize.width(), logicalSize.height()).adjusted(1.5, 1.5, -1.5, -1.5);
        const QColor top = disabled ? QColor(0x4a, 0x4f, 0x5a) : QColor(0xf7, 0xf9, 0xfb);
        const QColor bottom = disabled ? QColor(0x33, 0x37, 0x40) : QColor(0xc4, 0xcc, 0xd6);
        QLinearGradient g(r.topLeft(), horizontalTrack ? r.bottomLeft() : r.topRight());
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        p.setPen(QPen(disabled ? QColor(0x24, 0x27, 0x2e) : QColor(0x0d, 0x5f, 0x88), 1.0));
        p.setBrush(g);
        const double rad = std::min(r.width(), r.height()) / 2.6;
        p.drawRoundedRect(r, rad, rad);
        // The grip line in the accent colour.
        p.setPen(
            QPen(disabled ? QColor(0x2a, 0x2d, 0x35) : kAccent, 2.0, Qt::SolidLine, Qt::RoundCap));
        if (horizontalTrack) {
            p.drawLine(QPointF(r.center().x(), r.top() + 5),
                       QPointF(r.center().x(), r.bottom() - 5));
        } else {
            p.drawLine(QPointF(r.left() + 5, r.center().y()),
                       QPointF(r.right() - 5, r.center().y()));
        }
    }
    // The result has no alpha channel, so transparency has to be expressed through the key colour.
    QImage out(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb px = knob.pixel(x, y);
            const int a = qAlpha(px);
            // The border is one window pixel wide: k pixels of the image.
            const bool border = x < k || y < k || x >= size.width() - k || y >= size.height() - k;
            if (a == 0 || border) {
                out.setPixel(x, y, kKey.rgb());
                continue;
            }
            // Un-premultiplied colour over the panel colour.
            const QColor c = QColor::fromRgba(knob.pixel(x, y));
            const double t = a / 255.0;
            auto mix = [&](int fg, int bg) {
                return static_cast<int>(std::lround(fg * t + bg * (1 - t)));
            };
            QColor o(mix(c.red(), kPanel.red()), mix(c.green(), kPanel.green()),
                     mix(c.blue(), kPanel.blue()));
            // A visible pixel that happens to match the key colour would be taken as transparent,
            // so its blue is lowered by one step to (255, 0, 254).
            if (o == kKey) o.setBlue(254);
            out.setPixel(x, y, o.rgb());
        }
    }
    return out;
}

// Draws the scroll bar sheet of 8 columns by 3 rows with cells of 18 pixels, hence 144 x 54. The
// rows are the normal, over and down states; columns 0 to 3 hold the vertical parts and 4 to 7 the
// horizontal ones. Column 6 in row 1, for example, is the horizontal thumb in its over state and
// starts at (108, 18).
QImage ScrollBar(int k) {
    QImage img = Blank(QSize(144, 54) * k, kInset);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(k, k);
    for (int row = 0; row < 3; ++row) {
        const State s = row == 0 ? State::Normal : row == 1 ? State::Over : State::Down;
        for (int col = 0; col < 8; ++col) {
            const QRectF cell(col * 18, row * 18, 18, 18);
            const bool vertical = col < 4;
            const int part = col % 4;  // 0 first arrow, 1 second arrow, 2 thumb, 3 track
            p.fillRect(cell, kInset);
            if (part == 3) {
                // The track: a faint centre rail.
                if (vertical)
                    p.fillRect(QRectF(cell.left() + 8, cell.top(), 2, 18),
                               QColor(0x1c, 0x1f, 0x26));
                else
                    p.fillRect(QRectF(cell.left(), cell.top() + 8, 18, 2),
                               QColor(0x1c, 0x1f, 0x26));
            } else if (part == 2) {
                // The thumb: a pill; its first and last four pixels hold the rounded ends.
                const QColor c = s == State::Down   ? kAccent
                                 : s == State::Over ? QColor(0x56, 0x5e, 0x6e)
                                                    : QColor(0x3a, 0x40, 0x4c);
                p.setPen(Qt::NoPen);
                p.setBrush(c);
                // The pill is 8 pixels thick, so the corner radius of 4 below turns its ends into
                // half circles.
                const QRectF t = vertical ? QRectF(cell.left() + 5, cell.top() + 0.5, 8, 17)
                                          : QRectF(cell.left() + 0.5, cell.top() + 5, 17, 8);
                p.drawRoundedRect(t, 4, 4);
            } else {
                if (s != State::Normal) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(s == State::Down ? kAccentDark : QColor(0x24, 0x28, 0x30));
                    p.drawRoundedRect(cell.adjusted(2, 2, -2, -2), 4, 4);
                }
                const char* glyph =
                    vertical ? (part == 0 ? "up" : "down") : (part == 0 ? "left" : "right");
                const QColor gc = s == State::Normal ? kGlyph : QColor(Qt::white);
                PaintGlyph(p, glyph, cell.adjusted(4, 4, -4, -4), gc);
            }
        }
    }
    return img;
}

// Draws the symbol for one kind of step on an opaque inset-coloured ground with a margin of 2
// pixels. An unknown kind is not an error here: it yields the plain ground.
QImage StepPicture(const std::string& kind, QSize size, int k) {
    QImage img = Blank(size * k, kInset);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(k, k);
    const QRectF r = QRectF(0, 0, size.width(), size.height()).adjusted(2, 2, -2, -2);
    if (kind == "keyboard")
        PaintGlyph(p, "keyboard", r, kGlyph);
    else if (kind == "mouse")
        PaintGlyph(p, "mouse", r, kGlyph);
    else if (kind == "delay")
        PaintGlyph(p, "clock", r, QColor(0xe0, 0xb0, 0x40));
    else if (kind == "act-delay")
        PaintGlyph(p, "dots", r, QColor(0xe0, 0xb0, 0x40));
    else if (kind == "act-down")
        PaintGlyph(p, "arrow-down", r, kAccent);
    else if (kind == "act-up")
        PaintGlyph(p, "arrow-up", r, QColor(0x7c, 0xd9, 0x8a));
    return img;
}

}  // namespace

// The measures are fractions of size, with lower limits for the pens so that small icons keep a
// visible outline: size / 24 gives 2 at 48 pixels, but at 16 the limit of 1 applies. The corners
// outside the rounded plate stay transparent.
QImage AppIcon(int size, bool unplugged) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, size - 1, size - 1);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(0x22, 0x26, 0x30));
    g.setColorAt(1, QColor(0x10, 0x12, 0x17));
    p.setPen(QPen(unplugged ? QColor(0x50, 0x55, 0x60) : kAccent, std::max(1.0, size / 24.0)));
    p.setBrush(g);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), size * 0.22, size * 0.22);
    const double h = size * 0.56;
    const QPointF o(size * 0.22, size * 0.22);
    QPainterPath mark;
    mark.moveTo(o.x(), o.y());
    mark.lineTo(o.x() + h * 0.45, o.y() + h * 0.5);
    mark.lineTo(o.x(), o.y() + h);
    mark.lineTo(o.x() + h * 0.26, o.y() + h);
    mark.lineTo(o.x() + h * 0.71, o.y() + h * 0.5);
    mark.lineTo(o.x() + h * 0.26, o.y());
    mark.closeSubpath();
    const QColor c = unplugged ? QColor(0x70, 0x76, 0x82) : kAccent;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(mark);
    p.setBrush(unplugged ? QColor(0x50, 0x55, 0x60) : kAccentDark);
    // The shift of 0.4 h is larger than the arm thickness of 0.26 h, so a gap of 0.14 h stays
    // between the two chevrons.
    p.drawPath(mark.translated(h * 0.4, 0));
    if (unplugged) {
        // A red slash: the mouse is not connected.
        p.setPen(QPen(QColor(0xf0, 0x45, 0x4a), std::max(1.5, size / 10.0), Qt::SolidLine,
                      Qt::RoundCap));
        p.drawLine(QPointF(size * 0.2, size * 0.8), QPointF(size * 0.8, size * 0.2));
    }
    return img;
}

std::string ExtraImageFile(const ExtraImage& x, const std::string& state) {
    // Without a state the name is used as written, so it must already carry its extension; with a
    // state it is a base to which suffix and extension are added.
    if (state.empty()) return x.file;
    return x.file + "_" + state + ".bmp";
}

// When the call fails, out may already hold the background or a partly drawn picture, so use it
// only after a true result.
bool RenderExtraImage(const ExtraImage& x, const std::string& state,
                      const WindowDescription* window, const QImage* background, int scale,
                      QImage& out, std::string& error) {
    const int k = scale;
    const std::string& gen = x.generator;
    // owner stays null without a window, without a for option or when the name is not found; at is
    // then an empty rectangle at (0, 0) and Under returns the plain panel colour.
    const Element* owner = window && !x.forElement.empty() ? window->Find(x.forElement) : nullptr;
    const QRect at = owner ? owner->rect : QRect();
    const State s = StateOf(state);
    if (gen == "pointer") {
        out = Pointer(x.options.Text("dir"), x.options.Has("disabled"), x.size, k);
        return true;
    }
    if (gen == "scrollbar") {
        out = ScrollBar(k);
        return true;
    }
    if (gen == "step") {
        out = StepPicture(x.options.Text("kind"), x.size, k);
        return true;
    }
    // The icon size is given in image pixels: only the width counts and scale is not applied.
    if (gen == "appicon") {
        out = AppIcon(x.size.width(), x.options.Has("unplugged"));
        return true;
    }
    // The conversion gives the painter a known format whatever the background uses. p must be
    // created after this assignment, as it paints into the image that out then holds; being local,
    // it ends before the caller sees the result.
    out = Under(background, at, x.size, k).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(k, k);
    const QRectF r(0, 0, x.size.width(), x.size.height());
    if (gen == "tool") {
        // The update tool: a round button with the update glyph; the "-1" set adds a badge in
        // the corner where the window code writes the number of updates.
        PaintFace(p, r.adjusted(2, 2, -2, -2), (r.height() - 4) / 2, s, false);
        const double g = r.height() * 0.5;
        PaintGlyph(p, "update", QRectF(r.center().x() - g / 2, r.center().y() - g / 2, g, g),
                   s == State::Normal ? kGlyph : (s == State::Down ? kAccent : QColor(Qt::white)));
        if (x.options.Has("badge")) {
            // badgeat is x, y, width and height in unscaled image coordinates. Any other count of
            // numbers selects the default of 18 x 14 in the top right corner.
            const auto b = x.options.Ints("badgeat");
            const QRectF badge =
                b.size() == 4 ? QRectF(b[0], b[1], b[2], b[3]) : QRectF(r.width() - 18, 0, 18, 14);
            p.setPen(QPen(QColor(0x10, 0x12, 0x17), 1.5));
            p.setBrush(QColor(0xf0, 0x45, 0x4a));
            p.drawRoundedRect(badge.adjusted(0.75, 0.75, -0.75, -0.75), 6.5, 6.5);
        }
        return true;
    }
    if (gen == "editframe") {
        // The frame of a numeric field; the window code places its edit inside.
        p.setPen(QPen(QColor(0x33, 0x38, 0x44), 1.0));
        p.setBrush(kInset);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        // The accent line lies just above the outline: in a field 24 high it covers y from 22 to
        // 23 and the outline covers 23 to 24.
        p.setPen(QPen(Alpha(kAccent, 110), 1.0));
        p.drawLine(QPointF(r.left() + 6, r.bottom() - 1.5),
                   QPointF(r.right() - 6, r.bottom() - 1.5));
        return true;
    }
    if (gen == "diagram") {
        // The device picture of the main window: the mouse with its keys numbered as the
        // assignment page labels its buttons, each number joined to its key.
        const double mh = r.height() - 8;
        const double mw = mh * 0.58;
        const QRectF mouse(r.center().x() - mw / 2, 4, mw, mh);
        // PaintMouse draws the picture and also returns the keys with label and centre, which join
        // needs to find the targets of its lines.
        const auto keys = PaintMouse(p, mouse, true);
        const double radius = 8;
        std::vector<MouseKey> labels;
        // Left column: 1, 5, 4, 8; right column: 2, 3, 6, 7 (top to bottom).
        const char* left[] = {"1", "5", "4", "8"};
        const char* right[] = {"2", "3", "6", "7"};
        // Four rows lie between 20 pixels from the top and 20 from the bottom: a height of 200
        // gives a pitch of 53.3 and rows at 20, 73.3, 126.7 and 180.
        const double top = 20, pitch = (r.height() - 40) / 3;
        auto join = [&](const char* label, double lx, double ly) {
            // The loop variable k hides the scale k here. A label without a matching key gets
            // neither a line nor a number.
            for (const auto& k : keys) {
                if (k.label != label) continue;
                QPainterPath q;
                q.moveTo(lx, ly);
                // The bend lies at least 4 pixels outside the mouse and at least 10 beside the
                // key, which keeps the level part of the line off the body. For a left label with
                // the key at x = 100 and the mouse starting at 80, it is min(90, 76) = 76.
                const double knee = lx < k.centre.x()
                                        ? std::min(k.centre.x() - 10, mouse.left() - 4)
                                        : std::max(k.centre.x() + 10, mouse.right() + 4);
                q.lineTo(knee, ly);
                q.lineTo(k.centre);
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(Alpha(kAccent, 150), 1.0));
                p.drawPath(q);
                labels.push_back({QPointF(lx, ly), label});
            }
        };
        for (int i = 0; i < 4; ++i) {
            join(left[i], 14, top + i * pitch);
            join(right[i], r.width() - 14, top + i * pitch);
        }
        // The numbers are painted last so that they cover the line ends.
        PaintMouseLabels(p, labels, radius);
        return true;
    }
    if (gen == "dpiarea") {
        // The strip above the DPI sliders: one pip per stage of the layout on the left, and a
        // scale over the slider column: one tick per position when the sliders step through
        // the stage table, a fine scale when they step through DPI values.
        const int stages = x.options.Int("stages", 10);
        const bool fine = x.options.Has("fine");
        // span holds the left and right end of the scale; any other count of numbers selects 35 %
        // of the width up to 8 pixels from the right edge.
        const auto span = x.options.Ints("span");
        const double x0 = span.size() == 2 ? span[0] : r.width() * 0.35;
        const double x1 = span.size() == 2 ? span[1] : r.width() - 8;
        const bool dim = s == State::Disable;
        const QColor tick = dim ? QColor(0x2a, 0x2e, 0x37) : QColor(0x4a, 0x51, 0x60);
        const QColor major = dim ? QColor(0x33, 0x37, 0x40) : kAccent;
        const double base = r.height() - 4;
        p.fillRect(QRectF(x0, base, x1 - x0, 1), tick);
        if (fine) {
            const int steps = 40;
            // The closed range gives 41 ticks, with a tall one at 0, 10, 20, 30 and 40.
            for (int i = 0; i <= steps; ++i) {
                const double tx = x0 + (x1 - x0) * i / steps;
                const bool big = i % 10 == 0;
                p.fillRect(QRectF(tx - 0.5, base - (big ? 9 : 4), 1, big ? 9 : 4),
                           big ? major : tick);
            }
        } else {
            for (int i = 0; i < stages; ++i) {
                // The first and last tick sit on the ends of the scale, hence stages - 1
                // intervals: 5 stages from 100 to 300 are 50 pixels apart. A single stage is
                // handled apart, as it would divide by zero.
                const double tx = stages > 1 ? x0 + (x1 - x0) * i / (stages - 1) : x0;
                p.setPen(Qt::NoPen);
                p.setBrush(i == 0 ? major : tick);
                p.drawRoundedRect(QRectF(tx - 1.5, base - 9, 3, 9), 1.5, 1.5);
            }
        }
        // Stage pips.
        const double pip = 8, gap = 4;
        // Pips are 12 pixels apart from x = 8, so the default of 10 stages ends at x = 124.
        for (int i = 0; i < stages; ++i) {
            const QRectF b(8 + i * (pip + gap), r.center().y() - pip / 2, pip, pip);
            p.setPen(Qt::NoPen);
            p.setBrush(dim ? QColor(0x26, 0x29, 0x30)
                           : (i == 0 ? kAccent : QColor(0x3a, 0x40, 0x4c)));
            p.drawRoundedRect(b, 2.5, 2.5);
        }
        return true;
    }
    if (gen == "direction") {
        // The direction choice as up/down arrows: each radio element inside the area gets an
        // arrow button in this state.
        if (!window) {
            error = "a direction image needs its window";
            return false;
        }
        for (const auto& [name, glyph] :
             {std::pair<std::string, std::string>{x.options.Text("first"), "arrow-up"},
              {x.options.Text("second"), "arrow-down"}}) {
            const Element* e = window->Find(name);
            if (!e) {
                error = "no element \"" + name + "\" for the direction image";
                return false;
            }
            // Element rectangles are in window coordinates; subtracting the corner of the area
            // makes them relative to this image. With the area at (200, 100), a button at (210,
            // 104) is drawn at (10, 4).
            const QRectF er = QRectF(e->rect.translated(-at.topLeft()));
            PaintFace(p, er, 6, s, false);
            const double g = std::min(er.width(), er.height()) * 0.56;
            PaintGlyph(p, glyph, QRectF(er.center().x() - g / 2, er.center().y() - g / 2, g, g),
                       s == State::Normal ? kGlyph : QColor(Qt::white));
        }
        return true;
    }
    error = "unknown image generator " + gen;
    return false;
}

}  // namespace kt57::gui::skingen
