#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <fstream>

#include "AppTestSupport.h"
#include "device/TClassDevice.h"
#include "emulator/EmulatedKt57.h"
#include "mouse/AssignmentMenu.h"
#include "mouse/MouseStorage.h"
#include "mouse/TClassDeviceKT57Mx.h"
#include "support/LanguageTextIds.h"

namespace kt57::gui::test {
namespace {

using MainWindowTest = AppFixture;

// Finds the tab for the zero-based index i, or returns null when the skin has neither name. The
// two names count differently: for i = 2 the tab is "Page3" while offered and
// "[Orb-Remove-Page-2]" while removed.
TSkinButton* Tab(TForm1& main, int i) {
    // The tab elements keep their place in the skin even while renamed.
    for (const auto& e : main.MainSkin()->Elements())
        if (e->name == u"Page" + QString::number(i + 1).toStdU16String() ||
            e->name == u"[Orb-Remove-Page-" + QString::number(i).toStdU16String() + u"]")
            return e.get();
    return nullptr;
}

TEST_F(MainWindowTest, PageTabsFollowTheDevice) {
    struct Case {
        int pages;
        bool lightSync;
        int visibleTabs;
    };
    // Light sync adds a tab of its own: 3 pages with it give 4 tabs, just as 4 pages without it
    // do.
    for (const Case c : {Case{2, false, 2}, Case{3, true, 4}, Case{4, false, 4}}) {
        AppCopy copy = Launch({}, true, false, {MakeTestDevice({c.pages, c.lightSync})});
        ASSERT_TRUE(copy.app->MainWindow());
        for (int i = 0; i < 4; ++i) {
            TSkinButton* tab = Tab(copy.Main(), i);
            ASSERT_TRUE(tab);
            EXPECT_EQ(tab->visible, i < c.visibleTabs) << c.pages << " pages, tab " << i;
        }
        if (c.visibleTabs == 2) {
            // "Page3" and "Page4" no longer react: no element answers to those names.
            EXPECT_EQ(copy.Skin().FindElement(u"Page3"), nullptr);
            // Page indexes count from zero, so a "Page4" that still answered would set currentPage
            // to 3.
            copy.Skin().FireEvent(u"Page4");
            EXPECT_NE(copy.app->Registry().CurrentDevice()->currentPage, 3);
        }
        copy.app.reset();
    }
}

TEST_F(MainWindowTest, TheMouseShowsFourTabsAndTabsSelectPages) {
    AppCopy copy = Launch({});
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Tab(copy.Main(), i)->visible);
    // "Page2" stands for page index 1, which is also the index used for the caption below.
    copy.Skin().FireEvent(u"Page2");
    EXPECT_EQ(copy.app->Registry().CurrentDevice()->currentPage, 1);
    EXPECT_TRUE(copy.Skin().IsChecked(u"Page2"));
    EXPECT_FALSE(copy.Skin().IsChecked(u"Page4"));
    EXPECT_EQ(copy.Skin().FindElement(u"Page Caption")->caption,
              copy.Host().LanguageText(copy.app->Registry().PageCaptionText(1)));
}

TEST_F(MainWindowTest, TheTabOfThePageTheDeviceShowsOnItsOwnIsChecked) {
    AppCopy copy = Launch({});
    TClassDevice* mouse = copy.app->Registry().CurrentDevice();
    ASSERT_TRUE(mouse);
    // A real start opens on the mouse's last page (Assignment) without any tab being clicked.
    ASSERT_EQ(mouse->currentPage, 3);
    EXPECT_TRUE(copy.Skin().IsChecked(u"Page4"));
    for (const char16_t* other : {u"Page1", u"Page2", u"Page3"})
        EXPECT_FALSE(copy.Skin().IsChecked(other));

    // The registry side changes the page: the row follows, with the caption.
    mouse->SelectPage(1);
    EXPECT_TRUE(copy.Skin().IsChecked(u"Page2"));
    EXPECT_FALSE(copy.Skin().IsChecked(u"Page4"));
    EXPECT_EQ(copy.Skin().FindElement(u"Page Caption")->caption,
              copy.Host().LanguageText(copy.app->Registry().PageCaptionText(1)));

    // A device change reselects the device's own page after rebuilding the row.
    mouse->currentPage = 2;
    ASSERT_TRUE(copy.app->Registry().SelectDevice(copy.app->Registry().CurrentDeviceIndex(), true));
    EXPECT_TRUE(copy.Skin().IsChecked(u"Page3"));
    EXPECT_FALSE(copy.Skin().IsChecked(u"Page2"));
}

TEST_F(MainWindowTest, ApplyWritesAndStaysOkWritesAndHides) {
    AppCopy copy = Launch({});
    auto* mouse = dynamic_cast<TClassDeviceKT57Mx*>(copy.app->Registry().CurrentDevice());
    ASSERT_TRUE(mouse);
    // This changes the shown profile. The check on activeProfile after Apply shows that the write
    // made the shown profile the active one.
    mouse->SelectProfile(2);
    copy.Skin().FireEvent(u"Apply");
    EXPECT_EQ(mouse->activeProfile, 2);
    EXPECT_TRUE(mouse->LastWriteSucceeded());
    EXPECT_TRUE(copy.Main().isVisible());

    // A different profile from the one Apply wrote, so activeProfile can reach 3 only through the
    // write done by Ok.
    mouse->SelectProfile(3);
    copy.Skin().FireEvent(u"Ok");
    EXPECT_EQ(mouse->activeProfile, 3);
    EXPECT_FALSE(copy.Main().isVisible());
}

TEST_F(MainWindowTest, ResetDefaultAnsweredWithTheSecondButtonChangesNothing) {
    AppCopy copy = Launch({});
    auto* mouse = dynamic_cast<TClassDeviceKT57Mx*>(copy.app->Registry().CurrentDevice());
    ASSERT_TRUE(mouse);
    ProfileRecord& shown = mouse->Storage().profiles[static_cast<size_t>(mouse->shownProfile)];
    shown.programPath.SetText(u"/opt/game");
    std::u16string seenTitle;
    for (const char16_t* answer : {u"Cancel", u"Exit"}) {
        copy.app->MessageBox()->SetShownHook([&](TFormHint& box) {
            seenTitle = box.Skin()->FindElement(u"Caption Title")->caption;
            box.Skin()->FireEvent(answer);
        });
        copy.Skin().FireEvent(u"RESET DEFAULT");
        EXPECT_EQ(shown.programPath.Text(), u"/opt/game") << std::string(answer, answer + 2);
    }
    EXPECT_EQ(seenTitle, copy.Host().LanguageText(90));
    // Enter does not confirm a reset that cannot be undone: it answers "Cancel".
    copy.app->MessageBox()->SetShownHook([](TFormHint& box) {
        QTest::keyClick(&box, Qt::Key_Return);
        box.Skin()->FireEvent(u"Ok");  // only the first answer counts
    });
    copy.Skin().FireEvent(u"RESET DEFAULT");
    EXPECT_EQ(shown.programPath.Text(), u"/opt/game") << "Enter reset the profile";
    copy.app->MessageBox()->SetShownHook([](TFormHint& box) { box.Skin()->FireEvent(u"Ok"); });
    copy.Skin().FireEvent(u"RESET DEFAULT");
    EXPECT_EQ(shown.programPath.Text(), u"");
}

// A damaged profile file is kept aside and replaced by the factory profile, one that cannot be
// read is left alone; the window tells each in a message box of its own sentence.
TEST_F(MainWindowTest, DamagedAndUnreadableProfileFilesAreTold) {
    namespace fs = std::filesystem;
    const fs::path config = ConfigFolder();
    const std::string damaged(100, 'x');
    { std::ofstream(config / "Default3.KT57Mx", std::ios::binary) << damaged; }
    fs::create_directories(config / "Default4.KT57Mx" / "keep");
    AppCopy copy = Launch({}, false);
    ASSERT_TRUE(copy.app->MainWindow());
    std::vector<std::u16string> told;
    copy.app->MessageBox()->SetShownHook([&](TFormHint& box) {
        told.push_back(box.Skin()->FindElement(u"Caption Message")->caption);
        box.Skin()->FireEvent(u"Ok");
    });
    copy.app->FinishStartup();
    copy.Drain();
    const auto shown = copy.Host().FileProblemsShown();
    ASSERT_EQ(shown.size(), 2u);
    auto told3 = copy.Host().LanguageText(kTextProfileFileDamaged);
    told3.replace(told3.find(u"%s"), 2, u"Default3.KT57Mx");
    told3.replace(told3.find(u"%s"), 2, u"Default3.KT57Mx.damaged");
    auto told4 = copy.Host().LanguageText(kTextProfileFileUnreadable);
    told4.replace(told4.find(u"%s"), 2, u"Default4.KT57Mx");
    EXPECT_EQ(std::count(shown.begin(), shown.end(), told3), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), told4), 1);
    EXPECT_EQ(told.size(), shown.size());
    EXPECT_EQ(::kt57::test::ReadText(config / "Default3.KT57Mx.damaged"), damaged);
    EXPECT_TRUE(fs::is_directory(config / "Default4.KT57Mx"));
}

