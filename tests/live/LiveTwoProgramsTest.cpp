// The real kt57 and kt57ctl on one emulated mouse and one configuration folder, in turns: the
// utility's SAVE keeps what kt57ctl wrote into profiles it did not edit, takes in kt57ctl's edit
// of the profile it shows, and a restart of the utility loses nothing; while another program
// holds the folder's lock, SAVE says it waits, then gives up with a sentence and writes nothing.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "LiveApp.h"
#include "mouse/ProfileFiles.h"
#include "mouse/ProfileRecord.h"
#include "support/ConfigFolderLock.h"

namespace kt57::live {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kAccent = 0x20B7FB;  // the skin's accent, as RGB
constexpr uint32_t kRed = 0xFF3C3C;

class LiveTwoPrograms : public ::testing::Test {
  public:
    static void SetUpTestSuite() { app_ = std::make_unique<LiveApp>(); }
    static void TearDownTestSuite() {
        StopSecondCopy();
        app_.reset();
    }

  protected:
    static LiveApp& App() { return *app_; }
    static XSession& X() { return XSession::Get(); }
    void ParkPointer() { X().MoveTo(X().screenWidth() - 2, X().screenHeight() - 2); }

    static std::string ProfilePath(int profile) {
        return App().configDir() + "/Default" + std::to_string(profile + 1) + ".KT57Mx";
    }
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static ProfileRecord Record(int profile) {
        ProfileRecord r{};
        EXPECT_EQ(ReadProfileFile(ProfilePath(profile), r).status, ProfileFileStatus::kValid)
            << ProfilePath(profile);
        return r;
    }
    static std::string Name(const ProfileRecord& r) {
        const std::u16string n = r.profileName.Text();
        return std::string(n.begin(), n.end());  // the names used here are ASCII
    }
    // kt57ctl on the copy's folder (and, with mouse, its emulated mouse).
    static int Ctl(std::vector<std::string> args, bool mouse = false) {
        std::vector<std::string> full = {"kt57ctl", "--config-dir", App().configDir()};
        if (mouse) full.push_back("--emulate=" + App().statePath());
        full.insert(full.end(), args.begin(), args.end());
        std::string out;
        const int status = App().RunTool(full, &out);
        if (status != 0) std::printf("  kt57ctl said: %s\n", out.c_str());
        return status;
    }

    Rect Line() { return App().MainElement("Status Line"); }
    bool LineShows(uint32_t colour) { return ShareNear(X().Grab(Line()), colour, 40) > 0.01; }
    // SAVE, and its answer on the status line.
    void Save() {
        WaitUntil([&] { return !LineShows(kAccent) && !LineShows(kRed); }, std::chrono::seconds(5));
        X().ClickElement(App().MainElement("Apply"));
        ParkPointer();
        ASSERT_TRUE(WaitUntil([&] { return LineShows(kAccent); }, std::chrono::seconds(5)))
            << "no answer to SAVE";
    }
    // The report rate of the shown profile, on the performance page.
    void EditReportRate(const char* rate) {
        App().ShowPage(0);
        X().ClickElement(App().PageElement("skin_performance.ini",
                                           std::string("Report Rate ") + rate + " Caption"));
        ParkPointer();
    }

    // A restart: the running copy ends with "kt57 Destroy" and a new one starts on the same
    // folder and emulated mouse.
    static void Restart() {
        StopSecondCopy();
        App().Stop();
        const std::vector<std::string> args = {BinaryDir() + "/bin/kt57",
                                               "--emulate=" + App().statePath(), "--config-dir",
                                               App().configDir()};
        second_ =
            Spawn(args, App().Environment(), App().folder() + "/kt57-second.log", App().workDir());
        const SkinLayout& main = Skin("skin_main.ini");
        std::optional<Window> shown;
        WaitUntil(
            [&] {
                for (auto& w : X().WindowsOf(second_))
                    if (w.viewable && !w.overrideRedirect && w.rect.width == main.width &&
                        w.rect.height == main.height)
                        shown = w;
                return shown.has_value();
            },
            std::chrono::seconds(30));
        ASSERT_TRUE(shown) << "the restarted kt57 shows no main window";
        App().Main() = *shown;
        WaitUntil([&] { return ColourCount(X().Grab(shown->rect.Inset(20))) > 50; });
        WaitUntil([&] { return X().ActiveWindow() == shown->id; }, std::chrono::seconds(3));
        WaitStable(shown->rect, kDefaultWait, 1500);
    }
    static void StopSecondCopy() {
        if (second_ <= 0) return;
        App().RunTool({"kt57", "Destroy"});
        if (!WaitForExit(second_, std::chrono::seconds(12), nullptr)) {
            kill(second_, SIGKILL);
            WaitForExit(second_, std::chrono::seconds(5), nullptr);
        }
        second_ = -1;
    }

