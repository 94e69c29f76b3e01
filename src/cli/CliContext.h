#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "mouse/Kt57Identity.h"
#include "platform/EventLoop.h"
#include "platform/hid/EmulatedHidBus.h"
#include "platform/hid/HidController.h"
#include "support/EmulationOptions.h"

namespace kt57::cli {

// Exit statuses of kt57ctl.
enum ExitStatus : int {
    kExitOk = 0,
    kExitDeviceFailed = 1,  // the mouse or a transfer failed
    kExitUsage = 2,         // usage error
    kExitBadInput = 3,      // an input file is invalid (size, checksum, record)
};

// The global options, parsed before the command word.
struct CliOptions : EmulationOptions {
    bool json = false;        // --json
    Kt57UsbIds usbIds;        // --usb-id VVVV:PPPP; the KT57's defaults otherwise
    bool usbIdGiven = false;  // --usb-id was given (else the settings file may name the ids)
};

// What --emulate plugged in: kept alive for the run. saveProblem (when set) gives why the
// emulated mouse's last state-file save failed, empty while the file holds its current state.
struct AttachedEmulator {
    AttachedEmulator(std::shared_ptr<void> keep = {}) : keepAlive(std::move(keep)) {}
    std::shared_ptr<void> keepAlive;
    std::function<std::string()> saveProblem;
};

// How a run gets its loop and its HID controller. Empty members take the defaults: the headless
// loop, the hidapi backend, and no emulated mouse (then --emulate fails).
struct CliHooks {
    std::function<std::unique_ptr<platform::EventLoop>()> makeLoop;
    std::function<std::unique_ptr<platform::HidController>(platform::EventLoop& loop,
                                                           std::string& error)>
        makeSystemController;
    // Plugs the emulated KT57 into the bus for --emulate (state file and transfer log from the
    // options). Returns what must live as long as the run (may be none); sets error and returns
    // false through `ok` when the emulated mouse cannot be made.
    std::function<AttachedEmulator(platform::EmulatedHidBus& bus, platform::EventLoop& loop,
                                   const CliOptions& options, bool& ok, std::string& error)>
        attachEmulator;
    // Holds the configuration folder for one read-modify-write of it by a command: its loads,
    // the exchange with the mouse that goes with them, its saves. Called once when that starts,
    // with the folder and the command ("apply", "profile set" …); what it returns is released
    // when the command is done with the folder and the mouse. None (error: one sentence without
    // its final period) when the folder cannot be had: the command then ends with status 1,
    // having changed nothing. Empty: nothing is held.
    std::function<std::shared_ptr<void>(const std::filesystem::path& folder,
                                        const std::string& command, std::string& error)>
        holdConfigFolder;
};

// What every command gets: the options, its own arguments (after the command word) and the two
// streams. Commands return an ExitStatus and write nothing when they fail.
struct CliContext {
    const CliOptions& options;
    std::ostream& out;
    std::ostream& err;
    // Folder of the running executable (for the portable config/ folder); may be empty.
    std::string executableDir;
    // The command's own arguments, after the command word.
    std::vector<std::string> args;
    const CliHooks* hooks = nullptr;
    // Where questions are answered (a line beginning with "y" is yes); none = every question is
    // answered no.
    std::istream* in = nullptr;
    // Whether err is a terminal: then long work draws a progress bar on it.
    bool errIsTerminal = false;
    // Where the run keeps the first save that failed (a profile file, the settings file, the
    // emulated mouse's state file), so a command that went on is not reported as a success.
    std::string* saveFailure = nullptr;
};

// Takes the hold of CliHooks::holdConfigFolder (when the run has one) into `hold`. False after
// "kt57ctl <command>: <why>." on err.
inline bool HoldConfigFolder(const CliContext& context, const std::filesystem::path& folder,
                             const std::string& command, std::shared_ptr<void>& hold) {
    if (context.hooks == nullptr || !context.hooks->holdConfigFolder) return true;
    std::string error;
    hold = context.hooks->holdConfigFolder(folder, command, error);
    if (hold) return true;
    context.err << "kt57ctl " << command << ": "
                << (error.empty() ? "the configuration folder cannot be used now" : error) << ".\n";
    return false;
}

}  // namespace kt57::cli
