#pragma once

#include "cli/CliContext.h"

namespace kt57::cli {

// kt57ctl devices: the HID interfaces that pass the KT57's match rule, with path, USB ids,
// firmware version text and whether that firmware is supported.
int RunDevices(CliContext& context);

}  // namespace kt57::cli
