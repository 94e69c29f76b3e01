/*
 * Lets tests drive the mouse's four settings pages without hardware, real dialogs or real time.
 * The fixture writes generated skins to a temporary folder, creates the device through the
 * registry and attaches the pages; tests click elements by name and check the profile, the
 * captions or the reports sent. Popup menus and the colour box answer at once with values preset
 * on the host. Host, device, pages and test share one MouseStorage, and delays run on one virtual
 * event loop. The emulated mouse starts unplugged, so tests that need it on the bus call Plug()
 * first.
 */
#pragma once

#include <gtest/gtest.h>

#include <QMenu>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../skin/SkinTestSupport.h"
#include "TempFolder.h"
#include "device/DeviceRegistry.h"
#include "device/HeadlessHostServices.h"
#include "emulator/EmulatedKt57.h"
#include "mouse/AssignmentEditing.h"
#include "mouse/AssignmentMenu.h"
#include "mouse/TClassDeviceKT57Mx.h"
#include "mouse/pages/DpiPage.h"
#include "mouse/pages/Kt57Pages.h"
#include "mouse/pages/PageText.h"
#include "platform/hid/EmulatedHidBus.h"
#include "skin/WidgetServices.h"
#include "support/LanguageTable.h"

namespace kt57::gui::test {

inline std::u16string English(int index) {
    if (index < 0) return u"[???]";
    if (index >= kLanguageTableSize) return u"[" + std::u16string(u"?") + u"]";
    return std::u16string(language_data::kEnglishTexts[static_cast<size_t>(index)]);
}

// The host and the main window's widget services as the pages see them: English texts, assignment
// texts from the profile, a popup menu that answers with a preset tag, a colour box that answers
// with a preset colour, and an assignment menu that copies the chosen template.
class PagesTestHost : public HeadlessHostServices, public WidgetServices {
  public:
    struct Popup {
        QMenu* menu;
        std::u16string element;
    };
    // AddMenuItem records entries here and adds no action to the QMenu, so a test has to look for
    // captions and tags in `items`, not in the menu.
    struct Item {
        QMenu* menu;
        std::u16string caption;
        int tag;
    };

    using HeadlessHostServices::HeadlessHostServices;

    std::u16string LanguageText(int index) const override {
        return languagePrefix + English(index);
    }
    std::u16string AssignmentText(TClassDevice*, int entry) const override {
        return kt57::AssignmentText(*storage, entry, English);
    }
    // The host keeps ownership: the returned pointer stays valid until the host is destroyed, and
    // the caller must not delete it. The parent is ignored.
    QMenu* CreatePopupMenu(QWidget*) override {
        menus.push_back(std::make_unique<QMenu>());
        return menus.back().get();
    }
    void AddMenuItem(QMenu* menu, const std::u16string& caption, int tag) override {
        items.push_back({menu, caption, tag});
    }
    void ClearMenu(QMenu* menu) override {
        // All menus share one list, so only the entries recorded for this menu are dropped.
        std::erase_if(items, [menu](const auto& item) { return item.menu == menu; });
    }
    QMenu* ButtonConfigMenu() const override { return assignmentMenu.get(); }
    // Returns at once. nextTag is not reset, so later popups get the same answer until the test
    // changes it.
    int PopupSkinnedMenu(QMenu* menu, TSkin*, const std::u16string& element, bool) override {
        popups.push_back({menu, element});
        return nextTag;
    }
    // A missing record or a tag without a template returns false and changes nothing.
    bool HandleAssignmentMenuItem(int tag, int, AssignmentEntry* record) override {
        const AssignmentCode* tmpl = AssignmentTemplate(tag);
        if (!record || !tmpl) return false;
        AssignTemplate(*record, *tmpl);
        return true;
    }
    // An empty chosenColour plays a cancelled box: the result is false and `colour` keeps its
    // value. The call is counted in either case.
    bool ChooseColour(uint32_t& colour, int, uint8_t*) override {
        ++colourBoxes;
        if (!chosenColour) return false;
        colour = *chosenColour;
        return true;
    }

