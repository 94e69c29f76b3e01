#include "skin/SkinImageControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWindow>

namespace kt57::gui {

SkinImageControl::SkinImageControl(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SkinImageControl::ShowPixels(const uchar* data, int width, int height, int stride, int scale) {
    picture_ = QImage(data, width, height, stride, QImage::Format_BGR888);
    picture_.setDevicePixelRatio(scale);
    FitToPicture();
}

void SkinImageControl::ShowPicture(const QImage& picture) {
    picture_ = picture.copy();
    picture_.setDevicePixelRatio(picture.devicePixelRatio());
    FitToPicture();
    update();
}

void SkinImageControl::FitToPicture() {
    const QSize own = scale_.ToView(picture_.deviceIndependentSize().toSize());
    if (size() != own) resize(own);
}

void SkinImageControl::SetViewScale(const ViewScale& scale) {
    if (scale.Factor() == scale_.Factor()) return;
    scale_ = scale;
    FitToPicture();
    move(scale_.ToView(skinPos_));
    update();
}

void SkinImageControl::SetSkinPos(QPoint pos) {
    skinPos_ = pos;
    move(scale_.ToView(pos));
}

void SkinImageControl::UpdatePictureRect(const QRect& rect) {
    if (scale_.Identity()) {
        update(rect);
    } else {
        // Smoothing reaches one pixel past the mapped edges.
        update(scale_.ToView(rect).adjusted(-1, -1, 1, 1));
    }
}

void SkinImageControl::showEvent(QShowEvent* event) {
    if (prepareHandler_) prepareHandler_();
    QWidget::showEvent(event);
}

void SkinImageControl::paintEvent(QPaintEvent* event) {
    if (prepareHandler_) prepareHandler_();
    QPainter painter(this);
    if (!scale_.Identity()) {
        // The whole picture onto the whole control; the painter keeps to the update region.
        const QSizeF own = picture_.deviceIndependentSize();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const qreal w = own.width() * scale_.Factor(), h = own.height() * scale_.Factor();
        painter.drawImage(QRectF(0, 0, w, h), picture_);
        // The control's size is the scaled size rounded: the device pixels past the picture's
        // right and bottom edges would keep whatever the window held there before. They take
        // the edge pixels of the picture.
        const qreal pw = picture_.width(), ph = picture_.height();
        if (width() > w) {
            painter.drawImage(QRectF(w, 0, width() - w, h), picture_, QRectF(pw - 1, 0, 1, ph));
        }
        if (height() > h) {
            painter.drawImage(QRectF(0, h, w, height() - h), picture_, QRectF(0, ph - 1, pw, 1));
        }
        if (width() > w && height() > h) {
            painter.drawImage(QRectF(w, h, width() - w, height() - h), picture_,
                              QRectF(pw - 1, ph - 1, 1, 1));
        }
        return;
    }
    const QRect r = event->rect();
    // The source rectangle is in the picture's own pixels.
    const qreal k = picture_.devicePixelRatio();
    painter.drawImage(QRectF(r), picture_,
                      QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k));
}

void SkinImageControl::SetHandCursor(bool hand) {
    if (hand_ == hand) return;
    hand_ = hand;
    ApplyCursor();
}

void SkinImageControl::ApplyCursor() {
    // Elsewhere the window shows the cursor of the widget under the pointer; Qt sets it.
    if (!underMouse()) return;
    QWidget* top = window();
    QWindow* handle = top ? top->windowHandle() : nullptr;
    if (!handle) return;
    const QCursor own = cursor();  // a shared copy, no allocation
    const QCursor& wanted = hand_ ? handCursor_ : own;
    if (handle->cursor().shape() != wanted.shape() || wanted.shape() == Qt::BitmapCursor) {
        handle->setCursor(wanted);
    }
}

void SkinImageControl::Feed(QMouseEvent* event) {
    // Entering the control reset the window's cursor to the control's own; the handler then
    // changes it only when its state changes. (Before the handler: it may delete this control
    // together with its skin.)
    ApplyCursor();
    if (!handler_) return;
    const QPoint p = scale_.FromView(event->position().toPoint());
    handler_(p.x(), p.y(), (event->buttons() & Qt::LeftButton) != 0);
}

void SkinImageControl::FeedPress(QMouseEvent* event) {
    // A press (or the second press of a double click) is the button going down: it was up a
    // moment ago, and the skin is told so first. After a click whose event fired on the
    // release, the skin ignores presses until it sees the button up; with the pointer kept
    // still nothing else reports that (X11 sends no motion), and the next click in the same
    // place would be lost.
    if (handler_ && (event->buttons() & Qt::LeftButton) && event->button() == Qt::LeftButton) {
        const QPointer<SkinImageControl> alive(this);
        const QPoint p = scale_.FromView(event->position().toPoint());
        handler_(p.x(), p.y(), false);
        if (!alive) return;  // the handler may delete this control together with its skin
    }
    Feed(event);
}

void SkinImageControl::mousePressEvent(QMouseEvent* event) {
    FeedPress(event);
}
void SkinImageControl::mouseMoveEvent(QMouseEvent* event) {
    Feed(event);
}
void SkinImageControl::mouseReleaseEvent(QMouseEvent* event) {
    Feed(event);
}
void SkinImageControl::mouseDoubleClickEvent(QMouseEvent* event) {
    FeedPress(event);
}

}  // namespace kt57::gui
