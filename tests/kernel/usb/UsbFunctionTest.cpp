/*
 * Checks the USB face of the mouse in two parts: the descriptor and string blobs as plain bytes,
 * then control requests put to a front that joins an emulated mouse to a recording sink. The blob
 * tests walk the bytes with a small parser, so the counts and lengths written in the blob are held
 * against what is really there. The request tests look at the direct answer for data or a stall,
 * and at the sink for reports the mouse sends on its own. Time is virtual, so a test advances the
 * loop between a command and the check of its effect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "UsbFunction.h"
#include "emulator/Kt57ReportDescriptors.h"
#include "platform/QueuedEventLoop.h"

namespace kt57::usb {
namespace {

// Low byte first, with no bounds check: the caller must know that four bytes follow at. The cast
// keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// One speed's descriptors as the host reads them.
struct ParsedSet {
    // Each entry keeps its own two leading bytes, so d[0] is the length and d[1] the type.
    std::vector<std::vector<uint8_t>> descriptors;
    // Sum of the lengths walked, which tells the caller where the next set begins.
    size_t bytes = 0;
};
// Walks count descriptors from at, as FunctionFS does; stops at a malformed one.
ParsedSet ParseSet(const std::vector<uint8_t>& blob, size_t at, uint32_t count) {
    ParsedSet set;
    // Both the length and the type byte must lie inside the blob before either is read.
    for (uint32_t i = 0; i < count && at + 2 <= blob.size(); ++i) {
        const uint8_t length = blob[at];
        // A length of 0 would never move at forward. Stopping here leaves fewer entries than
        // count, which the caller sees by comparing the two.
        if (length < 2 || at + length > blob.size()) break;
        set.descriptors.emplace_back(blob.begin() + static_cast<std::ptrdiff_t>(at),
                                     blob.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        set.bytes += length;
    }
    return set;
}

TEST(UsbFunctionDescriptors, FullAndHighSpeedSetsDescribeBothInterfacesAsTheHostReadsThem) {
    const std::vector<uint8_t> blob = FunctionDescriptors();
    // The header is five 32-bit words, 20 bytes, and the unchecked reads below rely on it.
    ASSERT_GE(blob.size(), 20u);
    EXPECT_EQ(Le32At(blob, 0), 3u);  // descriptors, second format
    EXPECT_EQ(Le32At(blob, 4), blob.size());
    EXPECT_EQ(Le32At(blob, 8), 3u);  // full and high speed
    const uint32_t fullCount = Le32At(blob, 12);
    const uint32_t highCount = Le32At(blob, 16);
    const ParsedSet full = ParseSet(blob, 20, fullCount);
    ASSERT_EQ(full.descriptors.size(), fullCount);
    // The header gives no offset for the second set; it starts where the first ended, so the first
    // must have parsed completely.
    const ParsedSet high = ParseSet(blob, 20 + full.bytes, highCount);
    ASSERT_EQ(high.descriptors.size(), highCount);
    // The counts cover the whole blob: nothing is left over, nothing is missing.
    EXPECT_EQ(20 + full.bytes + high.bytes, blob.size());

    for (const ParsedSet* set : {&full, &high}) {
        // interface -> (HID descriptor, endpoints: address -> max packet size)
        std::map<int, std::vector<uint8_t>> hid;
        std::map<int, std::map<uint8_t, int>> endpoints;
        std::map<int, std::vector<uint8_t>> interfaces;
        // HID and endpoint descriptors carry no interface number and belong to the interface
        // descriptor before them. One that came too early would be filed under -1 and be missed by
        // the checks of 0 and 1.
        int current = -1;
        for (const auto& d : set->descriptors) {
            switch (d[1]) {
                case 0x04:
                    ASSERT_EQ(d.size(), 9u);
                    current = d[2];
                    interfaces[current] = d;
                    break;
                case 0x21:
                    ASSERT_EQ(d.size(), 9u);
                    hid[current] = d;
                    break;
                case 0x05:
                    ASSERT_EQ(d.size(), 7u);
                    EXPECT_EQ(d[3], 0x03) << "interrupt";
                    // The packet size is stored low byte first: 0x40, 0x00 gives 64.
                    endpoints[current][d[2]] = d[4] | d[5] << 8;
                    break;
                default:
                    ADD_FAILURE() << "descriptor type " << int(d[1]);
            }
        }
        ASSERT_EQ(interfaces.size(), 2u);
        // Class HID; the pointer interface is a boot mouse, the vendor one no boot device.
        EXPECT_EQ(interfaces[0][5], 0x03);
        EXPECT_EQ(interfaces[0][6], 1);
        EXPECT_EQ(interfaces[0][7], 2);
        EXPECT_EQ(interfaces[1][5], 0x03);
        EXPECT_EQ(interfaces[1][6], 0);
        EXPECT_EQ(interfaces[0][4], endpoints[0].size());
        EXPECT_EQ(interfaces[1][4], endpoints[1].size());
        // Bit 7 of an address marks the direction to the host: 0x81 and 0x82 are IN endpoints,
        // 0x03 is OUT.
        EXPECT_EQ(endpoints[0], (std::map<uint8_t, int>{{0x81, 8}}));
        EXPECT_EQ(endpoints[1], (std::map<uint8_t, int>{{0x82, 64}, {0x03, 64}}));
        // Each HID descriptor names its interface's report descriptor by its length.
        for (const auto& [number, report] : std::map<int, std::vector<uint8_t>>{
                 {0, Kt57PointerReportDescriptor()}, {1, Kt57VendorReportDescriptor()}}) {
            // Must stop the test on failure, since hid[number] would otherwise insert an empty
            // vector and the next lines would read past its end.
            ASSERT_EQ(hid.count(number), 1u) << number;
            EXPECT_EQ(hid[number][6], 0x22);
            EXPECT_EQ(hid[number][7] | hid[number][8] << 8, static_cast<int>(report.size()));
        }
    }
}

TEST(UsbFunctionDescriptors, StringTableIsEmptyAndWhole) {
    const std::vector<uint8_t> strings = FunctionStrings();
    // Sixteen bytes are the header alone, four 32-bit words, which leaves no room for a language
    // or a string.
    ASSERT_EQ(strings.size(), 16u);
    EXPECT_EQ(Le32At(strings, 0), 2u);
    EXPECT_EQ(Le32At(strings, 4), 16u);
}

// The kernel side of the bridge, recorded: which interfaces exist and the input reports.
class RecordingSink : public uhid::KernelHidSink {
  public:
    std::map<int, uhid::KernelDeviceSpec> created;
    std::vector<std::pair<int, std::vector<uint8_t>>> inputs;

    // Accepts every slot, so plugging in cannot fail on the sink's account.
    bool Create(int slot, const uhid::KernelDeviceSpec& spec, std::string&) override {
        created[slot] = spec;
        return true;
    }
    void Destroy(int slot) override { created.erase(slot); }
    // Copies the bytes, so a recorded report does not depend on the caller's buffer.
    void Input(int slot, const uint8_t* data, size_t length) override {
        inputs.emplace_back(slot, std::vector<uint8_t>(data, data + length));
    }
};

class UsbSetupTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running against an unplugged mouse.
    void SetUp() override { ASSERT_TRUE(front.Plug()); }

    // length is what the host announces and out what it really sends; they are separate so that a
    // test can make them disagree.
    SetupAnswer Ask(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                    std::vector<uint8_t> out = {}) {
        return AnswerSetup(front, SetupRequest{type, request, value, index, length}, out);
    }

    // Declaration order matters: each member is built from those above it, and destruction runs in
    // reverse, so the front goes before the mouse, bus and loop it refers to.
    platform::VirtualEventLoop loop;
    platform::EmulatedHidBus bus{loop};
    std::unique_ptr<EmulatedKt57> mouse = EmulatedKt57::Fresh(loop, bus, 0x3A57, 0x5701);
    RecordingSink sink;
    uhid::UhidFront front{bus, *mouse, sink};
};

TEST_F(UsbSetupTest, DescriptorRequestsGiveEachInterfaceItsOwnDescriptorsCutToTheLength) {
    const std::vector<uint8_t> vendor = Kt57VendorReportDescriptor();
    const std::vector<uint8_t> pointer = Kt57PointerReportDescriptor();
    // The high byte of 0x2200 is the descriptor type, 0x22 for a report descriptor, and the index
    // is the interface. Asking for 4096 bytes returns the descriptor whole, without padding.
    EXPECT_EQ(Ask(0x81, 0x06, 0x2200, 1, 4096).data, vendor);
    EXPECT_EQ(Ask(0x81, 0x06, 0x2200, 0, 4096).data, pointer);
    EXPECT_EQ(Ask(0x81, 0x06, 0x2200, 1, 10).data,
              std::vector<uint8_t>(vendor.begin(), vendor.begin() + 10));
    EXPECT_EQ(Ask(0x81, 0x06, 0x2100, 1, 9).data, HidClassDescriptor(vendor.size()));
}

TEST_F(UsbSetupTest, RequestsNotForTheMouseStall) {
    struct Case {
        const char* what;
        uint8_t type, request;
        uint16_t value, index, length;
        std::vector<uint8_t> out;
    };
    // For report requests the high byte of value is the report type (1 input, 2 output, 3 feature)
    // and the low byte the id, so 0x0399 asks for feature report 0x99.
    const std::vector<Case> cases = {
        {"a third interface", 0x81, 0x06, 0x2200, 2, 64, {}},
        {"a request to the device", 0x80, 0x06, 0x2200, 1, 64, {}},
        {"a physical descriptor", 0x81, 0x06, 0x2300, 1, 64, {}},
        {"a feature report the descriptor has not", 0xA1, 0x01, 0x0399, 1, 64, {}},
        {"a feature report of the pointer interface", 0xA1, 0x01, 0x0340, 0, 2, {}},
        {"an input report on ep0", 0xA1, 0x01, 0x0104, 1, 64, {}},
        {"an unknown class request", 0xA1, 0x07, 0, 1, 1, {}},
        {"SET_IDLE with a data stage", 0x21, 0x0A, 0, 1, 1, {0}},
        {"SET_REPORT of an input report", 0x21, 0x09, 0x0104, 1, 2, {4, 0}},
        {"SET_REPORT whose data is shorter than announced", 0x21, 0x09, 0x0341, 1, 5, {0x41}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Ask(c.type, c.request, c.value, c.index, c.length, c.out).stall) << c.what;
    EXPECT_TRUE(sink.inputs.empty());
}

TEST_F(UsbSetupTest, ReportRequestsReachTheMouse) {
    // SET_IDLE and SET_PROTOCOL are acknowledged without data.
    for (uint8_t request : {0x0A, 0x0B}) {
        const SetupAnswer answer = Ask(0x21, request, 0, 1, 0);
        EXPECT_FALSE(answer.stall);
        EXPECT_TRUE(answer.data.empty());
    }
    // A selection written with SET_REPORT serves the next GET_REPORT of 0x43: the mouse's memory.
    const SetupAnswer selected = Ask(0x21, 0x09, 0x0341, 1, 5, {0x41, 0x00, 0x7E, 16, 0});
    ASSERT_FALSE(selected.stall);
    // Lets anything the selection queued on the loop run before the read.
    loop.Advance(5);
    const SetupAnswer read = Ask(0xA1, 0x01, 0x0343, 1, 133);
    ASSERT_FALSE(read.stall);
    ASSERT_EQ(read.data.size(), 133u);
    EXPECT_EQ(read.data[0], 0x43);
    // The selection above carried this range low byte first: 0x00, 0x7E is address 0x7E00, and 16,
    // 0 is the length.
    const std::vector<uint8_t> memory = mouse->ReadMemory(0x7E00, 16);
    EXPECT_TRUE(std::search(read.data.begin(), read.data.end(), memory.begin(), memory.end()) !=
                read.data.end());
    // A selection serves one read only; GET_REPORT gives no more than the host asked for.
    EXPECT_TRUE(Ask(0xA1, 0x01, 0x0343, 1, 133).stall);
    EXPECT_EQ(Ask(0xA1, 0x01, 0x0340, 1, 1).data, std::vector<uint8_t>{0x40});

    // A command sent as an output report on ep0 is answered on report 4, as from the OUT
    // endpoint.
    std::vector<uint8_t> command(64, 0);
    // The data stage begins with the report id, matching the low byte of 0x0204.
    command[0] = 4;
    command[1] = 1;
    ASSERT_FALSE(Ask(0x21, 0x09, 0x0204, 1, 64, command).stall);
    loop.Advance(10);
    // Exactly one reply is expected, and the entry must exist before it is indexed.
    ASSERT_EQ(sink.inputs.size(), 1u);
    EXPECT_EQ(sink.inputs[0].first, uhid::UhidFront::kVendorSlot);
    EXPECT_EQ(sink.inputs[0].second[0], 4);
}

}  // namespace
}  // namespace kt57::usb
