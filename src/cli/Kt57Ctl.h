#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/CliContext.h"

namespace kt57::cli {

// One command word of kt57ctl.
struct CliCommand {
    const char* name;
    const char* synopsis;     // arguments after the name, for the usage text
    const char* description;  // one line
    int (*run)(CliContext& context);
};

// The commands, in the order the usage text lists them.
const std::vector<CliCommand>& Commands();

// The usage text (ends in a newline).
std::string UsageText();

// The hooks of the real program: the headless loop, the hidapi backend and (when built in) the
// emulated KT57.
const CliHooks& DefaultCliHooks();

// Parses the global options in front of the command word. Returns the index of the command
// word (args.size() when there is none) or −1 after writing a usage error to err.
int ParseGlobalOptions(const std::vector<std::string>& args, CliOptions& options,
                       std::ostream& err);

// Runs kt57ctl with the words after the program name; returns the exit status.
int RunKt57Ctl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const CliHooks& hooks);
int RunKt57Ctl(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace kt57::cli
