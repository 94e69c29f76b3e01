#pragma once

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

}  // namespace kt57::cli
