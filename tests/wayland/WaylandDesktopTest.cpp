// Under a headless Sway of the test's own: the Sway IPC watcher and the wlroots toplevel watcher
// report the program of the window in front (XWayland windows included), the profile bound to it
// becomes active on the emulated mouse quickly and under bursts of focus changes (reported by
// both or by the toplevel list alone), and texts are typed through the virtual keyboard into
// Wayland and X11 windows. Under KWin's virtual back end (where it is installed): the same
// through the KWin script and the fake-input interface.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "../app/AppTestSupport.h"
#include "BusFixture.h"
#include "HeadlessCompositor.h"
#include "app/ProfileSwitcher.h"
#include "mouse/TClassDeviceKT57Mx.h"
#include "platform/os/wayland/DesktopBridgeWatcher.h"
#include "platform/os/wayland/KWinFakeInputTyping.h"
#include "platform/os/wayland/SwayForegroundWindow.h"
#include "platform/os/wayland/VirtualKeyboardTyping.h"
#include "platform/os/wayland/WlrForegroundToplevel.h"

namespace kt57::gui::test {
namespace {

namespace fs = std::filesystem;
using kt57::test::HeadlessSway;
using kt57::test::PollUntil;
using kt57::test::ReadWholeFile;

// A watcher made when it is first started (the application makes its loop after taking the
// watcher), which notes what it reports.
class RecordingWatcher : public platform::ForegroundWindowWatcher {
  public:
    using Make = std::function<std::unique_ptr<platform::ForegroundWindowWatcher>()>;
    RecordingWatcher(Make make, std::vector<platform::ForegroundWindowEvent>* seen)
        : make_(std::move(make)), seen_(seen) {}
    bool Start(Handler handler) override {
        if (!inner_) inner_ = make_();
        return inner_->Start([this, handler](const platform::ForegroundWindowEvent& e) {
            seen_->push_back(e);
            if (handler) handler(e);
        });
    }
    void Stop() override {
        if (inner_) inner_->Stop();
    }
    bool IsRunning() const override { return inner_ && inner_->IsRunning(); }

  private:
    Make make_;
    std::vector<platform::ForegroundWindowEvent>* seen_;
    std::unique_ptr<platform::ForegroundWindowWatcher> inner_;
};

class DesktopFixture : public AppFixture {
  protected:
    explicit DesktopFixture(kt57::test::HeadlessCompositor& compositor) : compositor_(compositor) {}

