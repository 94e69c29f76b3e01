/*
 * Turns the words after "init" into the state file of a fresh emulated mouse. The option loop
 * fills an EmulatorState whose defaults stand in for options that are left out, and option values
 * become numbers through ParseNumber, which returns nothing for malformed text. All arguments are
 * checked before the factory memory is built and saved, so a usage error never touches the disk.
 * Errors go to err and the success line to out, and the return value is the exit code.
 */
#include "emulator/EmulatorInitCommand.h"

#include <cstdio>
#include <optional>

#include "emulator/EmulatorState.h"
#include "emulator/FactoryMemory.h"

namespace kt57 {

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr const char* kUsageText =
    "usage: kt57ctl emulator init STATE [--firmware 0x0499] [--stages 6|8|10] [--dpi-steps N] "
    "[--dpi-table A,B,...]";

// Decimal, or hexadecimal with 0x; the whole text must be the number.
std::optional<uint32_t> ParseNumber(const std::string& text) {
    // Without this test the loop would run zero times and return 0, so the gap in "400,,800" would
    // count as a number.
    if (text.empty()) return std::nullopt;
    size_t i = 0;
    int base = 10;
    // A bare "0x" has only two characters, so it is read as decimal and refused at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    }
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        value = value * base + static_cast<uint64_t>(digit);
        // Tested after each digit, so value fits in 32 bits before the next step and the 64-bit
        // product cannot overflow, however long the text is.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

std::string EmulatorVersionText(uint16_t version) {
    // The longest result is "FF.FF", five characters and the terminator. 0x0499 gives "4.99" and
    // 0x0500 gives "5.00", since only the low byte is zero-padded.
    char text[16];
    std::snprintf(text, sizeof text, "%X.%02X", static_cast<unsigned>(version >> 8),
                  static_cast<unsigned>(version & 0xFF));
    return text;
}

int RunEmulatorInit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    uint16_t vendorId, uint16_t productId) {
    EmulatorState state;
    state.vendorId = vendorId;
    state.productId = productId;
    std::string path;

    // Returns the exit code as well as printing, so each check can report and leave in one
    // statement.
    const auto usage = [&](const std::string& why) {
        err << why << "\n" << kUsageText << "\n";
        return kUsage;
    };

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A single leading dash does not make an option, so "-x" is taken as the path. Option
        // values are consumed further down and never reach this test, even when they begin with
        // "--".
        if (arg.rfind("--", 0) != 0) {
            if (!path.empty())
                return usage("emulator init takes one state file, not \"" + arg + "\".");
            path = arg;
            continue;
        }
        // Must come before ++i, which would otherwise step past the end. An unknown option in last
        // place also gets this message.
        if (i + 1 >= args.size()) return usage("The option " + arg + " needs a value.");
        const std::string& value = args[++i];
        if (arg == "--firmware") {
            const auto v = ParseNumber(value);
            if (!v || *v > 0xFFFF)
                return usage("The firmware version \"" + value +
                             "\" is not a number from 0 to 0xFFFF.");
            state.firmwareVersion = static_cast<uint16_t>(*v);
        } else if (arg == "--stages") {
            const auto v = ParseNumber(value);
            if (!v || (*v != 6 && *v != 8 && *v != 10))
                return usage("The stage count \"" + value + "\" must be 6, 8 or 10.");
            state.stageCount = static_cast<uint8_t>(*v);
        } else if (arg == "--dpi-steps") {
            const auto v = ParseNumber(value);
            if (!v || *v < 1 || *v > 245)
                return usage("The DPI step count \"" + value +
                             "\" must be a number from 1 to 245.");
            state.dpiStepCount = static_cast<uint8_t>(*v);
        } else if (arg == "--dpi-table") {
            std::vector<uint16_t> table;
            size_t start = 0;
            while (true) {
                const size_t comma = value.find(',', start);
                // At the last entry comma is npos, and substr cuts the huge length down to the
                // rest of the text. After a trailing comma that rest is empty, which ParseNumber
                // refuses.
                const auto v = ParseNumber(value.substr(start, comma - start));
                if (!v || *v < 1 || *v > 0xFFFF)
                    return usage("The DPI table \"" + value +
                                 "\" must be ten numbers from 1 to 65535, separated by commas.");
                table.push_back(static_cast<uint16_t>(*v));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
            // The entries are gathered in a vector first, so a list that is too short or too long
            // is refused before the fixed array is written.
            if (table.size() != state.dpiTable.size())
                return usage("The DPI table \"" + value +
                             "\" must be ten numbers from 1 to 65535, separated by commas.");
            for (size_t k = 0; k < table.size(); ++k) state.dpiTable[k] = table[k];
        } else {
            return usage("Unknown option " + arg + ".");
        }
    }
    if (path.empty()) return usage("emulator init needs the state file to write.");

    WriteFactoryMemory(state.memory);
    std::string error;
    if (!SaveEmulatorState(path, state, error)) {
        err << error << "\n";
        return kFailed;
    }
    out << "Emulated KT57 written to " << path << ": firmware "
        << EmulatorVersionText(state.firmwareVersion) << ", " << int{state.stageCount}
        << " DPI stages, " << int{state.dpiStepCount} << " DPI steps.\n";
    return kOk;
}

}  // namespace kt57
