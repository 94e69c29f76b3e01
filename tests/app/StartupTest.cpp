#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "AppTestSupport.h"
#include "cli/Kt57Ctl.h"
#include "mouse/ProfileFiles.h"
#include "mouse/TClassDeviceKT57Mx.h"
#include "support/LanguageTextIds.h"

namespace kt57::gui::test {
namespace {

namespace fs = std::filesystem;

// Uninstalling needs both words together, and case matters: the lower-case "destroy" and
// upper-case "DEMO" of the third row set nothing. The unknown "whatever" in the last row does not
// disturb the words beside it.
TEST(AppOptionsTest, WordsAreExactAndCaseSensitive) {
    struct Case {
        std::vector<std::string> args;
        bool destroy, uninstall, hide, demo, beta;
    };
    const Case cases[] = {
        {{"Destroy", "DestroyDelete"}, true, true, false, false, false},
        {{"DestroyDelete"}, false, false, false, false, false},  // alone it does nothing
        {{"destroy", "hide", "DEMO"}, false, false, false, false, false},
        {{"Hide", "Demo", "Beta", "whatever"}, false, false, true, true, true},
    };
    for (const Case& c : cases) {
        const AppOptions o = ParseAppOptions(c.args);
        EXPECT_EQ(o.destroy, c.destroy);
        EXPECT_EQ(o.UninstallRequested(), c.uninstall);
        EXPECT_EQ(o.hide, c.hide);
        EXPECT_EQ(o.demo, c.demo);
        EXPECT_EQ(o.beta, c.beta);
    }
    // A value may follow an equals sign or stand as the next word, so these six words hold four
    // options.
    const AppOptions o = ParseAppOptions({"--emulate=/tmp/s.json", "--emulator-log", "/tmp/l",
                                          "--config-dir=/c", "--screenshot-tour", "/t"});
    EXPECT_TRUE(o.emulate);
    EXPECT_EQ(o.emulatorState, "/tmp/s.json");
    EXPECT_EQ(o.emulatorLog, "/tmp/l");
    EXPECT_EQ(o.configDir, "/c");
    EXPECT_EQ(o.screenshotTour, "/t");
    EXPECT_FALSE(ParseAppOptions({"--config-dir"}).problems.empty());
}

// Each row goes through both parsers, so a change to one that the other does not follow fails
// here.
TEST(AppOptionsTest, EmulationAndConfigOptionsReadAsKt57CtlReadsThem) {
    struct Case {
        std::vector<std::string> args;
        std::string problem;  // empty: none
    };
    const Case cases[] = {
        {{"--emulate"}, ""},
        {{"--emulate=/s.json", "--emulator-log", "/l", "--config-dir=/c"}, ""},
        {{"--config-dir", "--emulate"}, ""},  // the next word is the value, whatever it is
        {{"--emulate="}, "--emulate= needs a state file"},
        {{"--config-dir"}, "--config-dir needs a value"},
        {{"--config-dir=/c", "--config-dir"}, "--config-dir needs a value"},
        {{"--emulator-log="}, "--emulator-log needs a value"},
    };
    for (const Case& c : cases) {
        const AppOptions app = ParseAppOptions(c.args);
        cli::CliOptions ctl;
        std::ostringstream err;
        const int at = cli::ParseGlobalOptions(c.args, ctl, err);
        if (c.problem.empty()) {
            EXPECT_TRUE(app.problems.empty()) << c.args[0];
            // The result is the index where parsing stopped, so a row read to its end gives its
            // word count, 4 for the second row.
            ASSERT_EQ(at, static_cast<int>(c.args.size())) << err.str();
            EXPECT_EQ(app.emulate, ctl.emulate);
            EXPECT_EQ(app.emulatorState, ctl.emulatorState);
            EXPECT_EQ(app.emulatorLog, ctl.emulatorLog);
            EXPECT_EQ(app.configDir, ctl.configDir);
        } else {
            // Exactly one problem is expected, also where a good --config-dir comes before the one
            // without a value.
            EXPECT_EQ(app.problems, std::vector<std::string>{c.problem});
            EXPECT_EQ(at, -1);
            // The command-line tool wraps the same text: "--config-dir needs a value" gains the
            // "kt57ctl: " prefix, a full stop and a newline.
            EXPECT_EQ(err.str(), "kt57ctl: " + c.problem + ".\n");
        }
    }
    // The loop only shows that the two parsers agree; this pins the value they agree on.
    EXPECT_EQ(ParseAppOptions({"--config-dir", "--emulate"}).configDir, "--emulate");
}

TEST(AppOptionsTest, HelpVersionAndUnknownOptions) {
    EXPECT_TRUE(ParseAppOptions({"--help"}).help);
    EXPECT_TRUE(ParseAppOptions({"Hide", "--version"}).version);
    // Options of the program and of Qt are known; the words without dashes stay as they were.
    const AppOptions known =
        ParseAppOptions({"Hide", "--platform", "offscreen", "--style=fusion", "--emulate",
                         "--screenshot-tour", "/t", "whatever", "-x"});
    EXPECT_TRUE(known.unknownOptions.empty());
    EXPECT_TRUE(known.hide);
    EXPECT_FALSE(known.help);
    EXPECT_EQ(ParseAppOptions({"--bogus", "Hide", "--helpme"}).unknownOptions,
              (std::vector<std::string>{"--bogus", "--helpme"}));
    EXPECT_NE(AppUsageText().find("--version"), std::string::npos);
    EXPECT_NE(AppUsageText().find("DestroyDelete"), std::string::npos);
}

using StartupTest = AppFixture;

TEST_F(StartupTest, FirstConnectionShowsTheWindowUnlessHide) {
    AppCopy shown = Launch({});
    ASSERT_TRUE(shown.app->MainWindow());
    EXPECT_TRUE(shown.Main().isVisible());
    EXPECT_TRUE(shown.Main().ConfigAction()->isEnabled());
    EXPECT_TRUE(shown.Main().TrayShowsNormalIcon());
    // The first copy must be gone before the next launch, which would otherwise find the lock
    // taken and get no main window.
    shown.app.reset();

    AppCopy hidden = Launch({"Hide"});
    ASSERT_TRUE(hidden.app->MainWindow());
    EXPECT_FALSE(hidden.Main().isVisible());
    // The tray's "Config" still opens it.
    hidden.Main().ConfigAction()->trigger();
    EXPECT_TRUE(hidden.Main().isVisible());
}

TEST_F(StartupTest, SecondStartShowsTheFirstCopyAndEndsAfterAboutTwoHundredMs) {
    AppCopy first = Launch({"Hide"});
    ASSERT_TRUE(first.app->MainWindow());
    ASSERT_FALSE(first.Main().isVisible());

    AppCopy second = Launch({}, true, false);
    EXPECT_FALSE(second.app->MainWindow());  // a second start never opens a window
    QTRY_VERIFY_WITH_TIMEOUT(first.Main().isVisible(), 2000);
}

TEST_F(StartupTest, SecondStartWaitsTwoHundredMsOfItsClock) {
    AppCopy first = Launch({"Hide"});
    // The application takes ownership of the loop through makeLoop, and this raw pointer only
    // reads its clock. The factory may therefore run just once, and the pointer is good only while
    // the application keeps the loop.
    auto* clock = new platform::VirtualEventLoop(5000);
    AppOptions options;
    AppEnvironment env;
    env.quiet = true;
    env.programFolder = ProgramFolder();
    env.runtimeFolder = RuntimeFolder();
    env.makeLoop = [clock] { return std::unique_ptr<platform::EventLoop>(clock); };
    Kt57Application second(options, std::move(env));
    EXPECT_FALSE(second.Start());
    // The clock starts at 5000 and moves in virtual time, so a wait of 200 ms ends at exactly 5200
    // without the test sleeping.
    EXPECT_EQ(clock->TickCount(), 5200u);
}

TEST_F(StartupTest, DestroyAndDestroyDeleteCloseTheFirstCopyAndDeleteItsFiles) {
    AppCopy first = Launch({});
    ASSERT_TRUE(first.app->MainWindow());
    const fs::path config = ConfigFolder();
    for (const char* f :
         {"config_main.ini", "lightSyncData.bin", "customDefineColor.txt", "macro.orb"})
        std::ofstream(config / f) << "x";
    std::ofstream(config / "my-notes.txt") << "keep";
    // Shows that the first copy really made its profile, so that its absence later means it was
    // deleted.
    ASSERT_TRUE(fs::exists(config / "Default1.KT57Mx"));

    AppCopy second = Launch({"Destroy", "DestroyDelete"}, true, true);
    EXPECT_FALSE(second.app->MainWindow());
    // Not polled: by the time the second launch returns, the first copy must already have ended,
    // since its files are deleted after that.
    EXPECT_TRUE(first.Exited());
    for (const char* f : {"config_main.ini", "lightSyncData.bin", "customDefineColor.txt",
                          "macro.orb", "Config_KT57Mx.ini", "Default1.KT57Mx", "Default5.KT57Mx"})
        EXPECT_FALSE(fs::exists(config / f)) << f;
    // Only the listed files go; a file of the user's own stays, and with it the folder.
    EXPECT_TRUE(fs::exists(config / "my-notes.txt"));
}

TEST_F(StartupTest, DestroyAloneClosesWithoutDeleting) {
    AppCopy first = Launch({});
    AppCopy second = Launch({"Destroy"}, true, true);
    EXPECT_TRUE(first.Exited());
    EXPECT_TRUE(fs::exists(fs::path(ConfigFolder()) / "Default1.KT57Mx"));
}

TEST_F(StartupTest, DestroyWithNoCopyRunningEndsAtOnce) {
    // On virtual time: any wait for a copy to end would move the loop's clock on from where a
    // fresh loop starts.
    const uint32_t startTick = platform::VirtualEventLoop().TickCount();
    AppCopy copy = Launch({"Destroy"});
    EXPECT_FALSE(copy.app->MainWindow());
    ASSERT_NE(copy.loop, nullptr);
    EXPECT_EQ(copy.loop->TickCount(), startTick);
    // It did not keep the lock: a later plain start runs.
    AppCopy later = Launch({});
    EXPECT_TRUE(later.app->MainWindow());
}

TEST_F(StartupTest, LowerCaseDestroyIsAPlainStart) {
    AppCopy copy = Launch({"destroy"});
    EXPECT_TRUE(copy.app->MainWindow());
    // Holding the lock shows an ordinary start, as a "Destroy" start leaves it free for the next
    // copy.
    EXPECT_TRUE(copy.app->Instance()->IsClaimed());
}

TEST_F(StartupTest, ShowRequestBeforeFinishStartupAndWithoutCheckWordIsIgnored) {
    AppCopy first = Launch({"Hide"}, false);
    ASSERT_TRUE(first.app->MainWindow());
    SingleInstance client(QString::fromUtf8(kSemaphoreName), RuntimeFolder());
    ASSERT_TRUE(client.Send(kMsgInstanceShow, kWordPlain, kMessageCheckWord));
    // The counter includes messages that are then ignored. Waiting for it proves the request has
    // arrived; without that, a hidden window could just mean it was still on its way.
    QTRY_COMPARE_WITH_TIMEOUT(first.app->Instance()->MessagesReceived(), uint64_t{1}, 2000);
    EXPECT_FALSE(first.Main().isVisible());

    first.app->FinishStartup();
    // The early request was dropped, not queued: finishing the startup does not replay it.
    ASSERT_FALSE(first.Main().isVisible());
    ASSERT_TRUE(client.Send(kMsgInstanceShow, kWordPlain, 12345));  // no check word
    ASSERT_TRUE(client.Send(kMsgInstanceExit, kWordPlain, 12345));
    // One message from before plus the two without the check word makes three, so both have been
    // handled when the window and the exit state are looked at.
    QTRY_COMPARE_WITH_TIMEOUT(first.app->Instance()->MessagesReceived(), uint64_t{3}, 2000);
    EXPECT_FALSE(first.Main().isVisible());
    EXPECT_FALSE(first.Exited());
    // The same request as the ignored ones but for its check word and its time, which shows that
    // the client and the socket were working all along.
    ASSERT_TRUE(client.Send(kMsgInstanceShow, kWordPlain, kMessageCheckWord));
    QTRY_VERIFY_WITH_TIMEOUT(first.Main().isVisible(), 2000);
}

TEST_F(StartupTest, CloseHidesAndTrayExitEnds) {
    AppCopy copy = Launch({});
    ASSERT_TRUE(copy.Main().isVisible());
    // Despite its name, the skin's "Exit" only hides the window, and so does a close from the
    // window system. The tray's exit item is what ends the program.
    copy.Skin().FireEvent(u"Exit");
    EXPECT_FALSE(copy.Main().isVisible());
    EXPECT_FALSE(copy.Exited());
    copy.Main().close();  // the window system's close
    EXPECT_FALSE(copy.Exited());
    EXPECT_EQ(copy.Main().ExitFlag(), 0);

    copy.Main().ExitAction()->trigger();
    EXPECT_TRUE(copy.Exited());
    // The lock is given up on the way out.
    EXPECT_FALSE(copy.app->Instance()->IsClaimed());
}

// A second copy's "Destroy" with edits on the (hidden) window asks first, as the tray's "Exit"
// does, once the message's handler has returned; the lock file tells the waiting copy that the
// user is being asked, and then that the user kept the program running.
TEST_F(StartupTest, AnExitRequestWithEditsAsksAndTellsTheWaitingCopy) {
    struct Case {
        const char16_t* answer;
        bool exits;
    };
    for (const Case c : {Case{u"Exit", false}, Case{u"Cancel", true}}) {
        SCOPED_TRACE(QString::fromStdU16String(c.answer).toStdString());
        AppCopy first = Launch({"Hide"});
        auto* mouse = dynamic_cast<TClassDeviceKT57Mx*>(first.app->Registry().CurrentDevice());
        ASSERT_TRUE(mouse);
        mouse->Storage().profiles[static_cast<size_t>(mouse->shownProfile)].profileName.SetText(
            u"Edited");
        SingleInstance client(QString::fromUtf8(kSemaphoreName), RuntimeFolder());
        QByteArray noteWhileAsked;
        int asked = 0;
        first.app->MessageBox()->SetShownHook([&](TFormHint& box) {
            ++asked;
            // A second request meanwhile waits for this question's answer.
            first.Main().OnInstanceMessage(kMsgInstanceExit, kWordPlain, kMessageCheckWord);
            QCoreApplication::processEvents();
            noteWhileAsked = client.HolderNote();
            box.Skin()->FireEvent(c.answer);
        });
        ASSERT_TRUE(client.Send(kMsgInstanceExit, kWordPlain, kMessageCheckWord));
        // The message comes over a real socket: Qt's events are run until it has been handled.
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && asked == 0 && !first.Exited())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(first.app->Instance() ? first.app->Instance()->MessagesReceived() : 1u, 1u);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(noteWhileAsked, "asking");
        EXPECT_EQ(first.Exited(), c.exits);
        if (!c.exits) {
            EXPECT_EQ(client.HolderNote(), "kept");
        }
    }
}

// A user's start that finds no mouse is never mute: without a tray the notice box says that no
// KT57 was found and what to do; with a tray the balloon says it, once. A second start (or a
// double click on the tray icon) shows the notice again; "Hide" at login says nothing. A mouse
// that arrives while the notice is open closes it and the window shows the mouse.
TEST_F(StartupTest, AStartWithoutAMouseSaysSoAndWhatToDo) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool tray;
        int notices;   // boxes at start-up
        int balloons;  // balloons at start-up
    };
    const Case cases[] = {
        {"no tray", {}, false, 1, 0},
        {"a tray", {}, true, 0, 1},
        {"no tray, Hide", {"Hide"}, false, 0, 0},
        {"a tray, Hide", {"Hide"}, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppCopy copy = Launch(c.args, /*finish=*/false);
        ASSERT_TRUE(copy.app->MainWindow());
        EmulatedKt57* mouse = copy.app->EmulatedMouse();
        ASSERT_TRUE(mouse);
        mouse->Unplug();
        copy.Main().SetTrayAvailability([tray = c.tray] { return tray; });
        struct Shown {
            std::u16string title, message, second;
        };
        std::vector<Shown> shown;
        copy.app->MessageBox()->SetShownHook([&](TFormHint& box) {
            TSkin& skin = *box.Skin();
            shown.push_back({skin.FindElement(u"Caption Title")->caption,
                             skin.FindElement(u"Caption Message")->caption,
                             skin.FindElement(u"Caption Message1")->caption});
            skin.FireEvent(u"Ok");
        });
        copy.app->FinishStartup();
        copy.Drain();
        EXPECT_FALSE(copy.Main().isVisible());
        ASSERT_EQ(static_cast<int>(shown.size()), c.notices);
        ASSERT_EQ(static_cast<int>(copy.Main().Balloons().size()), c.balloons);
        const std::u16string title = copy.Host().LanguageText(kTextNoMouseTitle);
        const std::u16string message = copy.Host().LanguageText(kTextNoMouseMessage);
        const std::u16string what = copy.Host().LanguageText(kTextNoMouseAccess);
        for (const Shown& s : shown) {
            EXPECT_EQ(s.title, title);
            EXPECT_EQ(s.message, message);
            EXPECT_EQ(s.second, what);
        }
        if (c.balloons > 0) {
            const QString balloon = copy.Main().Balloons().front();
            for (const std::u16string& part : {title, message, what})
                EXPECT_TRUE(balloon.contains(QString::fromStdU16String(part)));
        }
        // The texts name what to do.
        EXPECT_NE(what.find(u"udev"), std::u16string::npos);
        EXPECT_NE(what.find(u"--emulate"), std::u16string::npos);

        // A second start brings the notice up, whatever the first start did.
        shown.clear();
        copy.Main().OnInstanceMessage(kMsgInstanceShow, kWordPlain, kMessageCheckWord);
        copy.Drain();
        EXPECT_EQ(shown.size(), 1u);

        // The mouse comes while the notice is open: the notice goes, the window shows it.
        shown.clear();
        copy.app->MessageBox()->SetShownHook([&](TFormHint& box) {
            shown.push_back({});
            EXPECT_TRUE(mouse->Plug());
            for (int i = 0; i < 5 && box.IsOpen(); ++i) copy.loop->ProcessMessages();
        });
        copy.Main().OnInstanceMessage(kMsgInstanceShow, kWordPlain, kMessageCheckWord);
        copy.Drain();
        EXPECT_EQ(shown.size(), 1u);
        EXPECT_FALSE(copy.app->MessageBox()->IsOpen());
        EXPECT_TRUE(copy.Main().isVisible());
        EXPECT_EQ(copy.Main().Balloons().size(), static_cast<size_t>(c.balloons));
    }
    // With the mouse there, nothing is said.
    AppCopy plugged = Launch({}, /*finish=*/false);
    int boxes = 0;
    plugged.app->MessageBox()->SetShownHook([&](TFormHint& box) {
        ++boxes;
        box.CloseBox();
    });
    plugged.Main().SetTrayAvailability([] { return true; });
    plugged.app->FinishStartup();
    plugged.Drain();
    EXPECT_EQ(boxes, 0);
    EXPECT_TRUE(plugged.Main().Balloons().empty());
    EXPECT_TRUE(plugged.Main().isVisible());
}