    // Borrowed, and dereferenced by AssignmentText without a check, so it must be set before a
    // text is asked for.
    MouseStorage* storage = nullptr;
    std::vector<std::unique_ptr<QMenu>> menus;
    std::unique_ptr<QMenu> assignmentMenu = std::make_unique<QMenu>();
    std::u16string languagePrefix;  // put before every text, to tell a language change apart
    std::vector<Item> items;
    std::vector<Popup> popups;
    int nextTag = -1;
    std::optional<uint32_t> chosenColour;
    int colourBoxes = 0;
};

// Ignores all notifications, so the registry can be given a main window handler without a real
// window behind it.
class NullWindow : public MainWindowHandler {
  public:
    void RebuildPageTabs() override {}
    void EnableTray() override {}
    void UpdateTrayIconState() override {}
    void ShowOnFirstConnection() override {}
    void RestartLightingTick() override {}
    void RefreshUpdateTool() override {}
    void OnWindowMessage(const WindowMessage&) override {}
};

// Element names of the four page skins (the DPI page's come from its layouts).
inline std::vector<std::string> PageElements(int page) {
    std::vector<std::string> names;
    // Has to run after a case has assigned `names`, because that assignment replaces the whole
    // list.
    const auto leds = [&names] {
        for (int i = 1; i <= 6; ++i) names.push_back("Led Sim" + std::to_string(i));
    };
    switch (page) {
        case 0:
            names = {"Page Caption",
                     "Double Click Caption",
                     "Click Value Caption",
                     "Click Fast Caption",
                     "Click Slow Caption",
                     "Click TrackBar",
                     "Cursor Speed Caption",
                     "Cursor Speed Value Caption",
                     "Cursor Speed Fast Caption",
                     "Cursor Speed Slow Caption",
                     "Cursor Speed TrackBar",
                     "Cursor Acceleration",
                     "Report Rate Caption",
                     "Report Rate TrackBar",
                     "Report Rate 125 Caption",
                     "Report Rate 250 Caption",
                     "Report Rate 500 Caption",
                     "Report Rate 1000 Caption"};
            leds();
            break;
        case 1:
            names = {"DpiArea", "Page Caption", "DPI Range Caption"};
            // Each layout adds six names per stage, one for each role, so a layout of 4 stages
            // would add 24.
            for (int layout : kDpiLayouts)
                for (int n = 1; n <= layout; ++n)
                    for (DpiRole role : {DpiRole::kMode, DpiRole::kEnable, DpiRole::kColour,
                                         DpiRole::kTrackBar, DpiRole::kEdit, DpiRole::kUpDown}) {
                        const std::u16string name = DpiElementName(layout, role, n);
                        // Narrows the UTF-16 name unit by unit, which keeps it intact only while
                        // element names are plain ASCII.
                        names.emplace_back(name.begin(), name.end());
                    }
            leds();
            break;
        case 2:
            names = {"Page Caption",
                     "Backlight Effect Caption",
                     "Backlight Effect ON",
                     "Backlight Effect",
                     "Brightness Caption",
                     "Brightness Dark Caption",
                     "Brightness Light Caption",
                     "Light Bright TrackBar",
                     "Speed Caption",
                     "Speed Fast Caption",
                     "Speed Slow Caption",
                     "Light Speed TrackBar",
                     "Basic Color Caption"};
            for (int i = 1; i <= 8; ++i) names.push_back("Basic Color" + std::to_string(i));
            for (const char* n :
                 {"Basic ColorMulti", "Color Preview Caption", "Color Preview",
                  "Color Preview R Caption", "Color Preview G Caption", "Color Preview B Caption",
                  "Color Preview R", "Color Preview G", "Color Preview B", "Color Select Panel",
                  "Color Select Panel1", "Color Preview Edit R", "Color Preview Edit G",
                  "Color Preview Edit B"})
                names.push_back(n);
            leds();
            break;
        default:
            names = {"Page Caption"};
            for (const char* f : {"Btn%d", "Btn%d-Num", "ExtBtn%d"})
                for (int i = 1; i <= 8; ++i) {
                    char buf[32];
                    std::snprintf(buf, sizeof buf, f, i);
                    names.push_back(buf);
                }
            names.push_back("Key FN PageSel");
            names.push_back("Device ComboKey Caption");
            break;  // this fixture's Assignment page has no LED simulation
    }
    return names;
}

// With the gap of 4 used below, a column takes 60 pixels and ten of them fill the width of 600. A
// row takes 24, so 16 rows, or 160 elements, fit completely into the height of 400.
constexpr int kCellWidth = 56;
constexpr int kCellHeight = 20;
constexpr int kSkinWidth = 600;
constexpr int kSkinHeight = 400;

// Every element in its own cell of a grid on flat state images.
inline void WritePageSkins(const TempFolder& dir) {
    QDir().mkpath(QString::fromStdString(dir.File("KT57Mx")));
    for (const auto& [file, colour] : {std::pair{"n.bmp", kNormal},
                                       {"o.bmp", kOver},
                                       {"d.bmp", kDown},
                                       {"x.bmp", kDisable},
                                       {"h.bmp", kHide}})
        WriteFile(dir.File(std::string("KT57Mx/") + file),
                  MakeBmp(TestImage::Solid(kSkinWidth, kSkinHeight, colour), BmpForm::Bits24));
    // The four pages share the same five images and differ only in their element lists.
    for (int page = 0; page < kPageSkinCount; ++page) {
        std::string text =
            "[SCREEN]\nNormal=n.bmp\nOver=o.bmp\nDown=d.bmp\nDisable=x.bmp\nHide=h.bmp\n"
            "[BUTTONPOS]\n";
        const auto names = PageElements(page);
        for (size_t i = 0; i < names.size(); ++i) {
            // Element 23, for example, is in column 3 of row 2, so its cell starts at x = 180, y =
            // 48. Cells never overlap, so a click in one cannot hit a neighbour.
            const int x = static_cast<int>(i % 10) * (kCellWidth + 4);
            const int y = static_cast<int>(i / 10) * (kCellHeight + 4);
            text += "b" + std::to_string(i) + "=" + names[i] + ", " + std::to_string(x) + "," +
                    std::to_string(y) + "," + std::to_string(kCellWidth) + "," +
                    std::to_string(kCellHeight) + "\n";
        }
        WriteText(dir.File(kKt57PageSkinFiles[page]), text);
    }
}

// The mouse with its four pages on a form, on virtual time, with an emulated KT57 on the bus
// that a test may plug in.
class PagesFixture : public ::testing::Test {
  protected:
    // The order matters: skins, storage and folders are ready before the device is created, and
    // the device before the pages that refer to it. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override {
        WritePageSkins(skins);
        host.storage = storage.get();
        host.SetFolders(skins.Path(), config.path().string() + "/");
        // Set before the emulator is built from this configuration. The delays are virtual
        // milliseconds, so they cost no real time.
        emulatorConfig.ackDelayMs = 1;
        emulatorConfig.replyDelayMs = 1;
        emulated = std::make_unique<EmulatedKt57>(loop, bus, emulatorConfig);
        // Installed after `emulated` is created, because the callback dereferences it. Transfers
        // of the mouse's other interfaces are left out, and the bytes are copied for later
        // inspection.
        bus.SetTransferObserver([this](platform::EmulatedHidBus::Transfer kind,
                                       platform::EmulatedHidBus::DeviceId id, const uint8_t* data,
                                       size_t length) {
            if (id == emulated->VendorDeviceId())
                transfers.push_back({kind, std::vector<uint8_t>(data, data + length)});
        });
        ASSERT_TRUE(registry.CreateDevices({[this](platform::EventLoop& l, HostServices& h) {
            return std::make_unique<TClassDeviceKT57Mx>(
                l, h, TClassDeviceKT57Mx::Services{*storage, files, nullptr, nullptr});
        }}));
        // The downcast holds because the only factory passed above creates this type.
        mouse = static_cast<TClassDeviceKT57Mx*>(registry.DeviceAt(0));
        registry.SetMainWindow(&window);
        registry.ConnectController();
        registry.SetStartupComplete(true);

