/*
 * Turns mouse positions on two widgets into one HSV colour and paints that colour's position back
 * as a cross and an arrow. The plane owns the whole state, and the bar keeps only a pointer to it
 * and reads it there. A press or drag goes through PickAt, which converts the pixel to
 * coordinates, and then through ApplyUserHsv, which stores them, repaints both widgets and tells
 * PickAt whether to call the handler of the widget that was used. Plane and bar point at each
 * other, so each destructor clears the other's pointer.
 */
#include "skin/ColourPlaneWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

#include "skin/SkinConvert.h"

namespace kt57::gui {

namespace {

// Room around the plane and the bar so the cross and the arrow stay visible at the ends.
constexpr int kMargin = 3;
constexpr int kMarkSize = 5;

// Packs red into the lowest byte, so red 255, green 128, blue 0 gives 0x0080FF.
uint32_t ToColour(const QColor& c) {
    return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
           (static_cast<uint32_t>(c.blue()) << 16);
}

// Position along a span of `length` pixels for a value 0 … maximum, and back (rounded).
int Along(int value, int maximum, int length) {
    // A span of one pixel or none has a single position, and returning here also keeps a zero
    // maximum out of the division.
    if (length <= 1 || maximum <= 0) return 0;
    // Adding half the divisor rounds to the nearest pixel: 128 of 255 on 101 pixels is (12800 +
    // 127) / 255 = 50, and ValueAlong turns 50 back into 128.
    return (value * (length - 1) + maximum / 2) / maximum;
}

int ValueAlong(int offset, int maximum, int length) {
    if (length <= 1) return 0;
    // A drag goes on reporting positions after the pointer has left the widget; those count as the
    // nearest end.
    offset = std::clamp(offset, 0, length - 1);
    return (offset * maximum + (length - 1) / 2) / (length - 1);
}

}  // namespace

// ------------------------------------------------------------------------------------------
// The plane

ColourPlaneWidget::ColourPlaneWidget(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Qt no longer clears the background with this set, so paintEvent has to fill the whole widget
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The bar gets the plane's parent, which makes it a sibling that can be placed outside the
    // plane's own area.
    bar_ = new ColourAxisBar(*this, parent);
}

ColourPlaneWidget::~ColourPlaneWidget() {
    // The bar may outlive the plane when their parents differ; it must not reach back.
    if (bar_) bar_->Detach();
}

void ColourPlaneWidget::SetColour(uint32_t colour) {
    colour_ = colour & 0xFFFFFF;
    // getHsv reports hue -1 for a colour without one: 0x808080 gives -1, 0, 128, so the old hue
    // stays while saturation drops to 0.
    int h = -1, s = 0, v = 0;
    ToQColor(colour_).getHsv(&h, &s, &v);
    // Grey has no hue and black no saturation: keep the cross where it was for those.
    if (h >= 0) hue_ = h;
    if (v > 0) saturation_ = s;
    value_ = v;
    update();
    if (bar_) bar_->update();
}

void ColourPlaneWidget::SetBackdrop(uint32_t colour) {
    backdrop_ = ToQColor(colour);
    update();
    if (bar_) bar_->update();
}

QRect ColourPlaneWidget::PlaneRect() const {
    return rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
}

QPoint ColourPlaneWidget::PointOf(int hue, int saturation) const {
    const QRect r = PlaneRect();
    // Hue ends at 359, since 360 would be red again. Saturation is subtracted from the bottom
    // because y grows downwards.
    return QPoint(r.left() + Along(hue, kHueSpan - 1, r.width()),
                  r.bottom() - Along(saturation, kChannelMax, r.height()));
}

void ColourPlaneWidget::HueSaturationAt(QPoint p, int& hue, int& saturation) const {
    const QRect r = PlaneRect();
    hue = ValueAlong(p.x() - r.left(), kHueSpan - 1, r.width());
    saturation = ValueAlong(r.bottom() - p.y(), kChannelMax, r.height());
}

// The coordinates are stored and both widgets repainted even when the colour stays equal, because
// many coordinates share one colour: at value 0 every hue is black, yet the cross must still
// follow the mouse.
bool ColourPlaneWidget::ApplyUserHsv(int hue, int saturation, int value) {
    hue_ = std::clamp(hue, 0, kHueSpan - 1);
    saturation_ = std::clamp(saturation, 0, kChannelMax);
    value_ = std::clamp(value, 0, kChannelMax);
    const uint32_t colour = ToColour(QColor::fromHsv(hue_, saturation_, value_));
    update();
    if (bar_) bar_->update();
    if (colour == colour_) return false;
    colour_ = colour;
    return true;
}

void ColourPlaneWidget::PickAt(QPoint p) {
    int h = 0, s = 0;
    HueSaturationAt(p, h, s);
    // Picking a hue on a black colour would change nothing visible: lift the value so the
    // choice shows.
    const int v = value_ == 0 ? kChannelMax : value_;
    // ApplyUserHsv stands first so that it runs without a handler too, and colour_ is already new
    // when the handler is called.
    if (ApplyUserHsv(h, s, v) && onChange_) onChange_(colour_);
}

// Draws the gradient once into an image that later paints reuse, as converting every pixel from
// HSV on each move of the cross would be slow. Without room for a plane the image stays null and
// paintEvent skips it.
void ColourPlaneWidget::RebuildPlane() {
    const QRect r = PlaneRect();
    if (r.width() <= 0 || r.height() <= 0) {
        plane_ = QImage();
        return;
    }
    // The plane shows every hue and saturation at full value; the bar carries the value.
    plane_ = QImage(r.size(), QImage::Format_RGB32);
    for (int y = 0; y < r.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(plane_.scanLine(y));
        // Row 0 is the top and gets saturation 255. The mapping is the one HueSaturationAt uses,
        // so the hue and saturation drawn at a pixel are those picked there.
        const int s = ValueAlong(r.height() - 1 - y, kChannelMax, r.height());
        for (int x = 0; x < r.width(); ++x) {
            const int h = ValueAlong(x, kHueSpan - 1, r.width());
            line[x] = QColor::fromHsv(h, s, kChannelMax).rgb();
        }
    }
}

void ColourPlaneWidget::resizeEvent(QResizeEvent*) {
    // Only drops the image; the next paint builds it in the new size.
    plane_ = QImage();
}

void ColourPlaneWidget::paintEvent(QPaintEvent*) {
    if (plane_.isNull() || plane_.size() != PlaneRect().size()) RebuildPlane();
    QPainter p(this);
    p.fillRect(rect(), backdrop_);
    const QRect r = PlaneRect();
    if (!plane_.isNull()) p.drawImage(r.topLeft(), plane_);
    const QPoint c = PointOf(hue_, saturation_);
    p.setPen(QPen(Qt::white, 1));
    p.drawLine(c.x() - kMarkSize, c.y(), c.x() + kMarkSize, c.y());
    p.drawLine(c.x(), c.y() - kMarkSize, c.x(), c.y() + kMarkSize);
}

void ColourPlaneWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) PickAt(event->position().toPoint());
}

