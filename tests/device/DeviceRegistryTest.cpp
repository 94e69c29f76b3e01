/*
 * Drives the registry through its public calls and reads the outcome from recording doubles. Most
 * tests call Start, which builds the devices and finishes start-up, then Plug an emulated
 * interface, which also drains the loop. After that they look at the TestDevice, the recorded skin
 * and window calls, and the host's counters. Time is virtual, so an event sent on the bus or
 * posted as a message has no effect until the loop is drained. Tests that unplug, reply or post
 * therefore drain the loop themselves before checking.
 */
#include <gtest/gtest.h>

#include "device/LightSyncData.h"

#include <filesystem>
#include <fstream>

#include "DeviceTestFixture.h"
#include "TempFolder.h"

namespace kt57::testing {
namespace {

using Registry = DeviceLinkTest;

// One device object lives through the whole cycle. The reference d stays valid while the hardware
// comes and goes, which is why connectionCount can reach 2 on the second plug.
TEST_F(Registry, FirstAttachmentAndRemovalAndReattachment) {
    Start();
    EXPECT_FALSE(registry.IsAnyDeviceListed(false));
    platform::EmulatedHidBus::DeviceId id;
    Plug(0x0512, kTestProduct, {}, &id);
    TestDevice& d = Device();
    ASSERT_TRUE(d.IsUsable());
    EXPECT_EQ(d.connectionCount, 1);
    EXPECT_EQ(d.firmwareVersion, 0x0512);
    EXPECT_EQ(d.productName, u"Test Mouse");
    EXPECT_TRUE(d.firmwareSupported);
    EXPECT_TRUE(d.everRefreshed);
    EXPECT_EQ(d.attachedCalls, 1);
    EXPECT_EQ(window.enableTray, 1);
    EXPECT_EQ(window.firstShow, 1);
    EXPECT_TRUE(host.ShellHookActive());
    EXPECT_EQ(host.Count().recountUpdates, 1);
    // The version is shown by its hex digits: 0x0512 becomes 5.12, not the decimal 1298.
    EXPECT_EQ(skin->texts["HW Version"], u"FW: 5.12");
    EXPECT_EQ(skin->texts["SW/FW Version"], u"SW: 1.0.0, FW: 5.12");

    // A non-zero character is planted here so that the zero found after the unplug shows that
    // detaching clears the program slots.
    d.profilePrograms[2][0] = u'x';
    // The counters run on from the attachment, so the removal is measured as a difference of one.
    const int closesBefore = host.Count().closeWindows;
    const int trayBefore = window.trayState;
    bus.Unplug(id);
    loop.Drain();
    EXPECT_EQ(d.hidDevice, nullptr);
    EXPECT_EQ(d.detachedCalls, 1);
    // Detaching puts back the value a device has before its first connection, -1, so a stale
    // version can't be taken for a live one.
    EXPECT_EQ(d.firmwareVersion, -1);
    EXPECT_TRUE(d.productName.empty());
    EXPECT_FALSE(d.initialised);
    EXPECT_TRUE(d.updateDeselected);
    EXPECT_EQ(d.profilePrograms[2][0], 0);
    EXPECT_FALSE(registry.IsAnyDeviceListed(false));
    EXPECT_EQ(host.Count().closeWindows, closesBefore + 1);
    EXPECT_FALSE(host.ShellHookActive());
    EXPECT_EQ(window.trayState, trayBefore + 1);

    Plug(0x0512);
    EXPECT_TRUE(d.IsUsable());
    EXPECT_EQ(d.connectionCount, 2);
    EXPECT_EQ(d.attachedCalls, 2);
    EXPECT_EQ(window.firstShow, 2);
}

// Start is not used because it would set the start-up flag. Plug drains the loop while the flag is
// still off, so that device change passes without attaching anything. Once the flag is on, the
// test asks for another look at the bus itself, and the interface that is already plugged gets
// attached.
TEST_F(Registry, DeviceEventsWaitForTheEndOfStartUp) {
    ASSERT_TRUE(registry.CreateDevices({TestFactory()}));
    registry.ConnectController();
    Plug();
    EXPECT_EQ(Device().hidDevice, nullptr);
    registry.SetStartupComplete(true);
    registry.HidCtrlDeviceChange();
    EXPECT_TRUE(Device().IsUsable());
}

TEST_F(Registry, FirmwareOutsideTheRangeAttachesUnsupported) {
    Start();
    // Text 265 is the caption under test. Other numbers give "?", so a caption taken from a wrong
    // number would fail the comparison.
    host.SetTextSource([](int i) { return i == 265 ? u"not supported" : u"?"; });
    struct Case {
        uint16_t version;
        bool supported;
    };
    // The four versions sit on both sides of the limits 0x0500 and 0x0599. An unsupported version
    // still attaches and is usable; what changes is the flag, the captions, the colours and the
    // handling of reports. Each pass ends with an unplug, so the single device is free for the
    // next version.
    for (const Case c :
         {Case{0x0499, false}, Case{0x0500, true}, Case{0x0599, true}, Case{0x0600, false}}) {
        SCOPED_TRACE(c.version);
        platform::EmulatedHidBus::DeviceId id;
        Plug(c.version, kTestProduct, {}, &id);
        TestDevice& d = Device();
        ASSERT_TRUE(d.IsUsable());
        EXPECT_EQ(d.firmwareSupported, c.supported);
        registry.ShowDeviceCaptions();
        EXPECT_EQ(skin->texts["Not Support Caption"], c.supported ? u"" : u"not supported");
        EXPECT_EQ(skin->colours["HW Version"], c.supported ? 0xFFFFFFu : 255u);
        EXPECT_EQ(skin->colours["Device Select Popup"], c.supported ? 0x808080u : 255u);

        // Its input reports are ignored when unsupported.
        const int parsed = d.parsedReports;
        // Reply only queues the report on the bus, so the loop has to be drained before the
        // counter is read. The counter is cumulative, hence the difference from the value saved
        // above.
        Reply(id, 0x33, 0);
        loop.Drain();
        EXPECT_EQ(d.parsedReports - parsed, c.supported ? 1 : 0);
        bus.Unplug(id);
        loop.Drain();
    }
}

TEST_F(Registry, InputReportsReachOnlyTheOwner) {
    Start({TestFactory(0x0057)});
    platform::EmulatedHidBus::DeviceId own, other;
    Plug(0x0500, 0x0057, {}, &own);
    // Same descriptor, another product: nobody checks it out; the registry is offered its
    // reports anyway through a direct call.
    auto stranger = std::make_shared<ScriptedEndpoint>();
    other = bus.Plug(TestSpec(kTestVendor, 0x0099, 0x0500), stranger);
    loop.Drain();
    // Plug hands back an id while the registry call takes a HidDevice, so the pointer is found by
    // its product id.
    platform::HidDevice* strangerDevice = nullptr;
    for (auto* dev : bus.Devices())
        if (dev->Attributes().productId == 0x0099) strangerDevice = dev;
    ASSERT_NE(strangerDevice, nullptr);
    ASSERT_FALSE(strangerDevice->IsCheckedOut());
    (void)other;

    TestDevice& d = Device();
    // A reply code is a byte, so -1 can't come from a report and shows that nothing was stored.
    d.lastReplyCode = -1;
    // The report id travels as a separate argument, so the buffer holds just the 63 payload bytes
    // that TestDevice accepts. The first of them, 0x21, is what ends up in lastReplyCode.
    uint8_t data[63] = {0x21};
    registry.HidCtrlDeviceData(*strangerDevice, 4, data, sizeof data);
    EXPECT_EQ(d.parsedReports, 0);
    EXPECT_EQ(d.lastReplyCode, -1);

    registry.HidCtrlDeviceData(*d.hidDevice, 4, data, sizeof data);
    EXPECT_EQ(d.parsedReports, 1);
    EXPECT_EQ(d.lastReplyCode, 0x21);
    // A report the device does not accept leaves the reply code alone.
    data[0] = 0x22;
    // Ten bytes fail the size test in ParseInputReport. It returns false, and 0x22 is not stored.
    registry.HidCtrlDeviceData(*d.hidDevice, 4, data, 10);
    EXPECT_EQ(d.lastReplyCode, 0x21);
}

// Vendor and product both match here, so the usage page alone decides. It tells the vendor
// interface from the pointer interface of the same mouse.
TEST_F(Registry, OtherUsagePageNeverMatches) {
    Start();
    DescriptorShape pointer;
    pointer.usagePage = 0x0001;
    pointer.usage = 0x0002;
    Plug(0x0500, kTestProduct, pointer);
    EXPECT_EQ(Device().hidDevice, nullptr);
    EXPECT_FALSE(registry.IsAnyDeviceListed(false));
}

TEST_F(Registry, DemoListsAVirtualDevice) {
    host.SetCommandLineModes(true, false);
    Start();
    TestDevice& d = Device();
    EXPECT_TRUE(d.virtualDevice);
    EXPECT_TRUE(d.IsVirtual());
    // A virtual device has no hardware behind it, so it is listed without being usable. It still
    // goes through Attached once, which sets initialised and lets IsListed(true) succeed.
    EXPECT_FALSE(d.IsUsable());
    EXPECT_TRUE(d.IsListed(true));
    EXPECT_EQ(d.attachedCalls, 1);
    EXPECT_TRUE(d.firmwareSupported);
    ASSERT_TRUE(registry.SelectDevice(0, true));
    EXPECT_EQ(skin->texts["HW Version"], u"FW: (Virtual Device)");
    EXPECT_EQ(skin->texts["SW/FW Version"], u"DEMO-SW: 1.0.0, FW: (Virtual Device)");
    EXPECT_EQ(skin->texts["Device Caption"], u"TestMouse");
    EXPECT_EQ(skin->pictures["Device Image"], "Test/Device_Image.bmp");
    EXPECT_EQ(skin->texts["Not Support Caption"], u"");
    // With one listed device there is nothing to page to. The wrap-around test has two and expects
    // the element to be enabled.
    EXPECT_FALSE(skin->enabled["Next Device Page"]);
}

TEST_F(Registry, CreateDevicesChecksTheCount) {
    EXPECT_FALSE(registry.CreateDevices({}));
    EXPECT_EQ(host.PlainMessages().back(), "deviceMaxCount <= 0");

    std::vector<DeviceFactory> many(DEVICE_MAX_COUNT + 1, TestFactory());
    // Too many factories is reported as a failure, yet the registry is left holding
    // DEVICE_MAX_COUNT devices, so the return value has to be checked as well as the count.
    EXPECT_FALSE(registry.CreateDevices(many));
    EXPECT_EQ(host.PlainMessages().back(), "deviceMaxCount > DEVICE_MAX_COUNT!!");
    EXPECT_EQ(registry.DeviceCount(), DEVICE_MAX_COUNT);

    many.pop_back();
    EXPECT_TRUE(registry.CreateDevices(many));
    EXPECT_EQ(registry.DeviceCount(), DEVICE_MAX_COUNT);
    EXPECT_EQ(registry.DeviceAt(DEVICE_MAX_COUNT), nullptr);
    EXPECT_EQ(registry.DeviceAt(-1), nullptr);

    // A factory that returns null makes the whole call fail, even though the one before it
    // succeeded.
    EXPECT_FALSE(registry.CreateDevices(
        {TestFactory(), [](auto&, auto&) { return std::unique_ptr<TClassDevice>(); }}));
}

TEST_F(Registry, DevicesCreatedAgainCanAttachAgain) {
    Start();
    Plug();
    ASSERT_TRUE(Device().IsUsable());
    // The list is rebuilt while the interface stays plugged in. Device() is asked again after this
    // because the new object starts without a hidDevice. The explicit device change then lets it
    // claim the interface.
    ASSERT_TRUE(registry.CreateDevices({TestFactory()}));
    EXPECT_EQ(Device().hidDevice, nullptr);
    registry.HidCtrlDeviceChange();
    EXPECT_TRUE(Device().IsUsable());
}

TEST_F(Registry, SelectNextAndPreviousSkipUnlistedDevicesAndWrap) {
    host.SetCommandLineModes(true, false);
    // This device never sets initialised, so it stays unlisted and occupies index 1 as a gap.
    auto uninitialised = [](platform::EventLoop& l, HostServices& h) {
        auto d = std::make_unique<TestDevice>(l, h, kTestVendor, kTestProduct);
        d->initialiseOnAttach = false;
        return d;
    };
    Start({TestFactory(), uninitialised, TestFactory()});
    ASSERT_TRUE(registry.SelectDevice(0, true));
    EXPECT_FALSE(registry.SelectDevice(1, false));
    EXPECT_FALSE(registry.SelectDevice(3, false));
    // Moving on from 0 passes over 1 and lands on 2. The next step wraps to 0, and stepping back
    // from 0 wraps to 2.
    EXPECT_TRUE(registry.SelectNextDevice());
    EXPECT_EQ(registry.CurrentDeviceIndex(), 2);
    EXPECT_TRUE(registry.SelectNextDevice());
    EXPECT_EQ(registry.CurrentDeviceIndex(), 0);
    EXPECT_TRUE(registry.SelectPreviousDevice());
    EXPECT_EQ(registry.CurrentDeviceIndex(), 2);
    EXPECT_TRUE(skin->enabled["Next Device Page"]);  // two listed devices
    EXPECT_GE(window.rebuildTabs, 3);
}

TEST_F(Registry, PageAndProfileMenuTexts) {
    Start();
    host.SetTextSource([](int i) { return i == 86 ? u"PROFILE" : u"?"; });
    Plug();
    EXPECT_EQ(registry.PageCaptionText(0), 87);
    EXPECT_EQ(registry.PageTabText(2), 89);
    // The base table has three pages, 0 to 2. Outside it the text number is -1, whereas a profile
    // outside 0 to 4 gives an empty string.
    EXPECT_EQ(registry.PageCaptionText(3), -1);
    EXPECT_EQ(registry.PageTabText(-1), -1);
    // The shown number is the index plus one, appended to text 86, so index 4 reads PROFILE5.
    EXPECT_EQ(registry.ProfileMenuText(0), u"PROFILE1");
    EXPECT_EQ(registry.ProfileMenuText(4), u"PROFILE5");
    EXPECT_EQ(registry.ProfileMenuText(5), u"");
    EXPECT_EQ(registry.ProfileMenuText(-1), u"");
}

// The low byte always keeps two digits, while the high byte drops its leading zero: 0x0500 gives
// 5.00 and 0x0099 gives 0.99.
TEST(FirmwareVersionText, HexWithAPointAfterTheSecondDigit) {
    EXPECT_EQ(FirmwareVersionText(0x0500), u"5.00");
    EXPECT_EQ(FirmwareVersionText(0xABCD), u"AB.CD");
    EXPECT_EQ(FirmwareVersionText(0x1000), u"10.00");
    EXPECT_EQ(FirmwareVersionText(0x0099), u"0.99");
    EXPECT_EQ(FirmwareVersionText(0x0FFF), u"F.FF");
}

TEST_F(Registry, DeviceNotificationsArePostedAndChecked) {
    host.SetCommandLineModes(true, false);
    Start({TestFactory(), TestFactory()});
    registry.SetApplicationHandle(77);
    host.PostDeviceNotification(0xC5, &Device(1));
    EXPECT_TRUE(window.messages.empty());  // posted, not sent
    loop.Drain();
    ASSERT_EQ(window.messages.size(), 1u);
    const WindowMessage m = window.messages[0];
    EXPECT_EQ(m.message, kMsgDeviceNotification);
    // The high byte carries the device index and the low byte the code. For device 1 and 0xC5 that
    // is 0x1C5. In 0xC5, bit 7 marks a notification, bit 6 is set for text, and the low bits give
    // entry 5. In 0x83 bit 6 is clear, so entry 3 is not text.
    EXPECT_EQ(m.wParam, 0xC5u + 256u);
    EXPECT_EQ(m.lParam, 77);

    const auto text = registry.DecodeDeviceNotification(m);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->deviceIndex, 1);
    EXPECT_EQ(text->entry, 5);
    EXPECT_TRUE(text->text);
    const auto launch = registry.DecodeDeviceNotification({kMsgDeviceNotification, 0x83, 77});
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->entry, 3);
    EXPECT_FALSE(launch->text);

