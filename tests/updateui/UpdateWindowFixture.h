#pragma once

// The update window against the emulated mouse: a registry on the emulated bus, the real
// firmware updater and update offers, and a host that routes the update's progress through the
// window's own routing as the application does. Skins are flat-coloured fixtures with the
// window's element names.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../skin/SkinTestSupport.h"
#include "../update/UpdateTestDevices.h"
#include "device/DeviceRegistry.h"
#include "emulator/EmulatedKt57.h"
#include "mouse/Kt57Identity.h"
#include "platform/hid/EmulatedHidBus.h"
#include "support/LanguageState.h"
#include "update/BuiltInFirmware.h"
#include "update/FirmwareImage.h"
#include "update/FirmwareUpdater.h"
#include "update/UpdateOffers.h"
#include "update/ui/TFormUpdate.h"
#include "update/ui/UpdateProgressRouting.h"

namespace kt57::gui::test {

constexpr int kSkinWidth = 400;
constexpr int kSkinHeight = 300;

inline void WriteUpdateSkins(const TempFolder& dir) {
    const std::vector<std::string> frame = {"Caption Title, 10,5,300,25", "Close, 320,5,30,20",
                                            "Exit, 355,5,30,20"};
    std::vector<std::string> list = frame;
    for (int i = 0; i < 10; ++i)
        list.push_back("DeviceSel" + std::to_string(i + 1) + ", 10," + std::to_string(35 + i * 20) +
                       ",380,18");
    list.insert(list.end(), {"Borwse, 10,260,80,25", "Download, 100,260,80,25",
                             "Update, 200,260,80,25", "Cancel, 300,260,80,25"});
    WriteFlatSkin(dir, "skin_update_hint.ini", list, kSkinWidth, kSkinHeight);
    std::vector<std::string> fw = frame;
    fw.insert(fw.end(), {"Caption Path, 10,40,100,20", "local file name, 110,40,200,20",
                         "Borwse, 320,40,70,20", "Caption Download FileName, 10,80,380,20",
                         "Caption State, 10,110,380,20", "ProgressBar, 10,140,380,20",
                         "Caption Hint, 10,180,380,30"});
    WriteFlatSkin(dir, "skin_update_exe.ini", fw, kSkinWidth, kSkinHeight);
}

// What the application's HostServices does for the update window, on the headless host.
class WindowHost : public HeadlessHostServices {
  public:
    WindowHost(platform::EventLoop& loop, const LanguageState& language)
        : HeadlessHostServices(loop), routing(*this), loop_(loop) {
        SetTextSource([&language](int index) { return language.LanguageText(index); });
    }

    struct Box {
        std::string skin;
        std::u16string text;
        std::u16string caption;
        uint32_t tick = 0;
    };

    UpdateProgressRouting routing;
    TFormUpdate* form = nullptr;
    std::deque<int> answers;  // the message boxes' answers in turn; 2 once they run out
    std::vector<Box> boxes;
    std::vector<int> statuses;
    std::function<void(int)> onStatus;
    std::function<void()> onRecount;

    bool RecountUpdates() override {
        if (onRecount) onRecount();
        return form != nullptr && form->RecountUpdates();
    }
    int ShowMessageBox(const std::string& skin, const std::u16string& text,
                       const std::u16string& caption, int) override {
        boxes.push_back({skin, text, caption, loop_.TickCount()});
        const int answer = answers.empty() ? kDialogOtherButton : answers.front();
        if (!answers.empty()) answers.pop_front();
        return answer;
    }
    void CloseWindows(bool all) override {
        HeadlessHostServices::CloseWindows(all);
        if (form != nullptr) form->CloseWindow();
    }
    void SetProgressRange(int minimum, int maximum) override {
        routing.SetProgressRange(minimum, maximum);
    }
    void SetProgressPosition(int position) override { routing.SetProgressPosition(position); }
    void FillProgress() override { routing.FillProgress(); }
    void ShowUpdateStatus(int index) override {
        statuses.push_back(index);
        routing.ShowUpdateStatus(index);
        if (onStatus) onStatus(index);
    }
    void SetUpdateSkin(SkinView* skin, const std::string& state,
                       const std::string& progress) override {
        routing.SetUpdateSkin(skin, state, progress);
    }
    void ClearUpdateSkin() override { routing.ClearUpdateSkin(); }

