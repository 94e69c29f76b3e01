#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/hid/HidController.h"

namespace kt57 {

// The USB vendor and product numbers the KT57 is looked for by. They are a setting (kt57ctl
// --usb-id VVVV:PPPP); the defaults below are those of the KT57, and the emulated mouse and the
// udev rule in packaging/70-kt57.rules use the same defaults.
constexpr uint16_t kKt57DefaultVendorId = 0x3A57;
constexpr uint16_t kKt57DefaultProductId = 0x5701;

struct Kt57UsbIds {
    uint16_t vendorId = kKt57DefaultVendorId;
    uint16_t productId = kKt57DefaultProductId;
};

// The configuration interface: vendor-defined usage page and usage, 64-byte input and output
// reports (report id included), values on report id 4 both ways.
constexpr uint16_t kKt57UsagePage = 0xFF19;
constexpr uint16_t kKt57Usage = 0xFF19;
constexpr uint16_t kKt57ReportByteLength = 64;
constexpr uint8_t kKt57CommandReportId = 4;
// Feature reports of the firmware update: the download frames and the unlock blocks.
constexpr uint8_t kKt57DownloadReportId = 5;
constexpr uint8_t kKt57UnlockReportId = 6;
// Only this many value capabilities of each kind are looked at, as the buffer they are read into
// holds no more.
constexpr size_t kKt57ValueCapLimit = 256;

// Firmware versions the utility works with, both inclusive.
constexpr uint16_t kKt57LowestSupportedFirmware = 0x0500;
constexpr uint16_t kKt57HighestSupportedFirmware = 0x0599;

// The match rule: plugged in, the given vendor and product numbers, usage page and usage 0xFF19,
// input and output reports of 64 bytes, and an input and an output value capability on report
// id 4. Other interfaces of the same mouse (its standard pointer interface) never match.
bool MatchesKt57Interface(const platform::HidDevice& device, const Kt57UsbIds& ids);

bool IsKt57FirmwareSupported(int32_t version);

// "VVVV:PPPP" in hexadecimal (1 … 4 digits each, an optional 0x prefix); none when malformed.
std::optional<Kt57UsbIds> ParseKt57UsbIds(std::string_view text);
std::string FormatUsbId(uint16_t id);  // four lower-case hexadecimal digits

}  // namespace kt57
