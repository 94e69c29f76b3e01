// The update against the emulated mouse and its boot loader, through the registry's attach and
// re-enumeration.
#include <gtest/gtest.h>

#include <fstream>

#include "TempFolder.h"
#include "UpdateTestDevices.h"
#include "device/DeviceRegistry.h"
#include "emulator/EmulatedKt57.h"
#include "mouse/Kt57Identity.h"
#include "platform/hid/EmulatedHidBus.h"

namespace kt57 {
namespace {

// Accepts a candidate by the default USB ids, which lets the registry find the emulated mouse on
// the bus by itself.
class MatchingKt57 : public test::TestKt57Device {
  public:
    using TestKt57Device::TestKt57Device;
    bool MatchHidDevice(platform::HidDevice& candidate) override {
        return MatchesKt57Interface(candidate, Kt57UsbIds{});
    }
};

// An emulated mouse at firmware 0x0499, attached through the registry.
class EmulatedUpdate : public ::testing::Test {
  protected:
    // The version is overwritten whatever the caller's config says, so a later 0x0500 can only
    // come from an update. The mouse is plugged in and the device creator registered before the
    // bus is enumerated, because that pass has to find both.
    void Attach(EmulatedKt57::Config config) {
        config.firmwareVersion = 0x0499;
        mouse = std::make_unique<EmulatedKt57>(loop, bus, config);
        ASSERT_TRUE(mouse->Plug());
        ASSERT_TRUE(registry.CreateDevices({[this](platform::EventLoop& l, HostServices& h) {
            return std::make_unique<MatchingKt57>(l, h, &image);
        }}));
        registry.ConnectController();
        registry.SetStartupComplete(true);
        bus.Enumerate();
        device = registry.DeviceAt(0);
        // The device becomes usable through events, so the loop must run before its version can be
        // checked.
        ASSERT_TRUE(loop.RunUntil([&] { return device->IsUsable(); }, 1000));
        EXPECT_EQ(device->firmwareVersion, 0x0499);
    }
    // Statuses recorded while attaching or by an earlier run are dropped, so the list afterwards
    // belongs to this update alone.
    int RunBuiltIn(FirmwareUpdater& updater) {
        host.statuses.clear();
        return updater.RunFirmwareUpdate(*device, nullptr, false, true, "", "", nullptr);
    }

    // Members are destroyed in reverse order: the mouse goes before the registry, bus and loop,
    // and the loop, which the others refer to, goes last.
    platform::VirtualEventLoop loop;
    test::RecordingHost host{loop};
    platform::EmulatedHidBus bus{loop};
    DeviceRegistry registry{loop, bus, host};
    const BuiltInFirmware& image = Kt57BuiltInFirmware();
    std::unique_ptr<EmulatedKt57> mouse;
    TClassDevice* device = nullptr;
    FirmwareImage flash;
};

TEST_F(EmulatedUpdate, BuiltInImageReachesTheEmulatedMouseAndItComesBackWithTheNewVersion) {
    host.SetHidController(&bus);
    Attach(EmulatedKt57::Config(kKt57DefaultVendorId, kKt57DefaultProductId));
    FirmwareUpdater updater(loop, host, flash, image, DefaultUnlockBlocks());
    EXPECT_EQ(RunBuiltIn(updater), 0) << updater.LastError();
    EXPECT_EQ(updater.LastOutcome(), DownloadOutcome::Succeeded);
    // Comparing the whole vector also fails on a repeated, extra or reordered status.
    EXPECT_EQ(host.statuses, (std::vector<int>{222, 224, 226, 228, 230}));
    EXPECT_EQ(mouse->FirmwareVersion(), 0x0500);
    // The device held 0x0499 from attaching, so this value must have been refreshed after the
    // restart.
    EXPECT_EQ(device->firmwareVersion, 0x0500);
    EXPECT_EQ(mouse->RestartCount(), 1);
    // 0x8000 plus 0x6400 is 0xE400, the exclusive end of the image range compared here.
    EXPECT_EQ(mouse->ReadMemory(0x8000, 0x6400),
              std::vector<uint8_t>(image.data + 0x8000, image.data + 0xE400));
}

// A mouse whose boot loader wants other blocks: an updater told to use the settings file reads
// them when each update starts, so a setting written after it was made still counts.
TEST_F(EmulatedUpdate, UnlockBlocksComeFromTheSettingsFileWhenTheUpdateStarts) {
    host.SetHidController(&bus);
    EmulatedKt57::Config config(kKt57DefaultVendorId, kKt57DefaultProductId);
    // XOR with a nonzero value changes the byte whatever it was, for example 0x10 to 0x01, so
    // every block is certain to differ from its original.
    for (auto& block : config.unlockBlocks) block[7] = static_cast<uint8_t>(block[7] ^ 0x11);
    Attach(config);
    UnlockBlocks own{};
    // The loop counts by the size of own, so the config must hold at least as many blocks, none
    // longer than those in own.
    for (size_t i = 0; i < own.size(); ++i)
        std::copy(config.unlockBlocks[i].begin(), config.unlockBlocks[i].end(), own[i].begin());

    test::TempFolder folder;
    const auto settings = folder.path() / "Config_KT57Mx.ini";
    FirmwareUpdater updater(loop, host, flash, image, DefaultUnlockBlocks());
    updater.UseUnlockBlockSetting(settings);
    RunBuiltIn(updater);  // no file: the defaults, which this loader refuses
    EXPECT_NE(updater.LastOutcome(), DownloadOutcome::Succeeded);
    // The refused attempt must leave the old firmware running and the mouse able to take the
    // second update below.
    EXPECT_EQ(mouse->FirmwareVersion(), 0x0499);

    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the update reads it. A named stream could still hold the text in its buffer.
    std::ofstream(settings) << "[Firmware]\nUnlockBlocks=" << FormatUnlockBlocks(own) << "\n";
    EXPECT_EQ(RunBuiltIn(updater), 0) << updater.LastError();
    EXPECT_EQ(updater.LastOutcome(), DownloadOutcome::Succeeded);
    EXPECT_TRUE(updater.UnlockSettingError().empty());
    EXPECT_EQ(mouse->FirmwareVersion(), 0x0500);
}

}  // namespace
}  // namespace kt57