TEST_F(StartupTest, MissingMainSkinFailsStartup) {
    fs::remove(fs::path(ProgramFolder()) / "skins" / "skin_main.ini");
    AppCopy copy = Launch({});
    // A window object exists here even though its window was never created, unlike a refused
    // second start, where MainWindow() is null.
    ASSERT_TRUE(copy.app->MainWindow());
    EXPECT_FALSE(copy.app->MainWindow()->WindowCreated());
    EXPECT_EQ(copy.app->ExitCode(), 1);
    const auto& plain = copy.Host().PlainMessages();
    EXPECT_NE(std::find(plain.begin(), plain.end(), "Application Init Fail!!"), plain.end());
}

// A skin that cannot be loaded is named with the entry that failed, not only with the plain
// "Application Init Fail!!": the main window's and each of the mouse's page skins.
TEST_F(StartupTest, ASkinThatDoesNotLoadIsNamedWithTheEntryThatFailed) {
    const fs::path skins = fs::path(ProgramFolder()) / "skins";
    struct Case {
        const char* what;
        std::function<void()> breakIt;
        std::vector<std::string> named;  // parts of the sentence
    };
    const Case cases[] = {
        {"main skin missing",
         [&] { fs::remove(skins / "skin_main.ini"); },
         {"skin_main.ini", "is missing"}},
        {"no Normal entry",
         [&] { WriteText((skins / "skin_main.ini").string(), "[SCREEN]\nOver=o.bmp\n"); },
         {"skin_main.ini", "[SCREEN] Normal", "is missing"}},
        {"Normal image missing",
         [&] { fs::remove(skins / "n.bmp"); },
         {"skin_main.ini", "Normal=n.bmp", "n.bmp is missing"}},
        {"Normal image damaged",
         [&] { WriteText((skins / "n.bmp").string(), "no picture"); },
         {"skin_main.ini", "Normal=n.bmp", "no image that can be read"}},
        {"a page's image missing",
         [&] { fs::remove(skins / "KT57Mx" / "n.bmp"); },
         {"KT57Mx/skin_performance.ini", "Normal=n.bmp", "is missing"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAppSkins(skins.string() + "/");
        c.breakIt();
        AppCopy copy = Launch({});
        ASSERT_TRUE(copy.app->MainWindow());
        EXPECT_FALSE(copy.Main().WindowCreated());
        EXPECT_EQ(copy.app->ExitCode(), 1);
        const std::string& why = copy.Main().BuildFailure();
        for (const std::string& part : c.named)
            EXPECT_NE(why.find(part), std::string::npos) << why << " does not name " << part;
    }
}

}  // namespace
}  // namespace kt57::gui::test