    const WindowMessage ignored[] = {
        {kMsgDeviceNotification, 0x45, 77},  // bit 7 clear
        {kMsgDeviceNotification, 0xF0, 77},  // reserved codes
        {kMsgDeviceNotification, 0xF3 + 256, 77},
        {kMsgDeviceNotification, 0x85 + 512, 77},  // no device 2
        {kMsgDeviceNotification, 0x85, 78},        // another sender
        {kMsgProfileRequest, 0x85, 77},
    };
    for (const auto& msg : ignored) EXPECT_FALSE(registry.DecodeDeviceNotification(msg));

    // A device the registry does not own posts nothing.
    TestDevice stranger(loop, host, 1, 1);
    // This device was built directly and is not in the registry's list, so there is no index to
    // put into a message. The count stays at the one message posted earlier.
    host.PostDeviceNotification(0x85, &stranger);
    loop.Drain();
    EXPECT_EQ(window.messages.size(), 1u);
}

TEST_F(Registry, ProfileRequestsAndExternalRefresh) {
    host.SetCommandLineModes(true, false);
    Start({TestFactory(), TestFactory()});
    registry.SetApplicationHandle(5);
    registry.PostProfileRequest(3, 1);
    loop.Drain();
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_TRUE(registry.HandleProfileRequest(window.messages[0]));
    EXPECT_EQ(Device(1).shownProfile, 3);
    // The request changes the shown profile but doesn't apply it, just as
    // ApplySelectedProfile(false) leaves appliedProfile alone.
    EXPECT_EQ(Device(1).appliedProfile, 0);  // not from the user
    EXPECT_EQ(Device(0).shownProfile, 0);

    // The requests are packed as profile plus 256 times device. The first asks for profile 5 where
    // 4 is the last, the second for device 2 where 1 is the last, and the third carries 6 instead
    // of the application handle 5.
    EXPECT_FALSE(registry.HandleProfileRequest({kMsgProfileRequest, 5 + 256, 5}));
    EXPECT_FALSE(registry.HandleProfileRequest({kMsgProfileRequest, 2 + 512, 5}));
    EXPECT_FALSE(registry.HandleProfileRequest({kMsgProfileRequest, 2, 6}));
    EXPECT_EQ(Device(1).shownProfile, 3);

    // Both values have to fit: wParam must be 38499 and lParam must equal the second argument. The
    // first call breaks one, the second the other. The counts of 1 below show that the refused
    // calls reached no device.
    EXPECT_FALSE(registry.HandleExternalRefresh({kMsgExternalRefresh, 38499, 1}, 0x4B54));
    EXPECT_FALSE(registry.HandleExternalRefresh({kMsgExternalRefresh, 1, 0x4B54}, 0x4B54));
    EXPECT_TRUE(registry.HandleExternalRefresh({kMsgExternalRefresh, 38499, 0x4B54}, 0x4B54));
    EXPECT_EQ(Device(0).externalRefreshCalls, 1);
    EXPECT_EQ(Device(1).externalRefreshCalls, 1);
}

