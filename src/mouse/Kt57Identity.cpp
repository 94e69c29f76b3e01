/*
 * Decides whether a HID interface is the mouse's configuration channel and whether a firmware
 * version is in range, and converts USB id numbers to and from text. The interface check compares
 * what the device reports with a Kt57UsbIds, which ParseKt57UsbIds can build from text. None of
 * these functions keeps state, so they can be called in any order.
 */
#include "mouse/Kt57Identity.h"

#include <algorithm>
#include <cstdio>

#include "support/HexDigits.h"

namespace kt57 {

namespace {

bool HasValueCapOnReport(const platform::HidDevice& device, platform::HidReportType type,
                         uint8_t reportId) {
    const auto caps = device.ValueCaps(type);
    // Entries past the limit are ignored: of 300 capabilities the first 256 are searched.
    const size_t count = std::min(caps.size(), kKt57ValueCapLimit);
    return std::any_of(
        caps.begin(), caps.begin() + static_cast<std::ptrdiff_t>(count),
        [reportId](const platform::HidValueCap& cap) { return cap.reportId == reportId; });
}

std::optional<uint16_t> ParseHex16(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    // Four digits at most keep the value within 16 bits. A bare "0x" keeps its prefix above and
    // then fails on the x.
    if (text.empty() || text.size() > 4) return std::nullopt;
    uint16_t value = 0;
    for (char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0) return std::nullopt;
        value = static_cast<uint16_t>(value * 16 + digit);
    }
    return value;
}

}  // namespace

bool MatchesKt57Interface(const platform::HidDevice& device, const Kt57UsbIds& ids) {
    // An unplugged device is turned down before its attributes or capabilities are asked for.
    if (!device.IsPluggedIn()) return false;
    const platform::HidAttributes attributes = device.Attributes();
    if (attributes.vendorId != ids.vendorId || attributes.productId != ids.productId) return false;
    const platform::HidCaps caps = device.Caps();
    if (caps.usagePage != kKt57UsagePage || caps.usage != kKt57Usage) return false;
    if (caps.inputReportByteLength != kKt57ReportByteLength ||
        caps.outputReportByteLength != kKt57ReportByteLength)
        return false;
    return HasValueCapOnReport(device, platform::HidReportType::Input, kKt57CommandReportId) &&
           HasValueCapOnReport(device, platform::HidReportType::Output, kKt57CommandReportId);
}

bool IsKt57FirmwareSupported(int32_t version) {
    return version >= kKt57LowestSupportedFirmware && version <= kKt57HighestSupportedFirmware;
}

std::optional<Kt57UsbIds> ParseKt57UsbIds(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // The split is at the first colon, so "1:2:3" fails: the product part "2:3" holds a character
    // that is no hex digit.
    const auto vendor = ParseHex16(text.substr(0, colon));
    const auto product = ParseHex16(text.substr(colon + 1));
    if (!vendor || !product) return std::nullopt;
    return Kt57UsbIds{*vendor, *product};
}

std::string FormatUsbId(uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", id);
    return text;
}

}  // namespace kt57
