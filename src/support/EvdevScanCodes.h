#pragma once

#include <cstdint>

namespace kt57 {

// The Linux evdev key code (KEY_* of linux/input-event-codes.h) of a key the key-name table
// knows by its set-1 scan code and extended (E0) flag, or 0 when there is none.
//
// The scan codes follow the Windows keyboard hook, which the table was made from, not the raw
// set-1 bytes: Pause arrives as plain 0x45 and Num Lock as extended 0x45, Right Shift may come
// with or without the extended flag, and the Korean Hanja and Hangul keys arrive as extended
// 0xF1 and 0xF2 (the table also has them at plain 0x71 and 0x72). The multimedia and browser keys
// are the E0-prefixed codes their scan-code slots sit at.
uint32_t EvdevFromSet1(uint32_t scanCode, bool extended);

}  // namespace kt57
