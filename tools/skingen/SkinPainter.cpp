/*
 * Paints a skin's window background and the look of each window element in a given state, working
 * in window coordinates on a QPainter the caller supplies. PaintBackground lays down the gradient
 * and frame and then the decorations in their stored order, so later ones cover earlier ones.
 * PaintElement picks a branch by the element's look string and hands the drawing to the shared
 * face, glyph, track, swatch and edit helpers. TextRectFor reports where a caption belongs, so its
 * offsets and the painted shapes must change together. The helpers leave their pen and brush on
 * the painter, so code that follows sets its own before drawing.
 */
#include "SkinPainter.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace kt57::gui::skingen {

using namespace palette;

namespace {

// Takes the colour by value, so passing a palette constant never alters it. The alpha runs from 0
// (invisible) to 255 (solid) and replaces the one the colour had.
QColor Alpha(QColor c, int a) {
    c.setAlpha(a);
    return c;
}

// Linear blend: t = 0 gives a, t = 1 gives b, and callers keep t between the two. Only red, green
// and blue are mixed; the alpha of both inputs is dropped and the result is opaque.
QColor Mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// Accepts whatever QColor can parse, such as colour names or #rrggbb. Text it cannot parse
// silently becomes the fallback, so a misspelt colour shows up in the image and not as an error.
QColor ParseColour(const std::string& text, const QColor& fallback) {
    const QColor c(QString::fromStdString(text));
    return c.isValid() ? c : fallback;
}

// onAccent matters only for Down. A glyph on a pressed blue face must be white to stay readable,
// while one with almost no face behind it, as in the ghost look, turns accent blue to show the
// press.
QColor GlyphColour(State s, bool onAccent = false) {
    switch (s) {
        case State::Normal:
            return kGlyph;
        case State::Over:
            return QColor(Qt::white);
        case State::Down:
            return onAccent ? QColor(Qt::white) : kAccent;
        case State::Disable:
            return kGlyphDisabled;
    }
    // Reached only for a value outside the cases above; it keeps every path returning a colour.
    return kGlyph;
}

// A soft accent halo just inside r: two faint strokes, so hover reads as a glow, not a border.
void PaintGlow(QPainter& p, const QRectF& r, double radius) {
    // Strokes only: callers may arrive with a gradient brush still set, and it would repaint the
    // face. The 3-pixel pen centred 1.5 inside r covers the outer three pixels exactly, so no part
    // of the halo spills out of r.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Alpha(kAccent, 60), 3.0));
    p.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1, radius - 1);
    p.setPen(QPen(Alpha(kAccent, 200), 1.0));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// Draws the border on a rectangle inset by half a pixel, which centres the one-pixel pen on a
// pixel row or column. The line then stays sharp and inside r. The fill is slightly lighter at the
// top and reaches the given colour at the bottom.
void PaintPanel(QPainter& p, const QRectF& r, double radius, const QColor& fill) {
    p.setPen(QPen(kPanelBorder, 1.0));
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, fill.lighter(106));
    g.setColorAt(1, fill);
    p.setBrush(g);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // A one-pixel highlight along the top edge gives the panel its lift.
    p.setPen(QPen(Alpha(kHighlight, 170), 1.0));
    // Starts and ends one radius in from the sides, so the straight line does not cross the
    // rounded corners.
    p.drawLine(QPointF(r.left() + radius, r.top() + 1.5),
               QPointF(r.right() - radius, r.top() + 1.5));
}

}  // namespace

// The gradient spans the whole window even when area is only a part of it; offsetY is how far down
// the window the painter's zero row lies. For a page at y = 60 in a window 400 high, the gradient
// runs from -60 to 340, so the page's first row gets the colour 15% of the way down, as the window
// has there.
void PaintWindowGradient(QPainter& p, const QRectF& area, double windowHeight, double offsetY) {
    QLinearGradient g(QPointF(0, -offsetY), QPointF(0, windowHeight - offsetY));
    g.setColorAt(0, kBackTop);
    g.setColorAt(1, kBackBottom);
    p.fillRect(area, g);
}

// The order of the tests decides the result: Disable and Down come before primary, so a default
// button that is disabled or pressed looks the same as an ordinary one. r0 is the outer edge; the
// face is inset by half a pixel for a crisp border, while the glow takes r0 itself because it does
// its own insetting.
void PaintFace(QPainter& p, const QRectF& r0, double radius, State s, bool primary) {
    const QRectF r = r0.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    QColor border = kHighlight;
    if (s == State::Disable) {
        g.setColorAt(0, kDisabledFace);
        g.setColorAt(1, kDisabledFace);
        border = kDisabledBorder;
    } else if (s == State::Down) {
        // Pressed or checked: a deep blue face with an accent rim. Captions on it are white or
        // the accent colour (a checked toggle), so the face stays dark under both.
        g.setColorAt(0, kPressedTop);
        g.setColorAt(1, kPressedBottom);
        border = kAccent;
    } else if (primary) {
        // The default button: a deep accent face under the light grey (over: white) caption.
        g.setColorAt(0, s == State::Over ? kPrimaryTop.lighter(118) : kPrimaryTop);
        g.setColorAt(1, s == State::Over ? kPrimaryBottom.lighter(118) : kPrimaryBottom);
        border = s == State::Over ? kAccent.lighter(115) : kAccent;
    } else if (s == State::Over) {
        g.setColorAt(0, kFaceOver.lighter(108));
        g.setColorAt(1, kFaceOver);
    } else {
        g.setColorAt(0, kFace.lighter(108));
        g.setColorAt(1, kFace);
    }
    p.setPen(QPen(border, 1.0));
    p.setBrush(g);
    p.drawRoundedRect(r, radius, radius);
    // A disabled face stays flat, with one colour and no highlight, so it does not look raised and
    // clickable.
    if (s != State::Disable) {
        // Top highlight inside the face.
        p.setPen(QPen(QColor(255, 255, 255, s == State::Down ? 30 : 22), 1.0));
        p.drawLine(QPointF(r.left() + radius, r.top() + 1),
                   QPointF(r.right() - radius, r.top() + 1));
    }
    // Drawn last so that the halo lies over the border and the highlight.
    if (s == State::Over) PaintGlow(p, r0, radius);
}

// Paints the same rounded shape twice: first the hues from left to right, then a translucent
// vertical shade that lightens the top and darkens the bottom for a glossy look.
void PaintRainbow(QPainter& p, const QRectF& r, double radius) {
    QLinearGradient g(r.topLeft(), r.topRight());
    const QColor stops[] = {QColor(255, 40, 40), QColor(255, 170, 0), QColor(240, 240, 0),
                            QColor(40, 220, 60), QColor(0, 200, 255), QColor(60, 80, 255),
                            QColor(220, 40, 255)};
    // Seven stops need six gaps, so dividing by 6 puts the first colour at 0 and the last at
    // exactly 1. Adding a colour means changing both the loop bound and the divisor.
    for (int i = 0; i < 7; ++i) g.setColorAt(i / 6.0, stops[i]);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, radius, radius);
    QLinearGradient shade(r.topLeft(), r.bottomLeft());
    shade.setColorAt(0, QColor(255, 255, 255, 60));
    shade.setColorAt(0.5, QColor(255, 255, 255, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 70));
    p.setBrush(shade);
    p.drawRoundedRect(r, radius, radius);
}

