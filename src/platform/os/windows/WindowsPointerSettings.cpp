#include "platform/os/windows/WindowsPointerSettings.h"

#include <windows.h>

#include <string>

#include "platform/Log.h"

namespace kt57::platform {

namespace {
constexpr UINT kStore = SPIF_UPDATEINIFILE | SPIF_SENDCHANGE;
}  // namespace

WindowsPointerSettings::WindowsPointerSettings(Log& log) : log_(log) {}

void WindowsPointerSettings::Failed(const char* what) {
    log_.Write(std::string("pointer settings: ") + what + " failed (error " +
               std::to_string(GetLastError()) + ")");
}

std::optional<int> WindowsPointerSettings::GetAcceleration() {
    int mouse[3] = {};
    if (!SystemParametersInfoW(SPI_GETMOUSE, 0, mouse, 0)) return std::nullopt;
    return mouse[2] != 0 ? 1 : 0;
}

bool WindowsPointerSettings::SetAcceleration(int acceleration) {
    if (acceleration != 0 && acceleration != 1) return false;
    // Only the acceleration (the third value) changes; the user's thresholds stay.
    int mouse[3] = {};
    if (!SystemParametersInfoW(SPI_GETMOUSE, 0, mouse, 0)) {
        Failed("reading the mouse parameters");
        return false;
    }
    mouse[2] = acceleration;
    if (!SystemParametersInfoW(SPI_SETMOUSE, 0, mouse, kStore)) {
        Failed("setting the acceleration");
        return false;
    }
    return true;
}

std::optional<int> WindowsPointerSettings::GetMouseSpeed() {
    int speed = 0;
    if (!SystemParametersInfoW(SPI_GETMOUSESPEED, 0, &speed, 0)) return std::nullopt;
    if (speed < 1 || speed > 20) return std::nullopt;
    return speed;
}

bool WindowsPointerSettings::SetMouseSpeed(int speed) {
    if (speed < 1 || speed > 20) return false;
    // The value itself is the parameter, not a pointer to it.
    if (!SystemParametersInfoW(SPI_SETMOUSESPEED, 0,
                               reinterpret_cast<void*>(static_cast<intptr_t>(speed)), kStore)) {
        Failed("setting the pointer speed");
        return false;
    }
    return true;
}

std::optional<int> WindowsPointerSettings::GetDoubleClickTime() {
    const UINT time = ::GetDoubleClickTime();
    if (time == 0) return std::nullopt;
    return static_cast<int>(time);
}

bool WindowsPointerSettings::SetDoubleClickTime(int milliseconds) {
    // The desktop takes 1 … 5000 ms; 0 would mean "the default" to it.
    if (milliseconds < 1 || milliseconds > 5000) return false;
    // Stored in the user profile and broadcast; where that is refused, at least for the session.
    if (SystemParametersInfoW(SPI_SETDOUBLECLICKTIME, static_cast<UINT>(milliseconds), nullptr,
                              kStore))
        return true;
    if (!::SetDoubleClickTime(static_cast<UINT>(milliseconds))) {
        Failed("setting the double-click time");
        return false;
    }
    return true;
}

std::unique_ptr<PointerSettings> CreateSystemPointerSettings(Log& log) {
    return std::make_unique<WindowsPointerSettings>(log);
}

}  // namespace kt57::platform
