/*
 * Turns the bytes of a HID report descriptor into one record per top-level collection: its usage,
 * the length of its longest report of each kind, its report ids and its value fields. A single
 * pass reads item after item; global items set state that lasts, local items gather usages for the
 * next main item, and main items use both and then clear the locals. Lengths are worked out at the
 * end, once the bits of each report are added up. An error gives an empty result. A separate
 * helper reads hex text into bytes.
 */
#include "platform/hid/HidReportDescriptor.h"

#include <algorithm>
#include <map>

namespace kt57::platform {

const std::vector<HidValueCap>& HidTopLevelCollection::ValueCaps(HidReportType type) const {
    switch (type) {
        case HidReportType::Input:
            return inputValueCaps;
        case HidReportType::Output:
            return outputValueCaps;
        case HidReportType::Feature:
            break;
    }
    return featureValueCaps;
}

const std::vector<uint8_t>& HidTopLevelCollection::ReportIds(HidReportType type) const {
    switch (type) {
        case HidReportType::Input:
            return inputReportIds;
        case HidReportType::Output:
            return outputReportIds;
        case HidReportType::Feature:
            break;
    }
    return featureReportIds;
}

namespace {

// Item types and tags of the short item format (HID 1.11, 6.2.2).
enum : uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };
enum : uint8_t {
    kInput = 0x8,
    kOutput = 0x9,
    kCollection = 0xA,
    kFeature = 0xB,
    kEndCollection = 0xC
};
enum : uint8_t {
    kUsagePage = 0x0,
    kReportSize = 0x7,
    kReportId = 0x8,
    kReportCount = 0x9,
    kPush = 0xA,
    kPop = 0xB
};
enum : uint8_t { kUsage = 0x0, kUsageMinimum = 0x1, kUsageMaximum = 0x2, kDelimiter = 0xA };

// Windows reports lengths in 16 bits; a report that does not fit is no report we can serve.
constexpr uint64_t kMaxReportBits = (0xFFFFull - 1) * 8;
constexpr size_t kMaxPushDepth = 32;

// State of the global items, saved whole by push and restored by pop. It carries on from one
// top-level collection to the next. A reportId of 0 means that none was declared.
struct Globals {
    uint16_t usagePage = 0;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint8_t reportId = 0;
};

struct UsageEntry {
    uint16_t page = 0;
    uint16_t min = 0;
    uint16_t max = 0;
};

// State of the local items, cleared after every main item, a collection included, so a
// collection's usage does not leak into its first field.
struct Locals {
    std::vector<UsageEntry> usages;
    bool hasMinimum = false;
    UsageEntry minimum;
    int delimiterDepth = 0;
    int usagesInDelimiterSet = 0;
    void Clear() { *this = Locals{}; }
};

// The top-level collection being built. Nested collections do not get their own; their fields are
// added to it.
struct CollectionBuilder {
    HidTopLevelCollection collection;
    // Bits per (kind, report id).
    std::map<std::pair<int, uint8_t>, uint64_t> reportBits;
};

// A usage as declared: 4-byte usages carry their own page in the high half.
UsageEntry Usage(uint32_t value, size_t size, uint16_t page) {
    UsageEntry entry;
    // A 4-byte value 0x00010030 is usage 0x30 on page 0x0001, whatever page is passed in. For a
    // single usage min and max are equal; a range widens max later.
    entry.page = size == 4 ? static_cast<uint16_t>(value >> 16) : page;
    entry.min = entry.max = static_cast<uint16_t>(value & 0xFFFF);
    return entry;
}

// Shares the fields of one main item out among its usages, one cap per usage or range. Each takes
// as many fields as it has usages, and the last takes what is left: with 8 fields, a range 1 to 3
// followed by usage 5 gives caps of 3 and 5 fields. When the fields run out first, the remaining
// usages get no cap.
void AddValueCaps(std::vector<HidValueCap>& caps, const Locals& locals, const Globals& globals) {
    HidValueCap cap;
    cap.reportId = globals.reportId;
    cap.bitSize = static_cast<uint16_t>(globals.reportSize);
    uint32_t remaining = globals.reportCount;
    // Without usages one cap covers all fields, with both usage bounds left at 0.
    if (locals.usages.empty()) {
        cap.usagePage = globals.usagePage;
        cap.reportCount = static_cast<uint16_t>(remaining);
        caps.push_back(cap);
        return;
    }
    for (size_t i = 0; i < locals.usages.size() && remaining > 0; ++i) {
        const UsageEntry& usage = locals.usages[i];
        const bool last = i + 1 == locals.usages.size();
        uint32_t fields = static_cast<uint32_t>(usage.max - usage.min) + 1;
        fields = last ? remaining : std::min(fields, remaining);
        cap.usagePage = usage.page;
        cap.usageMin = usage.min;
        cap.usageMax = usage.max;
        cap.reportCount = static_cast<uint16_t>(fields);
        caps.push_back(cap);
        remaining -= fields;
    }
}

bool Fail(std::string* error, std::string text, size_t offset) {
    if (error) *error = text + " at byte " + std::to_string(offset);
    return false;
}

}  // namespace

