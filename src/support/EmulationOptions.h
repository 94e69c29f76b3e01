#pragma once

#include <string>
#include <vector>

namespace kt57 {

// The options the utility and kt57ctl share: where the configuration lives and whether the
// emulated KT57 stands in for the hardware.
struct EmulationOptions {
    std::string configDir;      // --config-dir DIR; empty = the default configuration folder
    bool emulate = false;       // --emulate or --emulate=STATE
    std::string emulatorState;  // STATE of --emulate=STATE; empty = a fresh emulated mouse
    std::string emulatorLog;    // --emulator-log FILE
};

enum class OptionTaken {
    No,       // not one of these options: the caller looks at it
    Yes,      // stored in the options
    Problem,  // one of them, but without its value (problem says so)
};

// Looks at args[at]. --emulate, --emulate=STATE, and --config-dir / --emulator-log as
// "--name=VALUE" or "--name VALUE" (then `at` moves on to the value). A missing or empty value
// is a problem, described in `problem` without a program name ("--config-dir needs a value").
OptionTaken TakeEmulationOption(const std::vector<std::string>& args, size_t& at,
                                EmulationOptions& options, std::string& problem);

}  // namespace kt57