void ColourPlaneWidget::mouseMoveEvent(QMouseEvent* event) {
    // A move event carries no button of its own, so the held buttons are tested instead.
    if (event->buttons() & Qt::LeftButton) PickAt(event->position().toPoint());
}

// ------------------------------------------------------------------------------------------
// The bar

ColourAxisBar::ColourAxisBar(ColourPlaneWidget& plane, QWidget* parent)
    : QWidget(parent), plane_(&plane) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

ColourAxisBar::~ColourAxisBar() {
    // Another bar may have been made for the same plane, so the plane's pointer is cleared only
    // when it names this one.
    if (plane_ && plane_->bar_ == this) plane_->bar_ = nullptr;
}

// The free side is kMarkSize + 2 = 7 pixels wide, enough for the arrow, which starts one pixel
// beyond the track and reaches five further.
QRect ColourAxisBar::TrackRect() const {
    // The arrow sits on one side of the track.
    if (Vertical()) return rect().adjusted(kMargin, kMargin, -(kMarkSize + 2), -kMargin);
    return rect().adjusted(kMargin, kMargin, -kMargin, -(kMarkSize + 2));
}

QPoint ColourAxisBar::PointOf(int value) const {
    const QRect r = TrackRect();
    const int max = ColourPlaneWidget::kChannelMax;
    if (Vertical()) return QPoint(r.center().x(), r.bottom() - Along(value, max, r.height()));
    return QPoint(r.left() + Along(value, max, r.width()), r.center().y());
}

int ColourAxisBar::ValueAt(QPoint p) const {
    const QRect r = TrackRect();
    const int max = ColourPlaneWidget::kChannelMax;
    if (Vertical()) return ValueAlong(r.bottom() - p.y(), max, r.height());
    return ValueAlong(p.x() - r.left(), max, r.width());
}

// Passes the plane's own hue and saturation back unchanged, so only the value moves. The report
// goes to the bar's handler, not to the plane's.
void ColourAxisBar::PickAt(QPoint p) {
    if (!plane_) return;
    if (plane_->ApplyUserHsv(plane_->hue_, plane_->saturation_, ValueAt(p)) && onChange_)
        onChange_(plane_->colour_);
}

void ColourAxisBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), plane_ ? plane_->backdrop_ : QColor(Qt::black));
    if (!plane_) return;
    const QRect r = TrackRect();
    // With hue and saturation fixed, red, green and blue grow in proportion to the value, so a
    // straight blend from black to this colour shows every value in between.
    const QColor top = QColor::fromHsv(plane_->hue_, plane_->saturation_, 255);
    QLinearGradient g(Vertical() ? QPointF(r.left(), r.bottom()) : QPointF(r.left(), r.top()),
                      Vertical() ? QPointF(r.left(), r.top()) : QPointF(r.right(), r.top()));
    g.setColorAt(0, Qt::black);
    g.setColorAt(1, top);
    p.fillRect(r, g);

    // The arrow, in the plane's cross colour, points at the value from the free side.
    const QPoint at = PointOf(plane_->value_);
    QPolygon arrow;
    if (Vertical()) {
        // The tip touches the track's edge at the value's height, and the base lies five pixels
        // away, reaching three up and three down.
        const int x = r.right() + 1;
        arrow << QPoint(x, at.y()) << QPoint(x + kMarkSize, at.y() - kMarkSize / 2 - 1)
              << QPoint(x + kMarkSize, at.y() + kMarkSize / 2 + 1);
    } else {
        const int y = r.bottom() + 1;
        arrow << QPoint(at.x(), y) << QPoint(at.x() - kMarkSize / 2 - 1, y + kMarkSize)
              << QPoint(at.x() + kMarkSize / 2 + 1, y + kMarkSize);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(arrow);
}

void ColourAxisBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) PickAt(event->position().toPoint());
}

void ColourAxisBar::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) PickAt(event->position().toPoint());
}

}  // namespace kt57::gui