    static inline int second_ = -1;

  private:
    static inline std::unique_ptr<LiveApp> app_;
};

// While kt57ctl holds the folder's lock, SAVE waits and says so (the line in the accent colour),
// then gives up with one sentence in the notice box (the line in red) and writes nothing; once
// the lock is free SAVE writes.
TEST_F(LiveTwoPrograms, SaveWaitsForTheLockThenGivesUpAndWritesNothing) {
    EditReportRate("250");
    const std::string before = Bytes(ProfilePath(0));
    ConfigFolderLock other(fs::path(App().configDir()), "kt57ctl");
    ASSERT_EQ(other.TryAcquire(), ConfigFolderLock::Attempt::kAcquired);

    X().ClickElement(App().MainElement("Apply"));
    ParkPointer();
    EXPECT_TRUE(WaitUntil([&] { return LineShows(kAccent); }, std::chrono::seconds(2)))
        << "the wait is not said on the status line";
    const SkinLayout& notice = Skin("skin_message_hint.ini");
    std::optional<Window> box;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (auto& w : App().Windows())
                if (w.id != App().Main().id && !w.overrideRedirect &&
                    w.rect.width == notice.width && w.rect.height == notice.height)
                    box = w;
            return box.has_value();
        },
        std::chrono::seconds(8)))
        << "no sentence after the wait";
    EXPECT_TRUE(LineShows(kRed));
    EXPECT_TRUE(Bytes(ProfilePath(0)) == before) << "written while another program held the lock";
    X().ClickElement(App().OnScreen(*box, "skin_message_hint.ini", "Ok"));
    ASSERT_TRUE(App().WaitWindowGone(box->id));
    other.Release();

    Save();
    EXPECT_EQ(Record(0).performance.reportRate, 4);
}