TEST_F(MainWindowTest, AFailedSaveIsToldInOneMessageBoxAfterTheWrite) {
    namespace fs = std::filesystem;
    // A file that must be replaced is a folder: no rename puts a file there (for root neither).
    auto block = [](const fs::path& path) {
        fs::remove(path);
        fs::create_directories(path / "keep");
    };
    const fs::path profile = fs::path(ConfigFolder()) / "Default1.KT57Mx";
    const std::string state = ProgramFolder() + "mouse.json";
    block(profile);
    AppCopy copy = Launch({"--emulate=" + state}, false);
    ASSERT_TRUE(copy.app->MainWindow());
    // The failed saves' boxes (the file in the way is told once too, as a file that cannot be
    // read).
    std::vector<std::u16string> told;
    copy.app->MessageBox()->SetShownHook([&](TFormHint& box) {
        const std::u16string caption = box.Skin()->FindElement(u"Caption Message")->caption;
        if (caption == copy.Host().LanguageText(225)) told.push_back(caption);
        box.Skin()->FireEvent(u"Ok");
    });
    copy.app->FinishStartup();
    copy.Drain();
    EXPECT_EQ(copy.Host().FileProblemsShown().size(), 1u);
    // The attachment adopted the mouse's data into the active profile, which was not saved.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], copy.Host().LanguageText(225));

    copy.Skin().FireEvent(u"Apply");
    copy.Drain();
    EXPECT_EQ(told.size(), 2u);  // one box for the write, however many files failed

    fs::remove_all(profile);
    copy.Skin().FireEvent(u"Apply");
    copy.Drain();
    EXPECT_EQ(told.size(), 2u);

    // The emulated mouse's state file: what the write put into the mouse would be lost.
    block(state);
    auto* mouse = dynamic_cast<TClassDeviceKT57Mx*>(copy.app->Registry().CurrentDevice());
    ASSERT_TRUE(mouse);
    mouse->WriteToMouse(true, true);
    copy.Drain();
    EXPECT_EQ(told.size(), 3u);
    EXPECT_EQ(copy.Host().SaveFailureBoxesShown(), 3u);
}

