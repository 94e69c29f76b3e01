/*
 * These tests check how a device sends commands and feature reports over an emulated HID bus, and
 * when it refuses to. A scripted endpoint records what the device writes and can schedule replies,
 * unplugging or termination on a virtual event loop. SendCommand runs that loop while it waits, so
 * work posted from onOutput happens inside the call and elapsed times can be compared to the
 * millisecond. The usual order is to start the registry, plug a device in, let the gap after
 * attachment pass and then send. Later fixtures change the descriptor, the firmware or the number
 * of devices.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "DeviceTestFixture.h"

namespace kt57::testing {
namespace {

// Starts each test with one usable device on supported firmware and no transfer gap pending, so
// time measured in a test belongs to the call under test.
class CommandChannelTest : public DeviceLinkTest {
  protected:
    // Filled in by Plug; replies and unplugging are addressed to it.
    platform::EmulatedHidBus::DeviceId id = -1;
    std::shared_ptr<ScriptedEndpoint> endpoint;

    void SetUp() override {
        Start();
        endpoint = Plug(0x0500, kTestProduct, {}, &id);
        ASSERT_TRUE(Device().IsUsable());
        loop.Advance(10);  // past the 2 ms gap after attachment
    }
};

TEST_F(CommandChannelTest, FrameLayoutAndAnsweredCommand) {
    endpoint->onOutput = [&](const std::vector<uint8_t>& frame) { Reply(id, frame[1], 30); };
    const uint8_t data[3] = {0xAA, 0xBB, 0xCC};
    const uint32_t start = loop.TickCount();
    EXPECT_TRUE(Device().SendCommand(0x02, 0x7E00, data, sizeof data));
    // Time is virtual, so the call takes exactly the 30 ms the reply was delayed, with nothing
    // added for the write.
    EXPECT_EQ(loop.TickCount() - start, 30u);
    EXPECT_FALSE(Device().busy);
    ASSERT_EQ(endpoint->outputs.size(), 1u);
    // The frame fills the whole 64-byte report: report id, command code, address with the low byte
    // first (0x7E00 gives 00 7E), data length, the data, then zeros.
    std::vector<uint8_t> expected(64, 0);
    expected[0] = 4;
    expected[1] = 0x02;
    expected[2] = 0x00;
    expected[3] = 0x7E;
    expected[4] = 3;
    expected[5] = 0xAA;
    expected[6] = 0xBB;
    expected[7] = 0xCC;
    EXPECT_EQ(endpoint->outputs[0], expected);
    EXPECT_EQ(Device().lastReplyCode, 0x02);
}

TEST_F(CommandChannelTest, BusyWhileWaiting) {
    bool busySeen = false;
    endpoint->onOutput = [&](const std::vector<uint8_t>&) {
        // Posted for 10 ms and so run inside the wait, before the reply at 20 ms ends it. This is
        // the one point where busy can be seen set.
        loop.PostDelayed(10, [&] { busySeen = Device().busy; });
        Reply(id, 1, 20);
    };
    EXPECT_TRUE(Device().SendCommand(1, 0, nullptr, 0));
    EXPECT_TRUE(busySeen);
    EXPECT_FALSE(Device().busy);
}

TEST_F(CommandChannelTest, DataThatDoesNotFitIsRefusedWithNothingWritten) {
    std::vector<uint8_t> data(252, 0x55);
    // Taken before the refused calls, to show that they neither reach the bus nor move the
    // activity time from which gaps are kept.
    const uint32_t stamp = Device().lastActivityTick;
    const uint64_t transfers = bus.TransferCount();
    // 252 is over the frame's limit; 60 would not fit the 64-byte report and is not cut short.
    for (size_t length : {size_t{252}, size_t{60}}) {
        EXPECT_FALSE(Device().SendCommand(1, 0, data.data(), length)) << length;
        EXPECT_FALSE(Device().busy);
        EXPECT_EQ(Device().connectionSnapshot, Device().connectionCount);
    }
    EXPECT_TRUE(endpoint->outputs.empty());
    EXPECT_EQ(bus.TransferCount(), transfers);
    EXPECT_EQ(Device().lastActivityTick, stamp);

    endpoint->onOutput = [&](const std::vector<uint8_t>& f) { Reply(id, f[1], 1); };
    // The largest payload for this report: 5 header bytes + 59 data bytes = 64.
    EXPECT_TRUE(Device().SendCommand(1, 0, data.data(), 59));
    EXPECT_EQ(endpoint->outputs.size(), 1u);
}

TEST(CommandChannelFrame, FullFrameOnA256ByteReport) {
    platform::VirtualEventLoop loop;
    platform::EmulatedHidBus bus{loop};
    HeadlessHostServices host{loop};
    DeviceRegistry registry{loop, bus, host};
    ASSERT_TRUE(registry.CreateDevices({TestFactory()}));
    registry.ConnectController();
    registry.SetStartupComplete(true);
    auto endpoint = std::make_shared<ScriptedEndpoint>();
    DescriptorShape shape;
    // 255 bytes plus the report id make a 256-byte report, which leaves 256 - 5 = 251 for data.
    // That is why 252 is refused below and 251 goes through.
    shape.outputCount = 255;
    const auto id = bus.Plug(TestSpec(kTestVendor, kTestProduct, 0x0500, shape), endpoint);
    // Answers from within the write itself, with no delay, so a reply that comes before the wait
    // has begun must count too.
    endpoint->onOutput = [&](const std::vector<uint8_t>& f) {
        std::vector<uint8_t> r(64, 0);
        r[0] = 4;
        r[1] = f[1];
        bus.SendInputReport(id, r.data(), r.size());
    };
    loop.Drain();
    auto& device = *registry.DeviceAt(0);
    ASSERT_TRUE(device.IsUsable());
    std::vector<uint8_t> data(252);
    std::iota(data.begin(), data.end(), uint8_t{0});
    EXPECT_FALSE(device.SendCommand(7, 0, data.data(), 252));
    EXPECT_TRUE(endpoint->outputs.empty());
    EXPECT_TRUE(device.SendCommand(7, 0, data.data(), 251));
    ASSERT_EQ(endpoint->outputs.size(), 1u);
    ASSERT_EQ(endpoint->outputs[0].size(), 256u);
    EXPECT_EQ(endpoint->outputs[0][4], 251);
    // The last data byte, number 250, lands at 5 + 250 = 255, the end of the report, so nothing
    // was cut off.
    EXPECT_EQ(endpoint->outputs[0][255], 250);
}

TEST_F(CommandChannelTest, OtherReplyCodesTimeOutAfterExactly5000ms) {
    // Reports keep coming every 100 ms, all accepted, none with the command's code.
    std::function<void()> chatter = [&] {
        Reply(id, 0x11, 0);
        loop.PostDelayed(100, chatter);
    };
    // The reports arrive at 5, 105, … 4905 ms after the write, 50 in all before the limit. The
    // check below asks for at least 49.
    endpoint->onOutput = [&](const std::vector<uint8_t>&) { loop.PostDelayed(5, chatter); };
    const int parsedBefore = Device().parsedReports;
    const uint32_t start = loop.TickCount();
    EXPECT_FALSE(Device().SendCommand(0x01, 0, nullptr, 0));
    // Reports with another code must not restart the limit, or this chatter would keep the command
    // waiting for ever.
    EXPECT_EQ(loop.TickCount() - start, 5000u);
    EXPECT_GE(Device().parsedReports - parsedBefore, 49);
    // The code of an accepted report is recorded even when it is not the one the command waits
    // for.
    EXPECT_EQ(Device().lastReplyCode, 0x11);
    EXPECT_FALSE(Device().busy);
    chatter = [] {};
}

TEST_F(CommandChannelTest, UnplugDuringTheWaitEndsItAtOnce) {
    endpoint->onOutput = [&](const std::vector<uint8_t>&) {
        loop.PostDelayed(100, [&] { bus.Unplug(id); });
    };
    const uint32_t start = loop.TickCount();
    EXPECT_FALSE(Device().SendCommand(0x01, 0, nullptr, 0));
    // The unplugging at 100 ms has to be noticed within one more millisecond, not at the 5000 ms
    // limit.
    EXPECT_LE(loop.TickCount() - start, 101u);
    EXPECT_FALSE(Device().IsUsable());
}

TEST_F(CommandChannelTest, ReattachDuringTheWaitDoesNotSucceed) {
    // The mouse leaves and is back before the device change is handled, and answers at once.
    endpoint->onOutput = [&](const std::vector<uint8_t>& frame) {
        // Only a write on the first connection sets off the swap, so a write after reattachment
        // would not start another.
        if (Device().connectionCount != 1) return;
        const uint8_t code = frame[1];
        // The code is copied because this local is gone when the posted work runs; what is
        // captured by reference outlives the wait.
        loop.PostDelayed(100, [&, code] {
            bus.Unplug(id);
            id = bus.Plug(TestSpec(kTestVendor, kTestProduct, 0x0500), endpoint);
            bus.Enumerate();  // the change is handled here, inside the wait
            // ... and the answer arrives before the wait looks again.
            uint8_t answer[63] = {code};
            // Handed straight to the registry, so no bus delay lets the wait look in between. The
            // report id is passed apart from the 63 bytes that follow it.
            registry.HidCtrlDeviceData(*Device().hidDevice, 4, answer, sizeof answer);
        });
    };
    const uint32_t start = loop.TickCount();
    // A matching code did arrive, but on connection 2, while the command was sent on connection 1.
    // The wait has to compare connections as well as codes, since the device that answered never
    // got this command.
    EXPECT_FALSE(Device().SendCommand(0x01, 0, nullptr, 0));
    EXPECT_LT(loop.TickCount() - start, 200u);
    EXPECT_EQ(Device().connectionCount, 2);
    EXPECT_TRUE(Device().IsUsable());
    EXPECT_FALSE(Device().busy);
    EXPECT_EQ(Device().connectionSnapshot, 2);
    EXPECT_EQ(Device().lastReplyCode, 0x01);
}

TEST_F(CommandChannelTest, TerminatingEndsTheWait) {
    endpoint->onOutput = [&](const std::vector<uint8_t>&) {
        loop.PostDelayed(50, [&] { loop.Terminate(); });
    };
    const uint32_t start = loop.TickCount();
    EXPECT_FALSE(Device().SendCommand(0x01, 0, nullptr, 0));
    // Termination at 50 ms ends the wait early, so closing the program is not held up by a silent
    // device.
    EXPECT_LE(loop.TickCount() - start, 51u);
}

TEST_F(CommandChannelTest, FeatureReadChecksTheReturnedReportId) {
    uint8_t out[7] = {};
    EXPECT_TRUE(Device().GetFeatureReport(0x41, out, sizeof out));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[6], 7);
    ASSERT_EQ(endpoint->featureGets.size(), 1u);
    // The request buffer is one byte longer than the caller's: the report id, then seven zeros for
    // the answer. Only the bytes after the id are handed back.
    EXPECT_EQ(endpoint->featureGets[0], std::vector<uint8_t>({0x41, 0, 0, 0, 0, 0, 0, 0}));

    // Reports success but returns another id, so the transfer's own result is not enough to accept
    // the data.
    endpoint->onGetFeature = [](uint8_t* buffer, size_t length) {
        buffer[0] = 0x42;
        for (size_t i = 1; i < length; ++i) buffer[i] = 0xEE;
        return true;
    };
    uint8_t untouched[7] = {9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(Device().GetFeatureReport(0x41, untouched, sizeof untouched));
    // The caller's buffer keeps its old contents on failure; none of the 0xEE bytes may leak into
    // it.
    EXPECT_EQ(untouched[0], 9);
    EXPECT_EQ(untouched[6], 9);
}

TEST_F(CommandChannelTest, FeatureTransfersRefuseEmptyPayloadsAndKeepTheGap) {
    uint8_t byte = 1;
    // Empty or null payloads are refused before any transfer, so the endpoint sees nothing.
    EXPECT_FALSE(Device().GetFeatureReport(0x41, &byte, 0));
    EXPECT_FALSE(Device().SetFeatureReport(0x41, &byte, 0));
    EXPECT_FALSE(Device().SetFeatureReport(0x41, nullptr, 1));
    EXPECT_TRUE(endpoint->featureSets.empty());
    EXPECT_TRUE(endpoint->featureGets.empty());

    std::vector<uint32_t> when;
    // Notes the virtual time of each transfer, so the gap between neighbours can be measured.
    bus.SetTransferObserver([&](auto, auto, auto, auto) { when.push_back(loop.TickCount()); });
    const uint8_t payload[3] = {1, 2, 3};
    EXPECT_TRUE(Device().SetFeatureReport(0x41, payload, 3));
    EXPECT_TRUE(Device().SetFeatureReport(0x41, payload, 3));
    // A null buffer is accepted for reading: the transfer takes place and its data is dropped.
    EXPECT_TRUE(Device().GetFeatureReport(0x41, nullptr, 7));
    ASSERT_EQ(when.size(), 3u);
    EXPECT_GE(when[1] - when[0], 2u);
    EXPECT_GE(when[2] - when[1], 2u);
    EXPECT_EQ(endpoint->featureSets[0], std::vector<uint8_t>({0x41, 1, 2, 3}));
}

TEST_F(CommandChannelTest, LongFeaturePayloadTravelsWhole) {
    std::vector<uint8_t> payload(2000);
    std::iota(payload.begin(), payload.end(), uint8_t{0});
    EXPECT_TRUE(Device().SetFeatureReport(0x41, payload.data(), 2000));
    ASSERT_EQ(endpoint->featureSets.size(), 1u);
    // 2000 bytes plus the report id. Feature payloads are not held to the 59 bytes a command can
    // carry.
    ASSERT_EQ(endpoint->featureSets[0].size(), 2001u);
    EXPECT_EQ(endpoint->featureSets[0][0], 0x41);
    EXPECT_EQ(endpoint->featureSets[0][2000], payload[1999]);
}

TEST_F(CommandChannelTest, NoTickReportIdSendsNoTick) {
    // This fixture's descriptor sets no tick report id, so the call fails without a transfer.
    EXPECT_FALSE(Device().SendTickFeature());
    EXPECT_TRUE(endpoint->featureSets.empty());
}

// The channel of a device with tick report id 0x30.
class TickChannelTest : public CommandChannelTest {
  protected:
    // Replaces the base set-up instead of extending it, because the tick report id must be in the
    // descriptor when the device is created.
    void SetUp() override {
        Start({TestFactory(kTestProduct, [](DeviceDescriptor& d) { d.tickReportId = 0x30; })});
        endpoint = Plug(0x0500, kTestProduct, {}, &id);
        ASSERT_TRUE(Device().IsUsable());
        loop.Advance(10);
    }
};

TEST_F(TickChannelTest, TickFeatureCarriesTheTickCount) {
    endpoint->featureSets.clear();  // the ticks the attachment sent
    const uint32_t before = loop.TickCount();
    EXPECT_TRUE(Device().SendTickFeature());
    ASSERT_EQ(endpoint->featureSets.size(), 1u);
    const auto& f = endpoint->featureSets[0];
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0], 0x30);
    // The count follows the report id with the low byte first. The top byte is widened before the
    // shift so that it cannot run into the sign bit of an int.
    const uint32_t sent = f[1] | f[2] << 8 | f[3] << 16 | static_cast<uint32_t>(f[4]) << 24;
    EXPECT_GE(sent, before);
    // The call may first wait out the 2 ms gap, so the count sent can be up to 2 above the one
    // read before it.
    EXPECT_LE(sent, before + 2);
}

class UnsupportedFirmwareTest : public DeviceLinkTest {};

TEST_F(UnsupportedFirmwareTest, NothingIsSentToUnsupportedFirmware) {
    // A tick report would be sent right after attachment if allowed.
    Start({TestFactory(kTestProduct, [](DeviceDescriptor& d) { d.tickReportId = 0x30; })});
    platform::EmulatedHidBus::DeviceId id;
    auto endpoint = Plug(0x0600, kTestProduct, {}, &id);
    // A device with firmware 0x0600 still attaches and is usable; only firmwareSupported, a
    // separate flag, holds back its traffic.
    ASSERT_TRUE(Device().IsUsable());
    ASSERT_FALSE(Device().firmwareSupported);
    loop.Advance(10);
    uint8_t buffer[7] = {};
    EXPECT_FALSE(Device().SendCommand(1, 0, nullptr, 0));
    EXPECT_FALSE(Device().GetFeatureReport(0x41, buffer, 7));
    EXPECT_FALSE(Device().SetFeatureReport(0x41, buffer, 7));
    EXPECT_FALSE(Device().SendTickFeature());
    registry.SendTickReport(-1);
    // Counted since the bus was made, so this also covers the attachment itself, not just the
    // calls above.
    EXPECT_EQ(bus.TransferCount(), 0u);
    EXPECT_TRUE(endpoint->outputs.empty());
}

class DownloadPhaseTest : public DeviceLinkTest {};

TEST_F(DownloadPhaseTest, RefusesOnlyTheDeviceUnderUpdate) {
    Start({TestFactory(0x0057), TestFactory(0x0058)});
    platform::EmulatedHidBus::DeviceId a, b;
    auto endpointA = Plug(0x0500, 0x0057, {}, &a);
    auto endpointB = Plug(0x0500, 0x0058, {}, &b);
    endpointA->onOutput = [&](const std::vector<uint8_t>& f) { Reply(a, f[1], 1); };
    endpointB->onOutput = [&](const std::vector<uint8_t>& f) { Reply(b, f[1], 1); };
    ASSERT_TRUE(Device(0).IsUsable());
    ASSERT_TRUE(Device(1).IsUsable());
    loop.Advance(10);

    host.SetFirmwareUpdate(true, &Device(0));
    // Being chosen for an update does not block a device; only the download phase does.
    EXPECT_TRUE(Device(0).SendCommand(1, 0, nullptr, 0));  // not yet downloading
    host.SetDownloadPhase(true);
    EXPECT_FALSE(Device(0).SendCommand(1, 0, nullptr, 0));
    // The payload is just seven readable bytes from the frame sent a moment ago; the refusal has
    // to come from the phase, not from the arguments.
    EXPECT_FALSE(Device(0).SetFeatureReport(0x41, endpointA->outputs[0].data(), 7));
    EXPECT_TRUE(Device(1).SendCommand(1, 0, nullptr, 0));
    // A's one frame dates from before the phase, while B's was sent during it.
    EXPECT_EQ(endpointA->outputs.size(), 1u);
    EXPECT_TRUE(endpointA->featureSets.empty());
    EXPECT_EQ(endpointB->outputs.size(), 1u);

    // Ending the update ends the download phase with it, so the device takes commands again
    // without a separate call.
    host.SetFirmwareUpdate(false, nullptr);
    EXPECT_FALSE(host.IsDownloadPhase());
    EXPECT_TRUE(Device(0).SendCommand(1, 0, nullptr, 0));
}

}  // namespace
}  // namespace kt57::testing
