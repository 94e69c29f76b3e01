#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CliContext.h"
#include "support/ConfigFolderLock.h"

namespace kt57::cli {

// One command word of kt57ctl.
struct CliCommand {
    const char* name;
    const char* synopsis;     // arguments after the name, for the usage text
    const char* description;  // one line
    int (*run)(CliContext& context);
    const char* details = "";  // the rest of `kt57ctl help NAME`: forms, options, notes
    const char* example = "";  // one command line that uses it
};

// The commands, in the order the usage text lists them.
const std::vector<CliCommand>& Commands();

// The usage text (ends in a newline).
std::string UsageText();

// The command named `name`, or none.
const CliCommand* FindCommand(const std::string& name);

// The text of `kt57ctl help NAME` / `kt57ctl NAME --help` (ends in a newline).
std::string CommandHelpText(const CliCommand& command);

// The hooks of the real program: the headless loop, the hidapi backend, (when built in) the
// emulated KT57 and the per-user lock of the configuration folder.
const CliHooks& DefaultCliHooks();

// The hold of the real program (CliHooks::holdConfigFolder): the per-user lock of the folder
// (support/ConfigFolderLock), shared with the utility and every other kt57ctl, waited for under
// options; a command that has to wait says so on notices ("kt57ctl <command>: Waiting for …").
decltype(CliHooks::holdConfigFolder) ConfigFolderLockHold(LockWaitOptions options,
                                                          std::ostream& notices);

// Parses the global options in front of the command word. Returns the index of the command
// word (args.size() when there is none) or −1 after writing a usage error to err.
int ParseGlobalOptions(const std::vector<std::string>& args, CliOptions& options,
                       std::ostream& err);

// What a run may ask and draw on besides its output streams: the input that answers questions
// (none = every question is answered no) and whether err is a terminal (progress bars).
struct CliTerminal {
    std::istream* in = nullptr;
    bool errIsTerminal = false;
};

// Runs kt57ctl with the words after the program name; returns the exit status.
int RunKt57Ctl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const CliHooks& hooks, const CliTerminal& terminal = {});
// The real program's run: the default hooks, standard input, and a progress bar when err is the
// process's standard error on a terminal.
int RunKt57Ctl(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace kt57::cli
