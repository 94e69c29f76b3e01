#pragma once

#include <string>

#include "cli/CliContext.h"

namespace kt57::cli {

// kt57ctl info | read | apply [--profile N] [--force] | reset [--profile N]
// Each attaches to the KT57 exactly as the utility does (the active profile's file, command 1,
// 72 + 4096 bytes, adopted or written back, pointer settings applied) and then:
//   info   prints firmware version, stage count, DPI steps, DPI table and hardware error;
//   read   prints the active profile as "profile show" does;
//   apply  writes profile N (default: the shown = active one) as the active profile; --force
//          writes every block, not only the changed ones;
//   reset  gives profile N (default: the active one) its factory values and writes it all.
// A missing mouse is exit status 1 with "No KT57 found".
int RunInfo(CliContext& context);
int RunRead(CliContext& context);
int RunApply(CliContext& context);
int RunReset(CliContext& context);

// `kt57ctl profile revert N`: drops the pending edit of profile N (the profile the mouse holds)
// and attaches, so its file takes the mouse's values.
int RevertProfile(const CliContext& context, int profile);

// What became of an edit `profile set` wrote to the file of the profile the mouse holds.
enum class EditOnMouse {
    kNoMouse,  // no KT57 attached: the edit stays pending
    kWritten,  // written to the mouse; no longer pending
    kFailed,   // a mouse was found but the write did not happen or failed (problem says why);
               // the edit stays pending
};
// Attaches (the pending edit is left as it is) and writes profile N to the mouse. Called within
// the hold of the configuration folder that `profile set` took: it takes none itself.
EditOnMouse WriteEditedProfile(const CliContext& context, int profile, std::string& problem);

}  // namespace kt57::cli
