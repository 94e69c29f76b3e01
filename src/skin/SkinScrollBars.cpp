/*
 * Draws scroll bars from cells of a bitmap and runs their mouse handling in place of Qt's own.
 * PartRects is the shared geometry: painting, hit tests and thumb dragging all start from it, so
 * what is drawn and what reacts agree. SkinScrollBar passes its mouse events and timer ticks to
 * Handle, which tracks the hot and the pressed part and moves the value; the style reads the hot
 * part back when it paints. SkinScrollBars puts such bars into scroll areas, and its bars share
 * one style that must stay alive as long as they use it.
 */
#include "skin/SkinScrollBars.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>
#include <filesystem>

#include "skin/SkinImageLoader.h"

namespace kt57::gui {

namespace {

// a * b / c rounded to the nearest, as the scroll arithmetic of the system does it.
int MulDiv(long long a, long long b, long long c) {
    // A zero divisor gives -1 instead of a fault, so a caller whose divisor can be zero has to
    // check it separately. Halves round away from zero: 7 * 5 / 10 gives 4 and -7 * 5 / 10 gives
    // -4.
    if (c == 0) return -1;
    long long n = a * b;
    const bool negative = (n < 0) != (c < 0);
    n = n < 0 ? -n : n;
    const long long d = c < 0 ? -c : c;
    const long long q = (n + d / 2) / d;
    return static_cast<int>(negative ? -q : q);
}

QImage ToQImage(const SkinBitmap& b) {
    // A QImage built over a foreign buffer does not own the pixels. The copy lets the image
    // outlive the bitmap, which is gone once attaching has finished.
    return QImage(b.Data(), b.Width(), b.Height(), b.Stride(), QImage::Format_BGR888).copy();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Style

SkinScrollBarStyle::SkinScrollBarStyle(QImage image) : image_(std::move(image)) {}

// Splits the bar into arrow, track, thumb, track, arrow without gaps. For a vertical bar of 18 by
// 200 with range 0 to 100, page 20 and position 50, the arrows take 18 each and leave a track of
// 164. The thumb is 164 * 20 / 120 = 27 long and starts at 18 + 50 * 137 / 100 = 87, with 69 of
// track before it and 68 after.
ScrollPartRects SkinScrollBarStyle::PartRects(const QStyleOptionSlider& opt) {
    ScrollPartRects out;
    const QRect r = opt.rect;
    const bool vertical = opt.orientation == Qt::Vertical;
    const int length = vertical ? r.height() : r.width();
    // The arrows are square until the bar is shorter than two of them; then they share its length
    // and the track shrinks to nothing or one pixel.
    const int arrow = std::min(vertical ? r.width() : r.height(), length / 2);
    const int trackStart = arrow;
    const int trackLength = std::max(0, length - 2 * arrow);
    // In the system's terms the range is minimum ... maximum + page - 1.
    const long long span = static_cast<long long>(opt.maximum) - opt.minimum;
    int thumbStart = trackStart, thumbLength = trackLength;
    // With nothing to scroll the thumb keeps the whole track and both track parts come out empty.
    if (span > 0) {
        thumbLength = MulDiv(trackLength, opt.pageStep, span + opt.pageStep);
        // The thumb is at least 8 long so that it can be grabbed. The inner std::min keeps the
        // lower bound from exceeding the upper one on a track shorter than that.
        thumbLength = std::clamp(thumbLength, std::min(8, trackLength), trackLength);
        // Uses sliderPosition, not the value, so the thumb follows a drag even while the value has
        // not been updated yet.
        thumbStart =
            trackStart + MulDiv(opt.sliderPosition - opt.minimum, trackLength - thumbLength, span);
    }
    auto along = [&](int start, int len) {
        return vertical ? QRect(r.left(), r.top() + start, r.width(), len)
                        : QRect(r.left() + start, r.top(), len, r.height());
    };
    out.rects[kFirstArrow] = along(0, arrow);
    out.rects[kTrackBefore] = along(trackStart, thumbStart - trackStart);
    out.rects[kThumb] = along(thumbStart, thumbLength);
    out.rects[kTrackAfter] =
        along(thumbStart + thumbLength, trackStart + trackLength - thumbStart - thumbLength);
    out.rects[kSecondArrow] = along(length - arrow, arrow);
    return out;
}

int SkinScrollBarStyle::HitPart(const QStyleOptionSlider& opt, QPoint p) {
    if (!opt.rect.contains(p)) return kNoPart;
    const ScrollPartRects parts = PartRects(opt);
    for (int part : {kFirstArrow, kSecondArrow, kTrackBefore, kTrackAfter}) {
        if (parts.rects[part].contains(p)) return part;
    }
    // The parts cover the bar completely, so a point inside it that is in none of the other four
    // must be on the thumb.
    return kThumb;
}

void SkinScrollBarStyle::DrawCell(QPainter* p, const QRect& target, int column, int row,
                                  bool threeSlice, bool vertical) const {
    const QRect cell(column * kScrollCell, row * kScrollCell, kScrollCell, kScrollCell);
    const int length = vertical ? target.height() : target.width();
    // A thumb too short for two unscaled ends and a middle is drawn from the whole cell, squeezed
    // to fit.
    if (!threeSlice || length <= 17) {
        p->drawImage(target, image_, cell);
        return;
    }
    // A long thumb: 4 pixels of each end unscaled, the middle 10 stretched over the rest.
    if (vertical) {
        const int x = target.left(), w = target.width(), t = target.top();
        p->drawImage(QRect(x, t, w, 4), image_, QRect(cell.left(), cell.top(), kScrollCell, 4));
        p->drawImage(QRect(x, t + 4, w, length - 8), image_,
                     QRect(cell.left(), cell.top() + 4, kScrollCell, 10));
        p->drawImage(QRect(x, t + length - 4, w, 4), image_,
                     QRect(cell.left(), cell.top() + 14, kScrollCell, 4));
    } else {
        const int y = target.top(), h = target.height(), l = target.left();
        p->drawImage(QRect(l, y, 4, h), image_, QRect(cell.left(), cell.top(), 4, kScrollCell));
        p->drawImage(QRect(l + 4, y, length - 8, h), image_,
                     QRect(cell.left() + 4, cell.top(), 10, kScrollCell));
        p->drawImage(QRect(l + length - 4, y, 4, h), image_,
                     QRect(cell.left() + 14, cell.top(), 4, kScrollCell));
    }
}

void SkinScrollBarStyle::drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt,
                                            QPainter* p, const QWidget* w) const {
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(opt);
    if (cc != CC_ScrollBar || !slider) {
        QProxyStyle::drawComplexControl(cc, opt, p, w);
        return;
    }
    const auto* bar = qobject_cast<const SkinScrollBar*>(w);
    // The hot part is known only for a SkinScrollBar. Another widget painted with this style gets
    // row 0 throughout.
    const int hotPart = bar ? bar->HotPart() : kNoPart;
    const int hotState = bar ? bar->HotState() : 0;
    const bool vertical = slider->orientation == Qt::Vertical;
    const int base = vertical ? 0 : 4;
    // Both track parts share one column. Vertical bars use columns 0 to 3 and horizontal ones 4 to
    // 7, so a horizontal thumb, part 2, comes from column 4 + 2 = 6.
    static constexpr int kColumn[5] = {0, 3, 2, 3, 1};  // part -> column offset
    const ScrollPartRects parts = PartRects(*slider);
    p->save();
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    p->setBrushOrigin(0, 0);
    for (int part = 0; part < 5; ++part) {
        if (parts.rects[part].isEmpty()) continue;
        // The row is the state that Handle works out: 0 at rest, 1 hovered, 2 pressed. Just one
        // part at a time can differ from 0.
        const int row = part == hotPart ? hotState : 0;
        DrawCell(p, parts.rects[part], base + kColumn[part], row, part == kThumb, vertical);
    }
    p->restore();
}

QRect SkinScrollBarStyle::subControlRect(ComplexControl cc, const QStyleOptionComplex* opt,
                                         SubControl sc, const QWidget* w) const {
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(opt);
    if (cc != CC_ScrollBar || !slider) return QProxyStyle::subControlRect(cc, opt, sc, w);
    const ScrollPartRects parts = PartRects(*slider);
    switch (sc) {
        case SC_ScrollBarSubLine:
            return parts.rects[kFirstArrow];
        case SC_ScrollBarSubPage:
            return parts.rects[kTrackBefore];
        case SC_ScrollBarSlider:
            return parts.rects[kThumb];
        case SC_ScrollBarAddPage:
            return parts.rects[kTrackAfter];
        case SC_ScrollBarAddLine:
            return parts.rects[kSecondArrow];
        case SC_ScrollBarGroove:
            return parts.rects[kTrackBefore]
                .united(parts.rects[kThumb])
                .united(parts.rects[kTrackAfter]);
        default:
            return QRect();
    }
}

QStyle::SubControl SkinScrollBarStyle::hitTestComplexControl(ComplexControl cc,
                                                             const QStyleOptionComplex* opt,
                                                             const QPoint& pos,
                                                             const QWidget* w) const {
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(opt);
    if (cc != CC_ScrollBar || !slider) return QProxyStyle::hitTestComplexControl(cc, opt, pos, w);
    // Indexed by the part number, with the last entry for kNoPart. The order must match the part
    // constants.
    static constexpr SubControl kMap[6] = {SC_ScrollBarSubLine, SC_ScrollBarSubPage,
                                           SC_ScrollBarSlider,  SC_ScrollBarAddPage,
                                           SC_ScrollBarAddLine, SC_None};
    return kMap[HitPart(*slider, pos)];
}

int SkinScrollBarStyle::pixelMetric(PixelMetric m, const QStyleOption* opt,
                                    const QWidget* w) const {
    if (m == PM_ScrollBarExtent) return kScrollCell;
    // The same minimum that PartRects applies to the thumb; change the two together.
    if (m == PM_ScrollBarSliderMin) return 8;
    return QProxyStyle::pixelMetric(m, opt, w);
}

// ---------------------------------------------------------------------------------------------
// Bar

SkinScrollBar::SkinScrollBar(Qt::Orientation o, platform::EventLoop& loop, QWidget* parent)
    : QScrollBar(o, parent), repeat_(loop.CreateTimer()) {
    repeat_->SetInterval(kRepeatMs);
    repeat_->SetHandler([this] {
        // Makes each tick a single shot. Handle starts the timer again at its end if the repeat
        // should go on, and does not after a release or during a thumb drag.
        repeat_->Stop();
        if (buttonDown_) Handle(Msg::Repeat, lastPoint_, true);
    });
    // Without tracking, Qt reports moves only while a button is down, and the hover state would
    // never show.
    setMouseTracking(true);
}

SkinScrollBar::~SkinScrollBar() {
    repeat_->Stop();
}

QStyleOptionSlider SkinScrollBar::Option() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return opt;
}

void SkinScrollBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QStyleOptionSlider opt = Option();
    style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, this);
}

