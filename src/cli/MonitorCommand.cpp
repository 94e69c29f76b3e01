/*
 * Watches the bus for KT57 interfaces and prints a line for each arrival and removal. RunMonitor
 * keeps the list from its last look; on each look Kt57Interfaces takes a new list, DiffInterfaces
 * compares the two, Print writes the changes and the new list replaces the old. The first look
 * compares with an empty list, which is why interfaces already present appear as arrivals. An
 * optional count ends the event loop once that many lines are out.
 */
#include "cli/MonitorCommand.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "cli/CliApplication.h"
#include "device/DeviceRegistry.h"

namespace kt57::cli {

namespace {

std::string Narrow(const std::u16string& text) {
    std::string out;
    // Works on UTF-16 units, so a character stored as a surrogate pair becomes two question marks.
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

bool SameConnection(const SeenInterface& a, const SeenInterface& b) {
    // The path alone is not enough, since a replugged interface can come back under the same one.
    return a.path == b.path && a.connection == b.connection;
}

void Print(CliContext& context, const InterfaceChange& change) {
    const SeenInterface& f = change.interface;
    const bool arrived = change.event == InterfaceEvent::Arrived;
    const std::string firmware = Narrow(FirmwareVersionText(f.attributes.versionNumber));
    const bool supported = IsKt57FirmwareSupported(f.attributes.versionNumber);
    if (context.options.json) {
        const nlohmann::json line = {{"event", arrived ? "arrived" : "removed"},
                                     {"path", f.path},
                                     {"vendorId", FormatUsbId(f.attributes.vendorId)},
                                     {"productId", FormatUsbId(f.attributes.productId)},
                                     {"firmwareVersion", f.attributes.versionNumber},
                                     {"firmware", firmware},
                                     {"supported", supported}};
        // An indent of -1 keeps the object on one line, and std::endl flushes it, so a program
        // reading from a pipe sees the event at once.
        context.out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                    << std::endl;
        return;
    }
    context.out << (arrived ? "arrived  " : "removed  ") << f.path << "  "
                << FormatUsbId(f.attributes.vendorId) << ':' << FormatUsbId(f.attributes.productId)
                << "  firmware " << firmware << (supported ? "" : " (not supported)") << std::endl;
}

}  // namespace

std::vector<InterfaceChange> DiffInterfaces(const std::vector<SeenInterface>& before,
                                            const std::vector<SeenInterface>& now) {
    std::vector<InterfaceChange> changes;
    // With path P on connection 4 before and connection 5 now, this loop reports P as removed and
    // the next one reports it as arrived.
    for (const SeenInterface& old : before) {
        const bool stays = std::any_of(
            now.begin(), now.end(), [&](const SeenInterface& s) { return SameConnection(s, old); });
        if (!stays) changes.push_back({InterfaceEvent::Removed, old});
    }
    for (const SeenInterface& fresh : now) {
        const bool known = std::any_of(before.begin(), before.end(), [&](const SeenInterface& s) {
            return SameConnection(s, fresh);
        });
        if (!known) changes.push_back({InterfaceEvent::Arrived, fresh});
    }
    return changes;
}

std::vector<SeenInterface> Kt57Interfaces(const platform::HidController& controller,
                                          const Kt57UsbIds& ids) {
    std::vector<SeenInterface> found;
    for (platform::HidDevice* device : controller.Devices()) {
        if (!MatchesKt57Interface(*device, ids)) continue;
        // The entries hold copies, so a removal can still be printed when the device itself is
        // gone from the controller.
        found.push_back({device->Path(), device->ConnectionId(), device->Attributes()});
    }
    return found;
}

int RunMonitor(CliContext& context) {
    // Stays at -1 without --count, and the tests for count > 0 below then never end the run.
    long count = -1;
    const auto& args = context.args;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string text;
        // A final "--count" with no number after it fails this test and the next one, and so gets
        // the usage text.
        if (args[i] == "--count" && i + 1 < args.size()) {
            text = args[++i];
        } else if (args[i].rfind("--count=", 0) == 0) {
            text = args[i].substr(8);
        } else {
            context.err << "kt57ctl: usage: monitor [--count N]\n";
            return kExitUsage;
        }
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
        // The whole text must be consumed: "5x" stops early, an empty text or an overflow sets ec,
        // and 0 or -3 fails the lower bound.
        if (ec != std::errc() || end != text.data() + text.size() || count < 1) {
            context.err << "kt57ctl monitor: --count wants a whole number of at least 1, not \""
                        << text << "\".\n";
            return kExitUsage;
        }
    }

    std::string error;
    auto app = CliApplication::Create(context, error);
    if (!app) {
        context.err << "kt57ctl: " << error << ".\n";
        return kExitDeviceFailed;
    }
    platform::HidController& controller = app->Controller();
    platform::EventLoop& loop = app->Loop();
    std::vector<SeenInterface> seen;
    long printed = 0;
    auto look = [&] {
        std::vector<SeenInterface> now = Kt57Interfaces(controller, context.options.usbIds);
        for (const InterfaceChange& change : DiffInterfaces(seen, now)) {
            // Tested before each print, so with --count 2 and three interfaces present two lines
            // come out. A later call of look prints nothing more.
            if (count > 0 && printed >= count) break;
            Print(context, change);
            ++printed;
        }
        seen = std::move(now);
        if (count > 0 && printed >= count) loop.Terminate();
    };
    // The registry's own handler is not connected: no device object is attached, so watching
    // sends nothing to the mouse.
    controller.SetDeviceChangeHandler(look);
    controller.Enumerate();
    loop.ProcessMessages();
    // Covers interfaces for which the handler was not called. If it was called, the lists are
    // equal and nothing is printed twice.
    look();
    while (!loop.IsTerminating()) loop.WaitForMessages(1000);
    // The handler refers to locals of this function that are destroyed before the application
    // object, so it is taken off first.
    controller.SetDeviceChangeHandler(nullptr);
    return kExitOk;
}

}  // namespace kt57::cli
