#pragma once

#include <string>
#include <vector>

#include "cli/CliContext.h"

namespace kt57::cli {

// kt57ctl firmware check FILE.hex
// kt57ctl firmware update [FILE.hex | --built-in] [--yes]
// args are the words after "firmware".
int RunFirmwareCommand(const CliContext& ctx, const std::vector<std::string>& args);

}  // namespace kt57::cli
