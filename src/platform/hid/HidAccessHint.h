#pragma once

namespace kt57::platform {

// The question put to the user when no KT57 can be reached through this system's HID backend:
// where on this system one sees whether the mouse is there and may be used. It ends a sentence
// ("No KT57 found (…): is it plugged in …?"), so it starts in lower case.
inline const char* HidAccessHint() {
#if defined(_WIN32)
    return "is it plugged in, and does the Device Manager list it under \"Human Interface "
           "Devices\"?";
#elif defined(__linux__)
    // The package installs the rule where udev reads the rules of packages (cmake/Install.cmake:
    // lib/udev/rules.d under the /usr prefix).
    return "is it plugged in, and does the udev rule /usr/lib/udev/rules.d/70-kt57.rules give you "
           "access to it?";
#else
    return "is it plugged in?";
#endif
}

}  // namespace kt57::platform