// Draws a named line icon centred in box, using its shorter side as the scale so that the icon is
// never distorted. An empty or unknown name draws nothing and reports nothing. The painter's pen
// and brush are changed and not put back.
void PaintGlyph(QPainter& p, const std::string& glyph, const QRectF& box, const QColor& c) {
    const double s = std::min(box.width(), box.height());
    const QPointF o = box.center();
    // Glyph points are given in units of half the box side, measured from its centre with y
    // pointing down. With s = 24, P(0.4, 0) lies 0.4 * 24 / 2 = 4.8 pixels right of the centre.
    // The shapes stay within about 0.5 of the centre, so a glyph fills roughly half of its box.
    auto P = [&](double x, double y) { return QPointF(o.x() + x * s / 2, o.y() + y * s / 2); };
    // Line width grows with the glyph: about 2.2 pixels at s = 24. Below s = 16.5 the minimum of
    // 1.5 takes over, so small icons do not fade away.
    QPen pen(c, std::max(1.5, s / 11.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Joins the points into one open path, so the corners get the pen's round joins. Strokes that
    // must not be connected need separate calls.
    auto poly = [&](std::initializer_list<QPointF> pts) {
        QPainterPath path;
        bool first = true;
        for (const auto& q : pts) {
            if (first)
                path.moveTo(q);
            else
                path.lineTo(q);
            first = false;
        }
        p.drawPath(path);
    };
    // rr is in the same units as P. The outline is stroked even when the circle is filled, so a
    // dot comes out half a pen width larger than rr: at s = 24 a radius of 0.045 gives 0.54 pixels
    // plus about 1.1 from the pen. The brush is cleared afterwards because drawPath would
    // otherwise fill the open lines that follow.
    auto circle = [&](double x, double y, double rr, bool fill) {
        p.setBrush(fill ? QBrush(c) : Qt::NoBrush);
        p.drawEllipse(P(x, y), rr * s / 2, rr * s / 2);
        p.setBrush(Qt::NoBrush);
    };
    // Takes two opposite corners, not a corner and a size. As in circle, the brush is cleared
    // again so that later paths remain unfilled.
    auto rrect = [&](double x0, double y0, double x1, double y1, double rad, bool fill = false) {
        p.setBrush(fill ? QBrush(c) : Qt::NoBrush);
        p.drawRoundedRect(QRectF(P(x0, y0), P(x1, y1)), rad * s / 2, rad * s / 2);
        p.setBrush(Qt::NoBrush);
    };
    if (glyph == "close") {
        poly({P(-0.32, -0.32), P(0.32, 0.32)});
        poly({P(0.32, -0.32), P(-0.32, 0.32)});
    } else if (glyph == "min") {
        poly({P(-0.34, 0.1), P(0.34, 0.1)});
    } else if (glyph == "plus") {
        poly({P(-0.4, 0), P(0.4, 0)});
        poly({P(0, -0.4), P(0, 0.4)});
    } else if (glyph == "minus") {
        poly({P(-0.4, 0), P(0.4, 0)});
    } else if (glyph == "left") {
        poly({P(0.14, -0.34), P(-0.2, 0), P(0.14, 0.34)});
    } else if (glyph == "right") {
        poly({P(-0.14, -0.34), P(0.2, 0), P(-0.14, 0.34)});
    } else if (glyph == "up") {
        poly({P(-0.34, 0.16), P(0, -0.18), P(0.34, 0.16)});
    } else if (glyph == "down") {
        poly({P(-0.34, -0.16), P(0, 0.18), P(0.34, -0.16)});
    } else if (glyph == "arrow-left") {
        poly({P(0.45, 0), P(-0.4, 0)});
        poly({P(-0.1, -0.3), P(-0.42, 0), P(-0.1, 0.3)});
    } else if (glyph == "arrow-right") {
        poly({P(-0.45, 0), P(0.4, 0)});
        poly({P(0.1, -0.3), P(0.42, 0), P(0.1, 0.3)});
    } else if (glyph == "arrow-up") {
        poly({P(0, 0.45), P(0, -0.4)});
        poly({P(-0.3, -0.1), P(0, -0.42), P(0.3, -0.1)});
    } else if (glyph == "arrow-down") {
        poly({P(0, -0.45), P(0, 0.4)});
        poly({P(-0.3, 0.1), P(0, 0.42), P(0.3, 0.1)});
    } else if (glyph == "help") {
        // The hook is two joined curves, the second ending on the centre line so that the dot sits
        // straight below it.
        QPainterPath q;
        q.moveTo(P(-0.22, -0.18));
        q.cubicTo(P(-0.22, -0.48), P(0.26, -0.48), P(0.26, -0.18));
        q.cubicTo(P(0.26, 0.02), P(0.0, 0.02), P(0.0, 0.18));
        p.drawPath(q);
        circle(0, 0.38, 0.045, true);
    } else if (glyph == "globe") {
        circle(0, 0, 0.42, false);
        p.drawEllipse(QRectF(P(-0.17, -0.42), P(0.17, 0.42)));
        poly({P(-0.42, 0), P(0.42, 0)});
    } else if (glyph == "trash") {
        poly({P(-0.4, -0.26), P(0.4, -0.26)});
        poly({P(-0.12, -0.26), P(-0.1, -0.4), P(0.1, -0.4), P(0.12, -0.26)});
        poly({P(-0.3, -0.18), P(-0.24, 0.42), P(0.24, 0.42), P(0.3, -0.18)});
        poly({P(-0.08, -0.06), P(-0.06, 0.28)});
        poly({P(0.08, -0.06), P(0.06, 0.28)});
    } else if (glyph == "trash-all") {
        // Both horizontal edges move by the same amount, so the box shifts right without changing
        // size. That leaves room on the left for the extra stroke, which is placed in the
        // unshifted box. The nested call uses the same s and colour, so the pen it leaves behind
        // is the one needed here.
        PaintGlyph(p, "trash", box.adjusted(s * 0.08, 0, s * 0.08, 0), c);
        poly({P(-0.46, -0.1), P(-0.46, 0.42)});
    } else if (glyph == "copy") {
        rrect(-0.36, -0.4, 0.16, 0.2, 0.1);
        rrect(-0.14, -0.18, 0.38, 0.42, 0.1);
    } else if (glyph == "export") {
        poly({P(-0.1, -0.38), P(-0.38, -0.38), P(-0.38, 0.4), P(0.38, 0.4), P(0.38, 0.12)});
        poly({P(-0.08, 0.12), P(0.4, -0.36)});
        poly({P(0.08, -0.38), P(0.4, -0.38), P(0.4, -0.06)});
    } else if (glyph == "import") {
        poly({P(-0.1, -0.38), P(-0.38, -0.38), P(-0.38, 0.4), P(0.38, 0.4), P(0.38, 0.12)});
        poly({P(0.4, -0.4), P(-0.04, 0.04)});
        poly({P(-0.04, -0.26), P(-0.04, 0.06), P(0.26, 0.06)});
    } else if (glyph == "folder") {
        QPainterPath q;
        q.moveTo(P(-0.42, 0.34));
        q.lineTo(P(-0.42, -0.3));
        q.lineTo(P(-0.12, -0.3));
        q.lineTo(P(0.0, -0.18));
        q.lineTo(P(0.42, -0.18));
        q.lineTo(P(0.42, 0.34));
        q.closeSubpath();
        p.drawPath(q);
    } else if (glyph == "dots") {
        for (double x : {-0.3, 0.0, 0.3}) circle(x, 0, 0.07, true);
    } else if (glyph == "clock" || glyph == "delay") {
        circle(0, 0, 0.4, false);
        poly({P(0, -0.22), P(0, 0), P(0.18, 0.12)});
        // The delay glyph is the clock with a short bar above the dial.
        if (glyph == "delay") poly({P(-0.18, -0.5), P(0.18, -0.5)});
    } else if (glyph == "insert") {
        poly({P(-0.42, -0.3), P(0.1, -0.3)});
        poly({P(-0.42, 0.0), P(-0.05, 0.0)});
        poly({P(-0.42, 0.3), P(0.1, 0.3)});
        poly({P(0.28, -0.14), P(0.28, 0.14)});
        poly({P(0.14, 0.0), P(0.42, 0.0)});
    } else if (glyph == "record") {
        // No pen here, so the disc has exactly the radius given and is not widened by an outline.
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(P(0, 0), 0.3 * s / 2, 0.3 * s / 2);
    } else if (glyph == "stop") {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(P(-0.26, -0.26), P(0.26, 0.26)), s * 0.03, s * 0.03);
    } else if (glyph == "grid") {
        // Each cell reaches 0.12 to the left and 0.08 to the right of its coordinate, so its
        // centre lies 0.02 before it. The centres are therefore -0.32, 0 and 0.32, which is
        // symmetrical although the listed numbers are not.
        for (double y : {-0.3, 0.02, 0.34}) {
            for (double x : {-0.3, 0.02, 0.34})
                rrect(x - 0.12, y - 0.12, x + 0.08, y + 0.08, 0.04, true);
        }
    } else if (glyph == "sliders") {
        for (double y : {-0.28, 0.0, 0.28}) poly({P(-0.42, y), P(0.42, y)});
        circle(-0.16, -0.28, 0.1, true);
        circle(0.2, 0.0, 0.1, true);
        circle(-0.02, 0.28, 0.1, true);
    } else if (glyph == "keyboard") {
        rrect(-0.46, -0.26, 0.46, 0.28, 0.08);
        for (double y : {-0.1, 0.06}) {
            // Gives five keys per row, at -0.32, -0.16, 0, 0.16 and 0.32. The bound is slightly
            // above the last value so that rounding in the repeated addition cannot drop the fifth
            // key.
            for (double x = -0.32; x <= 0.33; x += 0.16) circle(x, y, 0.02, true);
        }
        poly({P(-0.2, 0.17), P(0.2, 0.17)});
    } else if (glyph == "mouse") {
        rrect(-0.26, -0.42, 0.26, 0.42, 0.26);
        poly({P(0, -0.42), P(0, -0.1)});
        poly({P(-0.26, -0.1), P(0.26, -0.1)});
    } else if (glyph == "mousepad") {
        rrect(-0.46, -0.3, 0.46, 0.3, 0.08);
        rrect(0.02, -0.16, 0.22, 0.16, 0.1);
    } else if (glyph == "headset") {
        QPainterPath q;
        q.moveTo(P(-0.36, 0.1));
        q.cubicTo(P(-0.36, -0.5), P(0.36, -0.5), P(0.36, 0.1));
        p.drawPath(q);
        rrect(-0.44, 0.02, -0.24, 0.38, 0.06, true);
        rrect(0.24, 0.02, 0.44, 0.38, 0.06, true);
    } else if (glyph == "speaker") {
        rrect(-0.28, -0.42, 0.28, 0.42, 0.08);
        circle(0, 0.12, 0.16, false);
        circle(0, -0.24, 0.06, true);
    } else if (glyph == "chassis") {
        rrect(-0.26, -0.44, 0.26, 0.44, 0.06);
        poly({P(-0.12, -0.28), P(0.12, -0.28)});
        poly({P(-0.12, -0.18), P(0.12, -0.18)});
        circle(0, 0.26, 0.05, true);
    } else if (glyph == "fan") {
        circle(0, 0, 0.44, false);
        circle(0, 0, 0.07, true);
        // Four blades, a quarter turn apart. Each curve leaves the hub at radius 0.1 and ends at
        // radius 0.3, 1.2 radians further round, with the control point outside the end point to
        // make it bulge.
        for (int k = 0; k < 4; ++k) {
            const double a = k * M_PI / 2;
            QPainterPath q;
            q.moveTo(P(0.1 * std::cos(a), 0.1 * std::sin(a)));
            q.quadTo(P(0.36 * std::cos(a + 0.5), 0.36 * std::sin(a + 0.5)),
                     P(0.3 * std::cos(a + 1.2), 0.3 * std::sin(a + 1.2)));
            p.drawPath(q);
        }
    } else if (glyph == "hub") {
        rrect(-0.46, -0.14, 0.46, 0.18, 0.08);
        for (double x : {-0.26, 0.0, 0.26}) poly({P(x, -0.14), P(x, -0.36)});
        for (double x : {-0.26, 0.0, 0.26}) circle(x, -0.4, 0.05, true);
    } else if (glyph == "update") {
        circle(0, 0, 0.42, false);
        poly({P(0, -0.22), P(0, 0.18)});
        poly({P(-0.16, 0.04), P(0, 0.2), P(0.16, 0.04)});
    } else if (!glyph.empty()) {
        return;
    }
}

// Gives the caption area of an element in window coordinates, or an empty rectangle if its look
// has no rule here. For swatch, cell and led it is the inner area, and PaintSwatch also uses it as
// the region to colour. The numbers below mirror the geometry in PaintElement and its helpers.
QRect TextRectFor(const Element& e) {
    const auto t = e.options.Ints("text");
    // An explicit rectangle wins over everything, even notext. Any other count of numbers is
    // ignored and the rule for the look applies.
    if (t.size() == 4) return QRect(t[0], t[1], t[2], t[3]);
    const QRect r = e.rect;
    if (e.options.Has("notext")) return {};
    // The 26 pixels left free are the arrow column; the caption ends exactly where PaintElement
    // draws the divider.
    if (e.look == "combo") return QRect(r.x(), r.y(), r.width() - 26, r.height());
    if (e.look == "check" || e.look == "radio") {
        // Under 44 pixels there is no room for a caption, and PaintElement centres the box in that
        // case. Both places must use the same threshold, or a caption could run over a centred
        // box.
        if (r.width() < 44) return {};
        // The box starts 4 pixels in and is at most 18 wide, so it ends at 22 and the caption
        // begins 4 pixels after it.
        return QRect(r.x() + 26, r.y(), r.width() - 26, r.height());
    }
    // The switch track covers pixels 2 to 38, which leaves a gap of 6 before the caption.
    if (e.look == "switch") return QRect(r.x() + 44, r.y(), r.width() - 44, r.height());
    // The recording dot has a square as wide as the element is high on the left; the caption takes
    // the rest less 8 pixels at the right end.
    if (e.look == "record")
        return QRect(r.x() + r.height(), r.y(), r.width() - r.height() - 8, r.height());
    if (e.look == "swatch" || e.look == "cell" || e.look == "led") {
        const int inset = e.options.Int("inset", e.look == "led" ? 3 : 4);
        return r.adjusted(inset, inset, -inset, -inset);
    }
    return {};
}

namespace {

// Draws check boxes and radio buttons alike; Down stands for checked. A radius of half the width
// turns the square into a circle. Because State holds one value, the disabled picture carries no
// mark.
void PaintCheckBox(QPainter& p, const QRectF& box, State s, bool round) {
    const double rad = round ? box.width() / 2 : 4;
    QColor border = s == State::Disable ? kDisabledBorder
                                        : (s == State::Over ? kAccent : QColor(0x4a, 0x50, 0x5e));
    QColor fill = s == State::Disable ? kDisabledFace : kInset;
    if (s == State::Down) {
        border = kAccent;
        // A checked box is filled with the accent under a dark tick, while a checked radio button
        // keeps its dark well so that the accent dot stands out.
        fill = round ? kInset : kAccent;
    }
    p.setPen(QPen(border, 1.2));
    p.setBrush(fill);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), rad, rad);
    // The hover ring reaches 2.5 pixels beyond the box. PaintElement places a captioned box 4
    // pixels from the left edge, so its clip does not cut the ring on that side.
    if (s == State::Over) {
        p.setPen(QPen(Alpha(kAccent, 70), 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(-1, -1, 1, 1), rad + 1, rad + 1);
    }
    if (s == State::Down) {
        if (round) {
            p.setPen(Qt::NoPen);
            p.setBrush(kAccent);
            p.drawEllipse(box.center(), box.width() * 0.24, box.width() * 0.24);
        } else {
            // The tick is laid out in fractions of the box width, and so is its pen: 18 / 7.5 =
            // 2.4 pixels for a full-size box.
            const double w = box.width();
            QPen pen(QColor(0x0b, 0x18, 0x22), w / 7.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(pen);
            QPainterPath q;
            q.moveTo(box.left() + w * 0.25, box.top() + w * 0.52);
            q.lineTo(box.left() + w * 0.43, box.top() + w * 0.70);
            q.lineTo(box.left() + w * 0.76, box.top() + w * 0.32);
            p.drawPath(q);
        }
    }
}

// The track has a fixed size of 36 by 20, placed at the left and centred vertically, so an element
// lower than 20 pixels has it cut by the clip in PaintElement. Down means on.
void PaintSwitch(QPainter& p, const QRectF& r, State s) {
    const QRectF track(r.left() + 2, r.center().y() - 10, 36, 20);
    const bool on = s == State::Down;
    QColor fill = on ? kAccentDark : (s == State::Disable ? kDisabledFace : kInset);
    QColor border = on ? kAccent
                       : (s == State::Over
                              ? kAccent
                              : (s == State::Disable ? kDisabledBorder : QColor(0x4a, 0x50, 0x5e)));
    p.setPen(QPen(border, 1.2));
    p.setBrush(fill);
    p.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // The knob centre stays 10 pixels, half the track height, from the end it rests at. With r
    // starting at 0 the track runs from 2 to 38, so the centre is at 28 when on and at 12 when
    // off.
    const double kx = on ? track.right() - 10 : track.left() + 10;
    // The gradient is centred up and to the left of the knob's own centre, which makes the knob
    // look lit from that corner.
    QRadialGradient knob(QPointF(kx - 2, track.center().y() - 3), 9);
    const QColor k = s == State::Disable ? QColor(0x40, 0x44, 0x4e) : QColor(0xf2, 0xf5, 0xf8);
    knob.setColorAt(0, k);
    knob.setColorAt(1, k.darker(125));
    p.setPen(Qt::NoPen);
    p.setBrush(knob);
    p.drawEllipse(QPointF(kx, track.center().y()), 7, 7);
    if (s == State::Over) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Alpha(kAccent, 70), 3));
        p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), 11, 11);
    }
}