  private:
    platform::EventLoop& loop_;
};

// The mouse's device object as far as the update needs it, matched on the emulated bus.
class MatchingKt57 : public kt57::test::TestKt57Device {
  public:
    using TestKt57Device::TestKt57Device;
    bool MatchHidDevice(platform::HidDevice& candidate) override {
        return MatchesKt57Interface(candidate, Kt57UsbIds{});
    }
};

class UpdateWindowFixture : public ::testing::Test {
  protected:
    UpdateWindowFixture() {
        WriteUpdateSkins(skins);
        form = std::make_unique<TFormUpdate>(host, skinHost, skins.Path(), offers, updater);
        host.form = form.get();
        host.SetHidController(&bus);
    }
    ~UpdateWindowFixture() override { host.form = nullptr; }

    platform::VirtualEventLoop& Loop() { return skinHost.loop; }

    // Attaches an emulated mouse with the given firmware version.
    void Attach(uint16_t version) {
        mouse = EmulatedKt57::Fresh(Loop(), bus, kKt57DefaultVendorId, kKt57DefaultProductId);
        mouse->SetFirmwareVersion(version);
        ASSERT_TRUE(mouse->Plug());
        const BuiltInFirmware* image = &Kt57BuiltInFirmware();
        ASSERT_TRUE(registry.CreateDevices({[image](platform::EventLoop& l, HostServices& h) {
            return std::make_unique<MatchingKt57>(l, h, image);
        }}));
        registry.ConnectController();
        registry.SetStartupComplete(true);
        bus.Enumerate();
        ASSERT_TRUE(Loop().RunUntil([&] { return Device()->IsUsable(); }, 1000));
    }
    TClassDevice* Device() const { return registry.DeviceAt(0); }

    // Runs fn inside the open window's message loop, ms of virtual time from now.
    void At(uint32_t ms, std::function<void()> fn) { Loop().PostDelayed(ms, std::move(fn)); }
    // Opens the window; a window the test forgets to close is closed after ten minutes.
    int Open(int list, int builtIn) {
        At(600000, [this] {
            ADD_FAILURE() << "the window was still open";
            form->CloseWindow();
        });
        return form->ShowUpdateWindow(list, builtIn);
    }

    TSkin& List() const { return *form->ListSkin(); }
    TSkin& Firmware() const { return *form->FirmwareSkin(); }
    // A click in the middle of the element, the pointer coming from nowhere.
    static void Click(TSkin& skin, std::u16string_view name) {
        const TSkinButton* e = skin.FindElement(name);
        ASSERT_NE(e, nullptr);
        const int x = (e->bounds.left + e->bounds.right) / 2;
        const int y = (e->bounds.top + e->bounds.bottom) / 2;
        skin.MouseInput(x, y, false);
        skin.MouseInput(x, y, true);
        skin.MouseInput(x, y, false);
    }
    static std::u16string Caption(TSkin& skin, std::u16string_view name) {
        const TSkinButton* e = skin.FindElement(name);
        return e ? e->caption : u"<missing>";
    }
    std::u16string Text(int index) const { return language.LanguageText(index); }

    TempFolder skins;
    TestHost skinHost;
    LanguageState language{"en_US.UTF-8"};
    WindowHost host{skinHost.loop, language};
    platform::EmulatedHidBus bus{skinHost.loop};
    DeviceRegistry registry{skinHost.loop, bus, host};
    FirmwareImage flash;
    FirmwareUpdater updater{skinHost.loop, host, flash, Kt57BuiltInFirmware(),
                            DefaultUnlockBlocks()};
    UpdateOffers offers{Kt57BuiltInFirmware()};
    std::unique_ptr<EmulatedKt57> mouse;
    std::unique_ptr<TFormUpdate> form;
};

}  // namespace kt57::gui::test
