/*
 * Handles one command-line argument per call, storing what it recognises in the caller's
 * EmulationOptions. `at` is left on the last argument used, so the caller still has to step past
 * it.
 */
#include "support/EmulationOptions.h"

namespace kt57 {

namespace {

bool StartsWith(const std::string& s, const std::string& prefix) {
    // compare clips the range to the string's end, so an s shorter than prefix is simply unequal.
    return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

OptionTaken TakeEmulationOption(const std::vector<std::string>& args, size_t& at,
                                EmulationOptions& options, std::string& problem) {
    if (at >= args.size()) return OptionTaken::No;
    const std::string& arg = args[at];
    if (arg == "--emulate") {
        options.emulate = true;
        return OptionTaken::Yes;
    }
    if (StartsWith(arg, "--emulate=")) {
        options.emulate = true;
        // 10 is the length of "--emulate=".
        options.emulatorState = arg.substr(10);
        if (!options.emulatorState.empty()) return OptionTaken::Yes;
        problem = "--emulate= needs a state file";
        return OptionTaken::Problem;
    }
    const auto value = [&](const std::string& name, std::string& out) {
        const bool joined = StartsWith(arg, name + "=");
        if (joined || at + 1 < args.size()) {
            // arg was bound before `at` moves, so it still names the option. The next argument is
            // taken as the value even when it begins with dashes.
            out = joined ? arg.substr(name.size() + 1) : args[++at];
            if (!out.empty()) return OptionTaken::Yes;
        }
        problem = name + " needs a value";
        return OptionTaken::Problem;
    };
    for (const auto& [name, field] :
         {std::pair<std::string, std::string*>{"--config-dir", &options.configDir},
          std::pair<std::string, std::string*>{"--emulator-log", &options.emulatorLog}}) {
        // Requiring the whole name or name plus "=" keeps longer names such as "--config-dirs"
        // from matching.
        if (arg == name || StartsWith(arg, name + "=")) return value(name, *field);
    }
    return OptionTaken::No;
}

}  // namespace kt57