TEST_F(MainWindowTest, MenuCaptionsKeepAmpersandsAndLoneDashes) {
    AppCopy copy = Launch(
        {}, true, false,
        {MakeTestDevice({4, false, true, u"Fire & Ice"}), MakeTestDevice({4, false, true, u"-"})});
    std::vector<QString> texts;
    // The chooser takes the place of a user at the menu: it records the texts as Qt holds them and
    // picks the second action. value(1) gives null instead of failing when the menu is shorter.
    copy.Main().SetMenuChooser([&](QMenu* menu, QPoint) -> QAction* {
        for (QAction* a : menu->actions()) texts.push_back(a->text());
        return menu->actions().value(1);
    });
    copy.Skin().FireEvent(u"Device Select Popup");
    // In Qt menu text a single ampersand marks the shortcut letter and a doubled one is drawn as
    // one, so "Fire & Ice" must arrive doubled. A name that is only a dash gets an ampersand
    // appended.
    EXPECT_EQ(texts, (std::vector<QString>{"Fire && Ice", "-&"}));
    EXPECT_EQ(copy.app->Registry().CurrentDeviceIndex(), 1);
}

TEST_F(MainWindowTest, ProfileMenuSelectsAndMarksTheShownProfile) {
    AppCopy copy = Launch({});
    // Action 4 is the fifth profile: shownProfile counts from zero and becomes 4, while the
    // caption counts from one and reads "PROFILE5".
    copy.Main().SetMenuChooser([](QMenu* menu, QPoint) { return menu->actions().value(4); });
    copy.Skin().FireEvent(u"Profile Select");
    EXPECT_EQ(copy.app->Registry().CurrentDevice()->shownProfile, 4);
    EXPECT_EQ(copy.Main().ProfileMenu()->defaultAction(),
              copy.Main().ProfileMenu()->actions().value(4));
    EXPECT_EQ(copy.Skin().FindElement(u"Profile Select")->caption, u"PROFILE5");
}