std::optional<HidReportDescriptor> ParseHidReportDescriptor(const uint8_t* data, size_t size,
                                                            std::string* error) {
    HidReportDescriptor result;
    Globals globals;
    std::vector<Globals> stack;
    Locals locals;
    int depth = 0;
    std::optional<CollectionBuilder> current;
    std::vector<CollectionBuilder> done;

    auto fail = [&](const char* text, size_t offset) {
        Fail(error, text, offset);
        return std::optional<HidReportDescriptor>{};
    };
    if (!data && size > 0) return fail("no descriptor data", 0);

    size_t pos = 0;
    while (pos < size) {
        const size_t itemStart = pos;
        const uint8_t prefix = data[pos++];
        if (prefix == 0xFE) {  // long item: size, tag, data; no defined long items, so skipped
            if (size - pos < 2) return fail("truncated long item", itemStart);
            const size_t length = data[pos];
            pos += 2;
            if (size - pos < length) return fail("truncated long item", itemStart);
            pos += length;
            continue;
        }
        // The prefix holds size, type and tag: 0x75 has size code 1, type 1 (global) and tag 7
        // (report size). Size code 3 stands for 4 data bytes.
        const size_t length = (prefix & 3) == 3 ? 4 : (prefix & 3);
        const uint8_t type = (prefix >> 2) & 3;
        const uint8_t tag = prefix >> 4;
        if (size - pos < length) return fail("truncated item", itemStart);
        // Data is little-endian and read as unsigned: bytes 0x34 0x12 give 0x1234. An item without
        // data has the value 0.
        uint32_t value = 0;
        for (size_t i = 0; i < length; ++i)
            value |= static_cast<uint32_t>(data[pos + i]) << (8 * i);
        pos += length;

        if (type == kMain) {
            switch (tag) {
                case kCollection: {
                    // Only the outermost collection opens a builder and takes a usage, the first
                    // one declared; without one, usage stays 0. Deeper levels are just counted.
                    if (depth == 0) {
                        current.emplace();
                        if (!locals.usages.empty()) {
                            current->collection.caps.usagePage = locals.usages.front().page;
                            current->collection.caps.usage = locals.usages.front().min;
                        } else {
                            current->collection.caps.usagePage = globals.usagePage;
                        }
                    }
                    ++depth;
                    break;
                }
                case kEndCollection:
                    if (depth == 0)
                        return fail("end of collection without a collection", itemStart);
                    // Closing the outermost level moves the builder to done, so current holds a
                    // value exactly while depth is above 0.
                    if (--depth == 0) {
                        done.push_back(std::move(*current));
                        current.reset();
                    }
                    break;
                case kInput:
                case kOutput:
                case kFeature: {
                    if (depth == 0) return fail("main item outside a collection", itemStart);
                    const int kind = tag == kInput ? 0 : tag == kOutput ? 1 : 2;
                    const uint64_t bits =
                        static_cast<uint64_t>(globals.reportSize) * globals.reportCount;
                    // One report may be spread over several main items, so bits add up per kind
                    // and id. Constant padding counts too, as it takes room in the report.
                    uint64_t& total = current->reportBits[{kind, globals.reportId}];
                    total += bits;
                    // Checked at each step, so the later cast to 16 bits loses nothing: the limit
                    // of 65534 data bytes plus the id byte is exactly 65535.
                    if (total > kMaxReportBits) return fail("report too long", itemStart);
                    const bool constant = value & 0x01;
                    const bool variable = value & 0x02;
                    // A value cap needs a data field that is variable, not an array, and wider
                    // than one bit; one-bit fields are buttons.
                    if (!constant && variable && globals.reportSize > 1 &&
                        globals.reportCount > 0) {
                        auto& caps = kind == 0   ? current->collection.inputValueCaps
                                     : kind == 1 ? current->collection.outputValueCaps
                                                 : current->collection.featureValueCaps;
                        AddValueCaps(caps, locals, globals);
                    }
                    break;
                }
                default:
                    return fail("unknown main item", itemStart);
            }
            locals.Clear();
        } else if (type == kGlobal) {
            switch (tag) {
                case kUsagePage:
                    globals.usagePage = static_cast<uint16_t>(value);
                    break;
                case kReportSize:
                    // The bounds on size and count make the 16-bit casts in AddValueCaps exact.
                    if (value > 0xFFFF) return fail("report size too large", itemStart);
                    globals.reportSize = value;
                    break;
                case kReportCount:
                    if (value > 0xFFFF) return fail("report count too large", itemStart);
                    globals.reportCount = value;
                    break;
                case kReportId:
                    // 0 is kept for descriptors without report ids. usesReportIds stays set even
                    // if a later pop brings back a reportId of 0.
                    if (value == 0 || value > 0xFF) return fail("invalid report id", itemStart);
                    globals.reportId = static_cast<uint8_t>(value);
                    result.usesReportIds = true;
                    break;
                case kPush:
                    if (stack.size() >= kMaxPushDepth) return fail("push too deep", itemStart);
                    stack.push_back(globals);
                    break;
                case kPop:
                    if (stack.empty()) return fail("pop without push", itemStart);
                    globals = stack.back();
                    stack.pop_back();
                    break;
                default:
                    break;  // logical/physical ranges and units do not shape the caps
            }
        } else if (type == kLocal) {
            switch (tag) {
                case kUsage:
                    // Inside a delimiter set the usages are aliases of one control: the first
                    // one stands for it.
                    if (locals.delimiterDepth > 0 && locals.usagesInDelimiterSet++ > 0) break;
                    locals.usages.push_back(Usage(value, length, globals.usagePage));
                    break;
                case kUsageMinimum:
                    // Held until the maximum arrives, which must come after it; each maximum uses
                    // up one minimum.
                    locals.minimum = Usage(value, length, globals.usagePage);
                    locals.hasMinimum = true;
                    break;
                case kUsageMaximum: {
                    if (!locals.hasMinimum)
                        return fail("usage maximum without usage minimum", itemStart);
                    UsageEntry range = locals.minimum;
                    const UsageEntry maximum = Usage(value, length, globals.usagePage);
                    // A reversed range would make max - min + 1 in AddValueCaps wrap to a huge
                    // count.
                    if (maximum.min < range.min) return fail("usage range reversed", itemStart);
                    range.max = maximum.min;
                    locals.usages.push_back(range);
                    locals.hasMinimum = false;
                    break;
                }
                case kDelimiter:
                    // 1 opens a set and any other value closes one; a close without an open is
                    // ignored.
                    if (value == 1) {
                        ++locals.delimiterDepth;
                        locals.usagesInDelimiterSet = 0;
                    } else if (locals.delimiterDepth > 0) {
                        --locals.delimiterDepth;
                    }
                    break;
                default:
                    break;  // designators and strings do not shape the caps
            }
        } else {
            return fail("reserved item type", itemStart);
        }
    }
    if (depth != 0) return fail("collection not closed", size);
    if (done.empty()) return fail("no top-level collection", size);

    for (auto& builder : done) {
        HidTopLevelCollection& c = builder.collection;
        for (const auto& [key, bits] : builder.reportBits) {
            const auto [kind, id] = key;
            // Bits round up to whole bytes, plus one for the id byte, which is counted even when
            // no ids are used: 12 bits give 2 + 1 = 3.
            const uint16_t bytes = static_cast<uint16_t>((bits + 7) / 8 + 1);
            uint16_t& length = kind == 0   ? c.caps.inputReportByteLength
                               : kind == 1 ? c.caps.outputReportByteLength
                                           : c.caps.featureReportByteLength;
            length = std::max(length, bytes);
            auto& ids = kind == 0   ? c.inputReportIds
                        : kind == 1 ? c.outputReportIds
                                    : c.featureReportIds;
            ids.push_back(id);  // the map is ordered, so the ids come ascending
        }
        result.collections.push_back(std::move(c));
    }
    return result;
}

