#ifdef __linux__

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HidTestData.h"
#include "platform/Log.h"
#include "platform/QueuedEventLoop.h"
#include "platform/hid/linux/HidrawHotplug.h"
#include "platform/hid/linux/LinuxHidController.h"
#include "platform/hid/linux/SysfsHidraw.h"

namespace kt57::platform {
namespace {

namespace fs = std::filesystem;
using testing::LoadDescriptor;

// A folder shaped like /sys/class/hidraw: hidrawN/device is a link to the kernel's HID device
// folder (named like "0003:1234:5678.0001"), which holds report_descriptor.
class SysfsFixture {
  public:
    SysfsFixture() {
        base_ = fs::temp_directory_path() /
                ("kt57-sysfs-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::remove_all(base_);
        fs::create_directories(Root());
        fs::create_directories(base_ / "devices");
    }
    ~SysfsFixture() {
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    std::string Root() const { return (base_ / "class" / "hidraw").string(); }

    void AddNode(const std::string& node, const std::string& instance,
                 const std::vector<uint8_t>& descriptor) {
        const fs::path device = base_ / "devices" / instance;
        fs::create_directories(device);
        std::ofstream(device / "report_descriptor", std::ios::binary)
            .write(reinterpret_cast<const char*>(descriptor.data()),
                   static_cast<std::streamsize>(descriptor.size()));
        fs::create_directories(fs::path(Root()) / node);
        fs::create_directory_symlink(fs::path("../../../devices") / instance,
                                     fs::path(Root()) / node / "device");
    }
    void RemoveNode(const std::string& node) { fs::remove_all(fs::path(Root()) / node); }
    // Writes a file into the kernel's HID device folder of instance (made by AddNode).
    void WriteDeviceFile(const std::string& instance, const std::string& file,
                         const std::string& text) {
        const fs::path path = base_ / "devices" / instance / file;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

  private:
    static inline int counter_ = 0;
    fs::path base_;
};

RawHidEntry Raw(const std::string& path, uint16_t version = 0x0500) {
    return RawHidEntry{path, {0x1234, 0x5678, version}, u"KT57"};
}

TEST(SysfsHidraw, NodeNamesAcceptOnlyHidrawNodes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/dev/hidraw3", "hidraw3"}, {"hidraw12", "hidraw12"},
        {"/dev/hidraw", ""},         {"/dev/hidraw1/../../etc", ""},
        {"../hidraw1", ""},          {"/dev/hidrawX", ""},
        {"/tmp/hidraw1", ""},        {"", ""},
        {"hidraw12345678", ""},
    };
    for (const auto& [path, node] : cases) EXPECT_EQ(SysfsHidraw::NodeName(path), node) << path;
}

TEST(SysfsHidraw, LooksUpDescriptorAndInstanceByNode) {
    SysfsFixture fixture;
    const auto vendor = LoadDescriptor("vendor_interface.hex");
    fixture.AddNode("hidraw10", "0003:1234:5678.000A", vendor);
    fixture.AddNode("hidraw2", "0003:1234:5679.0003", LoadDescriptor("boot_mouse.hex"));
    SysfsHidraw sysfs(fixture.Root());

    EXPECT_EQ(sysfs.ReportDescriptor("/dev/hidraw10"), vendor);
    EXPECT_EQ(sysfs.Instance("hidraw10"), "0003:1234:5678.000A");
    EXPECT_FALSE(sysfs.ReportDescriptor("hidraw7"));
    EXPECT_EQ(sysfs.Instance("hidraw7"), "");
    EXPECT_EQ(sysfs.Nodes(), (std::vector<std::string>{"hidraw2", "hidraw10"}));

    // The library lists a node once per usage and may list other things: one entry per hidraw
    // node, in node order, each with its descriptor.
    const auto interfaces = CollectInterfaces(
        {Raw("/dev/hidraw10"), Raw("/dev/hidraw2"), Raw("/dev/hidraw10"), Raw("/dev/usb/x")},
        sysfs);
    ASSERT_EQ(interfaces.size(), 2u);
    EXPECT_EQ(interfaces[0].path, "/dev/hidraw2");
    EXPECT_EQ(interfaces[1].path, "/dev/hidraw10");
    EXPECT_EQ(interfaces[1].instance, "0003:1234:5678.000A");
    EXPECT_EQ(interfaces[1].reportDescriptor, vendor);
}

// Interfaces the HID library has no USB information for (user-space devices made through uhid,
// whose folders lie under the uhid device): the version comes from the kernel's input device of
// the interface, or of another interface at the same location with the same USB numbers.
TEST(SysfsHidraw, VersionsOfInterfacesWithoutUsbInformationComeFromInputDevices) {
    SysfsFixture fixture;
    const auto vendor = LoadDescriptor("vendor_interface.hex");
    const auto pointer = LoadDescriptor("boot_mouse.hex");
    const std::string uhid = "virtual/misc/uhid/";
    struct Node {
        std::string node, instance, phys, inputVersion;
        const std::vector<uint8_t>& descriptor;
    };
    const std::vector<Node> nodes = {
        // The emulated mouse: pointer with an input device, vendor interface without.
        {"hidraw0", uhid + "0003:1234:5678.0001", "kt57-uhid-40/input0", "500", pointer},
        {"hidraw1", uhid + "0003:1234:5678.0002", "kt57-uhid-40/input1", "", vendor},
        // Another device with the same numbers elsewhere: its version is its own.
        {"hidraw2", uhid + "0003:1234:5678.0003", "other-7/input1", "", vendor},
        {"hidraw3", uhid + "0003:1234:5678.0004", "other-7/input0", "0312", pointer},
        // Only a location ending in /inputN loses that part; nothing to borrow from here.
        {"hidraw4", "0005:1234:5678.0005", "kt57-uhid-40/input1x", "", vendor},
        // A USB device whose bcdDevice is 0 keeps 0, whatever its input device says.
        {"hidraw5", "0003:1234:5678.0006", "usb-1/input0", "0777", pointer},
    };
    for (const Node& n : nodes) {
        fixture.AddNode(n.node, n.instance, n.descriptor);
        fixture.WriteDeviceFile(n.instance, "uevent",
                                "HID_ID=0003:00001234:00005678\nHID_PHYS=" + n.phys + "\n");
        if (!n.inputVersion.empty())
            fixture.WriteDeviceFile(n.instance, "input/input9/id/version", n.inputVersion + "\n");
    }
    SysfsHidraw sysfs(fixture.Root());
    EXPECT_EQ(sysfs.Location("hidraw1"), "kt57-uhid-40");
    EXPECT_EQ(sysfs.Location("hidraw4"), "kt57-uhid-40/input1x");
    EXPECT_EQ(sysfs.InputVersion("hidraw0"), 0x0500);
    EXPECT_FALSE(sysfs.InputVersion("hidraw1"));

    auto noUsb = [](const std::string& path) {
        RawHidEntry entry = Raw(path, 0);
        entry.usbInformation = false;
        return entry;
    };
    const auto interfaces =
        CollectInterfaces({noUsb("/dev/hidraw0"), noUsb("/dev/hidraw1"), noUsb("/dev/hidraw2"),
                           noUsb("/dev/hidraw3"), noUsb("/dev/hidraw4"), Raw("/dev/hidraw5", 0)},
                          sysfs);
    ASSERT_EQ(interfaces.size(), 6u);
    const std::vector<uint16_t> expected = {0x0500, 0x0500, 0x0312, 0x0312, 0, 0};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(interfaces[i].attributes.versionNumber, expected[i]) << interfaces[i].path;
    // Only the nodes of kt57-uhid's own devices are the emulated mouse.
    const std::vector<bool> emulated = {true, true, false, false, false, false};
    for (size_t i = 0; i < emulated.size(); ++i)
        EXPECT_EQ(interfaces[i].emulated, emulated[i]) << interfaces[i].path;
}

TEST(HidrawHotplug, DeviceManagerArrivalsAtOnceKernelArrivalsAfterSettling) {
    VirtualEventLoop loop(0);
    std::vector<std::string> looks;
    HidrawHotplug hotplug(loop,
                          {[&] { looks.push_back("look@" + std::to_string(loop.VirtualNow())); },
                           [&] { looks.push_back("forced@" + std::to_string(loop.VirtualNow())); }},
                          500);

    hotplug.OnEvent({UeventSource::Udev, "add", "/dev/hidraw1"});
    EXPECT_EQ(looks, std::vector<std::string>{"forced@0"});

    // A burst of kernel events shares one look, settleMs after the last.
    hotplug.OnEvent({UeventSource::Kernel, "add", "/dev/hidraw2"});
    loop.Advance(300);
    hotplug.OnEvent({UeventSource::Kernel, "add", "/dev/hidraw3"});
    loop.Advance(499);
    EXPECT_EQ(looks.size(), 1u);
    loop.Advance(1);
    EXPECT_EQ(looks.back(), "look@800");

    // A removal is looked at now and once more when sysfs has surely caught up.
    looks.clear();
    hotplug.OnEvent({UeventSource::Kernel, "remove", "/dev/hidraw2"});
    loop.Advance(1000);
    EXPECT_EQ(looks, (std::vector<std::string>{"look@800", "look@1300"}));
}

TEST(LinuxHidController, WithoutMonitorItSaysSoOnceAndFindsFixtureDevicesByPolling) {
    SysfsFixture fixture;
    std::vector<RawHidEntry> listed;
    VirtualEventLoop loop(0);
    MemoryLog log;
    LinuxHidController::Options options;
    options.sysfsRoot = fixture.Root();
    options.enumerator = [&] { return listed; };
    options.useUdev = false;
    options.fallbackPollMs = 1000;
    LinuxHidController controller(loop, log, options);
    int changes = 0;
    controller.SetDeviceChangeHandler([&] { ++changes; });
    EXPECT_FALSE(controller.HasMonitor());
    EXPECT_EQ(log.Count("looking for devices every 1000 ms"), 1u);

    controller.Enumerate();
    EXPECT_EQ(changes, 1);
    fixture.AddNode("hidraw4", "0003:1234:5678.0004", LoadDescriptor("vendor_interface.hex"));
    listed = {Raw("/dev/hidraw4")};
    loop.Advance(1000);
    EXPECT_EQ(changes, 2);
    ASSERT_EQ(controller.Devices().size(), 1u);
    HidDevice* device = controller.Devices()[0];
    EXPECT_EQ(device->Caps().usagePage, 0xFF19);
    EXPECT_EQ(device->Caps().featureReportByteLength, 521);
    const uint64_t connection = device->ConnectionId();

    // Unplugged and plugged in again between two looks: the node is the same, the kernel's
    // device is not.
    fixture.RemoveNode("hidraw4");
    fixture.AddNode("hidraw4", "0003:1234:5678.0005", LoadDescriptor("vendor_interface.hex"));
    loop.Advance(1000);
    EXPECT_EQ(changes, 3);
    ASSERT_EQ(controller.Devices().size(), 1u);
    EXPECT_NE(controller.Devices()[0]->ConnectionId(), connection);

    listed.clear();
    loop.Advance(1000);
    EXPECT_EQ(changes, 4);
    EXPECT_TRUE(controller.Devices().empty());
    EXPECT_EQ(log.Count("looking for devices"), 1u);  // said once only
}

TEST(LinuxHidController, OpeningAnythingButAHidrawNodeIsRefused) {
    LinuxHidSystem system("/nonexistent", [] { return std::vector<RawHidEntry>{}; });
    std::string error;
    EXPECT_FALSE(system.Open("/etc/passwd", {}, {}, error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(system.Open("/dev/hidraw999", {}, {}, error));  // no such node here
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace kt57::platform

#endif  // __linux__
