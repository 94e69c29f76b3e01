#pragma once

// kt57ctl run in-process for the command tests: virtual time, the real emulated KT57 behind
// --emulate, and an empty bus standing for the hardware.

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Kt57Ctl.h"
#include "cli/MacroCommands.h"
#include "platform/QueuedEventLoop.h"
#include "platform/hid/EmulatedHidBus.h"
#include "support/KeyNames.h"
#include "support/Utf16Field.h"

namespace kt57::test {

// A key's name as kt57ctl and the window show it on this system (the keyboard layout's own where
// the system names keys, the built-in table otherwise), by its stored key code.
inline std::string SystemKeyName(uint16_t keyCode) {
    const cli::CliMacroSupport::LazyKeyNameService service;
    return Utf16ToUtf8(KeyNames(service).KeyNameFromCode(keyCode).name);
}

struct CliResult {
    int status;
    std::string out;
    std::string err;
};

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `kt57ctl --config-dir CONFIG ARGS...`; afterAttach (when given) runs once the emulated
// mouse is plugged in; adjust (when given) changes the hooks before the run.
inline CliResult RunEmulatedKt57Ctl(std::vector<std::string> args, const std::string& config,
                                    cli::CliTerminal terminal = {},
                                    std::function<void()> afterAttach = nullptr,
                                    std::function<void(cli::CliHooks&)> adjust = nullptr) {
    cli::CliHooks hooks;
    hooks.makeLoop = [] { return std::make_unique<platform::VirtualEventLoop>(); };
    hooks.makeSystemController = [](platform::EventLoop& loop, std::string&) {
        return std::make_unique<platform::EmulatedHidBus>(loop);
    };
    hooks.attachEmulator = cli::DefaultCliHooks().attachEmulator;
    if (afterAttach)
        hooks.attachEmulator = [afterAttach](
                                   platform::EmulatedHidBus& bus, platform::EventLoop& loop,
                                   const cli::CliOptions& options, bool& ok, std::string& error) {
            cli::AttachedEmulator attached =
                cli::DefaultCliHooks().attachEmulator(bus, loop, options, ok, error);
            if (ok) afterAttach();
            return attached;
        };
    if (adjust) adjust(hooks);
    args.insert(args.begin(), {"--config-dir", config});
    std::ostringstream out, err;
    const int status = cli::RunKt57Ctl(args, out, err, hooks, terminal);
    return {status, out.str(), err.str()};
}

}  // namespace kt57::test
