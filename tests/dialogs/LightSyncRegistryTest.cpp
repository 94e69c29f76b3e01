/*
 * Checks the light synchronisation dialog together with a device registry on an emulated HID bus.
 * When a device is plugged, the registry's mask of present types goes through the host to the open
 * form, and previews travel back to the devices, where SyncDevice records them. Both tests plug
 * endpoints, set env.script and then open the dialog; the script acts while the dialog is open and
 * ends it with Ok or Cancel. The checks after the call then cover the returned block and the
 * recorded effects.
 */
#include <optional>

#include "../device/HidTestKit.h"
#include "DialogTestSupport.h"
#include "TestDevices.h"
#include "device/DeviceRegistry.h"
#include "device/LightSyncData.h"
#include "device/TClassDevice.h"
#include "platform/hid/EmulatedHidBus.h"

namespace kt57::gui::test {
namespace {

using kt57::testing::ScriptedEndpoint;
using kt57::testing::TestSpec;

constexpr uint16_t kVendor = 0x1234;
// The products share one vendor, so the product id decides which SyncDevice claims a plugged
// endpoint.
constexpr uint16_t kKeyboardProduct = 0x0101;
constexpr uint16_t kPadProduct = 0x0102;
constexpr uint16_t kPlainMouseProduct = 0x0103;
constexpr uint8_t kTickReport = 0x30;

// What a device's lighting-effect slot was handed.
struct ReceivedEffect {
    std::optional<LightSyncBlock> block;  // none: "no effect"
    int p1 = 0;
    int p2 = 0;
};

// A device class that (optionally) takes part in lighting synchronisation with the given type
// bits and records what its lighting-effect slot receives.
class SyncDevice : public TClassDevice {
  public:
    SyncDevice(platform::EventLoop& loop, HostServices& host, uint16_t product, int typeBits,
               bool takesPart)
        : TClassDevice(loop, host, Describe(typeBits, takesPart), kVendor, product) {}

    std::vector<ReceivedEffect> effects;

    // Marks the device initialised at once, without exchanging a report with the endpoint first.
    void Attached() override { initialised = true; }
    // Every condition must hold: plugged in, the ids given to the constructor, and usage page
    // 0xFF19. The test devices differ in productId, so no two of them claim the same endpoint.
    bool MatchHidDevice(platform::HidDevice& d) override {
        const auto a = d.Attributes();
        return d.IsPluggedIn() && a.vendorId == vendorId && a.productId == productId &&
               d.Caps().usagePage == 0xFF19;
    }
    // Stores a copy of the block, so the record does not depend on how long the caller keeps it. A
    // null pointer becomes nullopt, which lets a test tell "no effect" from a block that was sent.
    void LightingEffect(const LightSyncBlock* effect, int p1, int p2) override {
        effects.push_back({effect ? std::optional<LightSyncBlock>(*effect) : std::nullopt, p1, p2});
    }
    void DeleteOwnFiles() override {}

  private:
    // Static because it runs while the arguments of the base constructor are evaluated, before the
    // object exists.
    static DeviceDescriptor Describe(int typeBits, bool takesPart) {
        DeviceDescriptor d = kt57::test::TestDeviceDescriptor();
        d.displayName = u"Sync device";
        d.pictureFile = "Sync\\Device.bmp";
        d.lightingTypeBits = typeBits;
        d.takesPartInLightingSync = takesPart;
        d.tickReportId = kTickReport;
        d.profileFileExtension = ".sync";
        d.profileFileFilterName = u"Sync profile";
        d.lowestSupportedFirmware = 0x0100;
        d.highestSupportedFirmware = 0x0199;
        d.firmwareNamePrefix = "SYNC";
        return d;
    }
};

DeviceFactory SyncFactory(uint16_t product, int typeBits, bool takesPart = true) {
    // Captures by value, since the returned factory is called later, when the parameters of
    // SyncFactory are gone.
    return [=](platform::EventLoop& loop, HostServices& host) {
        return std::make_unique<SyncDevice>(loop, host, product, typeBits, takesPart);
    };
}

// A keyboard (bit 0) and a mouse pad (bit 2) that take part, and a mouse (bit 1) that does not,
// in a registry on the emulated bus; the host hands the registry's mask on to the dialog.
class LightSyncRegistryTest : public DialogFixture {
  protected:
    void SetUp() override {
        WriteGridSkin(
            skins, "skin_synchronize.ini",
            {"Caption Title", "Ok", "Cancel", "Device Icon Keyboard", "Device Icon Mouse",
             "Device Icon MousePad", "Device Icon Headset", "Light Effect Select", "Led RGB Mode",
             "Led Single Mode", "Light Speed TrackBar", "Light Bright TrackBar", "red", "green",
             "blue", "current color", "UserDef1"});
        // The order of the factories fixes the indexes that Keyboard(), Pad() and PlainMouse()
        // hand to DeviceAt.
        ASSERT_TRUE(registry.CreateDevices({SyncFactory(kKeyboardProduct, 0x1),
                                            SyncFactory(kPadProduct, 0x4),
                                            SyncFactory(kPlainMouseProduct, 0x2, false)}));
        registry.ConnectController();
        registry.SetStartupComplete(true);
        bus.Enumerate();
        skinHost.loop.Drain();
        // Installed after the first enumeration has been drained, so the form hears of arrivals
        // and removals from the tests' own plugging onwards.
        host.onLightSyncIcons = [this](uint32_t mask, bool preview) {
            form.SetLightSyncIcons(mask, preview);
        };
    }

