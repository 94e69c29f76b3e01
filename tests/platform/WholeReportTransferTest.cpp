#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "HidTestData.h"
#include "platform/hid/HidReportDescriptor.h"
#include "platform/hid/WholeReportTransfer.h"

namespace kt57::platform {
namespace {

// What the system was handed, and what it answers into the buffer on a read.
struct SystemCall {
    std::vector<uint8_t> seen;
    int result = -2;   // -2: the whole buffer's length
    uint8_t fill = 0;  // a read writes fill, fill + 1, … after the report id

    WholeReportCall Call() {
        return [this](uint8_t* buffer, size_t length) {
            seen.assign(buffer, buffer + length);
            if (fill != 0)
                for (size_t i = 1; i < length; ++i) buffer[i] = static_cast<uint8_t>(fill + i);
            return result == -2 ? static_cast<int>(length) : result;
        };
    }
};

// The interface of the KT57's configuration collection: the longest feature report decides the
// length of every feature buffer.
size_t Kt57FeatureLength() {
    const auto parsed = ParseHidReportDescriptor(testing::LoadDescriptor("vendor_interface.hex"));
    EXPECT_TRUE(parsed && !parsed->collections.empty());
    return parsed ? parsed->collections[0].caps.featureReportByteLength : 0;
}

TEST(WholeReportTransfer, BufferLengthIsTheInterfacesReportLengthAndNeverCutsAReport) {
    const size_t feature = Kt57FeatureLength();
    ASSERT_GT(feature, 64u);
    struct Case {
        size_t length, reportByteLength, expected;
    } cases[] = {
        {5, feature, feature},                // a 4-byte read-address request
        {feature, feature, feature},          // already whole
        {feature + 3, feature, feature + 3},  // longer than the interface says: sent as it is
        {64, 64, 64},                         // a command frame on the output report
        {9, 0, 9},                            // capabilities unknown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.length << " on " << c.reportByteLength);
        EXPECT_EQ(WholeReportLength(c.length, c.reportByteLength), c.expected);
    }
}

TEST(WholeReportTransfer, SendPadsWithZerosAfterTheReportIdAndPayload) {
    const size_t feature = Kt57FeatureLength();
    const std::vector<uint8_t> report = {0x41, 0x00, 0x7E, 0x48, 0x00};
    SystemCall system;
    EXPECT_EQ(SendWholeReport(report.data(), report.size(), feature, system.Call()), 5);
    ASSERT_EQ(system.seen.size(), feature);
    EXPECT_TRUE(std::equal(report.begin(), report.end(), system.seen.begin()));
    EXPECT_TRUE(
        std::all_of(system.seen.begin() + 5, system.seen.end(), [](uint8_t b) { return b == 0; }));

    // What the system refuses is a failure; what it moves is counted in the caller's bytes.
    for (const auto& [answer, expected] : {std::pair{-1, -1}, {0, 0}, {3, 3}, {600, 5}}) {
        SCOPED_TRACE(answer);
        system.result = answer;
        EXPECT_EQ(SendWholeReport(report.data(), report.size(), feature, system.Call()), expected);
    }
}

TEST(WholeReportTransfer, ReceiveAsksWithTheIdAloneAndCopiesBackOnlyTheReport) {
    const size_t feature = Kt57FeatureLength();
    // The caller's buffer holds the id and then garbage, and a guard the read must not reach.
    std::vector<uint8_t> buffer(5 + 8, 0xCC);
    buffer[0] = 0x42;
    SystemCall system;
    system.fill = 0x10;
    EXPECT_EQ(ReceiveWholeReport(buffer.data(), 5, feature, system.Call()), 5);
    ASSERT_EQ(system.seen.size(), feature);
    EXPECT_EQ(system.seen[0], 0x42);
    EXPECT_TRUE(
        std::all_of(system.seen.begin() + 1, system.seen.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(buffer, (std::vector<uint8_t>{0x42, 0x11, 0x12, 0x13, 0x14, 0xCC, 0xCC, 0xCC, 0xCC,
                                            0xCC, 0xCC, 0xCC, 0xCC}));

    // A failed read leaves the caller's buffer as it was.
    const std::vector<uint8_t> before = buffer;
    system.result = -1;
    EXPECT_EQ(ReceiveWholeReport(buffer.data(), 5, feature, system.Call()), -1);
    EXPECT_EQ(buffer, before);
    // A system that moves less than the report gives only that much back.
    system.result = 3;
    system.fill = 0x20;
    EXPECT_EQ(ReceiveWholeReport(buffer.data(), 5, feature, system.Call()), 3);
    EXPECT_EQ(buffer[2], 0x22);
    EXPECT_EQ(buffer[3], 0x13);
}

}  // namespace
}  // namespace kt57::platform
