#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kt57::cli {

// Exit statuses of kt57ctl.
enum ExitStatus : int {
    kExitOk = 0,
    kExitDeviceFailed = 1,  // the mouse or a transfer failed
    kExitUsage = 2,         // usage error
    kExitBadInput = 3,      // an input file is invalid (size, checksum, record)
};

// The global options, parsed before the command word.
struct CliOptions {
    std::string configDir;     // --config-dir DIR; empty = the default configuration folder
    bool emulate = false;      // --emulate or --emulate=STATE
    std::string emulatorState; // STATE of --emulate=STATE; empty = a fresh emulated mouse
    std::string emulatorLog;   // --emulator-log FILE
    bool json = false;         // --json
};

// What every command gets: the options, its own arguments (after the command word) and the two
// streams. Commands return an ExitStatus and write nothing when they fail.
struct CliContext {
    const CliOptions& options;
    std::ostream& out;
    std::ostream& err;
    // Folder of the running executable (for the portable config/ folder); may be empty.
    std::string executableDir;
};

}  // namespace kt57::cli
