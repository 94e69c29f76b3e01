#include "platform/os/linux/X11PointerSettings.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <type_traits>

#include "platform/Log.h"

namespace kt57::platform {

namespace {

constexpr int kSpeedMin = 1;
constexpr int kSpeedMax = 20;
constexpr int kSpeedScale = 10;  // speed 10 is the neutral speed

XPointerControl Reduced(int numerator, int denominator, int threshold) {
    const int divisor = std::gcd(numerator, denominator);
    return {numerator / divisor, denominator / divisor, threshold};
}

// The few libX11 functions the pointer control needs, looked up at run time, and the display
// they talk to (closed with the object).
class X11PointerControl : public XPointerControlAccess {
  public:
    ~X11PointerControl() override {
        if (display_ != nullptr) CloseDisplay(display_);
        if (library_ != nullptr) ::dlclose(library_);
    }

    bool Open(std::string& why) {
        library_ = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) {
            why = "libX11 is not available";
            return false;
        }
        auto get = [this](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(library_, name));
            return fn != nullptr;
        };
        if (!(get(OpenDisplay, "XOpenDisplay") && get(CloseDisplay, "XCloseDisplay") &&
              get(GetPointerControl, "XGetPointerControl") &&
              get(ChangePointerControl, "XChangePointerControl") && get(Sync, "XSync"))) {
            why = "libX11 lacks the pointer control functions";
            return false;
        }
        display_ = OpenDisplay(nullptr);
        if (display_ == nullptr) {
            why = "the X display cannot be opened";
            return false;
        }
        return true;
    }

    std::optional<XPointerControl> Get() override {
        XPointerControl control;
        if (!GetPointerControl(display_, &control.numerator, &control.denominator,
                               &control.threshold))
            return std::nullopt;
        return control;
    }

    bool Set(const XPointerControl& control) override {
        // The server answers values out of range with an error, and Xlib's default error
        // handler ends the process: such values are never sent.
        if (control.numerator <= 0 || control.denominator <= 0 || control.threshold <= 0 ||
            control.numerator > 32767 || control.denominator > 32767 || control.threshold > 32767)
            return false;
        ChangePointerControl(display_, True, True, control.numerator, control.denominator,
                             control.threshold);
        // The request has no reply; the round trip makes sure the server has taken it.
        Sync(display_, False);
        return true;
    }

  private:
    void* library_ = nullptr;
    Display* display_ = nullptr;
    Display* (*OpenDisplay)(const char*) = nullptr;
    int (*CloseDisplay)(Display*) = nullptr;
    int (*GetPointerControl)(Display*, int*, int*, int*) = nullptr;
    int (*ChangePointerControl)(Display*, Bool, Bool, int, int, int) = nullptr;
    int (*Sync)(Display*, Bool) = nullptr;
};

}  // namespace

std::unique_ptr<XPointerControlAccess> OpenX11PointerControl(std::string& why) {
    auto control = std::make_unique<X11PointerControl>();
    if (!control->Open(why)) return nullptr;
    return control;
}

X11PointerSettings::X11PointerSettings(Log& log, std::unique_ptr<XPointerControlAccess> control)
    : log_(log), control_(std::move(control)) {}

XPointerControl X11PointerSettings::ControlOf(int speed, int acceleration) {
    speed = std::clamp(speed, kSpeedMin, kSpeedMax);
    if (acceleration == 0) return Reduced(speed, kSpeedScale, 1);
    return Reduced(kSpeedScale + speed, kSpeedScale, kAcceleratedThreshold);
}

int X11PointerSettings::AccelerationOf(const XPointerControl& control) {
    // A threshold of 1 applies the gain to every motion, and a gain of 1 changes none: either
    // way the pointer's speed does not depend on how fast the mouse moves.
    return control.threshold == 1 || control.numerator == control.denominator ? 0 : 1;
}

int X11PointerSettings::SpeedOf(const XPointerControl& control) {
    const double gain = static_cast<double>(control.numerator) / std::max(control.denominator, 1);
    const double speed =
        AccelerationOf(control) == 0 ? gain * kSpeedScale : (gain - 1.0) * kSpeedScale;
    return std::clamp(static_cast<int>(std::lround(speed)), kSpeedMin, kSpeedMax);
}

std::optional<int> X11PointerSettings::GetAcceleration() {
    const auto control = control_->Get();
    if (!control) return std::nullopt;
    return AccelerationOf(*control);
}

bool X11PointerSettings::SetAcceleration(int acceleration) {
    // The gain carries the speed too: it is kept as it reads now.
    const auto control = control_->Get();
    if (!control) return false;
    return control_->Set(ControlOf(SpeedOf(*control), acceleration));
}

std::optional<int> X11PointerSettings::GetMouseSpeed() {
    const auto control = control_->Get();
    if (!control) return std::nullopt;
    return SpeedOf(*control);
}

bool X11PointerSettings::SetMouseSpeed(int speed) {
    const auto control = control_->Get();
    if (!control) return false;
    return control_->Set(ControlOf(speed, AccelerationOf(*control)));
}

std::optional<int> X11PointerSettings::GetDoubleClickTime() {
    return std::nullopt;
}

bool X11PointerSettings::SetDoubleClickTime(int) {
    if (!doubleClickLogged_)
        log_.Write(
            "Pointer settings: the X server keeps no double-click time (the desktop or the "
            "toolkit does); the profile's double-click time is left as it is.");
    doubleClickLogged_ = true;
    return false;
}

}  // namespace kt57::platform
