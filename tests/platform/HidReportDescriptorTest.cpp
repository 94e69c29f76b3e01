/*
 * Feeds report descriptors, loaded from hex files or written inline, to the parser and compares
 * the capabilities it derives for each top-level collection. Capability structs are flattened into
 * tuples, so one comparison covers their fields as well as the order of the list. The last tests
 * cover input that must be refused: malformed descriptors, which also need a reason, and bad hex
 * text.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "HidTestData.h"
#include "platform/hid/HidReportDescriptor.h"

namespace kt57::platform {
namespace {

using testing::LoadDescriptor;

// Expected values follow this order: usage page, usage, then input, output and feature lengths.
// The tests build them all as uint16_t, so a swapped pair would still compile.
auto CapsTuple(const HidCaps& c) {
    return std::tuple(c.usagePage, c.usage, c.inputReportByteLength, c.outputReportByteLength,
                      c.featureReportByteLength);
}
// The rows written as V{...} in the tests rely on this order: report id, usage page, lowest and
// highest usage, bits per field, number of fields.
auto ValueCapTuple(const HidValueCap& v) {
    return std::tuple(v.reportId, v.usagePage, v.usageMin, v.usageMax, v.bitSize, v.reportCount);
}
std::vector<std::tuple<uint8_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t>> ValueCapTuples(
    const std::vector<HidValueCap>& caps) {
    std::vector<std::tuple<uint8_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t>> out;
    for (const auto& cap : caps) out.push_back(ValueCapTuple(cap));
    return out;
}

TEST(HidReportDescriptor, BootMouseHasNoReportIdsAndOnlyItsAxesAsValues) {
    auto parsed = ParseHidReportDescriptor(LoadDescriptor("boot_mouse.hex"));
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->usesReportIds);
    ASSERT_EQ(parsed->collections.size(), 1u);
    const auto& c = parsed->collections[0];
    // 3 button bits + 5 padding bits + X + Y = 3 bytes, plus the report-id byte.
    EXPECT_EQ(CapsTuple(c.caps),
              std::tuple(uint16_t{0x01}, uint16_t{0x02}, uint16_t{4}, uint16_t{0}, uint16_t{0}));
    // The one-bit buttons and the constant padding are no value capabilities.
    using V = std::tuple<uint8_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t>;
    // X (0x30) and Y (0x31) stay two capabilities of one field each and are not merged into a
    // range 0x30..0x31.
    EXPECT_EQ(ValueCapTuples(c.inputValueCaps),
              (std::vector<V>{{0, 0x01, 0x30, 0x30, 8, 1}, {0, 0x01, 0x31, 0x31, 8, 1}}));
    EXPECT_TRUE(c.outputValueCaps.empty());
    EXPECT_TRUE(c.featureValueCaps.empty());
    // A descriptor without report ids lists its report under id 0, the value that "report id 0"
    // below may not declare explicitly.
    EXPECT_EQ(c.inputReportIds, std::vector<uint8_t>{0});
}

TEST(HidReportDescriptor, VendorInterfaceReportsLongestFeatureAndValueCapsById) {
    auto parsed = ParseHidReportDescriptor(LoadDescriptor("vendor_interface.hex"));
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->usesReportIds);
    ASSERT_EQ(parsed->collections.size(), 1u);
    const auto& c = parsed->collections[0];
    // Lengths are those of the longest report of a kind, not a sum: of the four feature reports,
    // 0x42 has 520 data bytes, which with the id byte gives 521. Input and output are 63 + 1 = 64.
    EXPECT_EQ(CapsTuple(c.caps), std::tuple(uint16_t{0xFF19}, uint16_t{0xFF19}, uint16_t{64},
                                            uint16_t{64}, uint16_t{521}));
    using V = std::tuple<uint8_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t>;
    EXPECT_EQ(ValueCapTuples(c.inputValueCaps), (std::vector<V>{{4, 0xFF19, 1, 1, 8, 63}}));
    EXPECT_EQ(ValueCapTuples(c.outputValueCaps), (std::vector<V>{{4, 0xFF19, 2, 2, 8, 63}}));
    EXPECT_EQ(ValueCapTuples(c.featureValueCaps),
              (std::vector<V>{{5, 0xFF19, 5, 5, 8, 134},
                              {6, 0xFF19, 6, 6, 8, 7},
                              {0x13, 0xFF19, 0x13, 0x13, 8, 30},
                              {0x42, 0xFF19, 0x42, 0x42, 8, 520}}));
    EXPECT_EQ(c.featureReportIds, (std::vector<uint8_t>{5, 6, 0x13, 0x42}));
}

TEST(HidReportDescriptor, EachTopLevelCollectionCountsOnlyItsOwnReports) {
    auto parsed = ParseHidReportDescriptor(LoadDescriptor("two_collections.hex"));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->collections.size(), 2u);
    const auto& keyboard = parsed->collections[0];
    const auto& consumer = parsed->collections[1];
    // A kind with no reports has length 0, without even an id byte, as for feature here; the
    // output length of 2 is one data byte plus the id.
    EXPECT_EQ(CapsTuple(keyboard.caps),
              std::tuple(uint16_t{1}, uint16_t{6}, uint16_t{9}, uint16_t{2}, uint16_t{0}));
    EXPECT_EQ(CapsTuple(consumer.caps),
              std::tuple(uint16_t{0x0C}, uint16_t{1}, uint16_t{5}, uint16_t{0}, uint16_t{0}));
    // Modifier bits and the key array are buttons.
    EXPECT_TRUE(keyboard.inputValueCaps.empty());
    using V = std::tuple<uint8_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t>;
    EXPECT_EQ(ValueCapTuples(consumer.inputValueCaps),
              (std::vector<V>{{2, 0x0C, 0xE9, 0xE9, 8, 1}, {2, 0x0C, 0xEA, 0xEA, 8, 1}}));
    EXPECT_EQ(keyboard.inputReportIds, std::vector<uint8_t>{1});
    EXPECT_EQ(consumer.inputReportIds, std::vector<uint8_t>{2});
}

TEST(HidReportDescriptor, UsageAssignmentPushPopExtendedUsagesAndLongItems) {
    // The five 4-bit fields take usages 0x10, 0x11, 0x20, 0x20, 0x20. The Input item uses these
    // usages up, so they do not reach the 16-bit field after the Pop. That field's 4-byte usage
    // carries its own page in the upper half, which overrides the global 0xFF00. The long item
    // spans five bytes, and a wrong skip would miss the closing 0xC0.
    const std::vector<uint8_t> bytes = {
        0x06, 0x00, 0xFF,              // Usage Page (0xFF00)
        0x09, 0x01, 0xA1, 0x01,        // Usage (1), Collection (Application)
        0x75, 0x10,                    // Report Size (16)
        0xA4,                          // Push
        0x75, 0x04,                    //   Report Size (4)
        0x19, 0x10, 0x29, 0x11,        //   Usage range 0x10..0x11 (two fields)
        0x09, 0x20,                    //   Usage (0x20): the last usage takes the rest
        0x95, 0x05, 0x81, 0x02,        //   Report Count (5), Input: 20 bits
        0xB4,                          // Pop: 16-bit fields again
        0x0B, 0x34, 0x12, 0x0C, 0x00,  // Usage (page 0x000C, usage 0x1234), 4-byte form
        0x95, 0x01, 0x81, 0x02,        // Input: 16 bits
        0xFE, 0x02, 0x77, 0xAA, 0xBB,  // a long item, skipped
        0xC0};
    auto parsed = ParseHidReportDescriptor(bytes);
    ASSERT_TRUE(parsed);
    const auto& c = parsed->collections[0];
    // 20 + 16 bits = 36 bits: 5 bytes, plus the report-id byte.
    EXPECT_EQ(c.caps.inputReportByteLength, 6);
    using V = std::tuple<uint8_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t>;
    // The range gives one capability of two fields, and the repeated last usage a separate one of
    // three.
    EXPECT_EQ(ValueCapTuples(c.inputValueCaps),
              (std::vector<V>{{0, 0xFF00, 0x10, 0x11, 4, 2},
                              {0, 0xFF00, 0x20, 0x20, 4, 3},
                              {0, 0x000C, 0x1234, 0x1234, 16, 1}}));
}

TEST(HidReportDescriptor, MalformedDescriptorsAreRefusedWithAReason) {
    // Each entry breaks one rule. In "truncated item", 0x26 announces two data bytes but one
    // follows; the long item announces five and two remain. "report too long" asks for 65535 x 16
    // bits = 131070 bytes, more than a 16-bit length can hold. In the reserved case, 0x0C has both
    // type bits set.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"truncated item", {0x09, 0x01, 0xA1, 0x01, 0x26, 0xFF}},
        {"truncated long item", {0xA1, 0x01, 0xFE, 0x05, 0x00, 0x01, 0xC0}},
        {"end without collection", {0xC0}},
        {"collection not closed", {0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02}},
        {"main item outside collection", {0x75, 0x08, 0x95, 0x01, 0x81, 0x02}},
        {"report id 0", {0xA1, 0x01, 0x85, 0x00, 0xC0}},
        {"pop without push", {0xA1, 0x01, 0xB4, 0xC0}},
        {"usage maximum alone", {0xA1, 0x01, 0x29, 0x05, 0xC0}},
        {"report too long", {0xA1, 0x01, 0x76, 0xFF, 0xFF, 0x95, 0x10, 0x81, 0x02, 0xC0}},
        {"reserved item type", {0xA1, 0x01, 0x0C, 0xC0}},
    };
    for (const auto& [name, bytes] : cases) {
        // Declared inside the loop, so a message from an earlier case cannot satisfy the check for
        // a reason.
        std::string error;
        EXPECT_FALSE(ParseHidReportDescriptor(bytes, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

TEST(HidReportDescriptor, HexTextReaderAcceptsCommentsAndPrefixesOnly) {
    // Comments end at the line break, so the bytes on the next line still count; spaces, commas
    // and newlines all separate.
    EXPECT_EQ(ParseHexBytes("05 01 # usage page\n0x09,0x02 // usage\nA1"),
              (std::vector<uint8_t>{0x05, 0x01, 0x09, 0x02, 0xA1}));
    // A byte needs exactly two digits, so "123" and the trailing "0" of "05 0" are refused rather
    // than padded.
    for (const char* bad : {"0", "123", "zz", "05 0", "05-01"})
        EXPECT_FALSE(ParseHexBytes(bad)) << bad;
}

}  // namespace
}  // namespace kt57::platform
