#include "skin/SkinHintWindow.h"

#include <QFontMetrics>
#include <QPainter>

namespace kt57::gui {

namespace {
constexpr int kPadding = 6;
constexpr int kTip = 6;  // the height of the little pointer towards the element
constexpr int kMaxTextWidth = 4096;
constexpr int kMaxTextHeight = 4096;
}  // namespace

SkinHintWindow::SkinHintWindow(platform::EventLoop& loop, QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint), hideTimer_(loop.CreateTimer()) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    hideTimer_->SetInterval(kVisibleMs);
    hideTimer_->SetHandler([this] { CancelHint(); });
}

SkinHintWindow::~SkinHintWindow() {
    hideTimer_->Stop();
}

void SkinHintWindow::ActivateHint(QWidget* anchor, QPoint pos, const QString& header,
                                  Placement placement) {
    text_ = header;
    placement_ = placement;
    tip_ = anchor ? anchor->mapToGlobal(pos) : pos;
    // Sized to the whole text: a hint may have several lines (the update tool lists the
    // updates below its title). The frame takes one pixel of each size.
    const QFontMetrics fm(font());
    const QRect text = fm.boundingRect(QRect(0, 0, kMaxTextWidth, kMaxTextHeight),
                                       Qt::AlignLeft | Qt::AlignTop, text_);
    const int w = text.width() + 2 * kPadding + 1;
    const int h = text.height() + 2 * kPadding + kTip + 1;
    // The balloon opens to the right of its tip, above it (right-up) or below it (right-down).
    const int x = tip_.x() - kPadding;
    const int y = placement == Placement::RightDown ? tip_.y() : tip_.y() - h;
    setGeometry(x, y, w, h);
    showing_ = true;
    show();
    update();
    hideTimer_->Start();
}

void SkinHintWindow::CancelHint() {
    hideTimer_->Stop();
    if (!showing_) return;
    showing_ = false;
    hide();
}

void SkinHintWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool down = placement_ == Placement::RightDown;
    const QRect body =
        down ? rect().adjusted(0, kTip, -1, -1) : rect().adjusted(0, 0, -1, -kTip - 1);
    p.fillRect(rect(), QColor(0x32, 0x32, 0x32));
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(body);
    p.setPen(QColor(0xC0, 0xC0, 0xC0));
    p.drawText(body.adjusted(kPadding, 0, -kPadding, 0), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

}  // namespace kt57::gui