// Reads pairs of hex digits, each with an optional 0x, set apart by blanks or commas; # and //
// start a comment up to the end of the line. One bad token rejects the whole text, while text
// without any bytes gives an empty vector, not nullopt.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text) {
    std::vector<uint8_t> bytes;
    auto hexValue = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
    };
    size_t i = 0;
    while (i < text.size()) {
        const char ch = text[i];
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == ',') {
            ++i;
        } else if (ch == '#' || (ch == '/' && i + 1 < text.size() && text[i + 1] == '/')) {
            while (i < text.size() && text[i] != '\n') ++i;
        } else {
            if (ch == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X'))
                i += 2;
            // Exactly two digits are needed: "0x1," fails here for lack of a second one, and so
            // does a lone "0x" at the end.
            const int high = i < text.size() ? hexValue(text[i]) : -1;
            const int low = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
            if (high < 0 || low < 0) return std::nullopt;
            // Only a further hex digit is refused at this point, so "0102" fails but "01,02"
            // passes.
            const bool endsHere = i + 2 >= text.size() || hexValue(text[i + 2]) < 0;
            if (!endsHere) return std::nullopt;  // three digits in a row: not a byte
            bytes.push_back(static_cast<uint8_t>(high * 16 + low));
            i += 2;
        }
    }
    return bytes;
}

}  // namespace kt57::platform
