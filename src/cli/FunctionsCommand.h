#pragma once

#include "cli/CliContext.h"

namespace kt57::cli {

// kt57ctl functions [--keys]: the functions a button takes (button.N=… of `profile set`): the
// assignment menu's functions by name, the written forms of the others, and (--keys, or always
// in JSON) the key names key:, shortcut: and fire-key: take.
int RunFunctions(CliContext& context);

}  // namespace kt57::cli
