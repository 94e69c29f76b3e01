#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace kt57::gui {

class ColourAxisBar;

// A colour picked on a plane with an axis bar: the plane spans hue (across) and saturation (up),
// the bar the value (brightness) of that hue and saturation. Colours are 0x00BBGGRR.
//
// SetColour never reports; a change made with the mouse on the plane or on its bar reports the
// new colour to that widget's handler, once per actual change of the colour.
class ColourPlaneWidget : public QWidget {
    Q_OBJECT
  public:
    using ColourHandler = std::function<void(uint32_t colour)>;

    static constexpr int kHueSpan = 360;
    static constexpr int kChannelMax = 255;

    explicit ColourPlaneWidget(QWidget* parent = nullptr);
    ~ColourPlaneWidget() override;

    void SetColour(uint32_t colour);
    uint32_t Colour() const { return colour_; }
    int Hue() const { return hue_; }
    int Saturation() const { return saturation_; }
    int Value() const { return value_; }

    void SetColourChangedHandler(ColourHandler handler) { onChange_ = std::move(handler); }
    // The colour shown around the plane (taken from the skin under it).
    void SetBackdrop(uint32_t colour);

    // The plane point (widget coordinates) of a hue and saturation, and back.
    QPoint PointOf(int hue, int saturation) const;
    void HueSaturationAt(QPoint p, int& hue, int& saturation) const;

    ColourAxisBar* AxisBar() const { return bar_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    friend class ColourAxisBar;
    QRect PlaneRect() const;
    void PickAt(QPoint p);
    // Applies new HSV coordinates from the user; true when the colour changed.
    bool ApplyUserHsv(int hue, int saturation, int value);
    void RebuildPlane();

    uint32_t colour_ = 0;
    int hue_ = 0;
    int saturation_ = 0;
    int value_ = 0;
    QColor backdrop_ = Qt::black;
    QImage plane_;
    ColourHandler onChange_;
    ColourAxisBar* bar_ = nullptr;
};

// The value bar of a ColourPlaneWidget; vertical when taller than wide (value grows upwards),
// otherwise horizontal (value grows to the right).
class ColourAxisBar : public QWidget {
    Q_OBJECT
  public:
    using ColourHandler = ColourPlaneWidget::ColourHandler;

    ColourAxisBar(ColourPlaneWidget& plane, QWidget* parent = nullptr);
    ~ColourAxisBar() override;

    void SetColourChangedHandler(ColourHandler handler) { onChange_ = std::move(handler); }
    bool Vertical() const { return height() > width(); }
    // The bar point (widget coordinates) of a value, and back.
    QPoint PointOf(int value) const;
    int ValueAt(QPoint p) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    friend class ColourPlaneWidget;
    QRect TrackRect() const;
    void PickAt(QPoint p);
    void Detach() { plane_ = nullptr; }

    ColourPlaneWidget* plane_;
    ColourHandler onChange_;
};

}  // namespace kt57::gui