    // The static casts hold because each factory given to CreateDevices in SetUp builds a
    // SyncDevice.
    SyncDevice& Keyboard() { return *static_cast<SyncDevice*>(registry.DeviceAt(0)); }
    SyncDevice& Pad() { return *static_cast<SyncDevice*>(registry.DeviceAt(1)); }
    SyncDevice& PlainMouse() { return *static_cast<SyncDevice*>(registry.DeviceAt(2)); }
    // The bound 3 matches the factories in SetUp and must change together with that list.
    void ClearEffects() {
        for (int i = 0; i < 3; ++i) static_cast<SyncDevice*>(registry.DeviceAt(i))->effects.clear();
    }

    // Drains the loop before returning, so the arrival has been handled and callers can check the
    // registry or the open dialog straight away. Pass out to keep the endpoint and inspect the
    // reports it received.
    platform::EmulatedHidBus::DeviceId Plug(uint16_t product,
                                            std::shared_ptr<ScriptedEndpoint>* out = nullptr) {
        auto endpoint = std::make_shared<ScriptedEndpoint>();
        const auto id = bus.Plug(TestSpec(kVendor, product, 0x0105), endpoint);
        EXPECT_GE(id, 0);
        if (out) *out = endpoint;
        skinHost.loop.Drain();
        return id;
    }