// kt57ctl and the utility edit the folder in turns; nothing either made is lost, across a
// restart of the utility.
TEST_F(LiveTwoPrograms, KtctlAndTheUtilityInTurnsLoseNothing) {
    // 1. kt57ctl names a profile the window does not edit; the window edits its shown profile
    // and saves: kt57ctl's file stays byte for byte, ours has the edit.
    ASSERT_EQ(Ctl({"profile", "set", "3", "name=FROMCLI"}), 0);
    const std::string third = Bytes(ProfilePath(2));
    const std::string fourth = Bytes(ProfilePath(3));
    const std::string fifth = Bytes(ProfilePath(4));
    EditReportRate("125");
    Save();
    EXPECT_TRUE(Bytes(ProfilePath(2)) == third) << "SAVE wrote over kt57ctl's profile 3";
    EXPECT_EQ(Name(Record(2)), "FROMCLI");
    EXPECT_TRUE(Bytes(ProfilePath(3)) == fourth);
    EXPECT_TRUE(Bytes(ProfilePath(4)) == fifth);
    EXPECT_EQ(Record(0).performance.reportRate, 8);

    // 2. kt57ctl edits the very profile the window shows; the window takes it in (its pointer
    // speed moves on the page), then the user edits another setting of it and saves: both stay.
    App().ShowPage(0);
    const Rect speed = App().PageElement("skin_performance.ini", "Cursor Speed TrackBar");
    const Image speedBefore = X().Grab(speed);
    ASSERT_EQ(Ctl({"profile", "set", "1", "name=CLIZERO", "cursor-speed=3"}), 0);
    EXPECT_TRUE(WaitUntil([&] { return DifferingShare(speedBefore, X().Grab(speed), 8) > 0.02; },
                          std::chrono::seconds(4)))
        << "the window did not take in kt57ctl's edit of the profile it shows";
    EditReportRate("500");
    Save();
    ProfileRecord shown = Record(0);
    EXPECT_EQ(Name(shown), "CLIZERO") << "SAVE reverted kt57ctl's name";
    EXPECT_EQ(shown.hostSettings.CursorSpeed(), 3);
    EXPECT_EQ(shown.performance.reportRate, 2);
    EXPECT_TRUE(Bytes(ProfilePath(2)) == third);

    // 3. A restart reads the mouse and the files again: nothing changes.
    Restart();
    ProfileRecord again = Record(0);
    EXPECT_EQ(Name(again), "CLIZERO");
    EXPECT_EQ(again.hostSettings.CursorSpeed(), 3);
    EXPECT_EQ(again.performance.reportRate, 2);
    EXPECT_EQ(Name(Record(2)), "FROMCLI");
    EXPECT_TRUE(Bytes(ProfilePath(2)) == third);

    // 4. kt57ctl edits another profile while the new copy runs; its SAVE keeps it.
    ASSERT_EQ(Ctl({"profile", "set", "4", "name=AFTERRESTART", "double-click=600"}), 0);
    const std::string fourthNow = Bytes(ProfilePath(3));
    EditReportRate("1000");
    Save();
    EXPECT_TRUE(Bytes(ProfilePath(3)) == fourthNow) << "SAVE wrote over kt57ctl's profile 4";
    EXPECT_EQ(Name(Record(0)), "CLIZERO");
    EXPECT_EQ(Record(0).performance.reportRate, 1);

    // 5. With the utility gone, kt57ctl reads the mouse the utility wrote: it holds profile 1
    // as saved (read into a folder of its own, so that the utility's files stay as they are).
    StopSecondCopy();
    const std::string elsewhere = App().folder() + "/elsewhere";
    std::string out;
    ASSERT_EQ(
        App().RunTool(
            {"kt57ctl", "--config-dir", elsewhere, "--emulate=" + App().statePath(), "read"}, &out),
        0)
        << out;
    ProfileRecord read{};
    ASSERT_EQ(ReadProfileFile(elsewhere + "/Default1.KT57Mx", read).status,
              ProfileFileStatus::kValid);
    EXPECT_EQ(read.performance.reportRate, 1);
    EXPECT_EQ(read.performance, Record(0).performance);
}

// A profile file damaged while the utility was away: the next start keeps it aside as
// DefaultN.KT57Mx.damaged, replaces it by the factory profile and says so in the notice box.
TEST_F(LiveTwoPrograms, ADamagedProfileFileIsKeptAsideAndTold) {
    StopSecondCopy();
    App().Stop();
    const std::string damaged(1000, 'x');
    std::ofstream(ProfilePath(3), std::ios::binary) << damaged;
    second_ = Spawn({BinaryDir() + "/bin/kt57", "--emulate=" + App().statePath(), "--config-dir",
                     App().configDir()},
                    App().Environment(), App().folder() + "/kt57-second.log", App().workDir());
    const char* shots = std::getenv("KT57_LIVE_SHOTS");
    if (shots) fs::create_directories(shots);
    auto windowOfSize = [&](const SkinLayout& skin) {
        std::optional<Window> found;
        for (auto& w : X().WindowsOf(second_))
            if (w.viewable && !w.overrideRedirect && w.rect.width == skin.width &&
                w.rect.height == skin.height)
                found = w;
        return found;
    };
    const SkinLayout& notice = Skin("skin_message_hint.ini");
    std::optional<Window> box;
    ASSERT_TRUE(WaitUntil([&] { return (box = windowOfSize(notice)).has_value(); },
                          std::chrono::seconds(30)))
        << "the damaged file is not told";
    // The box comes over the main window, once start-up has shown it.
    EXPECT_TRUE(windowOfSize(Skin("skin_main.ini")).has_value());
    if (shots)
        SavePng(X().Grab({0, 0, X().screenWidth(), X().screenHeight()}),
                std::string(shots) + "/damaged-file-notice.png");
    X().ClickElement(App().OnScreen(*box, "skin_message_hint.ini", "Ok"));
    EXPECT_TRUE(App().WaitWindowGone(box->id));
    EXPECT_TRUE(windowOfSize(Skin("skin_main.ini")).has_value());
    EXPECT_EQ(Bytes(ProfilePath(3) + ".damaged"), damaged);
    EXPECT_EQ(Name(Record(3)), "PROFILE4");
    StopSecondCopy();
}

}  // namespace
}  // namespace kt57::live