TEST_F(Registry, LightSyncMaskAndBroadcast) {
    host.SetCommandLineModes(true, false);
    auto syncing = [](int typeBits, bool takesPart) {
        // The values are captured by copy because the factory runs later, when syncing has already
        // returned.
        return TestFactory(kTestProduct, [=](DeviceDescriptor& d) {
            d.lightingTypeBits = typeBits;
            d.takesPartInLightingSync = takesPart;
        });
    };
    Start({syncing(1, true), syncing(2, true), syncing(4, false)});  // keyboard, mouse, pad
    // The mask joins the type bits of the devices that take part: 1 | 2 = 3. The pad's 4 is left
    // out.
    EXPECT_EQ(host.LightSyncDeviceMask(), 3u);
    // With 1 as the last argument device 0 gets nothing; with -1 both taking part are reached.
    host.BroadcastLightSync(nullptr, 7, 0, 1);
    EXPECT_TRUE(Device(0).lightingEffects.empty());
    EXPECT_EQ(Device(1).lightingEffects, std::vector<int>{7});
    host.BroadcastLightSync(nullptr, 8, 0, -1);
    EXPECT_EQ(Device(0).lightingEffects, std::vector<int>{8});
    EXPECT_TRUE(Device(2).lightingEffects.empty());

    // A block reaches only the devices whose type the user ticked; the others get no effect.
    LightSyncBlock block;
    // Type bit 1 belongs to device 0, so that device is handed the block itself. Device 1 has bit
    // 2 and is still called with effect 9, but with a null block.
    block.deviceTypes = 1;
    host.BroadcastLightSync(&block, 9, 0, -1);
    EXPECT_EQ(Device(0).lightingBlocks.back(), &block);
    EXPECT_EQ(Device(1).lightingEffects.back(), 9);
    EXPECT_EQ(Device(1).lightingBlocks.back(), nullptr);
}

