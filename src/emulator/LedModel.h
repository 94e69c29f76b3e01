#pragma once

#include <array>
#include <cstdint>

namespace kt57 {

// What the mouse's six LEDs show, as red, green, blue triples (the payload of feature report
// 0x13), computed from a performance block and the mouse's clock.
//
// The firmware's own animation is not known to the program (it only paints what it reads back),
// so the emulator uses this simple, deterministic model:
// - backlight off (byte 2 = 0): all LEDs dark;
// - colour: the backlight colour (bytes 63 … 65); for the DPI effects 2 and 3 the colour of the
//   current DPI stage; with the multi-colour bit (0x80 of byte 3) and a non-DPI effect a colour
//   wheel that turns once per period;
// - effects: 1 "All light" and 3 "DPI" steady; 0 and 2 breathe (a triangle from dark to full and
//   back, once per period); 4 "Marquee" one lit LED moving along the six, one step per sixth of the
//   period; 5 "Streamer" every LED breathing a sixth of a period after its neighbour; unknown
//   effects are steady;
// - period = 6000 / (speed + 1) ms; brightness level 0, 1, 2, 3+ scales to 25, 50, 75, 100 %.
std::array<uint8_t, 18> ComputeLedColours(const uint8_t* performanceBlock, uint32_t tickMs);

}  // namespace kt57