    // A program of its own name (a copy of the test client), so each window has its own path.
    std::string Program(const std::string& name, const char* client = KT57_TEST_CLIENT) {
        const std::string path = compositor_.Folder() + "/" + name;
        fs::copy_file(client, path, fs::copy_options::overwrite_existing);
        fs::permissions(path, fs::perms::owner_all);
        return fs::canonical(path).string();
    }
    pid_t Window(const std::string& program, const std::string& appId,
                 const std::string& typed = {}) {
        return compositor_.StartClient({program, appId, typed.empty() ? "/dev/null" : typed});
    }
    // A copy of the utility whose watcher is made by make on the copy's loop.
    AppCopy LaunchWith(
        std::function<std::unique_ptr<platform::ForegroundWindowWatcher>(platform::EventLoop&)>
            make) {
        configure = [this, make](AppEnvironment& env) {
            auto inner = env.makeLoop;
            env.makeLoop = [this, inner] {
                auto l = inner();
                loop_ = l.get();
                return l;
            };
            env.watcher =
                std::make_unique<RecordingWatcher>([this, make] { return make(*loop_); }, &seen_);
        };
        return Launch({});
    }
    // The copy's mouse; a copy that did not start or found no mouse fails the test (GoogleTest
    // reports the exception) rather than crashing the program with the compositor running.
    static TClassDeviceKT57Mx& Mouse(AppCopy& copy) {
        auto* mouse = copy.app
                          ? dynamic_cast<TClassDeviceKT57Mx*>(copy.app->Registry().CurrentDevice())
                          : nullptr;
        if (!mouse) throw std::runtime_error("the utility did not start on the emulated mouse");
        return *mouse;
    }
    // Two games bound to profiles 2 and 4. Each profile gets a first DPI stage of its own, so the
    // mouse's memory shows which profile it holds.
    struct BoundGames {
        std::string quake, doom;
        uint8_t quakeStage = 0, doomStage = 0;
    };
    BoundGames BindTwoGames(TClassDeviceKT57Mx& mouse) {
        BoundGames games{Program("quake"), Program("doom")};
        const ProfileRecord& first = mouse.Storage().profiles[0];
        games.quakeStage = first.performance.dpiStages[1].code;
        games.doomStage = first.performance.dpiStages[2].code;
        mouse.Storage().profiles[2].programPath.SetText(fs::path(games.quake).u16string());
        mouse.Storage().profiles[2].performance.dpiStages[0].code = games.quakeStage;
        mouse.Storage().profiles[4].programPath.SetText(fs::path(games.doom).u16string());
        mouse.Storage().profiles[4].performance.dpiStages[0].code = games.doomStage;
        return games;
    }
    // The profile becomes the active one, and the mouse holds its first DPI stage.
    testing::AssertionResult Holds(AppCopy& copy, int profile, uint8_t stage,
                                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        TClassDeviceKT57Mx& mouse = Mouse(copy);
        if (!PollUntil([&] { return mouse.activeProfile == profile && !mouse.busy; }, limit,
                       [&] { copy.Drain(); }))
            return testing::AssertionFailure() << "profile " << profile << " did not become active"
                                               << " within " << limit.count() << " ms";
        const uint16_t stageCode = kKt57PerformanceAddress + 7 + 1;
        const uint8_t held = copy.app->EmulatedMouse()->ReadMemory(stageCode, 1)[0];
        if (held != stage)
            return testing::AssertionFailure()
                   << "the mouse holds stage code " << int(held) << ", not " << int(stage);
        return testing::AssertionSuccess();
    }
    bool Reported(AppCopy& copy, platform::ForegroundWindowEvent::Kind kind,
                  const std::string& path, int64_t pid) {
        return PollUntil(
            [&] {
                for (const auto& e : seen_)
                    if (e.kind == kind && e.programPath == path && e.processId == pid) return true;
                return false;
            },
            std::chrono::seconds(15),
            [&] {
                copy.Drain();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            });
    }

