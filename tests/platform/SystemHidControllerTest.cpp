/*
 * Runs a HID controller against a made-up bus, with no hardware. FakeSystem supplies the interface
 * list, hands out handles that share its counters and preset results, and keeps the callbacks of
 * each opened path so a test can play the reader. The fixture joins it to a controller and a
 * virtual event loop, and reports and failures raised on another thread take effect when that loop
 * is drained. The tests therefore follow one order: set the interfaces, enumerate, check a device
 * out, raise an event or make a transfer, then drain the loop where something was queued.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HidTestData.h"
#include "platform/Log.h"
#include "platform/QueuedEventLoop.h"
#include "platform/hid/SystemHidController.h"

namespace kt57::platform {
namespace {

using testing::LoadDescriptor;

// A system whose interfaces the test sets; opened interfaces record their transfers and let the
// test play the reader thread.
class FakeSystem : public HidSystem {
  public:
    // Refers back to the FakeSystem that made it, so a test can change the outcome of transfers
    // after the device was opened. The system has to outlive every handle.
    struct Opened : HidSystemDevice {
        explicit Opened(FakeSystem& s) : system(s) {}
        // Pairs with the increment in Open, so openCount is the number of handles alive now, not
        // the number of opens so far.
        ~Opened() override { --system.openCount; }
        int Write(const uint8_t*, size_t length) override {
            // With no preset result the whole length counts as transferred. A test presets -1 for
            // a failure or a smaller number for a short transfer.
            return system.writeResult.value_or(int(length));
        }
        int GetFeature(uint8_t* buffer, size_t length) override {
            // Byte 0 keeps the report id the caller put there. The filling ignores getResult on
            // purpose: with a result of 5 for 8 bytes, bytes 5 to 7 hold 0xEE too, and the test
            // can see whether the device clears them.
            for (size_t i = 1; i < length; ++i) buffer[i] = 0xEE;
            return system.getResult.value_or(int(length));
        }
        int SetFeature(const uint8_t*, size_t length) override {
            return system.setResult.value_or(int(length));
        }
        FakeSystem& system;
    };

    std::vector<HidInterfaceInfo> Enumerate() override { return interfaces; }
    std::unique_ptr<HidSystemDevice> Open(const std::string& path, ReportCallback onReport,
                                          FailureCallback onFailure, std::string& error) override {
        // The presence of the key decides, not its value. A refused open returns before the count
        // and the callbacks are touched, so it leaves no trace but the error text.
        if (refuse.count(path)) {
            error = "Permission denied";
            return nullptr;
        }
        ++openCount;
        // A later open of the same path replaces these. They stay after the handle is destroyed.
        readers[path] = {std::move(onReport), std::move(onFailure)};
        return std::make_unique<Opened>(*this);
    }
    // Delivers a report from another thread, as the reader does.
    void Read(const std::string& path, std::vector<uint8_t> report) {
        // Throws if the path was never opened. The join makes the call synchronous: on return the
        // callback has finished, but nothing it queued on the loop has run yet.
        auto callback = readers.at(path).first;
        std::thread([callback, report] { callback(report); }).join();
    }

    std::vector<HidInterfaceInfo> interfaces;
    std::map<std::string, std::pair<ReportCallback, FailureCallback>> readers;
    std::map<std::string, bool> refuse;
    int openCount = 0;
    // Kept here rather than in the handle, so a preset applies to every open handle until it is
    // changed or reset.
    std::optional<int> writeResult, getResult, setResult;
};

// Interfaces made with the default instance differ in their path alone; a test of reconnection
// passes another instance.
HidInterfaceInfo Interface(const std::string& path, const std::string& descriptorFile,
                           const std::string& instance = "0003:1234:5678.0001") {
    HidInterfaceInfo info;
    info.path = path;
    info.instance = instance;
    info.attributes = {0x1234, 0x5678, 0x0500};
    info.productString = u"KT57";
    info.reportDescriptor = LoadDescriptor(descriptorFile);
    return info;
}

TEST(CompareEnumerations, TellsArrivalsRemovalsAndReplacedConnections) {
    const auto a = Interface("/dev/hidraw0", "boot_mouse.hex");
    const auto b = Interface("/dev/hidraw1", "vendor_interface.hex");
    auto bAgain = b;
    bAgain.instance = "0003:1234:5678.0002";  // came back under the same node
    // Same path and same instance, but another version number: this too has to count as a
    // different connection.
    auto bUpdated = b;
    bUpdated.attributes.versionNumber = 0x0510;

    struct Case {
        std::vector<HidInterfaceInfo> before, after;
        std::vector<size_t> removed, added;
    };
    // The indexes in removed refer to the list before, those in added to the list after. Going
    // from {a, b} to {b} removes 0, from {a} to {a, b} adds 1, and a replaced b gives 1 in both.
    // The last case shows that order alone is no change.
    const std::vector<Case> cases = {
        {{a, b}, {a, b}, {}, {}},
        {{a}, {a, b}, {}, {1}},
        {{a, b}, {b}, {0}, {}},
        {{a, b}, {a, bAgain}, {1}, {1}},
        {{a, b}, {a, bUpdated}, {1}, {1}},
        {{a, b}, {b, a}, {}, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto change = CompareEnumerations(cases[i].before, cases[i].after);
        EXPECT_EQ(change.removed, cases[i].removed) << "case " << i;
        EXPECT_EQ(change.added, cases[i].added) << "case " << i;
    }
}

class SystemHidControllerTest : public ::testing::Test {
  protected:
    // The handlers are set before any test enumerates, so the first change is counted as well. The
    // data is copied because the handler gets a bare pointer and length, while the tests look at
    // the bytes after the call.
    SystemHidControllerTest() {
        controller.SetDeviceChangeHandler([this] { ++changes; });
        controller.SetDeviceDataHandler(
            [this](HidDevice& d, uint8_t id, const uint8_t* data, size_t n) {
                received.push_back({&d, id, std::vector<uint8_t>(data, data + n)});
            });
    }
    // Gives null when no device on this usage page is free or none of them can be opened.
    HidDevice* CheckOutVendor() {
        return controller.CheckOutByCallback(
            [](HidDevice& d) { return d.Caps().usagePage == 0xFF19; });
    }

    struct Received {
        HidDevice* device;
        uint8_t reportId;
        std::vector<uint8_t> data;
    };
    // The loop, the log and the system are declared before the controller built from them, so they
    // are destroyed after it. The system must still exist then, because a closing handle writes to
    // its openCount.
    VirtualEventLoop loop{0};
    MemoryLog log;
    FakeSystem system;
    SystemHidController controller{loop, log, system};
    int changes = 0;
    std::vector<Received> received;
};

TEST_F(SystemHidControllerTest, ChangesAreRaisedOnTheFirstLookAndWhenTheBusDiffers) {
    // The bus is empty here, yet the first look counts as a change; the second finds no
    // difference, and the forced one raises the change without any.
    controller.Enumerate();
    EXPECT_EQ(changes, 1);
    controller.Enumerate();
    EXPECT_EQ(changes, 1);
    controller.EnumerateForced();
    EXPECT_EQ(changes, 2);

    system.interfaces = {Interface("/dev/hidraw3", "two_collections.hex"),
                         Interface("/dev/hidraw4", "vendor_interface.hex")};
    controller.Enumerate();
    EXPECT_EQ(changes, 3);
    auto devices = controller.Devices();
    // Two collections from hidraw3 and one from hidraw4. The second collection of a node gets ":1"
    // after the path, so that paths stay distinct.
    ASSERT_EQ(devices.size(), 3u);  // one device per top-level collection
    EXPECT_EQ(devices[0]->Path(), "/dev/hidraw3");
    EXPECT_EQ(devices[1]->Path(), "/dev/hidraw3:1");
    EXPECT_EQ(devices[2]->Caps().outputReportByteLength, 64);
    EXPECT_EQ(devices[2]->ValueCaps(HidReportType::Input).at(0).reportId, 4);

    // An interface whose descriptor cannot be read is listed without capabilities.
    auto broken = Interface("/dev/hidraw5", "boot_mouse.hex");
    // A lone End Collection item that closes nothing, which makes the descriptor unreadable.
    broken.reportDescriptor = {0xC0};
    system.interfaces.push_back(broken);
    controller.Enumerate();
    ASSERT_EQ(controller.Devices().size(), 4u);
    EXPECT_EQ(controller.Devices()[3]->Caps().usagePage, 0);
    EXPECT_EQ(log.Count("/dev/hidraw5"), 1u);
}

TEST_F(SystemHidControllerTest, TheEmulatedMouseBehindAHidrawNodeIsKnownAsEmulated) {
    auto served = Interface("/dev/hidraw1", "vendor_interface.hex");
    served.emulated = true;
    // Both interfaces have the same descriptor, so the flag of the interface alone can make the
    // difference.
    system.interfaces = {Interface("/dev/hidraw0", "vendor_interface.hex"), served};
    controller.Enumerate();
    const auto devices = controller.Devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_FALSE(devices[0]->IsEmulated());
    EXPECT_TRUE(devices[1]->IsEmulated());
}

TEST_F(SystemHidControllerTest, CheckedOutDeviceSurvivesRemovalUntilCheckedIn) {
    system.interfaces = {Interface("/dev/hidraw4", "vendor_interface.hex")};
    controller.Enumerate();
    HidDevice* device = CheckOutVendor();
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->IsCheckedOut());
    EXPECT_EQ(system.openCount, 1);
    // Saved now, because the device is not to be used after its check-in below.
    const uint64_t connection = device->ConnectionId();

    system.interfaces.clear();
    controller.Enumerate();
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(controller.Devices().empty());
    EXPECT_FALSE(device->IsPluggedIn());
    EXPECT_TRUE(device->IsCheckedOut());
    EXPECT_EQ(system.openCount, 0);  // closed at once: its reader is stopped
    uint8_t feature[9] = {0x06};
    EXPECT_FALSE(device->SetFeature(feature, sizeof feature));
    // A device that is unplugged while checked out leaves the list but is kept aside, so the
    // caller's pointer stays valid. The check-in lets go of it.
    EXPECT_EQ(controller.DetachedCount(), 1u);
    controller.CheckIn(device);
    EXPECT_EQ(controller.DetachedCount(), 0u);

    // The same node with another kernel instance is another connection.
    system.interfaces = {Interface("/dev/hidraw4", "vendor_interface.hex", "0003:1234:5678.0009")};
    controller.Enumerate();
    ASSERT_EQ(controller.Devices().size(), 1u);
    EXPECT_NE(controller.Devices()[0]->ConnectionId(), connection);
}

TEST_F(SystemHidControllerTest, InputReportsFromTheReaderThreadArriveOnTheLoopWhileCheckedOut) {
    system.interfaces = {Interface("/dev/hidraw3", "two_collections.hex"),
                         Interface("/dev/hidraw0", "boot_mouse.hex")};
    controller.Enumerate();
    // Usage page 0x0C is the consumer page, and usage 2 is the mouse on the generic desktop page.
    HidDevice* consumer =
        controller.CheckOutByCallback([](HidDevice& d) { return d.Caps().usagePage == 0x0C; });
    HidDevice* mouse =
        controller.CheckOutByCallback([](HidDevice& d) { return d.Caps().usage == 2; });
    ASSERT_TRUE(consumer && mouse);

    // One node carries the reports of both its collections, so the id has to pick the device. Id 1
    // belongs to the collection nobody checked out, and the report is dropped.
    system.Read("/dev/hidraw3", {0x01, 0, 0, 4, 0, 0, 0, 0, 0});  // the keyboard's, not ours
    system.Read("/dev/hidraw3", {0x02, 0xE9, 0x00, 0x01, 0x00});
    system.Read("/dev/hidraw0", {0x01, 0x05, 0xFB});  // unnumbered: all bytes are data
    EXPECT_TRUE(received.empty());                    // not on the reader's thread
    loop.Drain();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].device, consumer);
    EXPECT_EQ(received[0].reportId, 2);
    EXPECT_EQ(received[0].data, (std::vector<uint8_t>{0xE9, 0x00, 0x01, 0x00}));
    EXPECT_EQ(received[1].device, mouse);
    EXPECT_EQ(received[1].reportId, 0);
    EXPECT_EQ(received[1].data, (std::vector<uint8_t>{0x01, 0x05, 0xFB}));

    // A report read just before the check-in is not delivered after it.
    system.Read("/dev/hidraw0", {0x00, 0x01, 0x01});
    controller.CheckIn(mouse);
    loop.Drain();
    EXPECT_EQ(received.size(), 2u);
}

// Where the system gives the capabilities of each interface instead of a report descriptor
// (Windows), each interface is one device with those capabilities, and every report read starts
// with its id byte, 0 for a device that numbers none.
TEST_F(SystemHidControllerTest, CapabilitiesGivenByTheSystemMakeOneDevicePerInterface) {
    HidInterfaceInfo info;
    info.path = "\\\\?\\hid#vid_1234&pid_5678&mi_01#1";
    info.attributes = {0x1234, 0x5678, 0x0500};
    HidTopLevelCollection collection;
    // The output length of 65 is the id byte plus 64 bytes of data.
    collection.caps = {0xFF19, 0x0001, 9, 65, 0};
    collection.outputValueCaps = {{0, 0xFF19, 1, 1, 8, 64}};
    info.systemCollection = collection;
    system.interfaces = {info};
    controller.Enumerate();
    ASSERT_EQ(controller.Devices().size(), 1u);
    HidDevice* device = CheckOutVendor();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Path(), info.path);
    EXPECT_EQ(device->Caps().outputReportByteLength, 65);
    ASSERT_EQ(device->ValueCaps(HidReportType::Output).size(), 1u);
    size_t written = 0;
    std::vector<uint8_t> report(65, 0);
    EXPECT_TRUE(device->WriteFile(report.data(), report.size(), written));
    EXPECT_FALSE(device->WriteFile(report.data(), 64, written));  // written whole only

    // The leading 0 is taken off as the id, which leaves two bytes. For the boot mouse above, read
    // through a descriptor, no byte was taken off.
    system.Read(info.path, {0x00, 0x11, 0x22});
    loop.Drain();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].reportId, 0);
    EXPECT_EQ(received[0].data, (std::vector<uint8_t>{0x11, 0x22}));
}

TEST_F(SystemHidControllerTest, ReaderFailureLooksAtTheBusAgain) {
    system.interfaces = {Interface("/dev/hidraw4", "vendor_interface.hex")};
    controller.Enumerate();
    HidDevice* device = CheckOutVendor();
    ASSERT_TRUE(device);
    // The test does not enumerate after this, so the removal can be noticed only through the
    // reader's failure.
    system.interfaces.clear();
    auto failure = system.readers.at("/dev/hidraw4").second;
    std::thread([failure] { failure(); }).join();
    loop.Drain();
    // One change from the first look and one from the look that the failure caused.
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(device->IsPluggedIn());
    controller.CheckIn(device);
}

TEST_F(SystemHidControllerTest, InterfaceThatCannotBeOpenedIsNotCheckedOutAndSaidOnce) {
    system.interfaces = {Interface("/dev/hidraw4", "vendor_interface.hex"),
                         Interface("/dev/hidraw5", "vendor_interface.hex", "0003:1234:5678.0002")};
    system.refuse["/dev/hidraw4"] = true;
    controller.Enumerate();
    HidDevice* device = CheckOutVendor();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->Path(), "/dev/hidraw5");  // the next one that matches
    // The first interface is still refused and the second is already checked out, so nothing is
    // left. The first has now failed twice, yet the log below holds one line about it.
    EXPECT_EQ(CheckOutVendor(), nullptr);
    EXPECT_FALSE(controller.Devices()[0]->IsCheckedOut());
    EXPECT_EQ(log.Count("cannot open /dev/hidraw4: Permission denied"), 1u);
}

TEST_F(SystemHidControllerTest, TransferResultsAndLengthsAreChecked) {
    system.interfaces = {Interface("/dev/hidraw4", "vendor_interface.hex")};
    controller.Enumerate();
    HidDevice* device = CheckOutVendor();
    ASSERT_TRUE(device);
    std::vector<uint8_t> frame(64, 0);
    frame[0] = 4;
    size_t written = 0;
    EXPECT_TRUE(device->WriteFile(frame.data(), 64, written));
    EXPECT_EQ(written, 64u);
    EXPECT_FALSE(device->WriteFile(frame.data(), 65, written));  // not the output length
    // A negative result is a failure even though the length is right.
    system.writeResult = -1;
    EXPECT_FALSE(device->WriteFile(frame.data(), 64, written));
    system.writeResult = 10;  // a short write is reported, for the caller to judge
    EXPECT_TRUE(device->WriteFile(frame.data(), 64, written));
    EXPECT_EQ(written, 10u);

    // The ones after the id differ both from the fake's 0xEE and from zero, so bytes left
    // untouched cannot pass for cleared ones.
    uint8_t buffer[8] = {0x06, 1, 1, 1, 1, 1, 1, 1};
    system.getResult = 5;  // a shorter report than asked: the rest reads as zero
    EXPECT_TRUE(device->GetFeature(buffer, sizeof buffer));
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8),
              (std::vector<uint8_t>{0x06, 0xEE, 0xEE, 0xEE, 0xEE, 0, 0, 0}));
    system.getResult = 0;
    EXPECT_FALSE(device->GetFeature(buffer, sizeof buffer));
    // Seven of eight bytes: unlike a short WriteFile, a short feature write is not passed on as a
    // success.
    system.setResult = 7;  // short feature write: failed
    EXPECT_FALSE(device->SetFeature(buffer, sizeof buffer));
    // Feature writes succeed again from here, so the failure after the check-in can come only from
    // the closed device.
    system.setResult.reset();
    EXPECT_TRUE(device->SetFeature(buffer, sizeof buffer));

    controller.CheckIn(device);
    EXPECT_FALSE(device->SetFeature(buffer, sizeof buffer));  // closed
}

}  // namespace
}  // namespace kt57::platform
