#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/CliContext.h"
#include "mouse/Kt57Identity.h"
#include "platform/hid/HidController.h"

namespace kt57::cli {

// One KT57 interface as the monitor last saw it.
struct SeenInterface {
    std::string path;
    uint64_t connection = 0;  // the bus's connection identity: new at every (re-)enumeration
    platform::HidAttributes attributes;
};

enum class InterfaceEvent { Arrived, Removed };

struct InterfaceChange {
    InterfaceEvent event;
    SeenInterface interface;
};

// Compares the KT57 interfaces on the bus now with those seen before: removals first (in the
// order they were seen), then arrivals (in bus order). An interface that left and came back
// under the same path between two looks has a new connection identity and counts as both.
std::vector<InterfaceChange> DiffInterfaces(const std::vector<SeenInterface>& before,
                                            const std::vector<SeenInterface>& now);

// The KT57 interfaces among the controller's devices, by the device registry's match rule.
std::vector<SeenInterface> Kt57Interfaces(const platform::HidController& controller,
                                          const Kt57UsbIds& ids);

// kt57ctl monitor [--count N]: prints every arrival and removal of a KT57 interface, one line
// each (one JSON object a line with --json), the interfaces present at the start as arrivals;
// ends after N events when --count is given, else when the program is stopped.
int RunMonitor(CliContext& context);

}  // namespace kt57::cli