// Orientation follows from the shape: taller than wide is vertical, and a square counts as
// horizontal. pointer is the length of the sliding pointer along the track.
void PaintTrack(QPainter& p, const QRect& rect, State s, int pointer) {
    const bool vertical = rect.height() > rect.width();
    const QRectF r(rect);
    // The pointer's centre can come no closer to an end than half its length, so the groove covers
    // that travel plus 3 pixels each way for its rounded ends. For a track 200 wide and a pointer
    // of 14, the centre moves from 7 to 193 and the groove runs from 4 to 196.
    const double half = pointer / 2.0;
    QRectF groove =
        vertical ? QRectF(r.center().x() - 3, r.top() + half - 3, 6, r.height() - 2 * half + 6)
                 : QRectF(r.left() + half - 3, r.center().y() - 3, r.width() - 2 * half + 6, 6);
    p.setPen(Qt::NoPen);
    if (s == State::Down) {
        // The filled part of the track (the engine copies it from the Down image up to the
        // pointer): accent with a soft glow around it.
        p.setBrush(Alpha(kAccent, 45));
        p.drawRoundedRect(groove.adjusted(-2, -2, 2, 2), 5, 5);
        QLinearGradient g(groove.topLeft(), vertical ? groove.bottomLeft() : groove.topRight());
        g.setColorAt(0, kAccentDark);
        g.setColorAt(1, kAccent);
        p.setBrush(g);
        p.drawRoundedRect(groove, 3, 3);
        return;
    }
    QColor c = s == State::Disable
                   ? QColor(0x1f, 0x22, 0x29)
                   : (s == State::Over ? QColor(0x3b, 0x41, 0x4e) : QColor(0x2f, 0x34, 0x3f));
    // A dark shape one pixel larger goes first, so that a thin rim remains around the groove.
    p.setBrush(kInset);
    p.drawRoundedRect(groove.adjusted(-1, -1, 1, 1), 4, 4);
    p.setBrush(c);
    p.drawRoundedRect(groove, 3, 3);
    // Tick marks along the groove when asked (the stops of a short range).
    (void)s;
}

