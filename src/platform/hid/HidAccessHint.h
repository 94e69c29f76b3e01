#pragma once

namespace kt57::platform {

// The question put to the user when no KT57 can be reached through this system's HID backend:
// where on this system one sees whether the mouse is there and may be used.
inline const char* HidAccessHint() {
#if defined(_WIN32)
    return "Is it plugged in, and does the Device Manager list it under \"Human Interface "
           "Devices\"?";
#elif defined(__linux__)
    return "Is it plugged in, and does the udev rule 70-kt57.rules (the package installs it in "
           "/usr/lib/udev/rules.d) give you access to it?";
#else
    return "Is it plugged in?";
#endif
}

}  // namespace kt57::platform
