/*
 * Runs the application inside the test process and checks its shell: the assignment menu, the
 * macro window, profile switching, the message box and the language menu. Apart from the test that
 * builds a ProfileSwitcher by hand, each test launches a copy through the fixture, changes the
 * device, page view or windows it uses, then triggers an action and reads back widgets or device
 * state. Menu visibility is only current after PrepareAssignmentMenu, and a profile selected by a
 * window event is only looked at after Drain. Message boxes are answered from a hook that runs
 * while the box is up.
 */
#include <QAction>
#include <QMenu>
#include <QTest>

#include "AppTestSupport.h"
#include "app/ProfileSwitcher.h"
#include "device/HeadlessHostServices.h"
#include "mouse/AssignmentMenu.h"
#include "mouse/Kt57PageView.h"
#include "mouse/TClassDeviceKT57Mx.h"
#include "platform/hid/EmulatedHidBus.h"
#include "support/LanguageState.h"
#include "support/LanguageTable.h"

#include <QFile>

#include <unistd.h>

namespace kt57::gui::test {
namespace {

using ShellTest = AppFixture;

// Usable only while the registry's current device is a TClassDeviceKT57Mx, because the cast result
// is dereferenced directly. The test with a device of its own therefore never calls it.
TClassDeviceKT57Mx& Mouse(AppCopy& copy) {
    return *dynamic_cast<TClassDeviceKT57Mx*>(copy.app->Registry().CurrentDevice());
}

// Pages that only say which layer the assignment page shows.
class LayerPages : public Kt57PageView {
  public:
    // The one answer a test varies; it is read afresh on each FnLayerShown call.
    bool fnLayer = false;
    bool PreparePages() override { return true; }
    void ApplyPageLanguage() override {}
    void RedrawPages() override {}
    void RedrawPerformancePage() override {}
    void BuildDpiPage() override {}
    void RedrawDpiStages(bool) override {}
    void RedrawBacklightPage() override {}
    bool LedSimulationShown(int) const override { return false; }
    void PaintLedSimulation(int, const std::array<uint32_t, 6>&, int) override {}
    bool FnLayerShown() const override { return fnLayer; }
    bool IsMainWindowForeground() const override { return true; }
    bool IsLeftMouseButtonDown() const override { return false; }
};

// An unknown name is recorded as a failure here and then returned as false, so a misspelt name in
// a list of hidden items fails the test instead of passing as "hidden".
bool Shown(TForm1& main, std::string_view name) {
    QAction* a = main.AssignmentAction(name);
    EXPECT_TRUE(a) << name;
    return a && a->isVisible();
}

TEST_F(ShellTest, AssignmentMenuOffersFollowTheDevice) {
    AppCopy copy = Launch({});
    TForm1& main = copy.Main();
    LayerPages pages;
    // The mouse keeps this pointer to a local. `pages` is destroyed before `copy`, which is why
    // the view is taken away again at the end of the test.
    Mouse(copy).SetPageView(&pages);
    main.PrepareAssignmentMenu();
    for (auto name : {"Dpi", "ReportRate", "MouseBtnLeft", "FireButton", "MouseBtnRepeat", "Shift",
                      "KeyboardRepeat", "HotKey", "MacroManagement", "KeyDisabled"})
        EXPECT_TRUE(Shown(main, name)) << name;
    for (auto name :
         {"Macro", "Profile", "ScrollUp", "TiltLeft", "WindowsKey", "OpenDriver", "Execute"})
        EXPECT_FALSE(Shown(main, name)) << name;
    // The FN layer has no FN button of its own to offer.
    pages.fnLayer = true;
    // Setting the flag does not touch the actions by itself; visibility follows the layer when the
    // menu is prepared again.
    main.PrepareAssignmentMenu();
    EXPECT_FALSE(Shown(main, "Shift"));
    EXPECT_TRUE(Shown(main, "Dpi"));
    Mouse(copy).SetPageView(nullptr);
}

// The counterpart of the test above: KeyboardRepeat, HotKey, MacroManagement and KeyDisabled show
// for both devices, while Dpi, ReportRate, FireButton and Shift depend on the device.
TEST_F(ShellTest, ADeviceWithoutMouseFunctionsHidesTheMouseItems) {
    AppCopy copy = Launch({}, true, false, {MakeTestDevice({4, false, false})});
    TForm1& main = copy.Main();
    main.PrepareAssignmentMenu();
    for (auto name :
         {"MouseBtnLeft", "MouseBtnRight", "MouseBtnMid", "MouseBtn4B", "MouseBtn5F",
          "MouseBtnLDBClick", "FireButton", "MouseBtnRepeat", "Dpi", "ReportRate", "Shift"})
        EXPECT_FALSE(Shown(main, name)) << name;
    for (auto name : {"KeyboardRepeat", "HotKey", "MultiMedia", "Window", "Editor",
                      "MacroManagement", "AssignLaunch", "AssignString", "KeyDisabled"})
        EXPECT_TRUE(Shown(main, name)) << name;
}

// The action's data holds the integer that HandleAssignmentMenuItem expects. The name must exist,
// as the action is used without a check.
int TagOf(TForm1& main, std::string_view name) {
    return main.AssignmentAction(name)->data().toInt();
}

TEST_F(ShellTest, AssignmentChoicesChangeTheEntryOnlyWhenConfirmed) {
    AppCopy copy = Launch({});
    TForm1& main = copy.Main();
    // Points at the mouse's own entry, so the handler's changes show through it; `before` is a
    // copy to compare with.
    AssignmentEntry* entry = Mouse(copy).GetAssignmentEntry(1);
    ASSERT_TRUE(entry);
    const AssignmentEntry before = *entry;
    // The macro window and the launch dialog are cancelled (the stand-ins decline).
    for (auto name : {"MacroManagement", "HotKey", "MouseBtnRepeat", "KeyboardRepeat",
                      "AssignLaunch", "AssignString"}) {
        // The return value and the entry are checked separately, so a handler that declines but
        // has already written part of the entry is caught.
        EXPECT_FALSE(main.HandleAssignmentMenuItem(TagOf(main, name), 1, nullptr)) << name;
        EXPECT_EQ(*entry, before) << name;
    }
    // A plain item copies its template and keeps the editor bytes.
    EXPECT_TRUE(main.HandleAssignmentMenuItem(TagOf(main, "DpiInc"), 1, nullptr));
    EXPECT_EQ(entry->assignment, *FindMenuItem("DpiInc")->Template());
    EXPECT_EQ(entry->name, before.name);
    // An index of -1 stands for no entry, and the same item that just succeeded is refused.
    EXPECT_FALSE(main.HandleAssignmentMenuItem(TagOf(main, "DpiInc"), -1, nullptr));
}

// An entry that already has the chosen kind of assignment is opened as it is; one of another kind
// is opened on the template of the chosen item.
TEST_F(ShellTest, TheMacroWindowGetsTheEntryOrTheTemplate) {
    // A macro window that records what it was opened on and confirms.
    struct Recorder : MacroManagerWindow {
        // Holds copies, taken before the window edits the record, so they show what came in and
        // not the 42 written afterwards.
        std::vector<std::pair<int, AssignmentEntry>> opened;
        int ShowMacroManager(int mode, AssignmentEntry* record) override {
            opened.emplace_back(mode, *record);
            record->editorFields[0] = 42;
            return 1;
        }
        void MacroKeyEvent(uint16_t, bool) override {}
        void CloseWindow() override {}
    } recorder;
    // Launched after `recorder` is declared, so the recorder outlives the copy that points to it.
    AppCopy copy = Launch({});
    TForm1& main = copy.Main();
    copy.Host().SetWindows(&recorder, copy.app->MessageBox(), nullptr, nullptr);
    AssignmentEntry* entry = Mouse(copy).GetAssignmentEntry(0);
    entry->assignment = *FindMenuItem("MouseBtnRepeat")->Template();
    // Tells the entry from the template: a window opened on the template would not see this
    // changed count.
    entry->assignment.repeatCount = 7;
    ASSERT_TRUE(main.HandleAssignmentMenuItem(TagOf(main, "MouseBtnRepeat"), 0, nullptr));
    EXPECT_EQ(recorder.opened.back().first, 1);
    EXPECT_EQ(recorder.opened.back().second.assignment.repeatCount, 7);  // opened on its code
    EXPECT_EQ(entry->editorFields[0], 42);

    AssignmentEntry* other = Mouse(copy).GetAssignmentEntry(3);
    *other = AssignmentEntry{};
    // A left-button assignment is not of the chosen kind, so the window must get the
    // MouseBtnRepeat template instead.
    other->assignment = *FindMenuItem("MouseBtnLeft")->Template();
    ASSERT_TRUE(main.HandleAssignmentMenuItem(TagOf(main, "MouseBtnRepeat"), 3, nullptr));
    EXPECT_EQ(recorder.opened.back().second.assignment,
              *FindMenuItem("MouseBtnRepeat")->Template());
}

TEST_F(ShellTest, ProfilesBoundToTheSameProgramPostInOrderAndTheHighestWins) {
    AppCopy copy = Launch({});
    TClassDeviceKT57Mx& mouse = Mouse(copy);
    // The two paths and the one in the event differ only in letter case, so a count of 2 shows
    // that case is ignored in the match.
    mouse.Storage().profiles[1].programPath.SetText(u"/usr/games/Quake");
    mouse.Storage().profiles[3].programPath.SetText(u"/usr/games/quake");
    ProfileSwitcher& switcher = *copy.app->Switcher();
    ASSERT_TRUE(switcher.Active());  // on since the mouse is listed
    ASSERT_TRUE(copy.watcher->IsRunning());

    platform::ForegroundWindowEvent game{platform::ForegroundWindowEvent::Kind::kCreated, 4242,
                                         "/usr/games/QUAKE"};
    // The result counts the matching profiles. The selections are posted and run in Drain, 1 first
    // and then 3, so 3 is the one left standing.
    EXPECT_EQ(switcher.OnWindowEvent(game), 2);
    copy.Drain();
    EXPECT_EQ(mouse.shownProfile, 3);
    EXPECT_EQ(mouse.activeProfile, 3);

    // The utility's own windows, unreadable paths and an inactive hook select nothing.
    mouse.SelectProfile(0);
    platform::ForegroundWindowEvent own = game;
    // The copy runs inside the test process, so the test's own process id marks the window as the
    // utility's.
    own.processId = ::getpid();
    EXPECT_EQ(switcher.OnWindowEvent(own), 0);
    platform::ForegroundWindowEvent unreadable{platform::ForegroundWindowEvent::Kind::kActivated, 7,
                                               ""};
    EXPECT_EQ(switcher.OnWindowEvent(unreadable), 0);
    copy.Main().EnableUserInterface(false);
    // Holds whether or not the watcher accepts the event, as long as the profile has not moved
    // yet; the check after Drain covers a selection that was only posted.
    EXPECT_FALSE(copy.watcher->Emit(game) && mouse.shownProfile != 0);
    copy.Drain();
    EXPECT_EQ(mouse.shownProfile, 0);
    copy.Main().EnableUserInterface(true);
    EXPECT_TRUE(copy.watcher->Emit(game));
    copy.Drain();
    EXPECT_EQ(mouse.shownProfile, 3);
}

// The first argument asks for on or off, the second says whether to remember it. "On" without
// remembering takes effect only if "on" was remembered: (true, true) then (false, false) leaves it
// off but remembered, so (true, false) turns it on again. After (false, true) the same call leaves
// it off.
TEST(ProfileSwitcherTest, TheRememberedStateDecidesWhatOnMeans) {
    platform::VirtualEventLoop loop;
    platform::EmulatedHidBus bus(loop);
    HeadlessHostServices host(loop);
    DeviceRegistry registry(loop, bus, host);
    ProfileSwitcher s(registry, nullptr, 1);
    s.SetShellHook(true, false);
    EXPECT_FALSE(s.Active());  // nothing remembered yet
    s.SetShellHook(true, true);
    EXPECT_TRUE(s.Active());
    s.SetShellHook(false, false);
    EXPECT_FALSE(s.Active());
    EXPECT_TRUE(s.Remembered());
    s.SetShellHook(true, false);
    EXPECT_TRUE(s.Active());
    s.SetShellHook(false, true);
    s.SetShellHook(true, false);
    EXPECT_FALSE(s.Active());
}

TEST_F(ShellTest, MessageBoxTitlesAndAnswers) {
    AppCopy copy = Launch({});
    TFormHint& box = *copy.app->MessageBox();
    // `title` is what the caller passes and `shownTitle` what the box must display: an empty title
    // becomes the warning text. "Ok" gives 1, "Cancel" and "Exit" give 2.
    struct Case {
        const char* skin;
        std::u16string title;
        const char16_t* press;
        int result;
        std::u16string shownTitle;
    };
    const std::u16string warning = copy.Host().LanguageText(136);
    ASSERT_EQ(warning, u"Warning!");
    const Case cases[] = {
        {"skin_message.ini", u"", u"Ok", 1, warning},
        {"skin_message.ini", u"Title", u"Cancel", 2, u"Title"},
        {"skin_message.ini", u"", u"Exit", 2, warning},
        {"skin_message_hint.ini", u"", u"Ok", 1, warning},
    };
    for (const Case& c : cases) {
        std::u16string title, okText;
        bool counted = false;
        // Runs inside ShowMessageBox while the box is up, so it must press an answer. It captures
        // locals of this pass by reference and is replaced on the next pass and after the loop.
        box.SetShownHook([&](TFormHint& b) {
            title = b.Skin()->FindElement(u"Caption Title")->caption;
            okText = b.Skin()->FindElement(u"Ok")->caption;
            // Starts as false, so the later check also proves that the hook ran.
            counted = copy.Host().ModalWindowOpen();
            b.Skin()->FireEvent(u"Caption Message");  // other elements do nothing
            b.Skin()->FireEvent(c.press);
        });
        EXPECT_EQ(copy.Host().ShowMessageBox(c.skin, u"text", c.title, 1), c.result) << c.skin;
        EXPECT_EQ(title, c.shownTitle);
        EXPECT_EQ(okText, u"OK");
        EXPECT_TRUE(counted);
        EXPECT_FALSE(copy.Host().ModalWindowOpen());
        EXPECT_FALSE(box.isVisible());
    }
    // A skin that does not load shows nothing and declines.
    bool shown = false;
    box.SetShownHook([&](TFormHint&) { shown = true; });
    EXPECT_EQ(copy.Host().ShowMessageBox("skin_missing.ini", u"x", u"", 1), 2);
    EXPECT_FALSE(shown);
}

// The keyboard answers a box as its buttons do: Escape as "Cancel" (a notice has only "Exit"),
// Enter as "Ok".
TEST_F(ShellTest, MessageBoxAnswersEscapeAndEnter) {
    AppCopy copy = Launch({});
    TFormHint& box = *copy.app->MessageBox();
    const struct {
        const char* skin;
        Qt::Key key;
        int result;
    } cases[] = {
        {"skin_message.ini", Qt::Key_Escape, 2},      {"skin_message.ini", Qt::Key_Return, 1},
        {"skin_message.ini", Qt::Key_Enter, 1},       {"skin_message_hint.ini", Qt::Key_Escape, 2},
        {"skin_message_hint.ini", Qt::Key_Return, 1},
    };
    for (const auto& c : cases) {
        box.SetShownHook([&](TFormHint& b) {
            QTest::keyClick(&b, Qt::Key_A);  // other keys do nothing
            QTest::keyClick(&b, c.key);
            // The first answer counts: a key that did nothing gets the other answer here.
            if (c.result == 2) {
                // Example: Escape should give 2. If it were ignored, the box would still be open
                // here, "Ok" would end it with 1, and the comparison would fail.
                b.Skin()->FireEvent(u"Ok");
            } else {
                b.CloseBox();
            }
        });
        EXPECT_EQ(copy.Host().ShowMessageBox(c.skin, u"text", u"", 1), c.result)
            << c.skin << " key " << c.key;
        EXPECT_FALSE(box.isVisible());
    }
}

TEST_F(ShellTest, LanguageMenuSwitchesAndStoresTheLanguage) {
    AppCopy copy = Launch({});
    // Stands in for the user and picks the third action; with fewer actions, value(2) yields a
    // null pointer.
    copy.Main().SetMenuChooser([](QMenu* menu, QPoint) { return menu->actions().value(2); });
    copy.Skin().FireEvent(u"Language");
    EXPECT_EQ(copy.app->Language().languageSetting(), 2);
    EXPECT_EQ(copy.Skin().FindElement(u"Language")->caption, std::u16string(u"中文(繁體)"));
    EXPECT_EQ(copy.Main().ExitAction()->text().toStdU16String(), copy.Host().LanguageText(6));
    // The profile chooser's "PROFILE1" … follows too.
    const std::u16string profile = std::u16string(language_data::kTraditionalChineseTexts[86]);
    // Without a difference between the two texts, the caption check below could not tell a
    // switched language from an unswitched one.
    ASSERT_NE(profile, std::u16string(language_data::kEnglishTexts[86]));
    // Only the beginning is compared, so the caption may carry more after the profile text.
    EXPECT_EQ(copy.Skin().FindElement(u"Profile Select")->caption.substr(0, profile.size()),
              profile);
    // Reads the file back from disk, so the choice must have been written and not merely held in
    // memory.
    QFile ini(QString::fromStdString(ConfigFolder() + "config_main.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("Language=2"));
}

}  // namespace
}  // namespace kt57::gui::test
