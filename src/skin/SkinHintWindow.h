#pragma once

#include <QWidget>

#include <memory>

#include "platform/EventLoop.h"
#include "skin/SkinHost.h"

namespace kt57::gui {

// The balloon hint: a small frameless window in the skins' dark colours with its text (one or
// more lines), sized to the text.
// It hides itself after 5,000 ms.
class SkinHintWindow : public QWidget, public BalloonHint {
    Q_OBJECT
  public:
    static constexpr uint32_t kVisibleMs = 5000;

    explicit SkinHintWindow(platform::EventLoop& loop, QWidget* parent = nullptr);
    ~SkinHintWindow() override;

    void ActivateHint(QWidget* anchor, QPoint pos, const QString& header,
                      Placement placement) override;
    void CancelHint() override;
    bool IsShowing() const override { return showing_; }

    const QString& Text() const { return text_; }
    Placement LastPlacement() const { return placement_; }
    // The balloon's tip on the screen.
    QPoint Tip() const { return tip_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::unique_ptr<platform::Timer> hideTimer_;
    QString text_;
    Placement placement_ = Placement::RightUp;
    QPoint tip_;
    bool showing_ = false;
};

}  // namespace kt57::gui