// Paints a colour well. With fixed set, that colour is used and the fill option has no effect;
// with null, fill chooses between rainbow, white and an empty well. The coloured area comes from
// TextRectFor, so an explicit text rectangle of four numbers moves it as well.
void PaintSwatch(QPainter& p, const Element& e, State s, const QColor* fixed) {
    const QRectF r = QRectF(e.rect);
    const QRect inner = TextRectFor(e);
    const bool round = e.options.Has("round");
    const double rad = round ? r.width() / 2 : 6;
    // Frame: a dark rim; over = accent glow; down (checked) = accent ring.
    p.setPen(Qt::NoPen);
    p.setBrush(s == State::Disable ? kDisabledFace : QColor(0x0c, 0x0e, 0x12));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), rad, rad);
    // Any word other than rainbow or white ends up in the last branch and gives the hatched well.
    const std::string fill = e.options.Text("fill", fixed ? "" : "empty");
    const QRectF in(inner);
    const double irad = round ? in.width() / 2 : 4;
    if (fixed) {
        QColor c = *fixed;
        // Keeps a quarter of the cell's colour, so a disabled cell is muted but its hue can still
        // be made out.
        if (s == State::Disable) c = Mix(c, kDisabledFace, 0.75);
        p.setBrush(c);
        p.drawRoundedRect(in, irad, irad);
        QLinearGradient shade(in.topLeft(), in.bottomLeft());
        shade.setColorAt(0, QColor(255, 255, 255, 40));
        shade.setColorAt(0.5, QColor(255, 255, 255, 0));
        shade.setColorAt(1, QColor(0, 0, 0, 40));
        p.setBrush(shade);
        p.drawRoundedRect(in, irad, irad);
    } else if (fill == "rainbow") {
        PaintRainbow(p, in, irad);
        // A rainbow has no single colour to mix, so it is dimmed by a dark veil. At alpha 200 of
        // 255, about 22% of the colours shows through.
        if (s == State::Disable) {
            p.setBrush(QColor(0x1b, 0x1d, 0x23, 200));
            p.drawRoundedRect(in, irad, irad);
        }
    } else if (fill == "white") {
        p.setBrush(QColor(0xf4, 0xf6, 0xf8));
        p.drawRoundedRect(in, irad, irad);
    } else {
        // No colour: a dark well with faint diagonal hatching.
        p.setBrush(s == State::Disable ? QColor(0x16, 0x18, 0x1d) : QColor(0x1a, 0x1d, 0x24));
        p.drawRoundedRect(in, irad, irad);
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(in, irad, irad);
        // Intersecting keeps the element clip set by PaintElement in force; replacing it would
        // lift that limit. The surrounding save and restore drop the rounded clip again before the
        // rim is drawn.
        p.setClipPath(clip, Qt::IntersectClip);
        p.setPen(
            QPen(s == State::Disable ? QColor(0x1e, 0x21, 0x27) : QColor(0x25, 0x29, 0x32), 1.0));
        // Each line rises at 45 degrees, moving right by the height of the well. Starting one
        // height to the left of the well is what covers its upper left corner; starting at the
        // left edge would leave a bare triangle there.
        for (double x = in.left() - in.height(); x < in.right(); x += 5) {
            p.drawLine(QPointF(x, in.bottom()), QPointF(x + in.height(), in.top()));
        }
        p.restore();
    }
    // The rim comes after the fill so that nothing covers it, and without a brush so that the
    // colour below survives.
    p.setBrush(Qt::NoBrush);
    if (s == State::Down) {
        p.setPen(QPen(kAccent, 2.0));
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), rad - 1, rad - 1);
    } else if (s == State::Over) {
        p.setPen(QPen(Alpha(kAccent, 210), 1.0));
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), rad, rad);
        p.setPen(QPen(Alpha(kAccent, 60), 2.0));
        p.drawRoundedRect(r.adjusted(2, 2, -2, -2), rad - 2, rad - 2);
    } else {
        p.setPen(QPen(s == State::Disable ? kDisabledBorder : QColor(0x3a, 0x3f, 0x4b), 1.0));
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), rad, rad);
    }
}