// Export proposes the profile's name; Import selects the shown profile again, so its pages are
// redrawn and a deferred preview of what was imported reaches the mouse.
TEST_F(MainWindowTest, ExportProposesTheProfileNameAndImportSelectsTheShownProfileAgain) {
    AppCopy copy = Launch({});
    auto* mouse = dynamic_cast<TClassDeviceKT57Mx*>(copy.app->Registry().CurrentDevice());
    ASSERT_TRUE(mouse);
    mouse->SelectProfile(1);
    // A reference into the live storage, so it shows the imported values later without being
    // fetched again.
    ProfileRecord& shown = mouse->Storage().profiles[1];
    shown.profileName.SetText(u"Game");
    shown.performance.lightColour[0] = 0x12;
    // A folder made for this test, so the chosen path is independent of the start path the window
    // proposes. It has to exist before the export writes there.
    const QString exported = dir_.path() + "/elsewhere/Game.KT57Mx";
    QDir().mkpath(dir_.path() + "/elsewhere");
    QString proposed;
    // Keeps the proposed start path for the check below, then answers with the test's own path.
    copy.Main().SetFileChooser([&](bool, const QString& start, const QString&) {
        proposed = start;
        return exported;
    });
    copy.Skin().FireEvent(u"Export");
    EXPECT_TRUE(proposed.endsWith("/Game.KT57Mx")) << proposed.toStdString();
    ASSERT_TRUE(QFileInfo::exists(exported));

    shown.performance.lightColour[0] = 0x34;  // changed after the export
    // Lets the work posted so far finish before the import begins.
    copy.Drain();
    copy.Main().SetFileChooser([&](bool, const QString&, const QString&) { return exported; });
    EmulatedKt57* emulated = copy.app->EmulatedMouse();
    ASSERT_TRUE(emulated);
    copy.Skin().FireEvent(u"Import");
    EXPECT_EQ(shown.performance.lightColour[0], 0x12);
    // The cast relies on the fixture's loop being the virtual one. RunUntil moves its clock by up
    // to 1000 ms, enough for the deferred preview. The condition tests the block for null first,
    // since there may be no preview yet.
    auto& loop = static_cast<platform::VirtualEventLoop&>(*copy.loop);
    // The preview carries the imported backlight colour (red at offset 63 of the block).
    ASSERT_TRUE(loop.RunUntil(
        [&] { return emulated->PreviewBlock() && (*emulated->PreviewBlock())[63] == 0x12; }, 1000))
        << "no preview of the imported profile";
    // Profile index 1 was shown before the import and must still be the marked one after it.
    EXPECT_EQ(copy.Main().ProfileMenu()->defaultAction(),
              copy.Main().ProfileMenu()->actions().value(1));
}

