/*
 * Tests the emulated HID bus from both sides: as the host that finds, checks out and uses devices,
 * and as the device that answers through an endpoint. Changes and input reports reach the host
 * through the event loop, so a test plugs or sends first and then drains or advances the loop
 * before it looks. Transfers by the host run at once inside the call. The loop's time is virtual
 * and starts at 0, which makes the arrival times exact.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HidTestData.h"
#include "platform/QueuedEventLoop.h"
#include "platform/hid/EmulatedHidBus.h"

namespace kt57::platform {
namespace {

using testing::LoadDescriptor;

// Records what the host sends; answers feature reads with a fixed pattern.
class RecordingEndpoint : public EmulatedHidEndpoint {
  public:
    // The report is stored before the hook runs, and the answer is read after it, so a hook can
    // inspect the report, send a reply or change the outcome.
    bool OnOutputReport(const uint8_t* data, size_t length) override {
        outputs.emplace_back(data, data + length);
        if (onOutput) onOutput();
        return accept;
    }
    bool OnGetFeature(uint8_t* buffer, size_t length) override {
        // Byte 0 holds the report id and is left as the host set it; byte i gets the value i, so a
        // test can tell that the buffer was filled to its end.
        for (size_t i = 1; i < length; ++i) buffer[i] = static_cast<uint8_t>(i);
        return accept;
    }
    bool OnSetFeature(const uint8_t* buffer, size_t length) override {
        features.emplace_back(buffer, buffer + length);
        return accept;
    }
    std::vector<std::vector<uint8_t>> outputs;
    std::vector<std::vector<uint8_t>> features;
    std::function<void()> onOutput;
    bool accept = true;
};

// One input report as the host got it. The id is kept apart from the data, and the time is the
// virtual time of arrival. The device pointer is there to be compared and does not keep the device
// alive.
struct Received {
    HidDevice* device;
    uint8_t reportId;
    std::vector<uint8_t> data;
    uint64_t at;
};

class EmulatedHidBusTest : public ::testing::Test {
  protected:
    // The handlers are in place before a device is plugged, so the counters cover everything from
    // the first change on.
    EmulatedHidBusTest() {
        bus.SetDeviceChangeHandler([this] { ++changes; });
        bus.SetDeviceDataHandler([this](HidDevice& d, uint8_t id, const uint8_t* data, size_t n) {
            received.push_back({&d, id, std::vector<uint8_t>(data, data + n), loop.VirtualNow()});
        });
        spec.attributes = {0x1234, 0x5678, 0x0500};
        spec.productString = u"KT57";
        spec.reportDescriptor = LoadDescriptor("vendor_interface.hex");
    }

    // Takes the first free device in bus order, or gives null when there is none.
    HidDevice* CheckOutAny() {
        return bus.CheckOutByCallback([](HidDevice&) { return true; });
    }

    VirtualEventLoop loop{0};
    EmulatedHidBus bus{loop};
    EmulatedHidDeviceSpec spec;
    std::shared_ptr<RecordingEndpoint> endpoint = std::make_shared<RecordingEndpoint>();
    int changes = 0;
    std::vector<Received> received;
};

TEST_F(EmulatedHidBusTest, PlugAndUnplugRaiseTheChangeThroughTheLoop) {
    // Raises the change even with an empty bus; the second look finds nothing new and stays
    // silent. Later counts therefore start from 1.
    bus.Enumerate();  // the first look always tells
    EXPECT_EQ(changes, 1);
    bus.Enumerate();
    EXPECT_EQ(changes, 1);

    const auto id = bus.Plug(spec, endpoint);
    ASSERT_GT(id, 0);
    EXPECT_EQ(changes, 1);  // not synchronously
    loop.Drain();
    EXPECT_EQ(changes, 2);
    ASSERT_EQ(bus.Devices().size(), 1u);
    HidDevice& device = *bus.Devices()[0];
    EXPECT_EQ(device.Path(), "emu:" + std::to_string(id));
    EXPECT_EQ(device.Attributes().productId, 0x5678);
    EXPECT_EQ(device.ProductString(), u"KT57");
    EXPECT_EQ(device.Caps().usagePage, 0xFF19);
    EXPECT_EQ(device.Caps().featureReportByteLength, 521);
    EXPECT_EQ(device.ValueCaps(HidReportType::Output).at(0).reportId, 4);
    EXPECT_TRUE(device.IsPluggedIn());
    EXPECT_FALSE(device.IsCheckedOut());

    bus.Unplug(id);
    // The bus knows at once that the device is gone, while the host is told when the loop runs.
    EXPECT_FALSE(bus.IsPlugged(id));
    loop.Drain();
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(bus.Devices().empty());

    // A device that comes and goes before anyone looks changes nothing.
    bus.Unplug(bus.Plug(spec, endpoint));
    loop.Drain();
    EXPECT_EQ(changes, 3);

    // A lone End Collection item closes something that was never opened, so the descriptor is
    // rejected: the result is -1 and no change is raised.
    spec.reportDescriptor = {0xC0};
    EXPECT_EQ(bus.Plug(spec, endpoint), -1);
    loop.Drain();
    EXPECT_EQ(changes, 3);
}

TEST_F(EmulatedHidBusTest, CheckOutOffersFreeDevicesInBusOrderAndCheckInReturnsThem) {
    const auto first = bus.Plug(spec, endpoint);
    const auto second = bus.Plug(spec, std::make_shared<RecordingEndpoint>());
    loop.Drain();
    std::vector<std::string> offered;
    // Accepts the first device it is offered, which ends that search. The second search skips the
    // device already taken, so two calls leave exactly two paths in the list.
    auto recordAll = [&](HidDevice& d) {
        offered.push_back(d.Path());
        return true;
    };
    HidDevice* a = bus.CheckOutByCallback(recordAll);
    HidDevice* b = bus.CheckOutByCallback(recordAll);
    EXPECT_EQ(offered, (std::vector<std::string>{"emu:" + std::to_string(first),
                                                 "emu:" + std::to_string(second)}));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->IsCheckedOut());
    EXPECT_EQ(CheckOutAny(), nullptr);  // none left
    bus.CheckIn(a);
    EXPECT_FALSE(a->IsCheckedOut());
    // Refusing every device checks none out, so the device just returned is still free for the
    // next call.
    EXPECT_EQ(bus.CheckOutByCallback([](HidDevice&) { return false; }), nullptr);
    EXPECT_EQ(CheckOutAny(), a);
}

TEST_F(EmulatedHidBusTest, InputReportsArriveOnlyWhileCheckedOutAndAfterTheirDelay) {
    const auto id = bus.Plug(spec, endpoint);
    loop.Drain();
    const uint8_t report[] = {0x04, 0x01, 0xAA};
    // With no one holding the device the report is lost, not queued: it does not turn up after the
    // check-out below.
    bus.SendInputReport(id, report, sizeof report);
    loop.Advance(5);
    EXPECT_TRUE(received.empty());  // nobody has it open

    HidDevice* device = CheckOutAny();
    bus.SendInputReport(id, report, sizeof report, 20);
    loop.Advance(19);
    EXPECT_TRUE(received.empty());
    loop.Advance(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].device, device);
    EXPECT_EQ(received[0].reportId, 0x04);
    EXPECT_EQ(received[0].data, (std::vector<uint8_t>{0x01, 0xAA}));
    // 5 ms passed before the check-out and the report took 20, so it arrives at 25 and not a
    // millisecond earlier.
    EXPECT_EQ(received[0].at, 25u);

    bus.CheckIn(device);
    bus.SendInputReport(id, report, sizeof report);
    loop.Advance(5);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(EmulatedHidBusTest, UnpluggedCheckedOutDeviceStaysValidButEveryTransferFails) {
    const auto id = bus.Plug(spec, endpoint);
    loop.Drain();
    HidDevice* device = CheckOutAny();
    ASSERT_TRUE(device);
    const uint8_t report[] = {0x04, 0x07};
    // Sent while the device was still there, but due after it has gone; the report is dropped at
    // delivery.
    bus.SendInputReport(id, report, sizeof report, 10);  // in flight when the device goes
    bus.Unplug(id);
    loop.Advance(20);

    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(bus.Devices().empty());
    EXPECT_FALSE(device->IsPluggedIn());
    EXPECT_TRUE(device->IsCheckedOut());
    EXPECT_EQ(device->Caps().usagePage, 0xFF19);
    std::vector<uint8_t> frame(64, 0);
    frame[0] = 4;
    // Starts at a value no write would give, to show that a failed write sets the count to 0.
    size_t written = 99;
    EXPECT_FALSE(device->WriteFile(frame.data(), frame.size(), written));
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(device->GetFeature(frame.data(), 8));
    EXPECT_FALSE(device->SetFeature(frame.data(), 8));
    EXPECT_TRUE(endpoint->outputs.empty());
    EXPECT_EQ(bus.TransferCount(), 0u);
    // While checked out, the object outlives the unplugging and its caps can still be read. The
    // check-in ends that, so the pointer must not be used afterwards.
    bus.CheckIn(device);  // frees it
}

TEST_F(EmulatedHidBusTest, TransfersPassTimeReachTheEndpointAndTheObserver) {
    const auto id = bus.Plug(spec, endpoint);
    loop.Drain();
    HidDevice* device = CheckOutAny();
    // Each transfer moves the clock by 3 ms without running the loop's tasks. The reply sent
    // during the write at 3 therefore waits for the drain and arrives at 9, after both feature
    // transfers.
    bus.SetTransferTime(3, [this](uint32_t ms) { loop.PassTime(ms); });
    std::vector<std::string> seen;
    bus.SetTransferObserver([&](EmulatedHidBus::Transfer kind, EmulatedHidBus::DeviceId dev,
                                const uint8_t* data, size_t length) {
        EXPECT_EQ(dev, id);
        seen.push_back(std::to_string(static_cast<int>(kind)) + ":" + std::to_string(data[0]) +
                       ":" + std::to_string(length) + "@" + std::to_string(loop.VirtualNow()));
    });
    endpoint->onOutput = [&] {
        const uint8_t reply[] = {0x04, 0x01};
        bus.SendInputReport(id, reply, sizeof reply);
    };

    std::vector<uint8_t> frame(64, 0);
    frame[0] = 4;
    frame[1] = 1;
    size_t written = 0;
    EXPECT_TRUE(device->WriteFile(frame.data(), frame.size(), written));
    EXPECT_EQ(written, 64u);
    uint8_t feature[9] = {0x13};
    EXPECT_TRUE(device->GetFeature(feature, sizeof feature));
    EXPECT_EQ(feature[8], 8);
    EXPECT_TRUE(device->SetFeature(feature, sizeof feature));
    EXPECT_EQ(loop.VirtualNow(), 9u);
    loop.Drain();
    ASSERT_EQ(received.size(), 1u);

    // An output report that is not exactly the output length never reaches the device.
    EXPECT_FALSE(device->WriteFile(frame.data(), 63, written));
    endpoint->accept = false;
    EXPECT_FALSE(device->SetFeature(feature, sizeof feature));

    // Each entry is kind:report id:length@time. A transfer the endpoint refuses still takes its 3
    // ms and is observed, which gives the last entry at 12.
    EXPECT_EQ(seen, (std::vector<std::string>{"0:4:64@3", "2:19:9@6", "1:19:9@9", "3:4:2@9",
                                              "1:19:9@12"}));
    EXPECT_EQ(endpoint->outputs.size(), 1u);
    EXPECT_EQ(bus.TransferCount(), 4u);
}

TEST_F(EmulatedHidBusTest, DeviceUnpluggedDuringATransferFailsIt) {
    const auto id = bus.Plug(spec, endpoint);
    loop.Drain();
    HidDevice* device = CheckOutAny();
    // The device vanishes while the endpoint handles the report. The endpoint itself still returns
    // true, so the write can fail only because the bus looks at the connection again afterwards.
    endpoint->onOutput = [&] { bus.Unplug(id); };
    std::vector<uint8_t> frame(64, 0);
    frame[0] = 4;
    size_t written = 0;
    EXPECT_FALSE(device->WriteFile(frame.data(), frame.size(), written));
    EXPECT_FALSE(device->IsPluggedIn());
    bus.CheckIn(device);
}

TEST_F(EmulatedHidBusTest, ReenumerateLeavesAndComesBackAsANewConnection) {
    const auto id = bus.Plug(spec, endpoint);
    loop.Drain();
    HidDevice* old = CheckOutAny();
    const uint64_t oldConnection = old->ConnectionId();
    const int before = changes;

    // The device leaves now and returns 300 ms later with the new version number, so the host sees
    // two separate changes. The plug id stays the same, but the returning device is a new object
    // with a new connection id; the old one stays checked out until its holder returns it.
    bus.Reenumerate(id, {0x1234, 0x5678, 0x0510}, 300);
    loop.Drain();
    EXPECT_EQ(changes, before + 1);
    EXPECT_TRUE(bus.Devices().empty());
    EXPECT_FALSE(bus.IsPlugged(id));
    EXPECT_FALSE(old->IsPluggedIn());
    loop.Advance(299);
    EXPECT_EQ(changes, before + 1);
    loop.Advance(1);
    EXPECT_EQ(changes, before + 2);
    ASSERT_EQ(bus.Devices().size(), 1u);
    HidDevice* back = bus.Devices()[0];
    EXPECT_NE(back->ConnectionId(), oldConnection);
    EXPECT_EQ(back->Attributes().versionNumber, 0x0510);
    EXPECT_FALSE(back->IsCheckedOut());
    EXPECT_TRUE(old->IsCheckedOut());
    bus.CheckIn(old);

    // Pulled out for good during the absence: it does not come back.
    bus.Reenumerate(id, spec.attributes, 100);
    // Unplugging works on the id even while the device is away, and cancels the pending return.
    bus.Unplug(id);
    loop.Advance(200);
    EXPECT_TRUE(bus.Devices().empty());
}

TEST_F(EmulatedHidBusTest, InterfaceWithTwoCollectionsIsTwoDevicesEachWithItsReports) {
    spec.reportDescriptor = LoadDescriptor("two_collections.hex");
    const auto id = bus.Plug(spec, endpoint);
    loop.Drain();
    auto devices = bus.Devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->Caps().usage, 6);
    EXPECT_EQ(devices[1]->Caps().usagePage, 0x0C);
    // The first collection has the plain path; the second adds ":1", so paths stay unique within
    // one plug id.
    EXPECT_EQ(devices[1]->Path(), "emu:" + std::to_string(id) + ":1");
    HidDevice* consumer =
        bus.CheckOutByCallback([](HidDevice& d) { return d.Caps().usagePage == 0x0C; });
    const uint8_t keyboardReport[] = {0x01, 0, 0, 4, 0, 0, 0, 0, 0};
    const uint8_t consumerReport[] = {0x02, 0xE9, 0x00, 0x01, 0x00};
    // The report id decides which collection gets a report. Id 1 belongs to the keyboard, which no
    // one has checked out, so it is lost; id 2 goes to the consumer device.
    bus.SendInputReport(id, keyboardReport, sizeof keyboardReport);  // keyboard not open
    bus.SendInputReport(id, consumerReport, sizeof consumerReport);
    loop.Drain();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].device, consumer);
    EXPECT_EQ(received[0].reportId, 2);
}

}  // namespace
}  // namespace kt57::platform