// Draws an input field. Down gets the accent border and a soft ring within the edge, Normal and
// Over get the inner shadow instead, and Disable stays flat.
void PaintEdit(QPainter& p, const QRectF& r, State s) {
    QColor border = s == State::Disable ? kDisabledBorder
                    : s == State::Over  ? QColor(0x48, 0x50, 0x60)
                    : s == State::Down  ? kAccent
                                        : QColor(0x33, 0x38, 0x44);
    p.setPen(QPen(border, 1.0));
    p.setBrush(s == State::Disable ? QColor(0x14, 0x16, 0x1b) : kInset);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    if (s == State::Down) {
        p.setPen(QPen(Alpha(kAccent, 60), 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    } else if (s != State::Disable) {
        // Inner shadow along the top edge: the field sits below the surface.
        p.setPen(QPen(QColor(0, 0, 0, 90), 1.0));
        p.drawLine(QPointF(r.left() + 4, r.top() + 1.5), QPointF(r.right() - 4, r.top() + 1.5));
    }
}

}  // namespace

// Draws the mouse picture scaled to r and returns the centres of its eight keys in painter
// coordinates, ready for PaintMouseLabels. showKeys only adds small dots; the returned list is the
// same either way. Pen widths are fixed in pixels, so lines look heavier in a small picture.
std::vector<MouseKey> PaintMouse(QPainter& p, const QRectF& r, bool showKeys) {
    // Places a point by fractions of r: (0, 0) is the top left corner and (1, 1) the bottom right.
    // Width and height scale separately, so the proportions of r set those of the mouse.
    auto P = [&](double u, double v) {
        return QPointF(r.left() + u * r.width(), r.top() + v * r.height());
    };
    // The outline runs clockwise from the top centre, three curves down the right side and three
    // back up the left. The left points mirror the right ones (u becomes 1 - u), so a change on
    // one side needs its counterpart on the other.
    QPainterPath body;
    body.moveTo(P(0.5, 0.015));
    body.cubicTo(P(0.80, 0.015), P(0.93, 0.12), P(0.95, 0.30));
    body.cubicTo(P(0.99, 0.48), P(1.0, 0.66), P(0.93, 0.82));
    body.cubicTo(P(0.85, 0.97), P(0.68, 0.99), P(0.5, 0.99));
    body.cubicTo(P(0.32, 0.99), P(0.15, 0.97), P(0.07, 0.82));
    body.cubicTo(P(0.0, 0.66), P(0.01, 0.48), P(0.05, 0.30));
    body.cubicTo(P(0.07, 0.12), P(0.20, 0.015), P(0.5, 0.015));
    // Soft accent glow under the shell.
    p.setPen(Qt::NoPen);
    // Four strokes, from 12 pixels wide at alpha 10 to 3 pixels at alpha 28. They add up near the
    // outline, so the glow is strongest there and fades outward over 6 pixels. The shell painted
    // next hides the inner half.
    for (int k = 4; k >= 1; --k) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Alpha(kAccent, 10 + 6 * (4 - k)), k * 3.0));
        p.drawPath(body);
    }
    QLinearGradient shell(P(0, 0), P(1, 0));
    shell.setColorAt(0, QColor(0x1c, 0x1f, 0x26));
    shell.setColorAt(0.5, QColor(0x31, 0x36, 0x42));
    shell.setColorAt(1, QColor(0x1a, 0x1d, 0x24));
    p.setPen(QPen(QColor(0x4a, 0x51, 0x60), 1.4));
    p.setBrush(shell);
    p.drawPath(body);
    // Button split and the seam between the buttons and the palm rest.
    p.setPen(QPen(QColor(0x0c, 0x0e, 0x12), 1.6));
    p.drawLine(P(0.5, 0.02), P(0.5, 0.29));
    QPainterPath seam;
    seam.moveTo(P(0.05, 0.33));
    seam.cubicTo(P(0.3, 0.45), P(0.7, 0.45), P(0.95, 0.33));
    p.drawPath(seam);
    // Accent light strip along the palm rest.
    QPainterPath strip;
    strip.moveTo(P(0.26, 0.86));
    strip.cubicTo(P(0.38, 0.93), P(0.62, 0.93), P(0.74, 0.86));
    p.setPen(QPen(Alpha(kAccent, 80), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(strip);
    p.setPen(QPen(kAccent, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(strip);
    // Wheel.
    const QRectF wheel(P(0.435, 0.09), P(0.565, 0.27));
    p.setPen(QPen(QColor(0x0c, 0x0e, 0x12), 1.2));
    p.setBrush(QColor(0x15, 0x17, 0x1c));
    // A dark socket two pixels larger than the wheel, so the wheel appears set into the shell.
    p.drawRoundedRect(wheel.adjusted(-2, -2, 2, 2), wheel.width() / 2 + 2, wheel.width() / 2 + 2);
    QLinearGradient wg(wheel.topLeft(), wheel.bottomLeft());
    // Nine stops alternate between light and dark, which gives the wheel its ribs.
    for (int i = 0; i <= 8; ++i)
        wg.setColorAt(i / 8.0, i % 2 ? QColor(0x3c, 0x42, 0x50) : QColor(0x58, 0x60, 0x70));
    p.setBrush(wg);
    p.drawRoundedRect(wheel, wheel.width() / 2, wheel.width() / 2);
    // DPI buttons behind the wheel and the top button.
    auto smallButton = [&](double u, double v, double w, double h) {
        // u and v are the centre of the button. w is a fraction of the picture's width and h of
        // its height, so equal numbers do not make a square.
        const QRectF b(P(u - w / 2, v - h / 2), P(u + w / 2, v + h / 2));
        p.setPen(QPen(QColor(0x0c, 0x0e, 0x12), 1.0));
        p.setBrush(QColor(0x3a, 0x40, 0x4d));
        p.drawRoundedRect(b, b.height() / 2, b.height() / 2);
    };
    smallButton(0.5, 0.335, 0.12, 0.045);
    smallButton(0.5, 0.405, 0.12, 0.045);
    smallButton(0.5, 0.60, 0.16, 0.05);
    // Side buttons on the left flank.
    auto sideButton = [&](double v) {
        QPainterPath q;
        q.moveTo(P(0.035, v - 0.05));
        q.quadTo(P(0.0, v), P(0.035, v + 0.05));
        p.setPen(QPen(QColor(0x5a, 0x62, 0x72), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(q);
    };
    sideButton(0.42);
    sideButton(0.55);
    // These centres repeat the positions of the shapes drawn above: keys 6, 7 and 8 share the
    // coordinates of the small buttons, and 4 and 5 the heights of the side buttons, with 4 the
    // lower one. Moving a button means changing both places, or its label will miss it.
    std::vector<MouseKey> keys = {
        {P(0.26, 0.17), "1"}, {P(0.74, 0.17), "2"}, {P(0.5, 0.18), "3"},  {P(0.04, 0.55), "4"},
        {P(0.04, 0.42), "5"}, {P(0.5, 0.335), "6"}, {P(0.5, 0.405), "7"}, {P(0.5, 0.60), "8"},
    };
    if (showKeys) {
        for (const auto& k : keys) {
            p.setPen(Qt::NoPen);
            p.setBrush(Alpha(kAccent, 200));
            p.drawEllipse(k.centre, 2.2, 2.2);
        }
    }
    return keys;
}

// Draws a ringed disc with its label at each key centre. The keys must come from PaintMouse called
// with the rectangle the picture was painted in, since the centres are absolute.
void PaintMouseLabels(QPainter& p, const std::vector<MouseKey>& keys, double radius) {
    QFont f;
    // The size is cut to whole pixels: a radius of 9 gives 11.7 and so 11. The radius has to be at
    // least 1, because QFont does not accept a pixel size of zero.
    f.setPixelSize(static_cast<int>(radius * 1.3));
    f.setBold(true);
    p.setFont(f);
    for (const auto& k : keys) {
        // Set anew for each key, because the text below switches the pen to white.
        p.setPen(QPen(kAccent, 1.2));
        p.setBrush(QColor(0x10, 0x12, 0x17));
        p.drawEllipse(k.centre, radius, radius);
        p.setPen(Qt::white);
        p.drawText(QRectF(k.centre.x() - radius, k.centre.y() - radius, 2 * radius, 2 * radius),
                   Qt::AlignCenter, QString::fromStdString(k.label));
    }
}

// Paints everything that lies behind the elements. It stops at the first decoration of unknown
// kind and returns false with error filled in; what was painted up to then stays on the painter,
// so the image should not be used after a failure.
bool PaintBackground(QPainter& p, const WindowDescription& w, std::string& error) {
    const QRectF all(0, 0, w.size.width(), w.size.height());
    // A negative or zero mask radius means square corners.
    const double radius = w.maskRadius > 0 ? w.maskRadius : 0;
    if (w.frame == "page") {
        // A page sits inside another window: continue that window's gradient under it, then
        // the page's own panel.
        const double parentHeight = w.frameOptions.Int("parent", w.size.height());
        // The parent option is the height of the surrounding window and y the page's position in
        // it. Without them the page gets a complete gradient of its own, which would not line up
        // with the window around it.
        PaintWindowGradient(p, all, parentHeight, w.frameOptions.Int("y", 0));
        if (!w.frameOptions.Has("bare"))
            PaintPanel(p, all, w.frameOptions.Int("radius", 12), kPanel);
    } else {
        PaintWindowGradient(p, all, w.size.height(), 0);
        // The title height can be set in the description. Otherwise it is 58 for a main frame and
        // 50 for the others that reach this branch.
        const int title = w.frameOptions.Int("title", w.frame == "main" ? 58 : 50);
        QLinearGradient band(QPointF(0, 0), QPointF(0, title));
        band.setColorAt(0, QColor(0x18, 0x1b, 0x22));
        band.setColorAt(1, QColor(0x13, 0x15, 0x1b));
        QPainterPath outline;
        outline.addRoundedRect(all.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        p.save();
        // Confines the title band and the hairline to the rounded outline; as plain rectangles
        // they would fill the corners.
        p.setClipPath(outline);
        p.fillRect(QRectF(0, 0, all.width(), title), band);
        p.fillRect(QRectF(0, title, all.width(), 1), kPanelBorder);
        // An accent hairline fading out along the top edge.
        QLinearGradient top(QPointF(0, 0), QPointF(all.width(), 0));
        top.setColorAt(0, Alpha(kAccent, 0));
        top.setColorAt(0.2, Alpha(kAccent, 200));
        top.setColorAt(0.5, Alpha(kAccent, 90));
        top.setColorAt(1, Alpha(kAccent, 0));
        p.fillRect(QRectF(0, 0, all.width(), 2), top);
        if (w.frame == "dialog") {
            // A short accent bar marks the title.
            p.setPen(Qt::NoPen);
            p.setBrush(kAccent);
            // Centred on the title height: with 50 the bar runs from 15 to 35.
            p.drawRoundedRect(QRectF(12, title / 2.0 - 10, 4, 20), 2, 2);
        }
        // Lifts the clip before the border is drawn, so its outer edge is not trimmed by the
        // outline path.
        p.restore();
        p.setPen(QPen(kPanelBorder, 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(all.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    // Order matters here, since each decoration is painted over the ones before it. An inset must
    // follow the panel it belongs to.
    for (const auto& d : w.decorations) {
        const QRectF r(d.rect);
        if (d.kind == "panel") {
            PaintPanel(p, r, d.options.Int("radius", 10), kPanel);
        } else if (d.kind == "inset") {
            p.setPen(QPen(QColor(0x23, 0x26, 0x2e), 1.0));
            p.setBrush(kInset);
            const int rad = d.options.Int("radius", 8);
            p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), rad, rad);
        } else if (d.kind == "line") {
            p.fillRect(r, d.options.Has("accent") ? Alpha(kAccent, 120) : kPanelBorder);
        } else if (d.kind == "wire") {
            // For a wire the rectangle holds two end points, not an area. QRect counts its bottom
            // right corner as the last pixel inside, so a rectangle at 100,50 sized 61 by 31 ends
            // at 160,80.
            const QPointF a = d.rect.topLeft();
            const QPointF b = d.rect.bottomRight();
            // The wire runs level from its start to the knee and then straight to the end point.
            // The knee option is an x position in the window; without it the middle is used, which
            // is 130 for a wire from 100 to 160.
            const QPointF knee(d.options.Int("knee", static_cast<int>((a.x() + b.x()) / 2)), a.y());
            QPainterPath q;
            q.moveTo(a);
            q.lineTo(knee);
            q.lineTo(b);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Alpha(kAccent, 40), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(q);
            p.setPen(QPen(Alpha(kAccent, 150), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(q);
            p.setPen(Qt::NoPen);
            p.setBrush(kAccent);
            p.drawEllipse(a, 2.5, 2.5);
        } else if (d.kind == "glow") {
            // The fade is sized by the longer side, and the ellipse cuts it off along the shorter
            // one. In a glow of 200 by 100, the default alpha of 40 has dropped only to 20 at the
            // top and bottom edges, while it reaches 0 at the left and right.
            QRadialGradient g(r.center(), std::max(r.width(), r.height()) / 2);
            g.setColorAt(0, Alpha(kAccent, d.options.Int("alpha", 40)));
            g.setColorAt(1, Alpha(kAccent, 0));
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawEllipse(r);
        } else if (d.kind == "mouse") {
            // Only the picture is wanted here; the returned key centres are dropped.
            PaintMouse(p, r, d.options.Has("keys"));
        } else if (d.kind == "dot") {
            p.setPen(Qt::NoPen);
            p.setBrush(ParseColour(d.options.Text("colour"), kPanelBorder));
            p.drawEllipse(r);
        } else if (d.kind == "logo") {
            // The brand mark: two accent chevrons and the model name.
            const double h = r.height();
            // The logo is measured from its height alone; the width only limits the text. The
            // first chevron reaches 0.67 h and the second is shifted by 0.36 h, so the mark ends
            // at 1.03 h and the text can start at 1.2 h.
            QPainterPath mark;
            mark.moveTo(r.left(), r.top() + h * 0.1);
            mark.lineTo(r.left() + h * 0.45, r.top() + h * 0.5);
            mark.lineTo(r.left(), r.top() + h * 0.9);
            mark.lineTo(r.left() + h * 0.22, r.top() + h * 0.9);
            mark.lineTo(r.left() + h * 0.67, r.top() + h * 0.5);
            mark.lineTo(r.left() + h * 0.22, r.top() + h * 0.1);
            mark.closeSubpath();
            QLinearGradient g(r.topLeft(), QPointF(r.left() + h, r.bottom()));
            g.setColorAt(0, kAccent.lighter(120));
            g.setColorAt(1, kAccentDark);
            p.setPen(Qt::NoPen);
            p.setBrush(Alpha(kAccent, 50));
            // A faint copy shifted by one pixel goes under the mark as a soft edge, so it has to
            // be drawn before it.
            p.drawPath(mark.translated(1, 1));
            p.setBrush(g);
            p.drawPath(mark);
            p.setBrush(Alpha(kAccent, 120));
            p.drawPath(mark.translated(h * 0.36, 0));
            QFont f;
            f.setPixelSize(static_cast<int>(h * 0.62));
            f.setBold(true);
            f.setItalic(true);
            f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(QRectF(r.left() + h * 1.2, r.top(), r.width() - h * 1.2, h),
                       Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("KT57"));
        } else {
            // Includes the source file as well as the line, while PaintElement can give only the
            // line because an Element does not carry its file.
            error = w.sourceFile + ":" + std::to_string(d.line) + ": unknown decoration " + d.kind;
            return false;
        }
    }
    return true;
}

// Paints one element in one state at its place in the window. It returns false and sets error only
// for an unknown look, in which case nothing has been drawn. The painter's clip, pen and brush are
// as before when it returns, whatever the outcome.
bool PaintElement(QPainter& p, const Element& e, State s, std::string& error) {
    const QRectF r(e.rect);
    const std::string& look = e.look;
    const std::string glyph = e.options.Text("glyph");
    // Half the height gives a pill fully round ends. An explicit radius option overrides the
    // default for either kind.
    const int radius = e.options.Int("radius", look == "pill" ? e.rect.height() / 2 : 6);
    p.save();
    // Keeps halos and oversized shapes from spilling onto neighbouring elements. Some looks rely
    // on this cut, such as the tab.
    p.setClipRect(e.rect);
    if (look == "label" || look == "marker" || look == "picture") {
        // Background only: captions are drawn by the window code; markers only give a rectangle.
        if (e.options.Has("hover") && (s == State::Over || s == State::Down)) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, s == State::Down ? 16 : 10));
            p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        }
    } else if (look == "button" || look == "primary" || look == "pill" || look == "icon") {
        // These four looks share one face: pill differs in its default radius and primary in its
        // colours.
        PaintFace(p, r, radius, s, look == "primary");
        if (!glyph.empty()) {
            // The glyph size is a percentage of the shorter side. A button of 120 by 40 with the
            // default 56 gets a box of 22.4 pixels; with glyphleft it starts 8.8 pixels from the
            // left, equal to the gap above and below it.
            const double g =
                std::min(r.width(), r.height()) * e.options.Int("glyphsize", 56) / 100.0;
            const QRectF box =
                e.options.Has("glyphleft")
                    ? QRectF(r.left() + (r.height() - g) / 2, r.center().y() - g / 2, g, g)
                    : QRectF(r.center().x() - g / 2, r.center().y() - g / 2, g, g);
            PaintGlyph(p, glyph, box, GlyphColour(s, true));
        }
    } else if (look == "chrome") {
        // Window chrome (minimise, close, help): flat until hovered.
        const bool danger = e.options.Has("danger");
        if (s == State::Over || s == State::Down) {
            const QColor c = danger ? QColor(0xd9, 0x3b, 0x45) : kAccent;
            p.setPen(Qt::NoPen);
            // A faint tint on hover and a nearly solid colour when pressed. The outline below is
            // added only for hover, where the tint alone would be hard to see.
            p.setBrush(Alpha(c, s == State::Down ? 230 : 50));
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 6, 6);
            if (s == State::Over) {
                p.setPen(QPen(Alpha(c, 170), 1.0));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
            }
        }
        const double g = std::min(r.width(), r.height()) * 0.5;
        PaintGlyph(p, glyph, QRectF(r.center().x() - g / 2, r.center().y() - g / 2, g, g),
                   s == State::Disable ? kGlyphDisabled
                                       : (s == State::Normal ? kGlyph : QColor(Qt::white)));
    } else if (look == "ghost") {
        // A text link: no face until hovered; pressed shows an accent underline.
        if (s == State::Over || s == State::Down) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, s == State::Down ? 18 : 12));
            p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
        if (s == State::Down || s == State::Over) {
            // The underline shows for hover as well, only fainter than for a press.
            p.fillRect(QRectF(r.left() + 10, r.bottom() - 3, r.width() - 20, 2),
                       s == State::Down ? kAccent : Alpha(kAccent, 120));
        }
        if (!glyph.empty()) {
            // The glyph stands at the left end and leaves the rest of the width to the caption.
            const double g = r.height() * 0.5;
            PaintGlyph(p, glyph,
                       QRectF(r.left() + (r.height() - g) / 2, r.center().y() - g / 2, g, g),
                       GlyphColour(s));
        }
    } else if (look == "tab") {
        // Normal and Disable draw nothing, so the window background shows through and only the
        // chosen or hovered tab has a shape.
        if (s == State::Over || s == State::Down) {
            QLinearGradient g(r.topLeft(), r.bottomLeft());
            g.setColorAt(0, s == State::Down ? QColor(0x27, 0x2c, 0x36) : QColor(0x20, 0x24, 0x2c));
            g.setColorAt(1, s == State::Down ? QColor(0x1d, 0x20, 0x28) : QColor(0x1a, 0x1d, 0x24));
            p.setPen(QPen(s == State::Down ? kHighlight : kPanelBorder, 1.0));
            p.setBrush(g);
            QPainterPath q;
            // The shape extends 6 pixels below the element, so the clip removes its bottom border
            // and nearly all of the lower rounding. The tab therefore looks open towards the
            // content under it.
            const QRectF t = r.adjusted(0.5, 0.5, -0.5, 6);
            q.addRoundedRect(t, 8, 8);
            p.drawPath(q);
        }
        // The accent bar under the chosen tab, a faint one under a hovered tab.
        if (s == State::Down) {
            p.setPen(Qt::NoPen);
            p.setBrush(Alpha(kAccent, 60));
            p.drawRoundedRect(QRectF(r.left() + 10, r.bottom() - 6, r.width() - 20, 6), 3, 3);
            p.setBrush(kAccent);
            p.drawRoundedRect(QRectF(r.left() + 12, r.bottom() - 4, r.width() - 24, 3), 1.5, 1.5);
        } else if (s == State::Over) {
            p.fillRect(QRectF(r.left() + 16, r.bottom() - 3, r.width() - 32, 2),
                       Alpha(kAccent, 110));
        }
    } else if (look == "combo") {
        PaintFace(p, r, radius, s, false);
        const double g = std::min(16.0, r.height() * 0.5);
        // The arrow is centred 13 pixels from the right edge, the middle of the 26-pixel column
        // that the divider marks and TextRectFor keeps free.
        PaintGlyph(p, "down", QRectF(r.right() - 13 - g / 2, r.center().y() - g / 2, g, g),
                   s == State::Disable ? kGlyphDisabled
                                       : (s == State::Normal ? kGlyph : QColor(Qt::white)));
        p.fillRect(QRectF(r.right() - 26, r.top() + 7, 1, r.height() - 14),
                   s == State::Down ? QColor(255, 255, 255, 60) : QColor(0, 0, 0, 70));
    } else if (look == "check" || look == "radio") {
        // With the row option the whole line lights up when hovered or checked, not just the box.
        if (e.options.Has("row") && s != State::Normal && s != State::Disable) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, s == State::Down ? 8 : 12));
            p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        }
        // Leaves two pixels above and below in a low row and stops growing at 18. A row 20 high
        // gets a box of 16, one 30 high a box of 18.
        const double box = std::min(18.0, r.height() - 4);
        // The same 44-pixel threshold as in TextRectFor: without room for a caption the box is
        // centred, otherwise it sits 4 pixels in.
        const double x = r.width() < 44 ? r.center().x() - box / 2 : r.left() + 4;
        PaintCheckBox(p, QRectF(x, r.center().y() - box / 2, box, box), s, look == "radio");
    } else if (look == "switch") {
        PaintSwitch(p, r, s);
    } else if (look == "track") {
        PaintTrack(p, e.rect, s, e.options.Int("pointer", 14));
    } else if (look == "swatch") {
        PaintSwatch(p, e, s, nullptr);
    } else if (look == "cell") {
        // A missing or unreadable colour gives a black cell. The pointer passed below is to this
        // local, which outlives the call.
        const QColor c = ParseColour(e.options.Text("colour"), Qt::black);
        PaintSwatch(p, e, s, &c);
    } else if (look == "led") {
        // The state is not consulted, so every state image of an led is the same.
        const QRectF c = r.adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(QColor(0x3a, 0x3f, 0x4b), 1.0));
        p.setBrush(QColor(0x0c, 0x0e, 0x12));
        p.drawEllipse(c);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xf4, 0xf6, 0xf8));
        p.drawEllipse(c.adjusted(3, 3, -3, -3));
    } else if (look == "edit") {
        PaintEdit(p, r, s);
    } else if (look == "editframe") {
        // The frame picture of a numeric field (the same as its separate frame image).
        p.setPen(QPen(QColor(0x33, 0x38, 0x44), 1.0));
        p.setBrush(kInset);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        // The accent line at the bottom is the only part that depends on the state: it is dimmed
        // when disabled.
        p.setPen(QPen(Alpha(kAccent, s == State::Disable ? 40 : 110), 1.0));
        p.drawLine(QPointF(r.left() + 6, r.bottom() - 1.5),
                   QPointF(r.right() - 6, r.bottom() - 1.5));
    } else if (look == "spin") {
        // Text part plus a column of two arrows on the right (16 pixels, as the spin box lays
        // its parts out).
        const QRectF column(r.right() - 16 + 0.5, r.top(), 16, r.height());
        // Up to 24 pixels wide, only the arrow column is drawn. The text part is given Normal or
        // Disable and nothing else, so hovering and pressing show on the arrows alone.
        if (r.width() > 24)
            PaintEdit(p, QRectF(r.left(), r.top(), r.width() - 17, r.height()),
                      State::Normal == s ? s : (s == State::Disable ? s : State::Normal));
        // Trims the half pixel by which the column overshoots, so the face ends at the element's
        // right edge. With a width of 60 the text part ends at 43 and the face runs from 44.5 to
        // 60.
        const QRectF colFace = column.adjusted(0, 0, -0.5, 0);
        const QColor face = s == State::Disable ? kDisabledFace
                            : s == State::Down  ? kAccentDark
                            : s == State::Over  ? kFaceOver
                                                : kFace;
        p.setPen(QPen(s == State::Over ? Alpha(kAccent, 200)
                                       : (s == State::Disable ? kDisabledBorder : kHighlight),
                      1.0));
        p.setBrush(face);
        p.drawRoundedRect(colFace.adjusted(0, 0.5, 0, -0.5), 4, 4);
        p.fillRect(QRectF(colFace.left() + 3, r.top() + r.height() / 2.0, colFace.width() - 6, 1),
                   QColor(0, 0, 0, 90));
        // Each arrow gets at most half of the height and never more than 12 pixels. They are
        // centred in the upper and lower half and moved one pixel towards the divider: at a height
        // of 24 the centres lie at 7 and 17.
        const double gs = std::min(12.0, r.height() / 2.0);
        const QColor gc = s == State::Disable ? kGlyphDisabled
                                              : (s == State::Normal ? kGlyph : QColor(Qt::white));
        PaintGlyph(
            p, "up",
            QRectF(column.center().x() - gs / 2, r.top() + r.height() / 4.0 - gs / 2 + 1, gs, gs),
            gc);
        PaintGlyph(p, "down",
                   QRectF(column.center().x() - gs / 2, r.top() + 3 * r.height() / 4.0 - gs / 2 - 1,
                          gs, gs),
                   gc);
    } else if (look == "list") {
        p.setPen(QPen(QColor(0x23, 0x26, 0x2e), 1.0));
        p.setBrush(kInset);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    } else if (look == "progress") {
        // Normal: the empty trough. Over and Down: the filled bar (the engine takes the bar from
        // Over above the threshold, from Down below it).
        const QRectF t = r.adjusted(0.5, 0.5, -0.5, -0.5);
        // Limits the rounding to half the height, so a thin bar gets round ends and a thick one
        // stops at 6 pixels.
        const double rad = std::min(6.0, t.height() / 2);
        if (s == State::Normal || s == State::Disable) {
            p.setPen(QPen(QColor(0x2a, 0x2e, 0x38), 1.0));
            p.setBrush(kInset);
            p.drawRoundedRect(t, rad, rad);
        } else {
            QLinearGradient g(t.topLeft(), t.bottomLeft());
            const QColor top = s == State::Over ? kAccent.lighter(115) : kAccent;
            g.setColorAt(0, top);
            g.setColorAt(1, kAccentDark);
            p.setPen(QPen(kAccentDark, 1.0));
            p.setBrush(g);
            p.drawRoundedRect(t, rad, rad);
            p.setPen(QPen(QColor(255, 255, 255, 60), 1.0));
            p.drawLine(QPointF(t.left() + rad, t.top() + 1), QPointF(t.right() - rad, t.top() + 1));
        }
    } else if (look == "record") {
        PaintFace(p, r, r.height() / 2.0, s, false);
        // All sizes follow the height: at 40 the dot has a radius of 8.4 and the halo behind it
        // 12.6. The dot turns white when pressed, because red would be hard to see on the blue
        // face.
        const double d = r.height() * 0.42;
        const QPointF c(r.left() + r.height() / 2.0 + 2, r.center().y());
        const QColor red = s == State::Disable ? QColor(0x4a, 0x2a, 0x2e)
                                               : (s == State::Down ? QColor(Qt::white) : kRecord);
        p.setPen(Qt::NoPen);
        if (s == State::Over || s == State::Down) {
            p.setBrush(Alpha(kRecord, 70));
            p.drawEllipse(c, d * 0.75, d * 0.75);
        }
        p.setBrush(red);
        p.drawEllipse(c, d / 2, d / 2);
    } else if (look == "badge") {
        const QRectF c = r.adjusted(1, 1, -1, -1);
        const QColor fill = s == State::Down
                                ? kAccent
                                : (s == State::Disable ? kDisabledFace : QColor(0x14, 0x17, 0x1d));
        const QColor ring = s == State::Disable
                                ? kDisabledBorder
                                : (s == State::Normal ? Alpha(kAccent, 150) : kAccent);
        // The halo fills the whole element and is drawn first; the badge then covers its middle
        // and leaves a thin glowing edge.
        if (s == State::Over) {
            p.setPen(Qt::NoPen);
            p.setBrush(Alpha(kAccent, 60));
            p.drawEllipse(r);
        }
        p.setPen(QPen(ring, 1.4));
        p.setBrush(fill);
        // The inset is half the pen width of 1.4, so the outer edge of the ring falls exactly on
        // c.
        p.drawEllipse(c.adjusted(0.7, 0.7, -0.7, -0.7));
    } else {
        // This early exit must undo the save above itself, or the element's clip would stay on the
        // caller's painter.
        p.restore();
        error = "line " + std::to_string(e.line) + ": unknown look " + look;
        return false;
    }
    p.restore();
    return true;
}

}  // namespace kt57::gui::skingen
