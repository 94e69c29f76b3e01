/*
 * Puts UhidFront between an emulated mouse and a sink that records what the kernel would be told.
 * Requests enter through OnOutput, OnSetFeature, OnGetFeature and RunCommand, while device
 * creation, destruction and input reports come out in the sink. Time is virtual and moves when a
 * test calls loop.Advance, so a test must advance the loop before it looks for a delayed effect.
 * The sink keeps both the present devices and the log of calls, because the same end state can be
 * reached in a wrong order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "UhidFront.h"
#include "emulator/Kt57ReportDescriptors.h"
#include "platform/QueuedEventLoop.h"

namespace kt57::uhid {
namespace {

// The kernel side, recorded.
class RecordingSink : public KernelHidSink {
  public:
    std::map<int, KernelDeviceSpec> created;  // what exists now, by slot
    std::vector<std::string> calls;
    std::vector<std::pair<int, std::vector<uint8_t>>> inputs;
    // While true, Create fails with the text "refused" and leaves the set of devices as it was.
    bool refuse = false;

    // The attempt is logged before the refusal is looked at, so calls holds attempts and created
    // holds devices that exist. Creating a slot twice replaces the spec, which shows in calls
    // alone.
    bool Create(int slot, const KernelDeviceSpec& spec, std::string& error) override {
        calls.push_back("create " + std::to_string(slot));
        if (refuse) {
            error = "refused";
            return false;
        }
        created[slot] = spec;
        return true;
    }
    // Erasing an absent slot does nothing, so a superfluous destroy can be seen only in calls.
    void Destroy(int slot) override {
        calls.push_back("destroy " + std::to_string(slot));
        created.erase(slot);
    }
    // The bytes are copied, so a test can examine a report after the sender's buffer has gone.
    void Input(int slot, const uint8_t* data, size_t length) override {
        inputs.emplace_back(slot, std::vector<uint8_t>(data, data + length));
    }
};

// The order of the members matters: the bus is built from the loop, the mouse from both, and the
// front from bus, mouse and sink. Destruction runs the other way, so the front goes first.
class UhidFrontTest : public ::testing::Test {
  protected:
    platform::VirtualEventLoop loop;
    platform::EmulatedHidBus bus{loop};
    std::unique_ptr<EmulatedKt57> mouse = EmulatedKt57::Fresh(loop, bus, 0x3A57, 0x5701);
    RecordingSink sink;
    UhidFront front{bus, *mouse, sink};

    // A command on output report 4, as the kernel hands it over (report id first).
    void Command(uint8_t code) {
        // Everything after the code stays zero, and the full 64 bytes are sent.
        std::vector<uint8_t> report(64, 0);
        report[0] = 4;
        report[1] = code;
        front.OnOutput(UhidFront::kVendorSlot, report.data(), report.size());
    }
};

TEST_F(UhidFrontTest, PlugUnplugAndReplugMakeAndDestroyBothKernelDevices) {
    ASSERT_TRUE(front.Plug());
    ASSERT_EQ(sink.created.size(), 2u);
    // This refers into the sink's map, so it must not be used once Unplug has erased the entry.
    const KernelDeviceSpec& vendor = sink.created.at(UhidFront::kVendorSlot);
    EXPECT_EQ(vendor.name, "Valtrix KT57 Gaming Mouse");
    EXPECT_EQ(vendor.vendorId, 0x3A57);
    EXPECT_EQ(vendor.productId, 0x5701);
    EXPECT_EQ(vendor.version, 0x0500);
    EXPECT_EQ(vendor.reportDescriptor, Kt57VendorReportDescriptor());
    EXPECT_EQ(sink.created.at(UhidFront::kPointerSlot).reportDescriptor,
              Kt57PointerReportDescriptor());
    EXPECT_FALSE(front.Plug());  // already in

    front.Unplug();
    EXPECT_TRUE(sink.created.empty());
    EXPECT_FALSE(mouse->IsPlugged());
    ASSERT_TRUE(front.Replug());
    EXPECT_EQ(sink.created.size(), 2u);
    // Nothing is asked of a device that is gone: the new pair answers.
    std::vector<uint8_t> ack;
    EXPECT_EQ(front.OnGetFeature(UhidFront::kVendorSlot, 0x40, ack), 0);

    // A kernel that refuses a device leaves the interface unserved, with the reason kept.
    front.Unplug();
    sink.refuse = true;
    EXPECT_FALSE(front.Plug());
    EXPECT_EQ(front.LastError(), "refused");
    EXPECT_TRUE(sink.created.empty());
}

TEST_F(UhidFrontTest, ReEnumerationComesBackWithTheNewVersion) {
    ASSERT_TRUE(front.Plug());
    // Drops the two creates made by Plug, so the log compared at the end holds the re-enumeration
    // alone.
    sink.calls.clear();
    bus.Reenumerate(mouse->PointerDeviceId(), {0x3A57, 0x5701, 0x0501}, 100);
    bus.Reenumerate(mouse->VendorDeviceId(), {0x3A57, 0x5701, 0x0501}, 100);
    // Both devices are due back after 100. At 10 the old pair must be gone with nothing in its
    // place, and at 210 the new pair must be there.
    loop.Advance(10);
    EXPECT_TRUE(sink.created.empty());
    loop.Advance(200);
    ASSERT_EQ(sink.created.size(), 2u);
    EXPECT_EQ(sink.created.at(UhidFront::kVendorSlot).version, 0x0501);
    // The whole log is compared, so a create that comes before both destroys, or a device made
    // twice, fails here even though the map would look right.
    EXPECT_EQ(sink.calls,
              (std::vector<std::string>{"destroy 0", "destroy 1", "create 0", "create 1"}));
}

TEST_F(UhidFrontTest, KernelRequestsReachTheMouseWithTheDescriptorsReportLengths) {
    ASSERT_TRUE(front.Plug());
    // Feature report lengths (id included) as the descriptor declares them.
    const std::vector<std::pair<uint8_t, size_t>> lengths = {{0x13, 19}, {0x20, 73},  {0x40, 2},
                                                             {0x41, 5},  {0x42, 517}, {0x43, 133},
                                                             {5, 135},   {6, 8},      {0x99, 0}};
    for (const auto& [id, length] : lengths)
        EXPECT_EQ(front.FeatureLength(UhidFront::kVendorSlot, id), length) << int(id);

    std::vector<uint8_t> reply;
    // An id without a declared length and a vendor report asked of the pointer interface are both
    // refused with EIO.
    EXPECT_EQ(front.OnGetFeature(UhidFront::kVendorSlot, 0x99, reply), EIO);
    EXPECT_EQ(front.OnGetFeature(UhidFront::kPointerSlot, 0x40, reply), EIO);

    // Selecting 16 bytes at 0x7E00 and reading them through report 0x43 gives the mouse's memory.
    const uint8_t select[5] = {0x41, 0x00, 0x7E, 16, 0};
    // After the report id the address goes low byte first, 0x00 then 0x7E for 0x7E00, followed by
    // 16 and 0 for the length. That makes 5 bytes, the length listed above for report 0x41.
    ASSERT_EQ(front.OnSetFeature(UhidFront::kVendorSlot, select, sizeof select), 0);
    loop.Advance(5);
    ASSERT_EQ(front.OnGetFeature(UhidFront::kVendorSlot, 0x43, reply), 0);
    ASSERT_EQ(reply.size(), 133u);
    EXPECT_EQ(reply[0], 0x43);
    const std::vector<uint8_t> memory = mouse->ReadMemory(0x7E00, 16);
    // Sixteen zero bytes could turn up by chance in the padding of a 133-byte reply, so the search
    // below proves something only if the memory is not all zero.
    ASSERT_TRUE(std::any_of(memory.begin(), memory.end(), [](uint8_t b) { return b != 0; }));
    EXPECT_TRUE(std::search(reply.begin(), reply.end(), memory.begin(), memory.end()) !=
                reply.end());

    // Command 1 is answered by a status report on report 4, handed to the kernel whole.
    Command(1);
    loop.Advance(10);
    // Exactly one input may have arrived, and this must hold before the first one is indexed.
    ASSERT_EQ(sink.inputs.size(), 1u);
    EXPECT_EQ(sink.inputs[0].first, UhidFront::kVendorSlot);
    ASSERT_EQ(sink.inputs[0].second.size(), 64u);
    EXPECT_EQ(sink.inputs[0].second[0], 4);
}

TEST_F(UhidFrontTest, UnplugAtATransferTakesBothDevicesAwayInTheMiddleOfIt) {
    ASSERT_TRUE(front.Plug());
    std::string error;
    // The count includes the failing transfer: with 2, the first request is answered and the
    // second gets EIO.
    ASSERT_TRUE(front.RunCommand("unplug-at 2", error)) << error;
    std::vector<uint8_t> reply;
    EXPECT_EQ(front.OnGetFeature(UhidFront::kVendorSlot, 0x40, reply), 0);
    EXPECT_EQ(front.OnGetFeature(UhidFront::kVendorSlot, 0x40, reply), EIO);
    // The sink is checked only after the loop has run, since the failing request need not destroy
    // the devices itself.
    loop.Advance(10);
    EXPECT_TRUE(sink.created.empty());
    EXPECT_EQ(front.OnGetFeature(UhidFront::kVendorSlot, 0x40, reply), EIO);
    ASSERT_TRUE(front.RunCommand("plug", error)) << error;
    // Plugging in again also ends the effect of unplug-at, so this request is answered.
    EXPECT_EQ(front.OnGetFeature(UhidFront::kVendorSlot, 0x40, reply), 0);
}

TEST_F(UhidFrontTest, CommandLines) {
    // The mouse has to be in already, or the line "plug" below would not be refused.
    ASSERT_TRUE(front.Plug());
    // Sentences are compared in full. The number must be the whole argument, so "2x" is refused
    // instead of being read as 2, and 0 is refused because counting starts at 1.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"", "empty command"},
        {"eject", "unknown command \"eject\""},
        {"plug", "the mouse is plugged in already"},
        {"unplug now", "unplug takes no argument"},
        {"unplug-at", "unplug-at wants one transfer number"},
        {"unplug-at 3 4", "unplug-at wants one transfer number"},
        {"unplug-at 0", "unplug-at wants a transfer number of at least 1, not \"0\""},
        {"unplug-at 2x", "unplug-at wants a transfer number of at least 1, not \"2x\""},
    };
    for (const auto& [line, sentence] : refused) {
        std::string error;
        EXPECT_FALSE(front.RunCommand(line, error)) << line;
        EXPECT_EQ(error, sentence) << line;
    }
    std::string error;
    EXPECT_TRUE(front.RunCommand("unplug", error));
    EXPECT_TRUE(sink.created.empty());
    // Replug starts from an unplugged mouse here and must still end with both devices present.
    EXPECT_TRUE(front.RunCommand("replug", error));
    EXPECT_EQ(sink.created.size(), 2u);
}

}  // namespace
}  // namespace kt57::uhid
