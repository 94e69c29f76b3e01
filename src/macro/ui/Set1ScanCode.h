#pragma once

#include <cstdint>

namespace kt57::gui {

// A key as the key-name table knows it: the set-1 scan code and the hook flags that go with it
// (0x01 for an E0-prefixed key, 0x10 added for the multimedia and browser keys, which arrive as
// injected extended keys), plus the virtual-key code where the table needs one.
struct Set1ScanCode {
    uint32_t scanCode = 0;  // 0: the key has no set-1 code we know
    uint32_t flags = 0;
    uint32_t virtualKey = 0;

    bool operator==(const Set1ScanCode&) const = default;
};

// The set-1 key of a Linux evdev key code (KEY_* of linux/input-event-codes.h).
Set1ScanCode Set1FromEvdev(uint32_t evdevCode);

// The set-1 key of an X11 / xkb key code as Qt reports it on xcb and Wayland (evdev + 8).
Set1ScanCode Set1FromXkbKeycode(uint32_t keycode);

// The set-1 key of Qt's native scan code on Windows: the scan code in bits 0–7 and the extended
// flag in bit 8.
Set1ScanCode Set1FromWindowsScanCode(uint32_t nativeScanCode, uint32_t virtualKey);

}  // namespace kt57::gui
