#pragma once

#include <QEvent>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>

namespace kt57::platform {
class EventLoop;
}

class QWidget;

namespace kt57::gui {

class SkinImagePrefetch;

// Counts element handlers that are running (they may nest through modal loops). Other windows
// ask it whether they are being called from inside an element event.
class SkinEventNesting {
  public:
    void Enter() { ++depth_; }
    void Leave() {
        if (depth_ > 0) --depth_;
    }
    bool Active() const { return depth_ != 0; }
    int Depth() const { return depth_; }

  private:
    int depth_ = 0;
};

// The balloon in which elements show their hints.
class BalloonHint {
  public:
    enum class Placement { RightUp, RightDown };
    virtual ~BalloonHint() = default;
    // pos is in the anchor window's client coordinates: the balloon's tip.
    virtual void ActivateHint(QWidget* anchor, QPoint pos, const QString& header,
                              Placement placement) = 0;
    virtual void CancelHint() = 0;
    virtual bool IsShowing() const = 0;
};

// A window message posted to a skinned window (the drag notice 1224 and its kind).
class SkinWindowMessage : public QEvent {
  public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 1224);
    SkinWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
        : QEvent(kType), message(message), wParam(wParam), lParam(lParam) {}
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

constexpr uint32_t kWindowDragMessage = 1224;
constexpr uintptr_t kOwnMessageWParam = 38499;

// What the skin engine needs from the application around it. The defaults ask Qt; tests replace
// the desktop queries (cursor, buttons, foreground, window under the cursor) with their own.
class SkinHost {
  public:
    virtual ~SkinHost() = default;

    virtual platform::EventLoop& Loop() = 0;
    virtual SkinEventNesting& EventNesting() = 0;
    // The check value the program puts into lParam of its own window messages.
    virtual uint32_t MessageCheckWord() const = 0;
    // The main window's font; empty for the application default.
    virtual QString MainFontName() const { return {}; }
    virtual int MainFontCharset() const { return 1; }
    // The application's balloon hint, or none (then elements show no hints).
    virtual BalloonHint* Balloon() { return nullptr; }
    // Skin images decoded ahead during start-up, or none. It outlives every skin of the host.
    virtual SkinImagePrefetch* ImagePrefetch() { return nullptr; }

    // Posts the message to target without waiting for it to be handled.
    virtual void PostWindowMessage(QWidget* target, uint32_t message, uintptr_t wParam,
                                   intptr_t lParam);
    virtual bool IsForeground(const QWidget* form) const;
    virtual QPoint CursorPos() const;
    virtual bool PrimaryButtonDown() const;
    // The enabled widget under a screen point, or none.
    virtual QWidget* WidgetAt(QPoint global) const;
    virtual QRect AvailableScreen(const QWidget* form) const;
    // The area a window larger than it is drawn smaller to fit: the available screen, or none
    // (empty) on the offscreen platform, whose screen is no real one: there, as in the
    // screenshot tour, every window is drawn at its full size.
    virtual QRect FitArea(const QWidget* form) const;
    // Device pixels per window pixel of the screen the form shows on (of the primary screen
    // without a form). At 1.5 and more skins draw from their images at twice the size.
    virtual double DevicePixelRatio(const QWidget* form) const;
};

}  // namespace kt57::gui