    // Declared before registry, which is built on it; members are destroyed in reverse order, so
    // the bus outlives the registry.
    platform::EmulatedHidBus bus{skinHost.loop};
    DeviceRegistry registry{skinHost.loop, bus, host};
};

TEST_F(LightSyncRegistryTest, IconsAndPreviewsFollowTheDevicesOfTheRegistry) {
    std::shared_ptr<ScriptedEndpoint> keyboardEnd;
    Plug(kKeyboardProduct, &keyboardEnd);
    Plug(kPlainMouseProduct);
    ASSERT_TRUE(Keyboard().IsListed(false));
    ASSERT_TRUE(PlainMouse().IsListed(false));
    EXPECT_EQ(host.LightSyncDeviceMask(), 0x1u);  // the mouse does not take part
    ClearEffects();
    // Counted just before the dialog opens, so that exactly one further feature report can be tied
    // to the opening preview.
    const size_t ticksBefore = keyboardEnd->featureSets.size();

    LightSyncBlock block = DefaultLightSyncBlock();
    block.deviceTypes = 0x3;  // keyboard and mouse follow, the pad does not
    // Renewed after deviceTypes was set, so the dialog starts from a block whose check word fits
    // its content.
    block.checkWord = block.ComputeCheckWord();
    env.script = [&] {
        // Opening: the icons come from the registry's mask, one preview goes to every type.
        EXPECT_TRUE(Enabled(u"Device Icon Keyboard"));
        EXPECT_TRUE(Checked(u"Device Icon Keyboard"));
        EXPECT_FALSE(Enabled(u"Device Icon Mouse"));
        EXPECT_FALSE(Enabled(u"Device Icon MousePad"));
        // Guards the indexing below. A failing ASSERT in the script leaves the lambda but not the
        // test around it.
        ASSERT_EQ(Keyboard().effects.size(), 1u);
        ASSERT_TRUE(Keyboard().effects[0].block);
        EXPECT_EQ(Keyboard().effects[0].block->deviceTypes, 0x3u);
        EXPECT_EQ(Keyboard().effects[0].p1, 0);
        EXPECT_EQ(Keyboard().effects[0].p2, 1);
        EXPECT_TRUE(PlainMouse().effects.empty());
        EXPECT_TRUE(Pad().effects.empty());  // not connected
        // ... and the tick report goes out with it.
        ASSERT_EQ(keyboardEnd->featureSets.size(), ticksBefore + 1);
        EXPECT_EQ(keyboardEnd->featureSets.back()[0], kTickReport);

        // A pad arriving while the dialog is open gets its icon at once.
        Plug(kPadProduct);
        EXPECT_TRUE(Enabled(u"Device Icon MousePad"));
        EXPECT_FALSE(Checked(u"Device Icon MousePad"));

        // Ticking an icon previews to its own type only.
        ClearEffects();
        Click(u"Device Icon MousePad");
        EXPECT_TRUE(Checked(u"Device Icon MousePad"));
        EXPECT_TRUE(Keyboard().effects.empty());
        ASSERT_EQ(Pad().effects.size(), 1u);
        ASSERT_TRUE(Pad().effects[0].block);
        // The dialog opened with 0x3 and ticking the pad adds bit 2: 0x3 | 0x4 = 0x7. The mouse
        // bit stays set although the mouse icon is disabled.
        EXPECT_EQ(Pad().effects[0].block->deviceTypes, 0x7u);
        EXPECT_EQ(Pad().effects[0].p2, 1);

        // An effect change previews to every taking-part device.
        ClearEffects();
        // Decides which entry the effect menu yields, so it has to be set before the click that
        // opens the menu.
        env.menuTag = kSyncLightTrails;
        Click(u"Light Effect Select");
        for (SyncDevice* d : {&Keyboard(), &Pad()}) {
            ASSERT_EQ(d->effects.size(), 1u);
            ASSERT_TRUE(d->effects[0].block);
            EXPECT_EQ(d->effects[0].block->effect, kSyncLightTrails);
        }
        EXPECT_TRUE(PlainMouse().effects.empty());
        Click(u"Ok");
    };
    ASSERT_EQ(form.ShowLightSyncDialog("skin_synchronize.ini", block), 1);
    EXPECT_EQ(block.deviceTypes, 0x7u);
    EXPECT_EQ(block.effect, kSyncLightTrails);
    EXPECT_EQ(block.checkWord, block.ComputeCheckWord());

    // What the main window does after OK: the block goes to every taking-part device.
    ClearEffects();
    host.BroadcastLightSync(&block, 1, 0, -1);
    for (SyncDevice* d : {&Keyboard(), &Pad()}) {
        ASSERT_EQ(d->effects.size(), 1u);
        ASSERT_TRUE(d->effects[0].block);
        EXPECT_EQ(*d->effects[0].block, block);
        // The reverse of a preview, which arrives with p1 0 and p2 1.
        EXPECT_EQ(d->effects[0].p1, 1);
        EXPECT_EQ(d->effects[0].p2, 0);
    }
    EXPECT_TRUE(PlainMouse().effects.empty());
}

TEST_F(LightSyncRegistryTest, CancelTellsTheConnectedDevicesNoEffect) {
    Plug(kKeyboardProduct);
    const auto padId = Plug(kPadProduct);
    LightSyncBlock block = DefaultLightSyncBlock();
    // Bits 0 and 2: keyboard and pad follow, so the pad's icon starts out ticked.
    block.deviceTypes = 0x5;
    block.checkWord = block.ComputeCheckWord();
    const LightSyncBlock before = block;
    env.script = [&] {
        EXPECT_TRUE(Checked(u"Device Icon MousePad"));
        // The removal takes effect once the loop is drained. The icon then loses its tick as well
        // as its enabled state, while the keyboard's stays enabled.
        bus.Unplug(padId);
        skinHost.loop.Drain();
        EXPECT_FALSE(Enabled(u"Device Icon MousePad"));
        EXPECT_FALSE(Checked(u"Device Icon MousePad"));
        EXPECT_TRUE(Enabled(u"Device Icon Keyboard"));
        // Drops the previews recorded so far, so that what Cancel sends is counted alone.
        ClearEffects();
        Click(u"Cancel");
    };
    EXPECT_EQ(form.ShowLightSyncDialog("skin_synchronize.ini", block), 2);
    EXPECT_EQ(block, before);
    ASSERT_EQ(Keyboard().effects.size(), 1u);
    // LightingEffect was called with null, and with p2 0 where a preview has 1.
    EXPECT_FALSE(Keyboard().effects[0].block);
    EXPECT_EQ(Keyboard().effects[0].p1, 0);
    EXPECT_EQ(Keyboard().effects[0].p2, 0);
    EXPECT_TRUE(Pad().effects.empty());  // gone: no longer listed
}

}  // namespace
}  // namespace kt57::gui::test