TEST_F(Registry, DeleteDeviceFilesRemovesOnlyItsOwnFiles) {
    const test::TempFolder scratch;
    const std::filesystem::path& folder = scratch.path();
    for (const char* name : {"config_main.ini", "lightSyncData.bin", "customDefineColor.txt",
                             "macro.orb", "notes.txt"})
        std::ofstream(folder / name) << "x";
    host.SetFolders("", folder.string() + "/");
    Start();
    registry.DeleteDeviceFiles();
    EXPECT_EQ(Device().deleteOwnFilesCalls, 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "macro.orb"));
    EXPECT_FALSE(std::filesystem::exists(folder / "config_main.ini"));
    // A file of the user's own keeps the folder.
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
    std::filesystem::remove(folder / "notes.txt");
    // With the last foreign file gone, the second call can remove the folder itself.
    registry.DeleteDeviceFiles();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(Registry, SkinsAreResetAndFreed) {
    Start();
    auto page = std::make_unique<RecordingSkin>();
    // The registry and the device own the skins, so the test keeps plain pointers. The reset
    // counts have to be read before FreeDeviceSkins, which destroys both objects.
    RecordingSkin* pageSkin = page.get();
    Device().pageSkins[1] = std::move(page);
    registry.RefreshSkins();
    EXPECT_EQ(skin->resets, 1);
    EXPECT_EQ(pageSkin->resets, 1);
    registry.FreeDeviceSkins();
    EXPECT_EQ(registry.MainSkin(), nullptr);
    EXPECT_EQ(Device().pageSkins[1], nullptr);
}

}  // namespace
}  // namespace kt57::testing
