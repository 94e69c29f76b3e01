#include "macro/ui/Set1ScanCode.h"

#include <array>

namespace kt57::gui {

namespace {

constexpr uint32_t kExtended = 0x01;
constexpr uint32_t kMedia = 0x11;  // extended and injected: the table's multimedia slot

struct EvdevKey {
    uint16_t evdev;
    uint8_t scanCode;
    uint8_t flags;
    uint8_t virtualKey;
};

// Keys whose evdev code is not simply their set-1 code. Evdev codes 1 … 83 are the set-1 codes
// of the plain keys; everything else is listed here. Right Shift and Num Lock carry the extended
// flag because the Windows hook reports them so and the key-name table follows the hook.
constexpr EvdevKey kEvdevKeys[] = {
    {54, 0x36, kExtended, 0},   // KEY_RIGHTSHIFT
    {69, 0x45, kExtended, 0},   // KEY_NUMLOCK
    {86, 0x56, 0, 0},           // KEY_102ND
    {87, 0x57, 0, 0},           // KEY_F11
    {88, 0x58, 0, 0},           // KEY_F12
    {89, 0x73, 0, 0},           // KEY_RO
    {92, 0x79, 0, 0},           // KEY_HENKAN
    {93, 0x70, 0, 0},           // KEY_KATAKANAHIRAGANA
    {94, 0x7B, 0, 0},           // KEY_MUHENKAN
    {96, 0x1C, kExtended, 0},   // KEY_KPENTER
    {97, 0x1D, kExtended, 0},   // KEY_RIGHTCTRL
    {98, 0x35, kExtended, 0},   // KEY_KPSLASH
    {99, 0x37, kExtended, 0},   // KEY_SYSRQ (Print Screen)
    {100, 0x38, kExtended, 0},  // KEY_RIGHTALT
    {102, 0x47, kExtended, 0},  // KEY_HOME
    {103, 0x48, kExtended, 0},  // KEY_UP
    {104, 0x49, kExtended, 0},  // KEY_PAGEUP
    {105, 0x4B, kExtended, 0},  // KEY_LEFT
    {106, 0x4D, kExtended, 0},  // KEY_RIGHT
    {107, 0x4F, kExtended, 0},  // KEY_END
    {108, 0x50, kExtended, 0},  // KEY_DOWN
    {109, 0x51, kExtended, 0},  // KEY_PAGEDOWN
    {110, 0x52, kExtended, 0},  // KEY_INSERT
    {111, 0x53, kExtended, 0},  // KEY_DELETE
    {113, 0x20, kMedia, 0xAD},  // KEY_MUTE
    {114, 0x2E, kMedia, 0xAE},  // KEY_VOLUMEDOWN
    {115, 0x30, kMedia, 0xAF},  // KEY_VOLUMEUP
    {119, 0x45, 0, 0},          // KEY_PAUSE
    {122, 0xF2, kExtended, 0},  // KEY_HANGEUL
    {123, 0xF1, kExtended, 0},  // KEY_HANJA
    {124, 0x7D, 0, 0},          // KEY_YEN
    {125, 0x5B, kExtended, 0},  // KEY_LEFTMETA
    {126, 0x5C, kExtended, 0},  // KEY_RIGHTMETA
    {127, 0x5D, kExtended, 0},  // KEY_COMPOSE (Menu)
    {128, 0x68, kMedia, 0xA9},  // KEY_STOP (browser stop)
    {140, 0x21, kMedia, 0xB7},  // KEY_CALC
    {155, 0x6C, kMedia, 0xB4},  // KEY_MAIL
    {156, 0x66, kMedia, 0xAB},  // KEY_BOOKMARKS
    {157, 0x6B, kMedia, 0xB6},  // KEY_COMPUTER
    {158, 0x6A, kMedia, 0xA6},  // KEY_BACK
    {159, 0x69, kMedia, 0xA7},  // KEY_FORWARD
    {163, 0x19, kMedia, 0xB0},  // KEY_NEXTSONG
    {164, 0x22, kMedia, 0xB3},  // KEY_PLAYPAUSE
    {165, 0x10, kMedia, 0xB1},  // KEY_PREVIOUSSONG
    {166, 0x24, kMedia, 0xB2},  // KEY_STOPCD
    {172, 0x32, kMedia, 0xAC},  // KEY_HOMEPAGE
    {173, 0x67, kMedia, 0xA8},  // KEY_REFRESH
    {183, 0x64, 0, 0},          // KEY_F13
    {184, 0x65, 0, 0},          // KEY_F14
    {185, 0x66, 0, 0},          // KEY_F15
    {186, 0x67, 0, 0},          // KEY_F16
    {187, 0x68, 0, 0},          // KEY_F17
    {188, 0x69, 0, 0},          // KEY_F18
    {189, 0x6A, 0, 0},          // KEY_F19
    {190, 0x6B, 0, 0},          // KEY_F20
    {191, 0x6C, 0, 0},          // KEY_F21
    {192, 0x6D, 0, 0},          // KEY_F22
    {193, 0x6E, 0, 0},          // KEY_F23
    {194, 0x76, 0, 0},          // KEY_F24
    {217, 0x65, kMedia, 0xAA},  // KEY_SEARCH
    {226, 0x6D, kMedia, 0xB5},  // KEY_MEDIA
};

}  // namespace

Set1ScanCode Set1FromEvdev(uint32_t evdevCode) {
    for (const EvdevKey& k : kEvdevKeys) {
        if (k.evdev == evdevCode) return {k.scanCode, k.flags, k.virtualKey};
    }
    if (evdevCode >= 1 && evdevCode <= 83) return {evdevCode, 0, 0};
    return {};
}

Set1ScanCode Set1FromXkbKeycode(uint32_t keycode) {
    if (keycode < 8) return {};
    return Set1FromEvdev(keycode - 8);
}

Set1ScanCode Set1FromWindowsScanCode(uint32_t nativeScanCode, uint32_t virtualKey) {
    Set1ScanCode key;
    key.scanCode = nativeScanCode & 0xFF;
    key.flags = (nativeScanCode & 0x100) ? kExtended : 0;
    key.virtualKey = virtualKey;
    return key;
}

}  // namespace kt57::gui