void SkinScrollBar::Send(int code) {
    // Codes are only recorded here; the scrolling itself is done through setValue and
    // setSliderPosition.
    sent_.push_back(code);
}

void SkinScrollBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    buttonDown_ = true;
    lastPoint_ = e->position().toPoint();
    Handle(Msg::Down, lastPoint_, true);
}

void SkinScrollBar::mouseMoveEvent(QMouseEvent* e) {
    lastPoint_ = e->position().toPoint();
    Handle(Msg::Move, lastPoint_, (e->buttons() & Qt::LeftButton) != 0);
}

void SkinScrollBar::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    buttonDown_ = false;
    lastPoint_ = e->position().toPoint();
    Handle(Msg::Up, lastPoint_, false);
}

void SkinScrollBar::leaveEvent(QEvent*) {
    if (buttonDown_) return;  // the grab keeps the messages coming while pressed
    const bool redraw = hotPart_ != kNoPart || hotState_ != 0;
    hotPart_ = pressedPart_ = kNoPart;
    hotState_ = 0;
    if (redraw) update();
}

// One routine for press, move, release and timer tick. It first brings the hot part and its state
// up to date for drawing, then acts on the part where the press began, which need not be the one
// under the mouse.
void SkinScrollBar::Handle(Msg msg, QPoint p, bool down) {
    const QStyleOptionSlider opt = Option();
    const int oldHot = hotPart_, oldState = hotState_;
    hotPart_ = SkinScrollBarStyle::HitPart(opt, p);
    if (msg == Msg::Down) pressedPart_ = hotPart_;
    if (hotPart_ == kNoPart) {
        hotState_ = 0;
    } else if (pressedPart_ != hotPart_) {
        // While the button is held, a part other than the pressed one stays plain, so a drag
        // across the bar does not light up what it passes.
        hotState_ = down ? 0 : 1;
    } else {
        hotState_ = down ? 2 : 1;
    }
    if (hotPart_ != oldHot || hotState_ != oldState) update();

    // No press is in progress, so a plain hover ends here.
    if (pressedPart_ > kSecondArrow) return;
    if (msg == Msg::Up) {
        repeat_->Stop();
        if (pressedPart_ == kThumb && thumbDragged_) {
            Send(4);
            // Commits the dragged position. If the bar's tracking is off, setSliderPosition has
            // moved only the thumb and the value is still the old one.
            setValue(sliderPosition());
        }
        Send(8);
        thumbDragged_ = false;
        pressedPart_ = kNoPart;
        setSliderDown(false);
        return;
    }
    if (pressedPart_ == kThumb) {
        const int coordinate = Coordinate(p);
        if (msg == Msg::Down) {
            dragStartCoordinate_ = coordinate;
            dragStartPosition_ = value();
            setSliderDown(true);
        }
        const QRect near = rect().adjusted(-kSnapSide, -kSnapEnd, kSnapSide, kSnapEnd);
        // Outside the snap area around the bar the thumb jumps back to where the drag began.
        // Releasing there commits that start position, which in effect cancels the drag.
        int next = dragStartPosition_;
        if (near.contains(p)) {
            // The press itself has the start coordinate and returns here. Clicking the thumb
            // without moving it therefore records 8 on release, but neither 5 nor 4.
            if (coordinate == dragStartCoordinate_) return;
            const ScrollPartRects parts = SkinScrollBarStyle::PartRects(opt);
            const bool vertical = orientation() == Qt::Vertical;
            const int track = vertical ? rect().height() - 2 * parts.rects[kFirstArrow].height()
                                       : rect().width() - 2 * parts.rects[kFirstArrow].width();
            const int thumb = vertical ? parts.rects[kThumb].height() : parts.rects[kThumb].width();
            // Turns pixels of travel into steps of the range. With a track of 164, a thumb of 27
            // and a range of 100, moving 30 pixels gives 30 * 100 / 137 = 22, so a drag begun at
            // 50 goes to 72.
            const int moved =
                MulDiv(coordinate - dragStartCoordinate_, maximum() - minimum(), track - thumb);
            // A thumb that fills the track has no travel; MulDiv then returned -1, which must not
            // count as a movement.
            if (track - thumb > 0)
                next = std::clamp(dragStartPosition_ + moved, minimum(), maximum());
        }
        thumbDragged_ = true;
        Send(5);
        setSliderPosition(next);
        return;
    }
    // Steps only on a press or a tick, and only while the mouse is on the pressed part. Paging
    // therefore pauses once the thumb has arrived under the mouse, since the hot part is then the
    // thumb.
    if (hotState_ == 2 && msg != Msg::Move) {
        // The -1 belongs to the thumb, which has already returned above.
        static constexpr int kCode[5] = {0, 2, -1, 3, 1};
        const int step = pressedPart_ == kFirstArrow    ? -singleStep()
                         : pressedPart_ == kTrackBefore ? -pageStep()
                         : pressedPart_ == kTrackAfter  ? pageStep()
                                                        : singleStep();
        const int target = std::clamp(value() + step, minimum(), maximum());
        // At either end of the range the clamped target equals the value, so nothing is recorded
        // or set.
        if (target != value()) {
            Send(kCode[pressedPart_]);
            setValue(target);
        }
    }
    // The timer starts again even if no step was made, so that holding the button and returning to
    // the pressed part resumes the repeat.
    if (msg != Msg::Move) repeat_->Start();
}

