// The update against the emulated mouse and its boot loader, through the registry's attach and
// re-enumeration.
#include <gtest/gtest.h>

#include "UpdateTestDevices.h"
#include "device/DeviceRegistry.h"
#include "emulator/EmulatedKt57.h"
#include "mouse/Kt57Identity.h"
#include "platform/hid/EmulatedHidBus.h"

namespace kt57 {
namespace {

class MatchingKt57 : public test::TestKt57Device {
  public:
    using TestKt57Device::TestKt57Device;
    bool MatchHidDevice(platform::HidDevice& candidate) override {
        return MatchesKt57Interface(candidate, Kt57UsbIds{});
    }
};

TEST(EmulatedUpdate, BuiltInImageReachesTheEmulatedMouseAndItComesBackWithTheNewVersion) {
    platform::VirtualEventLoop loop;
    test::RecordingHost host{loop};
    platform::EmulatedHidBus bus{loop};
    DeviceRegistry registry{loop, bus, host};
    host.SetHidController(&bus);
    auto mouse = EmulatedKt57::Fresh(loop, bus, kKt57DefaultVendorId, kKt57DefaultProductId);
    mouse->SetFirmwareVersion(0x0499);
    ASSERT_TRUE(mouse->Plug());

    const BuiltInFirmware& image = Kt57BuiltInFirmware();
    ASSERT_TRUE(registry.CreateDevices({[&](platform::EventLoop& l, HostServices& h) {
        return std::make_unique<MatchingKt57>(l, h, &image);
    }}));
    registry.ConnectController();
    registry.SetStartupComplete(true);
    bus.Enumerate();
    TClassDevice* device = registry.DeviceAt(0);
    ASSERT_TRUE(loop.RunUntil([&] { return device->IsUsable(); }, 1000));
    EXPECT_EQ(device->firmwareVersion, 0x0499);

    FirmwareImage flash;
    FirmwareUpdater updater(loop, host, flash, image, DefaultUnlockBlocks());
    EXPECT_EQ(updater.RunFirmwareUpdate(*device, nullptr, false, true, "", "", nullptr), 0)
        << updater.LastError();
    EXPECT_EQ(updater.LastOutcome(), DownloadOutcome::Succeeded);
    EXPECT_EQ(host.statuses, (std::vector<int>{222, 224, 226, 228, 230}));
    EXPECT_EQ(mouse->FirmwareVersion(), 0x0500);
    EXPECT_EQ(device->firmwareVersion, 0x0500);
    EXPECT_EQ(mouse->RestartCount(), 1);
    EXPECT_EQ(mouse->ReadMemory(0x8000, 0x6400),
              std::vector<uint8_t>(image.data + 0x8000, image.data + 0xE400));
}

}  // namespace
}  // namespace kt57