        // `host` is passed twice because it plays two roles, the host services and the widget
        // services.
        pages = std::make_unique<Kt57Pages>(*mouse, host, host, skinHost, &form);
        pages->SetPagePosition(10, 20);
        ASSERT_EQ(mouse->CreatePageSkins(skins.Path(), nullptr, pages.get()), 0xF);
        // Captions are elements of the skins, so the texts are applied after the skins are
        // created.
        mouse->ApplyLanguage();
        mouse->SelectProfile(0);
    }

    // The loop must run after plugging in before the device becomes usable. A failed ASSERT only
    // leaves this helper; the calling test goes on.
    void Plug() {
        ASSERT_TRUE(emulated->Plug());
        loop.Drain();
        ASSERT_TRUE(mouse->IsUsable());
    }

    // Looked up anew on each call, so it follows a change of the shown profile. Writing through it
    // does not redraw anything; call RedrawPages() to see the new values.
    ProfileRecord& Record() { return storage->profiles[static_cast<size_t>(mouse->shownProfile)]; }
    PerformanceBlock& Perf() { return Record().performance; }
    // Must not be used once the page skins are freed, since PageSkin() then returns null.
    TSkin& Skin(int page) { return *pages->PageSkin(page); }
    TSkinButton& E(int page, std::u16string_view name) {
        TSkinButton* e = Skin(page).FindElement(name);
        EXPECT_NE(e, nullptr) << std::string(name.begin(), name.end());
        // A missing element fails the test but still yields a valid reference, so the remaining
        // checks can run. The placeholder is static and keeps whatever is written to it.
        static TSkinButton none;
        return e ? *e : none;
    }
    bool Enabled(int page, std::u16string_view name) { return E(page, name).enabled; }