    kt57::test::HeadlessCompositor& compositor_;
    platform::EventLoop* loop_ = nullptr;
    platform::MemoryLog log_;
    std::vector<platform::ForegroundWindowEvent> seen_;
};

class SwayDesktopTest : public DesktopFixture {
  protected:
    SwayDesktopTest() : DesktopFixture(sway_) {}
    void SetUp() override {
        DesktopFixture::SetUp();
        std::string why;
        ASSERT_TRUE(sway_.Start(why)) << why;
    }
    void FollowsFocusChangesQuickly(
        const std::function<std::unique_ptr<platform::ForegroundWindowWatcher>(
            platform::EventLoop&, const platform::DesktopEntryFolders&)>& make);
    HeadlessSway sway_;
};

TEST_F(SwayDesktopTest, TheProfileOfTheProgramInFrontBecomesActiveOnTheMouse) {
    AppCopy copy = LaunchWith([this](platform::EventLoop& loop) {
        return std::make_unique<platform::SwayForegroundWindowWatcher>(loop, log_,
                                                                       sway_.IpcSocket());
    });
    ASSERT_TRUE(copy.app->EmulatedMouse());
    copy.Drain();
    ASSERT_TRUE(copy.app->Switcher()->Active());
    const BoundGames games = BindTwoGames(Mouse(copy));
    const std::string& quake = games.quake;
    const std::string& doom = games.doom;

    // A new window comes to the front: Sway reports it as new and focused, with its pid.
    const pid_t quakeWindow = Window(quake, "org.example.quake");
    ASSERT_GT(quakeWindow, 0) << ReadWholeFile(sway_.Folder() + "/clients.log");
    ASSERT_TRUE(
        Reported(copy, platform::ForegroundWindowEvent::Kind::kCreated, quake, quakeWindow));
    ASSERT_TRUE(
        Reported(copy, platform::ForegroundWindowEvent::Kind::kActivated, quake, quakeWindow));
    ASSERT_TRUE(Holds(copy, 2, games.quakeStage));

    const pid_t doomWindow = Window(doom, "org.example.doom");
    ASSERT_GT(doomWindow, 0);
    ASSERT_TRUE(Holds(copy, 4, games.doomStage));

    // The focus moved back by the user (swaymsg here) brings the first game's profile back.
    seen_.clear();
    ASSERT_TRUE(sway_.Command("[pid=" + std::to_string(quakeWindow) + "] focus"));
    ASSERT_TRUE(
        Reported(copy, platform::ForegroundWindowEvent::Kind::kActivated, quake, quakeWindow));
    ASSERT_TRUE(Holds(copy, 2, games.quakeStage));
    EXPECT_TRUE(log_.Lines().empty()) << testing::PrintToString(log_.Lines());
}

// Single focus changes are followed within half a second, and a burst of 20 alternating ones ends
// on the program in front within a second of the last, with no switch waiting out a reply; the
// watcher is made by make, with the desktop entries of the two games in folders.
void SwayDesktopTest::FollowsFocusChangesQuickly(
    const std::function<std::unique_ptr<platform::ForegroundWindowWatcher>(
        platform::EventLoop&, const platform::DesktopEntryFolders&)>& make) {
    const std::string applications = sway_.Folder() + "/share/applications";
    fs::create_directories(applications);
    platform::DesktopEntryFolders folders;
    folders.applications = {applications};
    AppCopy copy =
        LaunchWith([make, folders](platform::EventLoop& loop) { return make(loop, folders); });
    ASSERT_TRUE(copy.app->EmulatedMouse());
    copy.Drain();
    const BoundGames games = BindTwoGames(Mouse(copy));
    for (const auto& [id, program] :
         {std::pair{"org.example.quake", games.quake}, std::pair{"org.example.doom", games.doom}})
        std::ofstream(applications + "/" + id + ".desktop")
            << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << program << "\n";

    const pid_t quakeWindow = Window(games.quake, "org.example.quake");
    ASSERT_GT(quakeWindow, 0);
    ASSERT_TRUE(Holds(copy, 2, games.quakeStage, std::chrono::milliseconds(500)));
    const pid_t doomWindow = Window(games.doom, "org.example.doom");
    ASSERT_GT(doomWindow, 0);
    ASSERT_TRUE(Holds(copy, 4, games.doomStage, std::chrono::milliseconds(500)));
    for (int i = 0; i < 4; ++i) {
        const bool quake = i % 2 == 0;
        ASSERT_TRUE(
            sway_.Command("[pid=" + std::to_string(quake ? quakeWindow : doomWindow) + "] focus"));
        ASSERT_TRUE(Holds(copy, quake ? 2 : 4, quake ? games.quakeStage : games.doomStage,
                          std::chrono::milliseconds(500)))
            << "step " << i;
    }

    // The burst: the utility's loop runs between the changes as it can.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(sway_.Command("[pid=" + std::to_string(i % 2 == 0 ? quakeWindow : doomWindow) +
                                  "] focus"));
        copy.Drain();
    }
    const auto burst = std::chrono::steady_clock::now() - start;
    ASSERT_LT(burst, std::chrono::seconds(5)) << "the commands alone took too long";
    // The last change put doom in front.
    EXPECT_TRUE(Holds(copy, 4, games.doomStage, std::chrono::milliseconds(1000)));
    // And it stays there: nothing left over switches it back.
    for (int i = 0; i < 20; ++i) {
        copy.Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Mouse(copy).activeProfile, 4);
    EXPECT_FALSE(copy.app->Switcher()->HasWaitingRequests());
}

