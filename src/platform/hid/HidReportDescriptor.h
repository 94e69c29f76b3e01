#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid/HidController.h"

namespace kt57::platform {

// One top-level collection of a report descriptor, with what the operating system would report
// for it as a HID interface of its own.
struct HidTopLevelCollection {
    HidCaps caps;  // usage page and usage of the collection; report lengths of its reports
    std::vector<HidValueCap> inputValueCaps;
    std::vector<HidValueCap> outputValueCaps;
    std::vector<HidValueCap> featureValueCaps;
    // The report ids that have at least one main item in this collection, ascending.
    std::vector<uint8_t> inputReportIds;
    std::vector<uint8_t> outputReportIds;
    std::vector<uint8_t> featureReportIds;

    const std::vector<HidValueCap>& ValueCaps(HidReportType type) const;
    const std::vector<uint8_t>& ReportIds(HidReportType type) const;
};

struct HidReportDescriptor {
    // Whether the descriptor declares report ids: then every report starts with its id byte.
    bool usesReportIds = false;
    std::vector<HidTopLevelCollection> collections;
};

// Parses a HID report descriptor into its top-level collections.
//
// Report byte lengths follow the convention of the Windows HID stack: per kind, the largest report
// rounded up to whole bytes plus one byte for the report id (also when the descriptor declares
// none), 0 when the collection has no report of that kind. Value capabilities are the
// non-constant main items that carry values: variable items wider than one bit (one-bit variable
// items and arrays are buttons, not values). A main item's usages are handed out one field each
// (a usage range as many fields as it spans), and the last usage takes the remaining fields.
//
// Returns nothing, with a reason in error when given, for a malformed descriptor.
std::optional<HidReportDescriptor> ParseHidReportDescriptor(const uint8_t* data, size_t size,
                                                            std::string* error = nullptr);
inline std::optional<HidReportDescriptor> ParseHidReportDescriptor(
    const std::vector<uint8_t>& bytes, std::string* error = nullptr) {
    return ParseHidReportDescriptor(bytes.data(), bytes.size(), error);
}

// Reads bytes written as hexadecimal text: pairs of hex digits, optionally "0x"-prefixed,
// separated by white space or commas; "#" or "//" start a comment that runs to the end of the
// line. Returns nothing when something else appears or a digit pair is incomplete.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text);

}  // namespace kt57::platform