    // Sends a move, a press and a release at the centre of the element's main part, so the element
    // must already have its place in the skin.
    void Click(int page, std::u16string_view name) {
        const Rect r = E(page, name).mainPart.rect;
        const int x = r.left + r.Width() / 2, y = r.top + r.Height() / 2;
        TSkin& s = Skin(page);
        s.MouseInput(x, y, false);
        s.MouseInput(x, y, true);
        s.MouseInput(x, y, false);
    }

    // Clicks a horizontal fill-mode track bar where the engine reads `value`.
    void ClickTrack(int page, std::u16string_view name, int value) {
        TSkinButton& e = E(page, name);
        ASSERT_EQ(e.kind, kTrackBar);
        const Rect r = e.trackPart.rect;
        // Values per pixel; the max() avoids a division by zero for an empty track.
        const float ratio = static_cast<float>(e.trackMax - e.trackMin) /
                            static_cast<float>(std::max(1, r.Width()));
        // Tries pixels from the left until the rounded result matches. With a range of 0 to 10 on
        // 56 pixels, value 5 is first met at offset 26: 26 * 10 / 56 + 0.5 is about 5.14, cut to
        // 5. A track with fewer pixels than values can skip some, which ends in the FAIL below.
        for (int offset = 0; offset < r.Width(); ++offset) {
            const int m = static_cast<int>(static_cast<float>(offset) * ratio + 0.5f);
            if (e.trackMin + m != value) continue;
            const int x = r.left + offset, y = r.top + r.Height() / 2;
            TSkin& s = Skin(page);
            s.MouseInput(x, y, false);
            s.MouseInput(x, y, true);
            s.MouseInput(x, y, false);
            ASSERT_EQ(e.position, value);
            return;
        }
        FAIL() << "no offset gives " << value;
    }

    // A mouse whose DPI steps and table were reported (as a status report leaves them).
    void ReportDpi(int stages, int steps) {
        // Changes the storage only; a page already drawn needs RedrawPages() to show it.
        storage->stageCount = stages;
        storage->dpiStepCount = steps;
        storage->mouseDpiTable = {400, 800, 1600, 3200, 4000, 4800, 5000, 6000, 7000, 8000};
        storage->mouseDpiTableValid = true;
    }

    // Counts since `transfers` was last cleared, so clear it right before the action under test.
    // Empty transfers are skipped before their first byte is read.
    size_t Count(platform::EmulatedHidBus::Transfer kind, uint8_t reportId) const {
        return static_cast<size_t>(
            std::count_if(transfers.begin(), transfers.end(), [&](const auto& t) {
                return t.kind == kind && !t.bytes.empty() && t.bytes[0] == reportId;
            }));
    }
    size_t MemoryWrites() const {
        using T = platform::EmulatedHidBus::Transfer;
        // 0x42 carries a button block and 0x43 the performance block, so the sum shows whether
        // settings were stored in the mouse. Previews use 0x20 and are not included.
        return Count(T::SetFeature, 0x42) + Count(T::SetFeature, 0x43);
    }
    size_t Previews() const { return Count(platform::EmulatedHidBus::Transfer::SetFeature, 0x20); }

    struct Seen {
        platform::EmulatedHidBus::Transfer kind;
        std::vector<uint8_t> bytes;  // report id first
    };

    // Members are built in this order and destroyed in reverse: what others refer to, such as the
    // loop, the storage and the form, must stay above its users.
    TempFolder skins;
    kt57::test::TempFolder config;
    TestHost skinHost;
    platform::VirtualEventLoop& loop = skinHost.loop;
    platform::EmulatedHidBus bus{loop};
    PagesTestHost host{loop};
    NullWindow window;
    std::unique_ptr<MouseStorage> storage = std::make_unique<MouseStorage>();
    ProfileFiles files{*storage, config.path()};
    DeviceRegistry registry{loop, bus, host};
    EmulatedKt57::Config emulatorConfig{kKt57DefaultVendorId, kKt57DefaultProductId};
    std::unique_ptr<EmulatedKt57> emulated;
    std::vector<Seen> transfers;
    // Belongs to the registry and is valid only as long as that is.
    TClassDeviceKT57Mx* mouse = nullptr;
    QWidget form;
    std::unique_ptr<Kt57Pages> pages;
};

}  // namespace kt57::gui::test