// Both of Sway's sources watched at once, as a desktop may report one window twice.
TEST_F(SwayDesktopTest, FocusChangesAreFollowedQuicklyAlsoInBursts) {
    FollowsFocusChangesQuickly(
        [this](platform::EventLoop& loop, const platform::DesktopEntryFolders& folders) {
            std::vector<std::unique_ptr<platform::ForegroundWindowWatcher>> both;
            both.push_back(std::make_unique<platform::SwayForegroundWindowWatcher>(
                loop, log_, sway_.IpcSocket()));
            both.push_back(std::make_unique<platform::WlrForegroundToplevelWatcher>(
                loop, log_, sway_.WaylandSocket(), folders));
            return platform::CombineForegroundWindowWatchers(std::move(both));
        });
}

// The toplevel list alone, as on the wlroots compositors without an IPC of their own: the
// activated states it sends in a burst are followed as closely as Sway's window events.
TEST_F(SwayDesktopTest, TheToplevelListAloneFollowsFocusChangesQuicklyAlsoInBursts) {
    FollowsFocusChangesQuickly(
        [this](platform::EventLoop& loop, const platform::DesktopEntryFolders& folders) {
            return std::make_unique<platform::WlrForegroundToplevelWatcher>(
                loop, log_, sway_.WaylandSocket(), folders);
        });
}

// Under XWayland: an X11 window switches the profile through Sway's own reports, with no X display
// in the utility's environment.
TEST_F(SwayDesktopTest, AnX11WindowSwitchesTheProfileWithoutAnXDisplay) {
    if (sway_.XDisplay().empty() || std::string(KT57_X11_TEST_CLIENT).empty())
        GTEST_SKIP() << "no XWayland or no X11 test client";
    AppCopy copy = LaunchWith([this](platform::EventLoop& loop) {
        return std::make_unique<platform::SwayForegroundWindowWatcher>(loop, log_,
                                                                       sway_.IpcSocket());
    });
    ASSERT_TRUE(copy.app->EmulatedMouse());
    copy.Drain();
    TClassDeviceKT57Mx& mouse = Mouse(copy);
    const std::string game = Program("xgame", KT57_X11_TEST_CLIENT);
    mouse.Storage().profiles[1].programPath.SetText(fs::path(game).u16string());
    const uint8_t stage = mouse.Storage().profiles[0].performance.dpiStages[3].code;
    mouse.Storage().profiles[1].performance.dpiStages[0].code = stage;
    const pid_t window =
        sway_.StartClient({game, "xgame", "/dev/null"}, {"DISPLAY=" + sway_.XDisplay()});
    ASSERT_GT(window, 0) << ReadWholeFile(sway_.Folder() + "/clients.log") << sway_.Log();
    ASSERT_TRUE(Reported(copy, platform::ForegroundWindowEvent::Kind::kActivated, game, window));
    EXPECT_TRUE(Holds(copy, 1, stage, std::chrono::milliseconds(500)));
}

