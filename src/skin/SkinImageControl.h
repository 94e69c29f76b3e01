#pragma once

#include <QCursor>
#include <QImage>
#include <QWidget>

#include <functional>

#include "skin/SkinFit.h"

namespace kt57::gui {

// The image control a skin shows its window picture in. It feeds press, move and release to
// the skin with the primary button's state at that moment.
class SkinImageControl : public QWidget {
    Q_OBJECT
  public:
    using MouseHandler = std::function<void(int x, int y, bool leftDown)>;

    explicit SkinImageControl(QWidget* parent = nullptr);

    // Shows pixels the caller keeps alive (no copy); the control sizes itself to them. scale 2:
    // the pixels are a picture at twice the control's size (a high-DPI window).
    void ShowPixels(const uchar* data, int width, int height, int stride, int scale = 1);
    // Shows its own copy of a picture.
    void ShowPicture(const QImage& picture);

    // The picture drawn smaller (smoothly) on a window that would not fit its screen at the
    // picture's size. Positions given to the mouse handler stay in the picture's window pixels.
    void SetViewScale(const ViewScale& scale);
    const ViewScale& Scale() const { return scale_; }
    // Where the control lies on its parent, in the parent skin's pixels.
    void SetSkinPos(QPoint pos);
    // Repaints the part of the control that shows this rectangle of the picture (window pixels).
    void UpdatePictureRect(const QRect& rect);
    const QImage& Picture() const { return picture_; }
    void SetMouseHandler(MouseHandler handler) { handler_ = std::move(handler); }
    // Called when the control is about to show and before each paint (also of a hidden control
    // rendered into a picture), so the pixels are finished first.
    void SetPrepareHandler(std::function<void()> handler) { prepareHandler_ = std::move(handler); }

    // The pointing hand over the control, or the control's own cursor. QWidget::setCursor
    // allocates a cursor copy on every call, even with the cursor it already has; a skin
    // switches the hand on and off at every hover change, so the control sets it on its
    // window instead (which only changes a shared cursor) while the pointer is over it. Qt
    // sets the control's own cursor whenever the pointer enters it; the next mouse event
    // puts the hand back.
    void SetHandCursor(bool hand);
    bool HandCursor() const { return hand_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    void Feed(QMouseEvent* event);
    void FeedPress(QMouseEvent* event);
    void ApplyCursor();
    void FitToPicture();
    QImage picture_;
    ViewScale scale_;
    QPoint skinPos_;
    MouseHandler handler_;
    std::function<void()> prepareHandler_;
    const QCursor handCursor_{Qt::PointingHandCursor};
    bool hand_ = false;
};

}  // namespace kt57::gui
