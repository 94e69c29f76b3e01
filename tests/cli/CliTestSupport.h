#pragma once

// kt57ctl run in-process for the command tests: virtual time, the real emulated KT57 behind
// --emulate, and an empty bus standing for the hardware.

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Kt57Ctl.h"
#include "platform/QueuedEventLoop.h"
#include "platform/hid/EmulatedHidBus.h"

namespace kt57::test {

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

// Runs `kt57ctl --config-dir CONFIG ARGS...`.
inline CliResult RunEmulatedKt57Ctl(std::vector<std::string> args, const std::string& config,
                                    cli::CliTerminal terminal = {}) {
    cli::CliHooks hooks;
    hooks.makeLoop = [] { return std::make_unique<platform::VirtualEventLoop>(); };
    hooks.makeSystemController = [](platform::EventLoop& loop, std::string&) {
        return std::make_unique<platform::EmulatedHidBus>(loop);
    };
    hooks.attachEmulator = cli::DefaultCliHooks().attachEmulator;
    args.insert(args.begin(), {"--config-dir", config});
    std::ostringstream out, err;
    const int status = cli::RunKt57Ctl(args, out, err, hooks, terminal);
    return {status, out.str(), err.str()};
}

}  // namespace kt57::test