// ---------------------------------------------------------------------------------------------
// Attaching

SkinScrollBars::~SkinScrollBars() {
    // Works on a copy because each detach goes through Forget, which erases from attached_.
    const auto lists = attached_;
    for (const auto& a : lists) {
        if (a.list) DetachSkinnedScrollBars(a.list.data());
    }
}

int SkinScrollBars::AttachedCount() const {
    return static_cast<int>(std::count_if(attached_.begin(), attached_.end(),
                                          [](const auto& a) { return !a.list.isNull(); }));
}

bool SkinScrollBars::AttachSkinnedScrollBars(QAbstractScrollArea* list) {
    if (!list) return false;
    for (const auto& a : attached_) {
        if (a.list == list) return false;
    }
    // The picture is loaded on the first attach and kept for later ones. A wrong extension, a
    // failed load or too small a picture returns false before the list has been touched, and the
    // next call tries again.
    if (!style_) {
        std::string ext = std::filesystem::path(path_).extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (ext != ".bmp") return false;
        auto image = LoadSkinImage(path_, 0, 0);
        if (!image || image->Width() < kScrollImageMinWidth ||
            image->Height() < kScrollImageMinHeight) {
            return false;
        }
        style_ = std::make_unique<SkinScrollBarStyle>(ToQImage(*image));
    }
    auto* vertical = new SkinScrollBar(Qt::Vertical, loop_);
    auto* horizontal = new SkinScrollBar(Qt::Horizontal, loop_);
    // setStyle does not take ownership, so style_ has to outlive its use by these bars. The scroll
    // area, in contrast, owns the bars it is given and deletes the ones they replace.
    vertical->setStyle(style_.get());
    horizontal->setStyle(style_.get());
    list->setVerticalScrollBar(vertical);
    list->setHorizontalScrollBar(horizontal);
    Attached a{list, {}};
    // The pointer captured here serves only for comparison, as the area is already being destroyed
    // when the signal arrives.
    a.watch = QObject::connect(list, &QObject::destroyed, [this, list] { Forget(list); });
    attached_.push_back(a);
    return true;
}

void SkinScrollBars::Forget(QAbstractScrollArea* list) {
    attached_.erase(
        std::remove_if(attached_.begin(), attached_.end(),
                       [list](const auto& a) { return a.list.isNull() || a.list == list; }),
        attached_.end());
    // The last bar's departure frees the style and its picture; a later attach loads them again.
    if (AttachedCount() == 0) style_.reset();
}

void SkinScrollBars::DetachSkinnedScrollBars(QAbstractScrollArea* list) {
    if (!list) return;
    auto it = std::find_if(attached_.begin(), attached_.end(),
                           [list](const auto& a) { return a.list == list; });
    if (it == attached_.end()) return;
    // Cut first, so that the area's later destruction does not call back into this object, which
    // may be gone by then.
    QObject::disconnect(it->watch);
    // The area deletes the bars it is given back.
    list->setVerticalScrollBar(new QScrollBar(Qt::Vertical));
    list->setHorizontalScrollBar(new QScrollBar(Qt::Horizontal));
    // Must come after the bars have been replaced: Forget may free the style, which the skinned
    // bars use until they are deleted.
    Forget(list);
}

}  // namespace kt57::gui
