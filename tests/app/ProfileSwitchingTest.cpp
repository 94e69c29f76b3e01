// Profile switching by the program in front against the emulated KT57 on virtual time: the
// switcher, the registry and the mouse class as the utility runs them, with the main window's
// handling of message 1136 and its interface lock reduced to what reaches the switcher.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "app/ProfileSwitcher.h"
#include "device/DeviceRegistry.h"
#include "device/HeadlessHostServices.h"
#include "emulator/EmulatedKt57.h"
#include "mouse/TClassDeviceKT57Mx.h"
#include "platform/QueuedEventLoop.h"
#include "platform/hid/EmulatedHidBus.h"
#include "platform/os/fake/FakeForegroundWindow.h"

namespace kt57 {
namespace {

using Transfer = platform::EmulatedHidBus::Transfer;
using Event = platform::ForegroundWindowEvent;

// The interface lock as the main window has it: it holds the switcher while locked.
class LockingHost : public HeadlessHostServices {
  public:
    using HeadlessHostServices::HeadlessHostServices;
    ProfileSwitcher* switcher = nullptr;
    void EnableUserInterface(bool on) override {
        HeadlessHostServices::EnableUserInterface(on);
        if (switcher) switcher->HoldForExchange(!on);
    }
};

// The main window's handling of message 1136: the switcher decides when a request runs.
class SwitchingWindow : public MainWindowHandler {
  public:
    DeviceRegistry* registry = nullptr;
    ProfileSwitcher* switcher = nullptr;
    int runs = 0;
    void RebuildPageTabs() override {}
    void EnableTray() override {}
    void UpdateTrayIconState() override {}
    void ShowOnFirstConnection() override {}
    void RestartLightingTick() override {}
    void RefreshUpdateTool() override {}
    void OnWindowMessage(const WindowMessage& m) override {
        if (m.message != kMsgProfileRequest) return;
        switcher->HandleRequest(m, [this](const WindowMessage& request) {
            ++runs;
            registry->HandleProfileRequest(request);
        });
    }
};

// Counts the files written into a folder (a file closed after writing, or renamed into it).
class FileWrites {
  public:
    explicit FileWrites(const std::filesystem::path& folder)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        ::inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~FileWrites() { ::close(fd_); }
    // The names written since the last call, in order.
    std::vector<std::string> Take() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + i);
                // A file written through a temporary one counts once, by its own name.
                const std::string name = e->len > 0 ? e->name : "";
                if (name == kMouseSettingsFileName ||
                    (name.rfind("Default", 0) == 0 &&
                     name.size() == std::string("Default1").size() +
                                        std::string(kProfileFileExtension).size()))
                    names.push_back(name);
                i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return names;
    }

  private:
    int fd_;
};

class ProfileSwitchingTest : public ::testing::Test {
  protected:
    static constexpr int kGameA = 1;  // the profile bound to /usr/games/alpha
    static constexpr int kGameB = 3;  // the profile bound to /usr/games/beta

    test::TempFolder folder;
    platform::VirtualEventLoop loop;
    platform::EmulatedHidBus bus{loop};
    LockingHost host{loop};
    std::unique_ptr<MouseStorage> storage = std::make_unique<MouseStorage>();
    ProfileFiles files{*storage, folder.path()};
    DeviceRegistry registry{loop, bus, host};
    EmulatedKt57::Config config{kKt57DefaultVendorId, kKt57DefaultProductId};
    std::unique_ptr<EmulatedKt57> emulated;
    TClassDeviceKT57Mx* mouse = nullptr;
    platform::FakeForegroundWindowWatcher* compositorWatcher = nullptr;
    platform::FakeForegroundWindowWatcher* x11Watcher = nullptr;
    std::unique_ptr<platform::ForegroundWindowWatcher> watcher;
    std::unique_ptr<ProfileSwitcher> switcher;
    SwitchingWindow window;
    std::vector<int> commands;
    int transfers = 0;
    uint32_t lastEndAt = 0;  // when the last write's end (command 7) was sent

