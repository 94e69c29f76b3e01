#pragma once

#include "cli/CliContext.h"

namespace kt57::cli {

// kt57ctl desktop install-gnome-extension [--yes]: writes the GNOME Shell extension that tells
// the utility the program in front into the user's extensions folder, after asking (yes with
// --yes; no answer on the input is no).
int RunDesktopCommand(CliContext& context);

}  // namespace kt57::cli
