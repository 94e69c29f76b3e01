#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/os/PointerSettings.h"

namespace kt57::platform {

class Log;

// The X server's pointer control: a motion of at least `threshold` pixels at once is multiplied
// by numerator / denominator; shorter motions are not changed.
struct XPointerControl {
    int numerator = 2;
    int denominator = 1;
    int threshold = 4;
    bool operator==(const XPointerControl&) const = default;
};

// Reads and changes the X server's pointer control. The libX11 one comes from
// OpenX11PointerControl; tests stand in with their own.
class XPointerControlAccess {
  public:
    virtual ~XPointerControlAccess() = default;
    virtual std::optional<XPointerControl> Get() = 0;
    virtual bool Set(const XPointerControl& control) = 0;
};

// libX11 ("libX11.so.6", loaded at run time, so the program needs no X libraries to start) on
// the display $DISPLAY names. None, with the reason in `why`, when the library cannot be loaded
// or the display cannot be opened.
std::unique_ptr<XPointerControlAccess> OpenX11PointerControl(std::string& why);

// Pointer speed and acceleration through the X server's pointer control. X has a single gain,
// applied to motion at or above the threshold, and nothing else; the two settings are folded
// into it so that both can be read back:
//
//   acceleration off: threshold 1 (every motion), gain speed / 10   (speed 10 = 1/1, unchanged)
//   acceleration on:  threshold 4, gain 1 + speed / 10              (speed 10 = 2/1, X's default)
//
// Both are strictly increasing in the speed, and fractions are kept in lowest terms. Reading
// back: a threshold of 1 or a gain of 1 means acceleration off; the speed is the nearest of
// 1 … 20 to the inverse of the matching formula, so a control this class did not set (another
// tool, the user's xset) reads as the closest profile value.
//
// X keeps no double-click time (that belongs to the toolkit or the desktop): its getter gives
// none and its setter does nothing, which the log tells once.
class X11PointerSettings : public PointerSettings {
  public:
    static constexpr int kAcceleratedThreshold = 4;

    X11PointerSettings(Log& log, std::unique_ptr<XPointerControlAccess> control);

    // The control for a profile's speed (1 … 20, clamped) and acceleration (0 off, else on).
    static XPointerControl ControlOf(int speed, int acceleration);
    static int SpeedOf(const XPointerControl& control);
    static int AccelerationOf(const XPointerControl& control);

    std::optional<int> GetAcceleration() override;
    bool SetAcceleration(int acceleration) override;
    std::optional<int> GetMouseSpeed() override;
    bool SetMouseSpeed(int speed) override;
    std::optional<int> GetDoubleClickTime() override;
    bool SetDoubleClickTime(int milliseconds) override;

  private:
    Log& log_;
    std::unique_ptr<XPointerControlAccess> control_;
    bool doubleClickLogged_ = false;
};

}  // namespace kt57::platform
