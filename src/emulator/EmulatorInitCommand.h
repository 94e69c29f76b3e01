#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kt57 {

// kt57ctl emulator init STATE [--firmware 0x0499] [--stages 6|8|10] [--dpi-steps N]
//                             [--dpi-table A,B,...]
// Writes the state file of a fresh emulated mouse (factory memory) with the given firmware
// version (default 0x0500), stage count (10), DPI step count (1 … 245, default 50) and DPI table
// (exactly ten values 1 … 65535). args are the words after "init". The USB numbers come from the
// program's setting. Returns 0, 2 for a usage error, 1 when the file cannot be written; nothing is
// written on failure.
int RunEmulatorInit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    uint16_t vendorId, uint16_t productId);

// A firmware version as the program shows it: "AB.CD", the leading digit left out below 0x1000.
std::string EmulatorVersionText(uint16_t version);

}  // namespace kt57
