/*
 * Supplies the doubles and the fixture for tests of the device link. TestDevice stands in for a
 * real device class and counts the calls it gets, while RecordingSkin and RecordingMainWindow keep
 * what the registry writes to the user interface. DeviceLinkTest ties them to a virtual loop, an
 * emulated bus, a headless host and a registry. A test calls Start first, then Plug, and reaches
 * its devices through Device.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HidTestKit.h"
#include "TestDevices.h"
#include "device/DeviceRegistry.h"
#include "device/HeadlessHostServices.h"
#include "device/TClassDevice.h"
#include "platform/QueuedEventLoop.h"
#include "platform/hid/EmulatedHidBus.h"

namespace kt57::testing {

constexpr uint16_t kTestVendor = 0x1234;
constexpr uint16_t kTestProduct = 0x0057;

// A device class of its own: matches its vendor and product on the 0xFF19 usage page, takes
// input reports on report id 4 and supports firmware 0x0500 … 0x0599.
class TestDevice : public TClassDevice {
  public:
    TestDevice(platform::EventLoop& loop, HostServices& host, int32_t vendor, int32_t product,
               DeviceDescriptor descriptor = test::TestDeviceDescriptor())
        : TClassDevice(loop, host, std::move(descriptor), vendor, product) {}

    // Set to false before the attachment, this leaves the device attached but uninitialised, so
    // IsListed(true) refuses it.
    bool initialiseOnAttach = true;
    // The counters are not reset on detaching, so a test with several connections compares
    // differences or running totals.
    int attachedCalls = 0;
    int detachedCalls = 0;
    int parsedReports = 0;
    int profileSelectedCalls = 0;
    int pageShownCalls = 0;
    int reloadCalls = 0;
    int externalRefreshCalls = 0;
    int deleteOwnFilesCalls = 0;
    std::vector<int> lightingEffects;
    std::vector<const LightSyncBlock*> lightingBlocks;

    void Attached() override {
        ++attachedCalls;
        if (initialiseOnAttach) initialised = true;
    }
    void Detached() override { ++detachedCalls; }
    // The 64-byte report is the id plus 63 payload bytes, and size counts the payload alone.
    // Returning false makes the registry leave lastReplyCode as it was.
    bool ParseInputReport(uint8_t reportId, const uint8_t*, size_t size) override {
        if (reportId != 4 || size != 63) return false;
        ++parsedReports;
        return true;
    }
    bool MatchHidDevice(platform::HidDevice& d) override {
        const auto a = d.Attributes();
        // The usage page is part of the match because one mouse can offer several interfaces with
        // the same vendor and product ids.
        return d.IsPluggedIn() && a.vendorId == vendorId && a.productId == productId &&
               d.Caps().usagePage == 0xFF19;
    }
    void ProfileSelected(int) override { ++profileSelectedCalls; }
    void PageShown(int) override { ++pageShownCalls; }
    void ReloadSettings(bool visible) override {
        ++reloadCalls;
        // The base call does the real work of taking over activeProfile as the shown profile, so
        // leaving it out would reduce the override to a counter.
        TClassDevice::ReloadSettings(visible);
    }
    void ExternalRefresh() override { ++externalRefreshCalls; }
    // Both lists grow together, so equal positions belong to one call. The block may be null, and
    // its address is stored without a copy, so it has to outlive the checks.
    void LightingEffect(const LightSyncBlock* block, int p1, int) override {
        lightingEffects.push_back(p1);
        lightingBlocks.push_back(block);
    }
    void DeleteOwnFiles() override { ++deleteOwnFilesCalls; }
};

// `describe` changes the test descriptor of the device it makes.
inline DeviceFactory TestFactory(uint16_t product = kTestProduct,
                                 std::function<void(DeviceDescriptor&)> describe = {}) {
    // The factory may be called after TestFactory has returned, and more than once, so it holds
    // copies and builds a fresh descriptor on each call.
    return [product, describe](platform::EventLoop& loop, HostServices& host) {
        DeviceDescriptor descriptor = test::TestDeviceDescriptor();
        if (describe) describe(descriptor);
        return std::make_unique<TestDevice>(loop, host, kTestVendor, product,
                                            std::move(descriptor));
    };
}

// Records what the registry writes into the main window's skin.
class RecordingSkin : public SkinView {
  public:
    // The maps keep the last value written to an element. Reading a missing key with [] adds an
    // empty entry, so an element that was never written looks the same as one set to an empty
    // text.
    std::map<std::string, std::u16string> texts;
    std::map<std::string, uint32_t> colours;
    std::map<std::string, bool> enabled;
    std::map<std::string, std::string> pictures;
    int shown = 0;
    int resets = 0;

    void SetElementText(const std::string& e, const std::u16string& t) override { texts[e] = t; }
    void SetElementTextStyle(const std::string& e, const ElementTextStyle& s) override {
        // Of a style only the text colour is kept, in the same map that SetElementTextColour
        // fills, so the later of the two calls wins.
        colours[e] = s.textColour;
    }
    void SetElementTextColour(const std::string& e, uint32_t c) override { colours[e] = c; }
    void SetElementEnabled(const std::string& e, bool on) override { enabled[e] = on; }
    void SetElementPicture(const std::string& e, const std::string& f) override { pictures[e] = f; }
    void Show() override { ++shown; }
    void ResetPointerState() override { ++resets; }
    void SetFont(const std::u16string&, int) override {}
};

class RecordingMainWindow : public MainWindowHandler {
  public:
    int rebuildTabs = 0, enableTray = 0, trayState = 0, firstShow = 0, tickRestarts = 0,
        updateTool = 0;
    std::vector<WindowMessage> messages;

    void RebuildPageTabs() override { ++rebuildTabs; }
    void EnableTray() override { ++enableTray; }
    void UpdateTrayIconState() override { ++trayState; }
    void ShowOnFirstConnection() override { ++firstShow; }
    void RestartLightingTick() override { ++tickRestarts; }
    void RefreshUpdateTool() override { ++updateTool; }
    void OnWindowMessage(const WindowMessage& m) override { messages.push_back(m); }
};

// The device link on virtual time: loop, emulated bus, headless host and registry, with the
// start-up done; devices are plugged by the tests.
class DeviceLinkTest : public ::testing::Test {
  protected:
    // The order matters: the loop comes first because the bus, host and registry are built on it,
    // and members are destroyed in reverse, so the registry goes before them.
    platform::VirtualEventLoop loop;
    platform::EmulatedHidBus bus{loop};
    HeadlessHostServices host{loop};
    DeviceRegistry registry{loop, bus, host};
    RecordingMainWindow window;
    // Owned by the registry and null until Start has run. It must not be used after
    // FreeDeviceSkins.
    RecordingSkin* skin = nullptr;

    void Start(std::vector<DeviceFactory> factories = {TestFactory()}) {
        // A failed ASSERT leaves Start but not the test that called it.
        ASSERT_TRUE(registry.CreateDevices(factories));
        registry.SetMainWindow(&window);
        auto ownedSkin = std::make_unique<RecordingSkin>();
        skin = ownedSkin.get();
        registry.SetMainSkin(std::move(ownedSkin));
        registry.SetProgramVersion(u"1.0.0");
        registry.ConnectController();
        // Device changes are not acted on until this flag is set, so it comes before the bus is
        // enumerated and the loop drained.
        registry.SetStartupComplete(true);
        bus.Enumerate();
        loop.Drain();
    }

    TestDevice& Device(int index = 0) {
        // The index must belong to an existing device, since DeviceAt returns null outside the
        // list and the result is dereferenced. The cast relies on the factories making TestDevice
        // objects.
        return *static_cast<TestDevice*>(registry.DeviceAt(index));
    }

    // Plugs a test interface and lets the device change run.
    std::shared_ptr<ScriptedEndpoint> Plug(uint16_t version = 0x0500,
                                           uint16_t product = kTestProduct,
                                           const DescriptorShape& shape = {},
                                           platform::EmulatedHidBus::DeviceId* id = nullptr) {
        auto endpoint = std::make_shared<ScriptedEndpoint>();
        const auto plugged = bus.Plug(TestSpec(kTestVendor, product, version, shape), endpoint);
        // EXPECT is used because the ASSERT macros can't be used in a function that returns a
        // value.
        EXPECT_GE(plugged, 0);
        if (id) *id = plugged;
        loop.Drain();
        return endpoint;
    }

    // An input report on report id 4 whose first data byte is code.
    void Reply(platform::EmulatedHidBus::DeviceId id, uint8_t code, uint32_t delayMs) {
        // One id byte plus 63 payload bytes, the size ParseInputReport asks for. The report is
        // only queued here, so the caller drains the loop.
        std::vector<uint8_t> report(64, 0);
        report[0] = 4;
        report[1] = code;
        bus.SendInputReport(id, report.data(), report.size(), delayMs);
    }
};

}  // namespace kt57::testing