    void SetUp() override {
        config.ackDelayMs = 2;
        config.replyDelayMs = 2;
        emulated = std::make_unique<EmulatedKt57>(loop, bus, config);
        // Each transfer takes 1 ms of the clock: a switch lasts long enough for the next report
        // to arrive in the middle of it.
        bus.SetTransferTime(1, [this](uint32_t ms) { loop.PassTime(ms); });
        bus.SetTransferObserver([this](Transfer kind, platform::EmulatedHidBus::DeviceId id,
                                       const uint8_t* data, size_t length) {
            if (id != emulated->VendorDeviceId() || kind == Transfer::Input) return;
            ++transfers;
            if (kind == Transfer::Output && length > 1) {
                commands.push_back(data[1]);
                if (data[1] == kKt57CommandEndWrite) lastEndAt = loop.TickCount();
            }
        });
        host.SetFolders(folder.path().string() + "/", folder.path().string() + "/");
        ASSERT_TRUE(registry.CreateDevices({[this](platform::EventLoop& l, HostServices& h) {
            return std::make_unique<TClassDeviceKT57Mx>(
                l, h, TClassDeviceKT57Mx::Services{*storage, files, nullptr, nullptr});
        }}));
        mouse = static_cast<TClassDeviceKT57Mx*>(registry.DeviceAt(0));

        // Two watchers, as on a Wayland desktop with XWayland: both may report one window.
        std::vector<std::unique_ptr<platform::ForegroundWindowWatcher>> both;
        both.push_back(std::make_unique<platform::FakeForegroundWindowWatcher>());
        compositorWatcher = static_cast<platform::FakeForegroundWindowWatcher*>(both.back().get());
        both.push_back(std::make_unique<platform::FakeForegroundWindowWatcher>());
        x11Watcher = static_cast<platform::FakeForegroundWindowWatcher*>(both.back().get());
        watcher = platform::CombineForegroundWindowWatchers(std::move(both));
        switcher = std::make_unique<ProfileSwitcher>(registry, watcher.get(), 1);
        host.switcher = switcher.get();
        window.registry = &registry;
        window.switcher = switcher.get();
        registry.SetMainWindow(&window);
        registry.ConnectController();
        registry.SetStartupComplete(true);
        switcher->SetShellHook(true, true);

        ASSERT_TRUE(emulated->Plug());
        loop.Advance(100);
        ASSERT_TRUE(mouse->IsUsable());
        // Two games with profiles of their own that differ on the mouse.
        files.LoadProfileFiles(-1);
        for (int p : {kGameA, kGameB}) {
            ProfileRecord& record = storage->profiles[static_cast<size_t>(p)];
            record.programPath.SetText(p == kGameA ? u"/usr/games/alpha" : u"/usr/games/beta");
            record.performance.dpiStages[0].code = static_cast<uint8_t>(10 + p);
            record.performance.StoreChecksum();
        }
        ASSERT_TRUE(files.SaveProfileFiles(-1));
        transfers = 0;
        commands.clear();
    }

    static Event Game(int profile, Event::Kind kind = Event::Kind::kActivated) {
        return {kind, 4000 + profile, profile == kGameA ? "/usr/games/alpha" : "/usr/games/beta"};
    }
    // Both watchers report the window at the same instant, as the loop delivers them.
    void ReportFromBoth(const Event& e) {
        compositorWatcher->Emit(e);
        x11Watcher->Emit(e);
    }
    int MouseStageCode() const {
        PerformanceBlock held{};
        const std::vector<uint8_t> bytes = emulated->ReadMemory(0x7E00, sizeof held);
        std::memcpy(&held, bytes.data(), std::min(bytes.size(), sizeof held));
        return held.dpiStages[0].code;
    }
    int StageCodeOf(int profile) const {
        return storage->profiles[static_cast<size_t>(profile)].performance.dpiStages[0].code;
    }
    // Every begin (2) is followed by its end (7) before the next begin: no write inside a write.
    static bool WritesNeverNest(const std::vector<int>& codes) {
        bool open = false;
        for (int c : codes) {
            if (c == kKt57CommandBeginWrite) {
                if (open) return false;
                open = true;
            } else if (c == kKt57CommandEndWrite) {
                if (!open) return false;
                open = false;
            }
        }
        return !open;
    }
};

TEST_F(ProfileSwitchingTest, TheSameWindowFromTwoWatchersIsOneSwitch) {
    ASSERT_NE(StageCodeOf(kGameA), StageCodeOf(mouse->activeProfile));
    loop.PostDelayed(5, [&] { ReportFromBoth(Game(kGameA, Event::Kind::kCreated)); });
    const uint32_t start = loop.TickCount();
    loop.Advance(6000);
    EXPECT_EQ(mouse->activeProfile, kGameA);
    EXPECT_EQ(MouseStageCode(), StageCodeOf(kGameA));
    EXPECT_EQ(commands, (std::vector<int>{kKt57CommandBeginWrite, kKt57CommandEndWrite}));
    EXPECT_EQ(window.runs, 1);
    EXPECT_TRUE(mouse->LastWriteSucceeded());
    EXPECT_LT(lastEndAt - start, 500u);  // no reply waited out
}