TEST_F(MainWindowTest, UpdateToolShowsTheCountOnItsBitmaps) {
    AppCopy copy = Launch({});
    TSkinButton* tool = copy.Skin().FindElement(u"Update Tool");
    // Zero is the idle look: the bitmap without a suffix and an empty caption.
    copy.Main().SetUpdateCount(0);
    EXPECT_TRUE(
        QString::fromStdString(tool->imageFiles[0]).endsWith("/Main_UpdateToolButton_normal.bmp"));
    EXPECT_EQ(tool->caption, u"");
    // The "-1" in the file names is not the count: a count of 3 uses it too, and the number itself
    // appears only in the caption.
    copy.Main().SetUpdateCount(3);
    EXPECT_TRUE(QString::fromStdString(tool->imageFiles[0])
                    .endsWith("/Main_UpdateToolButton-1_normal.bmp"));
    EXPECT_TRUE(
        QString::fromStdString(tool->imageFiles[2]).endsWith("/Main_UpdateToolButton-1_down.bmp"));
    EXPECT_EQ(tool->caption, u"3");
    EXPECT_TRUE(tool->enabled);
    // Compares just the start of the hint with the title, because further text may follow it.
    EXPECT_EQ(tool->hintText.substr(0, copy.Host().LanguageText(253).size()),
              copy.Host().LanguageText(253));
}

// The pointer on the update tool of a mouse with an old firmware shows the hint with every line
// of it: "Version update" and the offered update below.
TEST_F(MainWindowTest, UpdateToolHintShowsTheWholeListOfUpdates) {
    AppCopy copy = LaunchOnOldFirmware();
    // A failed assertion in the launch helper ends only the helper, so the test has to stop itself
    // here.
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(copy.Main().UpdateCount(), 1);

    const TSkinButton* tool = copy.Skin().FindElement(u"Update Tool");
    ASSERT_TRUE(tool);
    // The centre of the tool's bounds, in the coordinates of the image control that draws the
    // whole skin.
    const QPoint at((tool->bounds.left + tool->bounds.right) / 2,
                    (tool->bounds.top + tool->bounds.bottom) / 2);
    QWidget* image = copy.Skin().ImageControl();
    // A made-up move without buttons, sent straight to the control. sendEvent delivers it before
    // returning, so the hint can be checked at once and the real pointer plays no part.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(image->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(image, &move);

    SkinHintWindow& hint = copy.app->SkinHostOf().HintWindow();
    ASSERT_TRUE(hint.IsShowing());
    const QStringList lines = hint.Text().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.front().toStdU16String(), copy.Host().LanguageText(253));
    const QFontMetrics fm(hint.font());
    int widest = 0;
    for (const QString& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
    // The window has to fit the longest line and all line heights together: three lines need at
    // least 3 * fm.height().
    EXPECT_GE(hint.width(), widest);
    EXPECT_GE(hint.height(), static_cast<int>(lines.size()) * fm.height());
}

