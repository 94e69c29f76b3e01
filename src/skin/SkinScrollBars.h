#pragma once

#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/EventLoop.h"
#include "skin/SkinBitmap.h"

class QAbstractScrollArea;

namespace kt57::gui {

// The scroll-bar image: 18 x 18 cells, eight columns (vertical: up, down, thumb, track;
// horizontal: left, right, thumb, track) and three rows (normal, over, pressed).
constexpr int kScrollCell = 18;
constexpr int kScrollImageMinWidth = 144;
constexpr int kScrollImageMinHeight = 54;

// Parts of a bar: 0 first arrow, 1 track before the thumb, 2 thumb, 3 track after it, 4 second
// arrow, 5 none.
enum ScrollPart {
    kFirstArrow = 0,
    kTrackBefore = 1,
    kThumb = 2,
    kTrackAfter = 3,
    kSecondArrow = 4,
    kNoPart = 5
};

struct ScrollPartRects {
    QRect rects[5];
};

// Draws skinned bars from the image; everything else goes to the base style.
class SkinScrollBarStyle : public QProxyStyle {
    Q_OBJECT
  public:
    explicit SkinScrollBarStyle(QImage image);

    static ScrollPartRects PartRects(const QStyleOptionSlider& opt);
    static int HitPart(const QStyleOptionSlider& opt, QPoint p);

    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                            const QWidget* w = nullptr) const override;
    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                         const QWidget* w = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl cc, const QStyleOptionComplex* opt,
                                     const QPoint& pos, const QWidget* w = nullptr) const override;
    int pixelMetric(PixelMetric m, const QStyleOption* opt = nullptr,
                    const QWidget* w = nullptr) const override;

  private:
    void DrawCell(QPainter* p, const QRect& target, int column, int row, bool threeSlice,
                  bool vertical) const;
    QImage image_;
};

// A list's scroll bar drawn from the image, with the mouse behaviour of the skinned bars:
// hot and pressed looks, a thumb drag that snaps back when the mouse goes more than 120 px to
// the side or 30 px above or below the bar, and arrows and track that repeat every 50 ms.
class SkinScrollBar : public QScrollBar {
    Q_OBJECT
  public:
    static constexpr uint32_t kRepeatMs = 50;
    static constexpr int kSnapSide = 120;
    static constexpr int kSnapEnd = 30;

    SkinScrollBar(Qt::Orientation o, platform::EventLoop& loop, QWidget* parent = nullptr);
    ~SkinScrollBar() override;

    int HotPart() const { return hotPart_; }
    int HotState() const { return hotState_; }
    int PressedPart() const { return pressedPart_; }
    QStyleOptionSlider Option() const;
    // What the bar sent its list, as scroll codes: 0 line up, 1 line down, 2 page up, 3 page
    // down, 4 thumb position, 5 thumb track, 8 end scroll.
    const std::vector<int>& SentCodes() const { return sent_; }
    void ClearSentCodes() { sent_.clear(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
    void leaveEvent(QEvent*) override;

  private:
    enum class Msg { Move, Down, Up, Repeat };
    void Handle(Msg msg, QPoint p, bool buttonDown);
    void Send(int code);
    int Coordinate(QPoint p) const { return orientation() == Qt::Vertical ? p.y() : p.x(); }

    std::unique_ptr<platform::Timer> repeat_;
    int hotPart_ = kNoPart;
    int hotState_ = 0;
    int pressedPart_ = kNoPart;
    int dragStartCoordinate_ = 0;
    int dragStartPosition_ = 0;
    bool thumbDragged_ = false;
    bool buttonDown_ = false;
    QPoint lastPoint_;
    std::vector<int> sent_;
};

// Gives lists skinned scroll bars. One object for the program; it keeps the image while any
// list is attached.
class SkinScrollBars {
  public:
    explicit SkinScrollBars(platform::EventLoop& loop) : loop_(loop) {}
    ~SkinScrollBars();

    void SetScrollBarImagePath(const std::string& path) { path_ = path; }
    // Replaces the list's bars with skinned ones. False (native bars stay) when the image is
    // missing, not a ".bmp", too small, or the list already has skinned bars.
    bool AttachSkinnedScrollBars(QAbstractScrollArea* list);
    void DetachSkinnedScrollBars(QAbstractScrollArea* list);
    int AttachedCount() const;
    bool ImageLoaded() const { return style_ != nullptr; }

  private:
    void Forget(QAbstractScrollArea* list);

    platform::EventLoop& loop_;
    std::string path_;
    std::unique_ptr<SkinScrollBarStyle> style_;
    struct Attached {
        QPointer<QAbstractScrollArea> list;
        QMetaObject::Connection watch;
    };
    std::vector<Attached> attached_;
};

}  // namespace kt57::gui