TEST_F(ProfileSwitchingTest, BurstsOfAlternatingGamesEndOnTheLastOneWithoutStalling) {
    // 20 alternating switches in one second, each reported by both watchers; a switch takes
    // longer than the gap between some of them.
    const uint32_t start = loop.TickCount();
    uint32_t at = 0;
    for (int i = 0; i < 20; ++i) {
        at += (i % 3 == 0) ? 5 : 70;
        const int profile = i % 2 == 0 ? kGameA : kGameB;
        loop.PostDelayed(at, [this, profile] { ReportFromBoth(Game(profile)); });
        // Shortly after each report the mouse holds that game's profile, or is on its way there
        // with nothing else queued behind an older one.
        loop.PostDelayed(at + 1, [this, profile] {
            EXPECT_TRUE(mouse->activeProfile == profile || switcher->HasWaitingRequests() ||
                        switcher->Switching())
                << "report for profile " << profile << " lost";
        });
    }
    ASSERT_LE(at, 1000u);
    loop.Advance(at + 6000);
    const uint32_t settled = lastEndAt - start;

    const int last = 19 % 2 == 0 ? kGameA : kGameB;
    EXPECT_EQ(mouse->activeProfile, last);
    EXPECT_EQ(mouse->shownProfile, last);
    EXPECT_EQ(MouseStageCode(), StageCodeOf(last));
    EXPECT_EQ(files.ReadActiveProfile(), last);
    EXPECT_TRUE(mouse->LastWriteSucceeded());
    EXPECT_TRUE(WritesNeverNest(commands));
    EXPECT_FALSE(switcher->HasWaitingRequests());
    // No reply was waited out (one takes 5 s): the last switch ends soon after the last report.
    EXPECT_LT(settled, at + 300u) << "settled after " << settled << " ms";
    // Coalesced, but every game that stayed in front long enough was switched to.
    EXPECT_GE(window.runs, 10);
    EXPECT_LE(window.runs, 20);
}

TEST_F(ProfileSwitchingTest, ReportsDuringAnExchangeWaitForItAndAreNotDropped) {
    // The user's own write locks the interface; a game comes to the front meanwhile.
    host.EnableUserInterface(false);
    ReportFromBoth(Game(kGameB));
    loop.Advance(100);
    EXPECT_NE(mouse->activeProfile, kGameB);
    EXPECT_TRUE(commands.empty());
    host.EnableUserInterface(true);
    loop.Advance(100);
    EXPECT_EQ(mouse->activeProfile, kGameB);
    EXPECT_EQ(MouseStageCode(), StageCodeOf(kGameB));

    // A dialog that holds the hook off wants no switch: its reports are dropped, and so is one
    // kept from before it opened, whether still waiting for the lock or already posted.
    const size_t sent = commands.size();
    switcher->SetShellHook(false, false);
    ReportFromBoth(Game(kGameA));
    switcher->SetShellHook(true, false);
    loop.Advance(100);
    EXPECT_EQ(mouse->activeProfile, kGameB);
    host.EnableUserInterface(false);
    ReportFromBoth(Game(kGameA));
    switcher->SetShellHook(false, false);
    host.EnableUserInterface(true);
    loop.Advance(100);
    switcher->SetShellHook(true, false);
    ReportFromBoth(Game(kGameA));  // posted, then the dialog opens before it is handled
    switcher->SetShellHook(false, false);
    loop.Advance(100);
    switcher->SetShellHook(true, false);
    loop.Advance(100);
    EXPECT_EQ(mouse->activeProfile, kGameB);
    EXPECT_EQ(commands.size(), sent);
}

TEST_F(ProfileSwitchingTest, ASwitchToTheActiveProfileCostsNothing) {
    FileWrites writes(folder.path());
    ReportFromBoth(Game(kGameA));
    loop.Advance(100);
    ASSERT_EQ(mouse->activeProfile, kGameA);
    // A switch to another profile: commands 2 and 7 around the blocks that differ, and the settings
    // file; the profile files already hold what was sent.
    EXPECT_EQ(commands, (std::vector<int>{kKt57CommandBeginWrite, kKt57CommandEndWrite}));
    for (const std::string& name : writes.Take()) EXPECT_EQ(name, kMouseSettingsFileName);

    // Alt-tab away and back to the same game, and the same report again: nothing at all.
    transfers = 0;
    commands.clear();
    for (int i = 0; i < 3; ++i) {
        ReportFromBoth(Game(kGameA));
        loop.Advance(400);  // a deferred preview (200 ms) would have gone by now
    }
    EXPECT_EQ(transfers, 0);
    EXPECT_TRUE(writes.Take().empty());
    EXPECT_EQ(mouse->activeProfile, kGameA);

    // An edit of the active profile that the mouse lacks is still sent, and its file saved.
    ProfileRecord& record = storage->profiles[static_cast<size_t>(kGameA)];
    record.performance.dpiStages[0].code = 40;
    record.performance.StoreChecksum();
    ReportFromBoth(Game(kGameA));
    loop.Advance(100);
    EXPECT_EQ(commands, (std::vector<int>{kKt57CommandBeginWrite, kKt57CommandEndWrite}));
    EXPECT_EQ(MouseStageCode(), 40);
    const std::vector<std::string> written = writes.Take();
    const std::string file = "Default" + std::to_string(kGameA + 1) + kProfileFileExtension;
    EXPECT_NE(std::find(written.begin(), written.end(), file), written.end());
    for (const std::string& name : written)
        EXPECT_TRUE(name == file || name == kMouseSettingsFileName) << name;
}

}  // namespace
}  // namespace kt57
