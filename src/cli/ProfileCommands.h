#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CliContext.h"
#include "mouse/MouseStorage.h"
#include "mouse/ProfileRecord.h"

namespace kt57 {
class MacroRelinker;
}

namespace kt57::cli {

// `kt57ctl profile …`: args are the words after "profile":
//   show FILE | factory N --out FILE | export N --out FILE | import N FILE | set N KEY=VALUE …
// Profiles are numbered 1 … 5 on the command line. Returns an ExitStatus; nothing is written when a
// command fails.
int RunProfileCommand(const CliContext& ctx, const std::vector<std::string>& args);

// Prints a profile record as `profile show` does: aligned text, or one JSON document with json.
// `path` is the file the record belongs to and `checksumValid` whether its check word holds.
// With the storage of an attached mouse, stages that name a value of the mouse's DPI table show
// that value. `profile` (0 … 4, shown as 1 … 5) is the profile the record is, −1 when unknown.
void PrintProfile(std::ostream& out, const std::filesystem::path& path, const ProfileRecord& record,
                  bool checksumValid, bool json, const MouseStorage* mouse = nullptr,
                  int profile = -1);

// The same, with the macro library that imported macro entries are reconciled with (none: the
// entries are imported as they are).
int RunProfileCommand(const CliContext& ctx, const std::vector<std::string>& args,
                      MacroRelinker* relinker);

}  // namespace kt57::cli
