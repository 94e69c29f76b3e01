/*
 * Checks which HID interface is taken for a KT57, how id pairs are read and printed, and which
 * firmware versions are supported. The matching tests plug a described interface into an emulated
 * bus and judge the device the bus then lists; the others call plain functions on values.
 */
#include <gtest/gtest.h>

#include "../device/HidTestKit.h"
#include "mouse/Kt57Identity.h"
#include "platform/QueuedEventLoop.h"

namespace kt57::testing {
namespace {

TEST(Kt57Identity, MatchRule) {
    struct Case {
        const char* what;
        uint16_t product;
        DescriptorShape shape;
        bool pointer;
        bool matches;
    };
    // Starts from the default shape and applies one change, so each refused row differs from the
    // accepted first row in a single respect.
    auto shape = [](auto change) {
        DescriptorShape s;
        change(s);
        return s;
    };
    // The row named "65-byte input" sets 64 because the name also counts the report ID byte.
    const Case cases[] = {
        {"the configuration interface", kKt57DefaultProductId, {}, false, true},
        {"the pointer interface", kKt57DefaultProductId, {}, true, false},
        {"another product", 0x5702, {}, false, false},
        {"another usage page", kKt57DefaultProductId,
         shape([](DescriptorShape& s) { s.usagePage = 0xFF00; }), false, false},
        {"another usage", kKt57DefaultProductId,
         shape([](DescriptorShape& s) { s.usage = 0x0001; }), false, false},
        {"65-byte input", kKt57DefaultProductId,
         shape([](DescriptorShape& s) { s.inputCount = 64; }), false, false},
        {"no output report", kKt57DefaultProductId,
         shape([](DescriptorShape& s) { s.outputCount = 0; }), false, false},
        {"report id 5", kKt57DefaultProductId, shape([](DescriptorShape& s) { s.reportId = 5; }),
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh loop and bus for each row keep earlier devices out of the list. The bus refers
        // to the loop, so the loop is declared first and destroyed last.
        platform::VirtualEventLoop loop;
        platform::EmulatedHidBus bus{loop};
        auto spec = TestSpec(kKt57DefaultVendorId, c.product, 0x0500, c.shape);
        if (c.pointer) spec.reportDescriptor = PointerDescriptor();
        ASSERT_GE(bus.Plug(spec, std::make_shared<ScriptedEndpoint>()), 0);
        // Must hold before the first device is dereferenced below; an empty list would make that
        // access invalid.
        ASSERT_EQ(bus.Devices().size(), 1u);
        EXPECT_EQ(MatchesKt57Interface(*bus.Devices()[0], Kt57UsbIds{}), c.matches);
    }
}

TEST(Kt57Identity, VendorAndProductAreASetting) {
    platform::VirtualEventLoop loop;
    platform::EmulatedHidBus bus{loop};
    bus.Plug(TestSpec(0x1111, 0x2222, 0x0500), std::make_shared<ScriptedEndpoint>());
    // The same device is judged twice, and only the ids passed in change the answer.
    EXPECT_FALSE(MatchesKt57Interface(*bus.Devices()[0], Kt57UsbIds{}));
    EXPECT_TRUE(MatchesKt57Interface(*bus.Devices()[0], Kt57UsbIds{0x1111, 0x2222}));
}

TEST(Kt57Identity, ParseUsbIds) {
    // Case is ignored and 0x is optional for each half. The refused strings include a prefix
    // without digits, a half with five digits and a second colon.
    const auto ids = ParseKt57UsbIds("1d6B:0x00fF");
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->vendorId, 0x1D6B);
    EXPECT_EQ(ids->productId, 0x00FF);
    for (const char* bad : {"", ":", "1234", "12345:1", "12:", ":34", "zz:01", "1:2:3", "0x:1"})
        EXPECT_FALSE(ParseKt57UsbIds(bad)) << bad;
    // 0x0A5 is padded to four digits in lower case.
    EXPECT_EQ(FormatUsbId(0x0A5), "00a5");
}

TEST(Kt57Identity, SupportedFirmwareRange) {
    // The lower bound is inclusive and the next major version is already out. A negative number,
    // which is no version, is refused as well.
    EXPECT_FALSE(IsKt57FirmwareSupported(0x0499));
    EXPECT_TRUE(IsKt57FirmwareSupported(0x0500));
    EXPECT_TRUE(IsKt57FirmwareSupported(0x0599));
    EXPECT_FALSE(IsKt57FirmwareSupported(0x0600));
    EXPECT_FALSE(IsKt57FirmwareSupported(-1));
}

}  // namespace
}  // namespace kt57::testing