// Under XWayland: a text of more different characters than a keymap holds, and texts right after
// each other, arrive whole in an X11 window (which looks keys up with the newest keymap it has).
TEST_F(SwayDesktopTest, LongTextsArriveWholeInAnX11Window) {
    if (sway_.XDisplay().empty() || std::string(KT57_X11_TEST_CLIENT).empty())
        GTEST_SKIP() << "no XWayland or no X11 test client";
    const std::string typedFile = sway_.Folder() + "/typed-x11.txt";
    const pid_t window =
        sway_.StartClient({Program("xnotes", KT57_X11_TEST_CLIENT), "xnotes", typedFile},
                          {"DISPLAY=" + sway_.XDisplay()});
    ASSERT_GT(window, 0) << ReadWholeFile(sway_.Folder() + "/clients.log");
    platform::MemoryLog log;
    platform::VirtualKeyboardTextTyping typing(log, sway_.WaylandSocket());
    ASSERT_TRUE(typing.TypeText(u"")) << testing::PrintToString(log.Lines());
    ASSERT_TRUE(sway_.WaitForOutput(window, "focused\n"));

    std::u16string many;
    std::string manyUtf8;
    // 300 different ideographs, spread over the block.
    for (char16_t c = 0x4E00; c < 0x4E00 + 3 * 300; c += 3) {
        many += c;
        manyUtf8 += static_cast<char>(0xE0 | (c >> 12));
        manyUtf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        manyUtf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
    const std::string expected = "Hello\r" + manyUtf8 + "ok\t\u00e9" + manyUtf8;
    ASSERT_TRUE(typing.TypeText(u"Hello\n"));
    ASSERT_TRUE(typing.TypeText(many));
    ASSERT_TRUE(typing.TypeText(u"ok\t\u00e9"));
    ASSERT_TRUE(typing.TypeText(many));
    EXPECT_TRUE(PollUntil([&] { return ReadWholeFile(typedFile).size() >= expected.size(); },
                          std::chrono::seconds(10)));
    EXPECT_EQ(ReadWholeFile(typedFile), expected) << ReadWholeFile(sway_.Folder() + "/clients.log");
    EXPECT_TRUE(log.Lines().empty());
}

// The typer's keyboard is the seat's first: the windows learn of it only then and ask for their
// keyboards in their own time, yet a text typed at once arrives whole, in a Wayland window and in
// an X11 one (each typer's keyboard goes with it, and the seat is without a keyboard again).
TEST_F(SwayDesktopTest, TheFirstTextOnASeatWithoutAKeyboardArrivesWhole) {
    struct Case {
        const char* name;
        bool x11;
    };
    for (const Case& c : {Case{"wayland", false}, Case{"x11", true}}) {
        SCOPED_TRACE(c.name);
        if (c.x11 && (sway_.XDisplay().empty() || std::string(KT57_X11_TEST_CLIENT).empty()))
            continue;
        const std::string typedFile = sway_.Folder() + "/first-" + c.name + ".txt";
        pid_t window = -1;
        if (c.x11) {
            window =
                sway_.StartClient({Program("xfirst", KT57_X11_TEST_CLIENT), "xfirst", typedFile},
                                  {"DISPLAY=" + sway_.XDisplay()});
            ASSERT_GT(window, 0) << ReadWholeFile(sway_.Folder() + "/clients.log");
            // The X window manager gives an X window its focus with or without a keyboard.
            ASSERT_TRUE(sway_.WaitForOutput(window, "focused\n"));
        } else {
            window = Window(Program("first"), "org.example.first", typedFile);
            ASSERT_GT(window, 0);
        }
        platform::MemoryLog log;
        platform::VirtualKeyboardTextTyping typing(log, sway_.WaylandSocket());
        ASSERT_TRUE(typing.TypeText(u"Hello\n")) << testing::PrintToString(log.Lines());
        EXPECT_TRUE(PollUntil([&] { return ReadWholeFile(typedFile).size() >= 6; },
                              std::chrono::seconds(10)));
        EXPECT_EQ(ReadWholeFile(typedFile), "Hello\r")
            << ReadWholeFile(sway_.Folder() + "/clients.log");
        EXPECT_TRUE(log.Lines().empty());
    }
}

TEST_F(SwayDesktopTest, TheToplevelListGivesTheProgramOfTheAppIdsEntry) {
    // Sway offers the wlroots toplevel list too; its app ids lead to the programs through the
    // desktop entries.
    const std::string game = Program("racer");
    const std::string applications = sway_.Folder() + "/share/applications";
    fs::create_directories(applications);
    std::ofstream(applications + "/org.example.Racer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Racer\nExec=" << game << " --fullscreen %U\n";
    platform::DesktopEntryFolders folders;
    folders.applications = {applications};
    AppCopy copy = LaunchWith([this, folders](platform::EventLoop& loop) {
        return std::make_unique<platform::WlrForegroundToplevelWatcher>(
            loop, log_, sway_.WaylandSocket(), folders);
    });
    copy.Drain();
    TClassDeviceKT57Mx& mouse = Mouse(copy);
    mouse.Storage().profiles[3].programPath.SetText(fs::path(game).u16string());

    const pid_t other = Window(Program("editor"), "org.example.Unlisted");
    ASSERT_GT(other, 0);
    const pid_t racer = Window(game, "org.example.Racer");
    ASSERT_GT(racer, 0);
    ASSERT_TRUE(Reported(copy, platform::ForegroundWindowEvent::Kind::kCreated, game, 0));
    ASSERT_TRUE(Reported(copy, platform::ForegroundWindowEvent::Kind::kActivated, game, 0));
    ASSERT_TRUE(PollUntil([&] { return mouse.activeProfile == 3; }, std::chrono::seconds(10),
                          [&] { copy.Drain(); }));
    // A window whose app id names no entry or program is not reported.
    for (const auto& e : seen_) EXPECT_EQ(e.programPath, game);

    // Focus away and back: activated again.
    ASSERT_TRUE(sway_.Command("[pid=" + std::to_string(other) + "] focus"));
    seen_.clear();
    ASSERT_TRUE(sway_.Command("[pid=" + std::to_string(racer) + "] focus"));
    EXPECT_TRUE(Reported(copy, platform::ForegroundWindowEvent::Kind::kActivated, game, 0));
}

TEST_F(SwayDesktopTest, TextIsTypedThroughTheVirtualKeyboard) {
    const std::string typedFile = sway_.Folder() + "/typed.txt";
    const pid_t window = Window(Program("notes"), "org.example.notes", typedFile);
    ASSERT_GT(window, 0);
    platform::MemoryLog log;
    platform::VirtualKeyboardTextTyping typing(log, sway_.WaylandSocket());
    // The seat of a headless Sway has no keyboard until the typer's is made; the window gets its
    // keyboard focus then.
    ASSERT_TRUE(typing.TypeText(u"")) << testing::PrintToString(log.Lines());
    ASSERT_TRUE(sway_.WaitForOutput(window, "focused\n"));
    const std::u16string text = u"Hello, Wörld! €5\tnext\nline \U0001F600 ok";
    const std::string expected = "Hello, Wörld! €5\tnext\rline \U0001F600 ok";
    ASSERT_TRUE(typing.TypeText(text)) << testing::PrintToString(log.Lines());
    EXPECT_TRUE(PollUntil([&] { return ReadWholeFile(typedFile).size() >= expected.size(); },
                          std::chrono::seconds(10)));
    EXPECT_EQ(ReadWholeFile(typedFile), expected);

    // More different characters than one keymap holds arrive whole and in order.
    std::u16string many;
    std::string manyUtf8;
    for (char16_t c = 0x4E00; c < 0x4E00 + 300; ++c) {
        many += c;
        // Three bytes each in UTF-8.
        manyUtf8 += static_cast<char>(0xE0 | (c >> 12));
        manyUtf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        manyUtf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
    ASSERT_TRUE(typing.TypeText(many));
    EXPECT_TRUE(PollUntil(
        [&] { return ReadWholeFile(typedFile).size() >= expected.size() + manyUtf8.size(); },
        std::chrono::seconds(10)));
    EXPECT_EQ(ReadWholeFile(typedFile), expected + manyUtf8);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(SwayDesktopTest, WithoutKWinsFakeInputNothingIsTypedAndTheLogSaysSoOnce) {
    const std::string typedFile = sway_.Folder() + "/typed.txt";
    ASSERT_GT(Window(Program("notes"), "org.example.notes", typedFile), 0);
    platform::MemoryLog log;
    platform::KWinFakeInputTextTyping typing(log, sway_.WaylandSocket());
    EXPECT_FALSE(typing.TypeText(u"abc"));
    EXPECT_FALSE(typing.TypeText(u"abc"));
    EXPECT_EQ(log.Count("fake-input"), 1u);
    EXPECT_EQ(ReadWholeFile(typedFile), "");
}

class KWinDesktopTest : public DesktopFixture {
  protected:
    KWinDesktopTest() : DesktopFixture(kwin_) {}
    void SetUp() override {
        if (!kt57::test::HeadlessKWin::Available()) GTEST_SKIP() << "kwin_wayland is not installed";
        DesktopFixture::SetUp();
        std::string why;
        ASSERT_TRUE(bus_.Start(why)) << why;
        // This program may type through KWin.
        ASSERT_TRUE(kwin_.Start(bus_.Address(), {fs::read_symlink("/proc/self/exe").string()}, why))
            << why;
    }
    kt57::test::PrivateBus bus_;
    kt57::test::HeadlessKWin kwin_;
};

TEST_F(KWinDesktopTest, TheKWinScriptReportsTheProgramInFrontAndItsProfileBecomesActive) {
    AppCopy copy = LaunchWith([this](platform::EventLoop& loop) {
        return std::make_unique<platform::DesktopBridgeWatcher>(
            loop, log_, platform::DesktopBridgeWatcher::Desktop::kKWin, bus_.Address(),
            kwin_.Folder() + "/kt57");
    });
    ASSERT_TRUE(copy.app->EmulatedMouse());
    copy.Drain();
    ASSERT_TRUE(copy.app->Switcher()->Active());
    ASSERT_TRUE(log_.Lines().empty()) << testing::PrintToString(log_.Lines());
    const BoundGames games = BindTwoGames(Mouse(copy));
    const std::string& quake = games.quake;
    const std::string& doom = games.doom;

    const pid_t quakeWindow = Window(quake, "org.example.quake");
    ASSERT_GT(quakeWindow, 0) << kwin_.Log();
    ASSERT_TRUE(
        Reported(copy, platform::ForegroundWindowEvent::Kind::kActivated, quake, quakeWindow))
        << kwin_.Log();
    ASSERT_TRUE(Holds(copy, 2, games.quakeStage));

    const pid_t doomWindow = Window(doom, "org.example.doom");
    ASSERT_GT(doomWindow, 0);
    ASSERT_TRUE(
        Reported(copy, platform::ForegroundWindowEvent::Kind::kActivated, doom, doomWindow));
    ASSERT_TRUE(Holds(copy, 4, games.doomStage));

    // The game closed, the one before comes to the front again.
    seen_.clear();
    kwin_.EndClient(doomWindow);
    ASSERT_TRUE(
        Reported(copy, platform::ForegroundWindowEvent::Kind::kActivated, quake, quakeWindow));
    ASSERT_TRUE(Holds(copy, 2, games.quakeStage));
}

TEST_F(KWinDesktopTest, TextIsTypedThroughKWinsFakeInputWithTheLayoutsKeys) {
    const std::string typedFile = kwin_.Folder() + "/typed.txt";
    const pid_t window = Window(Program("notes"), "org.example.notes", typedFile);
    ASSERT_GT(window, 0) << kwin_.Log();
    platform::MemoryLog log;
    platform::KWinFakeInputTextTyping typing(log, kwin_.WaylandSocket());
    const std::string expected = "Hello, World! (1+2)=3\t\"ok\"\r";
    ASSERT_TRUE(typing.TypeText(u"Hello, World! (1+2)=3\t\"ok\"\n"))
        << testing::PrintToString(log.Lines());
    EXPECT_TRUE(PollUntil([&] { return ReadWholeFile(typedFile).size() >= expected.size(); },
                          std::chrono::seconds(10)));
    EXPECT_EQ(ReadWholeFile(typedFile), expected);
    // KWin's keymap here is the US one: what it has no key for is left out, said once.
    ASSERT_TRUE(typing.TypeText(u"a€b"));
    ASSERT_TRUE(typing.TypeText(u"c€"));
    EXPECT_TRUE(PollUntil([&] { return ReadWholeFile(typedFile).size() >= expected.size() + 3; },
                          std::chrono::seconds(10)));
    EXPECT_EQ(ReadWholeFile(typedFile), expected + "abc");
    EXPECT_EQ(log.Count("left out"), 1u);
}

}  // namespace
}  // namespace kt57::gui::test