TEST_F(MainWindowTest, TickTimerRetriesEverySecondWhileAnElementHandlerRuns) {
    AppCopy copy = Launch({});
    auto& loop = static_cast<platform::VirtualEventLoop&>(*copy.loop);
    platform::Timer* tick = copy.Main().TickTimer();
    ASSERT_TRUE(tick->IsRunning());
    EXPECT_EQ(tick->Interval(), 10000u);
    // Entering the nesting by hand makes the host look as if an element handler were running,
    // without needing a handler that blocks.
    copy.app->SkinHostOf().EventNesting().Enter();
    // One millisecond past the 10000 ms interval, so the tick fires once, finds the host busy and
    // shortens its interval to 1000 ms.
    loop.Advance(10001);
    EXPECT_EQ(tick->Interval(), 1000u);
    // Room for several retries, all of which find the host still busy. The timer must keep running
    // at the short interval.
    loop.Advance(3000);
    EXPECT_EQ(tick->Interval(), 1000u);
    EXPECT_TRUE(tick->IsRunning());
    copy.app->SkinHostOf().EventNesting().Leave();
    // The next retry finds the host free and restores the 10000 ms interval.
    loop.Advance(1001);
    EXPECT_EQ(tick->Interval(), 10000u);
    // The same while the user interface is locked.
    copy.Main().EnableUserInterface(false);
    loop.Advance(10001);
    EXPECT_EQ(tick->Interval(), 1000u);
    copy.Main().EnableUserInterface(true);
    loop.Advance(1001);
    EXPECT_EQ(tick->Interval(), 10000u);
}

TEST_F(MainWindowTest, DeviceNotificationsLaunchAndTypeTheActiveProfilesEntries) {
    AppCopy copy = Launch({});
    auto* mouse = dynamic_cast<TClassDeviceKT57Mx*>(copy.app->Registry().CurrentDevice());
    ASSERT_TRUE(mouse);
    MouseStorage& storage = mouse->Storage();
    // Both entries are stored for the active profile, because that is the one the notifications
    // are resolved against.
    storage.LaunchPathAt(2, nullptr, mouse->activeProfile)->SetText(u"/usr/bin/true");
    storage.EntryTextAt(3, nullptr, mouse->activeProfile)->SetText(u"hello");
    // The low bits carry the entry number and the high bits the action: 0x82 launches entry 2 and
    // 0xC3 types entry 3.
    copy.app->Registry().PostDeviceNotification(0x80 | 2, mouse);
    copy.app->Registry().PostDeviceNotification(0xC0 | 3, mouse);
    copy.app->Registry().PostDeviceNotification(0x02, mouse);  // bit 7 clear: not for the host
    copy.app->Registry().PostDeviceNotification(0xF1, mouse);  // reserved codes
    copy.Drain();
    // Comparing the whole lists also proves that the last two notifications launched and typed
    // nothing.
    EXPECT_EQ(copy.launcher->launched, (std::vector<std::string>{"/usr/bin/true"}));
    EXPECT_EQ(copy.typing->typed, (std::vector<std::u16string>{u"hello"}));
}

TEST_F(MainWindowTest, ScreenshotTourWritesEveryWindow) {
    AppCopy copy = Launch({});
    const QString out = dir_.path() + "/tour";
    ASSERT_EQ(copy.app->RunScreenshotTour(out), 0);
    for (const char* name : {"skin_main-1", "skin_main-2", "skin_main-3", "skin_main-4",
                             "skin_message", "skin_message_hint", "hint_update_tool"}) {
        // A missing or unreadable file loads as a null image, so this covers both.
        QImage image(out + "/" + name + ".png");
        EXPECT_FALSE(image.isNull()) << name;
    }
    // The update tool's hint is pictured with its list: title, blank line, the mouse's line.
    const QFontMetrics fm(copy.app->SkinHostOf().HintWindow().font());
    EXPECT_GE(QImage(out + "/hint_update_tool.png").height(), 3 * fm.height());
    EXPECT_EQ(QImage(out + "/skin_main-1.png").size(), QSize(600, 400));
    // Page skins are shown on the main window only, not as pictures of their own.
    EXPECT_FALSE(QFileInfo::exists(out + "/skin_performance.png"));
}

}  // namespace
}  // namespace kt57::gui::test
