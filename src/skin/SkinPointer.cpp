/*
 * Turns mouse position, button state and window focus into hover, press, capture and click flags
 * on skin elements, and from those into redraws, a hand cursor, balloon hints, window drags and
 * delivered events. Every input goes through RunMouseInput, which updates either the one element
 * that holds the capture or the whole list, repaints, and then delivers the clicks it collected.
 * UpdateElement passes each element down to its parts, whose flags carry the state from one input
 * to the next. A timer started by changes notices when the mouse has left without a further input
 * and clears the state through ResetMouse.
 */
#include "skin/SkinPointer.h"

#include <algorithm>

#include "skin/TSkinDetail.h"

// The pointer state machine: hit tests, hover, press and release, the cursor and balloon hints.
namespace kt57::gui {

using namespace skin_detail;

SkinPointer::SkinPointer(SkinHost& host, QWidget* ownerForm, SkinImageControl* imageControl,
                         QPoint imageOrigin, const SkinCompositor::ElementList& elements,
                         SkinCompositor& compositor, SkinElementEvents& events)
    : host_(host),
      ownerForm_(ownerForm),
      imageControl_(imageControl),
      imageOrigin_(imageOrigin),
      elements_(elements),
      compositor_(compositor),
      events_(events),
      hoverTimer_(host.Loop().CreateTimer()) {
    hoverTimer_->SetInterval(kHoverCheckMs);
    // The timer is only set up here; RestartHoverTimer starts it after an input that changed
    // something.
    hoverTimer_->SetHandler([this] { HoverCheck(); });
}

SkinPointer::~SkinPointer() {
    *alive_ = false;
    // The handler holds a plain this pointer, so the timer must not fire once the destructor has
    // run.
    hoverTimer_->Stop();
    CancelBalloon();
}

// An empty rectangle is never hit. For a slanted part both side edges shift with the row: the
// share handed to RoundedShare is the distance to the bottom, the full height in the top row and 1
// in the last row. Linked bounds count only for parts without a slant.
bool SkinPointer::HitTest(const TSkinButton& e, int x, int y, const Rect& r) const {
    if (r.IsEmpty()) return false;
    if (e.leftSlant != 0 || e.rightSlant != 0) {
        if (y < r.top || y >= r.bottom) return false;
        const int h = r.bottom - r.top;
        const int x0 = r.left + RoundedShare(e.leftSlant, r.bottom - y, h);
        const int x1 = r.right + RoundedShare(e.rightSlant, r.bottom - y, h);
        return x >= x0 && x < x1;
    }
    if (r.Contains(x, y)) return true;
    if (e.linkExtendsHit && e.linkedBounds.Contains(x, y)) {
        // With a linked element, a point in the linked bounds must also lie in that element's main
        // part; without one the bounds alone decide.
        return !e.linked || e.linked->mainPart.rect.Contains(x, y);
    }
    return false;
}

// Moves one part through hover, press and click, and returns whether anything visible changed. A
// press inside sets pressed and captured; the release inside clears both and sets clicked, which
// stays set until RunMouseInput takes it. Truncated elements that are not usable can still be
// hovered, which their tooltip needs, but not pressed.
bool SkinPointer::UpdatePart(TSkinButton& e, ElementPart& part, int x, int y, bool down, bool fg) {
    bool changed = false;
    if (e.visible && fg && (e.Usable() || e.truncated) && HitTest(e, x, y, part.rect)) {
        if (!part.hover) {
            part.hover = true;
            changed = true;
        }
        if (part.pressed) {
            if (!down && part.captured) {
                part.captured = false;
                part.pressed = false;
                part.clicked = true;
                changed = true;
            }
        } else if (!down) {
            // A release over a part that holds a stale capture (it was left and not pressed
            // again) ends the capture; otherwise the part would keep it for good.
            part.captured = false;
        } else if (e.Usable()) {
            part.pressed = true;
            part.captured = true;
            changed = true;
        }
    } else {
        if (part.hover || part.pressed) changed = true;
        part.hover = false;
        part.pressed = false;
        // Leaving with the button held drops hover and pressed but keeps the capture, so coming
        // back presses the part again and a release there still clicks. A release outside or the
        // loss of the foreground ends the capture without a click.
        if (!down || !fg) part.captured = false;
    }
    return changed;
}

bool SkinPointer::UpdateSubPart(TSkinButton& e, ElementPart& part, int x, int y, bool down,
                                bool fg) {
    // While one sub-part holds the element's capture, its siblings are left exactly as they are,
    // so sliding from a spin box's up part to its down part does not press the second one.
    if (e.captureHolder && e.captureHolder != &part) return false;
    const bool changed = UpdatePart(e, part, x, y, down, fg);
    if (part.captured && !e.captureHolder) {
        e.captureHolder = &part;
    } else if (e.captureHolder == &part && !part.captured) {
        e.captureHolder = nullptr;
    }
    return changed;
}

bool SkinPointer::UpdateElement(TSkinButton& e, int x, int y, bool down, bool fg) {
    bool changed;
    if (e.kind == kTrackBar) {
        changed = UpdateTrackBar(e, x, y, down, fg);
    } else {
        changed = UpdatePart(e, e.mainPart, x, y, down, fg);
        if (e.kind == kSpinBox) {
            // The |= operator evaluates its right side even when changed is already true, so no
            // part misses an input.
            changed |= UpdateSubPart(e, e.textPart, x, y, down, fg);
            changed |= UpdateSubPart(e, e.upPart, x, y, down, fg);
            changed |= UpdateSubPart(e, e.downPart, x, y, down, fg);
        }
    }
    e.stateChanged = changed;
    return changed;
}

bool SkinPointer::UpdateTrackBar(TSkinButton& e, int x, int y, bool down, bool fg) {
    bool changed = false;
    // False on the input that first presses the pointer, so dragging begins with the input after
    // it.
    const bool pointerHolds = e.captureHolder == &e.pointerPart;
    const Rect& track = e.trackPart.rect;
    if (pointerHolds && e.visible && e.Usable() && e.pointerPart.captured) {
        // The pointer follows the mouse along the track until the value says otherwise; this
        // also runs for the release, which is how a click on a fill-mode bar sets its value.
        Rect& ptr = e.pointerPart.rect;
        // The pointer is centred on the mouse and kept inside the track. With a track from 10 to
        // 110 and a pointer 11 wide, x = 60 gives left = 55, and x = 200 gives left = 99. The
        // inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires, when the pointer is wider than the track.
        if (e.pointerMode && !e.vertical) {
            const int w = ptr.Width();
            const int left =
                std::clamp(x - w / 2, track.left, std::max(track.left, track.right - w));
            changed |= left != ptr.left;
            ptr.left = left;
            ptr.right = left + w;
        } else if (e.pointerMode) {
            const int h = ptr.Height();
            const int top = std::clamp(y - h / 2, track.top, std::max(track.top, track.bottom - h));
            changed |= top != ptr.top;
            ptr.top = top;
            ptr.bottom = top + h;
        } else if (!e.vertical) {
            const int fx = std::clamp(x, track.left, track.right);
            changed |= fx != e.fillPointX;
            e.fillPointX = fx;
        } else {
            const int fy = std::clamp(y, track.top, track.bottom);
            changed |= fy != e.fillPointY;
            e.fillPointY = fy;
        }
        int v;
        if (TrackValueFromMouse(e, x, y, v) && v != e.position) {
            LayPointerOut(e, v);
            e.dragChanged = true;
            changed = true;
        }
        // RunMouseInput judges the capture by the main part alone; setting it here keeps the input
        // coming to this bar while the mouse is off it.
        if (down && fg) e.mainPart.captured = true;
        // Also on the release, so a change still waiting is committed wherever the button
        // comes up.
        if (e.dragChanged) e.mainPart.clicked = true;
    }
    changed |= UpdatePart(e, e.mainPart, x, y, down, fg);
    int px = x, py = y;
    if (pointerHolds && !down) {
        // The release completes the pointer's click wherever the mouse is.
        px = e.pointerPart.rect.left + e.pointerPart.rect.Width() / 2;
        py = e.pointerPart.rect.top + e.pointerPart.rect.Height() / 2;
        // Leaving the pointer cleared pressed but not captured; UpdatePart needs both to turn the
        // release into a click.
        if (e.pointerPart.captured) e.pointerPart.pressed = true;
    }
    // The pointer goes before the track, as it lies over it and must win the press. When the
    // pointer changed, the track's flags are wiped, so the two are not lit together.
    const bool pointerChanged = UpdateSubPart(e, e.pointerPart, px, py, down, fg);
    changed |= pointerChanged;
    if (pointerChanged) {
        if (e.trackPart.AnyFlag()) changed = true;
        e.trackPart.hover = e.trackPart.pressed = e.trackPart.captured = false;
        if (e.captureHolder == &e.trackPart) e.captureHolder = nullptr;
    } else {
        changed |= UpdateSubPart(e, e.trackPart, x, y, down, fg);
    }
    return changed;
}

// With an element, only its state decides; with null, any active element in the list gives the
// hand. handCursor_ remembers what the control was last told, so the control is called only on a
// change.
void SkinPointer::SetCursorFor(const TSkinButton* e) {
    bool hand;
    if (e) {
        hand = e->visible && e->Usable() && (e->mainPart.hover || e->mainPart.pressed);
    } else {
        hand = std::any_of(elements_.begin(), elements_.end(),
                           [](const auto& other) { return other->Active(); });
    }
    if (hand == handCursor_ || !imageControl_) return;
    handCursor_ = hand;
    imageControl_->SetHandCursor(hand);
}

void SkinPointer::CancelBalloon() {
    BalloonHint* balloon = host_.Balloon();
    if (balloon && balloon->IsShowing()) balloon->CancelHint();
}

void SkinPointer::ApplyBalloonRule(TSkinButton& e) {
    BalloonHint* balloon = host_.Balloon();
    if (!balloon) return;
    const ElementPart& p = e.mainPart;
    // Clicked is tested too because the rule runs before the event step clears that flag.
    const bool wanted = p.hover && !p.pressed && !p.captured && !p.clicked &&
                        (e.hintEnabled || (e.tooltipWhenTruncated && e.truncated));
    if (wanted) {
        const std::u16string& text =
            e.hintEnabled ? (e.hintFromCaption ? e.caption : e.hintText) : e.caption;
        // A balloon already on screen is left as it is, not moved or given new text.
        if (text.empty() || balloon->IsShowing()) return;
        QWidget* form = ownerForm_.data();
        // The form's coordinates are the view's: a window drawn smaller points at its elements
        // where they are drawn.
        const ViewScale view = imageControl_ ? imageControl_->Scale() : ViewScale();
        const int x = view.ToView(imageOrigin_.x() + p.rect.left + p.rect.Width() / 2);
        int y = view.ToView(imageOrigin_.y() + p.rect.top);
        BalloonHint::Placement placement = BalloonHint::Placement::RightUp;
        const QRect screen = host_.AvailableScreen(form);
        const int formTop = form ? form->geometry().top() : 0;
        // Near the top of the screen the hint moves to the element's lower edge. With 1080 pixels
        // available the limit is 135, so a form at 100 with y = 20 gives 120 and the hint opens
        // downwards.
        if (formTop + y < screen.height() / 8) {
            y = view.ToView(imageOrigin_.y() + p.rect.bottom);
            placement = BalloonHint::Placement::RightDown;
        }
        balloon->ActivateHint(form, QPoint(x, y), QString::fromStdU16String(text), placement);
    } else if (balloon->IsShowing()) {
        balloon->CancelHint();
    }
}

void SkinPointer::RestartHoverTimer() {
    // The check runs 100 ms after the last change. Restarting a system timer on every input
    // costs an allocation each time, so the deadline moves instead and a tick that comes early
    // re-arms itself for the rest.
    hoverDeadline_ = host_.Loop().TickCount() + kHoverCheckMs;
    if (!hoverTimer_->IsRunning()) {
        hoverTimer_->SetInterval(kHoverCheckMs);
        hoverTimer_->Start();
    }
}

void SkinPointer::HoverCheck() {
    const uint32_t now = host_.Loop().TickCount();
    // The signed difference stays right when the tick counter wraps: a deadline of 0x20 seen at
    // 0xFFFFFFF0 is 48 ms ahead, not long past.
    const int32_t early = static_cast<int32_t>(hoverDeadline_ - now);
    if (early > 0) {
        hoverTimer_->SetInterval(static_cast<uint32_t>(early));
        return;
    }
    if (hoverTimer_->Interval() != kHoverCheckMs) hoverTimer_->SetInterval(kHoverCheckMs);
    QWidget* form = ownerForm_.data();
    SkinImageControl* image = imageControl_.data();
    if (!form || !image) {
        hoverTimer_->Stop();
        return;
    }
    // A held button may be a drag that has left the image, so nothing is reset; the timer keeps
    // running and looks again.
    if (host_.PrimaryButtonDown()) return;
    const QPoint cursor = host_.CursorPos();
    QWidget* under = host_.WidgetAt(cursor);
    if (under != image || !host_.IsForeground(form) || !under || under->window() != form) {
        // ResetMouse can start the timer again through RestartHoverTimer, so the stop has to
        // follow it.
        ResetMouse();
        hoverTimer_->Stop();
    }
}

void SkinPointer::MouseInput(int x, int y, bool leftDown) {
    RunMouseInput(x, y, leftDown, host_.IsForeground(ownerForm_.data()));
}

void SkinPointer::ResetMouse() {
    // It is the missing foreground, not the point 0, 0, that makes every hit test in UpdatePart be
    // skipped.
    RunMouseInput(0, 0, false, false);
}

void SkinPointer::RunMouseInput(int x, int y, bool down, bool fg) {
    bool anyChange = false;
    // 1.
    if (!down) ignoreUntilRelease_ = false;
    if (down && ignoreUntilRelease_) down = false;

    // 2. A window drag takes the whole input.
    if (dragging_) {
        // The input that ends a drag goes on to the elements below, so they see the release.
        if (!down || !fg) {
            dragging_ = false;
            anyChange = true;
        } else {
            const QPoint cursor = host_.CursorPos();
            if (cursor != dragOrigin_ && dragEnabled_ && ownerForm_) {
                const QPoint delta = cursor - dragOrigin_;
                ownerForm_->move(ownerForm_->pos() + delta);
                host_.PostWindowMessage(ownerForm_.data(), kWindowDragMessage, kOwnMessageWParam,
                                        static_cast<intptr_t>(host_.MessageCheckWord()));
                // The next delta counts from here: from (300, 200) to (305, 198) the window moves
                // by (5, -2).
                dragOrigin_ = cursor;
                anyChange = true;
            }
            if (anyChange) RestartHoverTimer();
            return;
        }
    }

    if (captured_) {
        // 3. The element holding the capture gets the input alone.
        TSkinButton& e = *captured_;
        if (UpdateElement(e, x, y, down, fg)) {
            anyChange = true;
            SetCursorFor(&e);
            e.stateChanged = false;
            compositor_.DrawElement(e);
        }
        if (!e.mainPart.captured) captured_ = nullptr;
    } else {
        // 4.
        for (auto& ptr : elements_) {
            TSkinButton& e = *ptr;
            if (UpdateElement(e, x, y, down, fg)) {
                anyChange = true;
                // Elements that lost the mouse cancel the balloon in this pass, and hovered ones
                // wait for the next. Otherwise an element left later in the list would cancel the
                // hint of the one just entered.
                if (!e.mainPart.hover) {
                    e.stateChanged = false;
                    compositor_.DrawElement(e);
                    CancelBalloon();
                }
            }
            // The first element in list order takes the capture. The rest still get this input and
            // are shut out from the next one on.
            if (!captured_ && e.mainPart.captured) captured_ = &e;
        }
        for (auto& ptr : elements_) {
            TSkinButton& e = *ptr;
            if (!e.stateChanged) continue;
            e.stateChanged = false;
            compositor_.DrawElement(e);
            ApplyBalloonRule(e);
        }
        SetCursorFor(nullptr);
        // Tested after the whole list, so a window drag starts only from a press no element took.
        if (dragEnabled_ && fg && down && !captured_) {
            dragOrigin_ = host_.CursorPos();
            dragging_ = true;
            anyChange = true;
        }
    }

    // 5.
    compositor_.Repaint(false);

    // 6. Events, in list order.
    std::weak_ptr<bool> alive = alive_;
    for (auto& ptr : elements_) {
        TSkinButton& e = *ptr;
        if (!e.mainPart.clicked) continue;
        // Cleared before the checks, so a refused click is dropped rather than kept, and input
        // handled while the handler runs does not deliver it twice.
        e.mainPart.clicked = false;
        anyChange = true;
        if (!e.Usable()) continue;
        if (!events_.ClickIsEvent(e, x, y, down, fg)) continue;
        compositor_.DrawElement(e);
        if (!events_.HasElementHandler()) continue;
        if (!down || !fg) ignoreUntilRelease_ = !down;
        if (e.oneShot) {
            // A one-shot element is disarmed and painted so for as long as its handler runs.
            e.armed = false;
            compositor_.DrawElement(e);
            compositor_.Repaint(false);
        }
        // Until the check after this call, only locals may be touched; the weak pointer is a local
        // copy for that reason.
        events_.DeliverEvent(e);
        // The handler may have deleted this skin (a window that re-skins itself).
        if (alive.expired()) return;
        if (e.oneShot) {
            e.armed = true;
            compositor_.DrawElement(e);
            compositor_.Repaint(false);
        }
    }
    compositor_.Repaint(false);

    // 7.
    if (anyChange) RestartHoverTimer();
}

}  // namespace kt57::gui
