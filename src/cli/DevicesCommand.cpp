#include "cli/DevicesCommand.h"

#include <iomanip>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/CliApplication.h"
#include "device/DeviceRegistry.h"

namespace kt57::cli {

namespace {

// Holds copies of the device's values, so both output forms work from the same plain data and no
// longer touch the device pointers.
struct FoundInterface {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t firmware = 0;
};

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace

int RunDevices(CliContext& context) {
    if (!context.args.empty()) {
        context.err << "kt57ctl: devices takes no arguments.\n";
        return kExitUsage;
    }
    std::string error;
    auto app = CliApplication::Create(context, error);
    if (!app) {
        context.err << "kt57ctl: " << error << ".\n";
        return kExitDeviceFailed;
    }
    app->Controller().Enumerate();
    // Devices plugged into an emulated bus announce themselves through the loop.
    app->Loop().ProcessMessages();

    std::vector<FoundInterface> found;
    for (platform::HidDevice* device : app->Controller().Devices()) {
        if (!MatchesKt57Interface(*device, context.options.usbIds)) continue;
        const platform::HidAttributes attributes = device->Attributes();
        found.push_back(
            {device->Path(), attributes.vendorId, attributes.productId, attributes.versionNumber});
    }

    if (context.options.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const FoundInterface& f : found) {
            list.push_back({{"path", f.path},
                            {"vendorId", FormatUsbId(f.vendorId)},
                            {"productId", FormatUsbId(f.productId)},
                            {"firmwareVersion", f.firmware},
                            {"firmware", Narrow(FirmwareVersionText(f.firmware))},
                            {"supported", IsKt57FirmwareSupported(f.firmware)}});
        }
        context.out << nlohmann::json{{"devices", list}}.dump(
                           2, ' ', false, nlohmann::json::error_handler_t::replace)
                    << '\n';
        return kExitOk;
    }

    if (found.empty()) {
        context.out << "No KT57 found (looking for USB id "
                    << FormatUsbId(context.options.usbIds.vendorId) << ':'
                    << FormatUsbId(context.options.usbIds.productId) << ").\n";
        return kExitOk;
    }
    size_t pathWidth = 4;
    for (const FoundInterface& f : found) pathWidth = std::max(pathWidth, f.path.size());
    context.out << std::left << std::setw(static_cast<int>(pathWidth)) << "PATH"
                << "  USB ID     FIRMWARE  SUPPORTED\n";
    for (const FoundInterface& f : found) {
        context.out << std::left << std::setw(static_cast<int>(pathWidth)) << f.path << "  "
                    << FormatUsbId(f.vendorId) << ':' << FormatUsbId(f.productId) << "  "
                    << std::setw(8) << Narrow(FirmwareVersionText(f.firmware)) << "  "
                    << (IsKt57FirmwareSupported(f.firmware) ? "yes" : "no") << '\n';
    }
    return kExitOk;
}

}  // namespace kt57::cli
