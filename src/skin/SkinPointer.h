#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "platform/EventLoop.h"
#include "skin/SkinCompositor.h"
#include "skin/SkinHost.h"
#include "skin/SkinImageControl.h"
#include "skin/TSkinButton.h"

namespace kt57::gui {

// What the pointer asks of the element model when a click completes: the rule of the element's
// kind and the element handler. The skin implements it.
class SkinElementEvents {
  public:
    // Applies the rule of e's kind to a click of e (x, y, down and fg as for the input that
    // completed it) and says whether the click is an element event. It may change the state of
    // e and of other elements (a radio group) and draw them.
    virtual bool ClickIsEvent(TSkinButton& e, int x, int y, bool down, bool fg) = 0;
    virtual bool HasElementHandler() const = 0;
    // Calls the element handler for e. The handler may delete the skin, and the pointer with it.
    virtual void DeliverEvent(TSkinButton& e) = 0;

  protected:
    ~SkinElementEvents() = default;
};

// The pointer state machine of one skin: it turns mouse input on the window picture into the
// hover, pressed, captured and clicked states of the elements' parts, draws the elements whose
// state changed, drags the window from its background, sets the hand cursor, shows and takes
// down balloon hints and delivers element events. A hover timer resets the elements when the
// pointer has left the window without an input telling so.
//
// It writes the mouse state of the elements (their parts, captureHolder, stateChanged, a track
// bar's pointer while it is dragged, a one-shot element's armed while its handler runs), draws
// through the compositor and leaves every other change of the model to SkinElementEvents. The
// element list, the compositor and the events outlive it. An input allocates nothing unless it
// shows a balloon or delivers an event.
class SkinPointer {
  public:
    // imageOrigin: where the image control sits on ownerForm (balloons point at elements).
    SkinPointer(SkinHost& host, QWidget* ownerForm, SkinImageControl* imageControl,
                QPoint imageOrigin, const SkinCompositor::ElementList& elements,
                SkinCompositor& compositor, SkinElementEvents& events);
    // Stops the hover timer and takes a balloon hint down.
    ~SkinPointer();
    SkinPointer(const SkinPointer&) = delete;
    SkinPointer& operator=(const SkinPointer&) = delete;

    // An input at (x, y) in window pixels, with the owner form's foreground state.
    void MouseInput(int x, int y, bool leftDown);
    // As if the pointer had left the window with the button up.
    void ResetMouse();
    // One input: fg says whether the owner form is in the foreground. A handler deleting the
    // skin ends it at once.
    void RunMouseInput(int x, int y, bool down, bool fg);

    TSkinButton* Captured() const { return captured_; }
    bool Dragging() const { return dragging_; }
    bool DragEnabled() const { return dragEnabled_; }
    void SetDragEnabled(bool on) { dragEnabled_ = on; }
    bool HoverTimerRunning() const { return hoverTimer_ && hoverTimer_->IsRunning(); }

  private:
    bool HitTest(const TSkinButton& e, int x, int y, const Rect& r) const;
    bool UpdatePart(TSkinButton& e, ElementPart& part, int x, int y, bool down, bool fg);
    bool UpdateSubPart(TSkinButton& e, ElementPart& part, int x, int y, bool down, bool fg);
    bool UpdateElement(TSkinButton& e, int x, int y, bool down, bool fg);
    bool UpdateTrackBar(TSkinButton& e, int x, int y, bool down, bool fg);
    void SetCursorFor(const TSkinButton* e);
    void ApplyBalloonRule(TSkinButton& e);
    void CancelBalloon();
    void RestartHoverTimer();
    void HoverCheck();

    SkinHost& host_;
    QPointer<QWidget> ownerForm_;
    QPointer<SkinImageControl> imageControl_;
    QPoint imageOrigin_;
    const SkinCompositor::ElementList& elements_;
    SkinCompositor& compositor_;
    SkinElementEvents& events_;
    std::unique_ptr<platform::Timer> hoverTimer_;
    uint32_t hoverDeadline_ = 0;
    TSkinButton* captured_ = nullptr;
    QPoint dragOrigin_;
    bool dragging_ = false;
    bool dragEnabled_ = true;
    bool ignoreUntilRelease_ = false;
    bool handCursor_ = false;
    // Expires with the pointer: an element handler may delete the skin that owns it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kt57::gui
