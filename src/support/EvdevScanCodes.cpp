#include "support/EvdevScanCodes.h"

namespace kt57 {

namespace {

struct Set1Key {
    uint8_t scanCode;
    uint16_t evdev;
};

// Plain keys whose evdev code is not their scan code (plain 1 … 83 are the same number in both).
constexpr Set1Key kPlainKeys[] = {
    {0x45, 119},  // KEY_PAUSE
    {0x56, 86},   // KEY_102ND
    {0x57, 87},   // KEY_F11
    {0x58, 88},   // KEY_F12
    {0x64, 183},  // KEY_F13
    {0x65, 184},  // KEY_F14
    {0x66, 185},  // KEY_F15
    {0x67, 186},  // KEY_F16
    {0x68, 187},  // KEY_F17
    {0x69, 188},  // KEY_F18
    {0x6A, 189},  // KEY_F19
    {0x6B, 190},  // KEY_F20
    {0x6C, 191},  // KEY_F21
    {0x6D, 192},  // KEY_F22
    {0x6E, 193},  // KEY_F23
    {0x70, 93},   // KEY_KATAKANAHIRAGANA
    {0x71, 123},  // KEY_HANJA
    {0x72, 122},  // KEY_HANGEUL
    {0x73, 89},   // KEY_RO
    {0x76, 194},  // KEY_F24
    {0x79, 92},   // KEY_HENKAN
    {0x7B, 94},   // KEY_MUHENKAN
    {0x7D, 124},  // KEY_YEN
};

// Extended (E0-prefixed) keys.
constexpr Set1Key kExtendedKeys[] = {
    {0x10, 165},  // KEY_PREVIOUSSONG
    {0x19, 163},  // KEY_NEXTSONG
    {0x1C, 96},   // KEY_KPENTER
    {0x1D, 97},   // KEY_RIGHTCTRL
    {0x20, 113},  // KEY_MUTE
    {0x21, 140},  // KEY_CALC
    {0x22, 164},  // KEY_PLAYPAUSE
    {0x24, 166},  // KEY_STOPCD
    {0x2E, 114},  // KEY_VOLUMEDOWN
    {0x30, 115},  // KEY_VOLUMEUP
    {0x32, 172},  // KEY_HOMEPAGE
    {0x35, 98},   // KEY_KPSLASH
    {0x36, 54},   // KEY_RIGHTSHIFT
    {0x37, 99},   // KEY_SYSRQ (Print Screen)
    {0x38, 100},  // KEY_RIGHTALT
    {0x45, 69},   // KEY_NUMLOCK
    {0x47, 102},  // KEY_HOME
    {0x48, 103},  // KEY_UP
    {0x49, 104},  // KEY_PAGEUP
    {0x4B, 105},  // KEY_LEFT
    {0x4D, 106},  // KEY_RIGHT
    {0x4F, 107},  // KEY_END
    {0x50, 108},  // KEY_DOWN
    {0x51, 109},  // KEY_PAGEDOWN
    {0x52, 110},  // KEY_INSERT
    {0x53, 111},  // KEY_DELETE
    {0x5B, 125},  // KEY_LEFTMETA
    {0x5C, 126},  // KEY_RIGHTMETA
    {0x5D, 127},  // KEY_COMPOSE (Menu)
    {0x65, 217},  // KEY_SEARCH
    {0x66, 156},  // KEY_BOOKMARKS
    {0x67, 173},  // KEY_REFRESH
    {0x68, 128},  // KEY_STOP (browser stop)
    {0x69, 159},  // KEY_FORWARD
    {0x6A, 158},  // KEY_BACK
    {0x6B, 157},  // KEY_COMPUTER
    {0x6C, 155},  // KEY_MAIL
    {0x6D, 226},  // KEY_MEDIA
    {0xF1, 123},  // KEY_HANJA
    {0xF2, 122},  // KEY_HANGEUL
};

}  // namespace

uint32_t EvdevFromSet1(uint32_t scanCode, bool extended) {
    if (extended) {
        for (const Set1Key& k : kExtendedKeys) {
            if (k.scanCode == scanCode) return k.evdev;
        }
        return 0;
    }
    for (const Set1Key& k : kPlainKeys) {
        if (k.scanCode == scanCode) return k.evdev;
    }
    if (scanCode >= 1 && scanCode <= 83) return scanCode;
    return 0;
}

}  // namespace kt57
