// The program's shell, live: closing only hides and asks nothing, choosing a profile only selects,
// the question before an exit ("kt57 Destroy") and how the waiting copy obeys it, a second start
// that brings the window to the user's desktop, a start without a mouse (with a tray host and
// without one), and a skin that does not load.
#include "LiveFixture.h"
#include "TempFolder.h"

// After the test headers: Xlib's macros (None, Bool) would break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kt57::live {

namespace {

namespace fs = std::filesystem;

const char* kQuestion = "skin_message.ini";
const char* kNotice = "skin_message_hint.ini";

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// ---- what the window manager shows: virtual desktops ------------------------------------------

long Cardinal(XId window, const char* name) {
    Display* d = XSession::Get().display();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long value = -1;
    if (XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        value = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return value;
}

long CurrentDesktop() {
    return Cardinal(DefaultRootWindow(XSession::Get().display()), "_NET_CURRENT_DESKTOP");
}

long DesktopOf(XId window) {
    return Cardinal(window, "_NET_WM_DESKTOP");
}

// As a pager switches desktops.
void SwitchToDesktop(long desktop) {
    Display* d = XSession::Get().display();
    const ::Window root = DefaultRootWindow(d);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = root;
    e.xclient.message_type = XInternAtom(d, "_NET_CURRENT_DESKTOP", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = desktop;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
    WaitUntil([desktop] { return CurrentDesktop() == desktop; });
}

// A notification-area host as far as a program can tell: it owns the tray selection of the
// screen and announced it. Icons that ask to dock are not embedded; the balloons still show.
class TrayHost {
  public:
    TrayHost() {
        Display* d = XSession::Get().display();
        const ::Window root = DefaultRootWindow(d);
        window_ = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
        const Atom selection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
        XSetSelectionOwner(d, selection, window_, CurrentTime);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = root;
        e.xclient.message_type = XInternAtom(d, "MANAGER", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = CurrentTime;
        e.xclient.data.l[1] = static_cast<long>(selection);
        e.xclient.data.l[2] = static_cast<long>(window_);
        XSendEvent(d, root, False, StructureNotifyMask, &e);
        XSync(d, False);
    }
    ~TrayHost() {
        Display* d = XSession::Get().display();
        XDestroyWindow(d, window_);
        XSync(d, False);
    }
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

  private:
    ::Window window_ = 0;
};

// A kt57 of its own (not the group's) in a scratch folder: on the real HID backend, which finds
// no mouse on this machine, unless arguments say otherwise.
class OwnCopy {
  public:
    explicit OwnCopy(std::vector<std::string> args, std::string program = {}) {
        folder_ = kt57::test::MakeSocketFolder("kt57-own-").string();
        fs::create_directories(folder_ + "/runtime");
        ::chmod((folder_ + "/runtime").c_str(), 0700);
        fs::create_directories(folder_ + "/config");
        program_ = program.empty() ? BinaryDir() + "/bin/kt57" : program;
        std::vector<std::string> full = {program_, "--config-dir", folder_ + "/config"};
        for (auto& a : args) full.push_back(a);
        pid_ = Spawn(full, Environment(), folder_ + "/kt57.log", folder_);
    }
    ~OwnCopy() {
        if (pid_ > 0 && !WaitForExit(pid_, std::chrono::milliseconds(0), nullptr)) {
            Run({"Destroy"});
            if (!WaitForExit(pid_, std::chrono::seconds(12), nullptr)) {
                ::kill(pid_, SIGKILL);
                WaitForExit(pid_, std::chrono::seconds(5), nullptr);
            }
        }
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    OwnCopy(const OwnCopy&) = delete;
    OwnCopy& operator=(const OwnCopy&) = delete;

    std::vector<std::string> Environment() const {
        return {"QT_QPA_PLATFORM",
                "WAYLAND_DISPLAY",
                "DISPLAY=" + XSession::Get().displayName(),
                "XDG_RUNTIME_DIR=" + folder_ + "/runtime",
                "HOME=" + folder_,
                "XDG_CONFIG_HOME=" + folder_ + "/xdg",
                "XDG_DATA_HOME=" + folder_ + "/xdg-data",
                "QT_ACCESSIBILITY=0",
                "DBUS_SESSION_BUS_ADDRESS=disabled:",
                "QT_SCREEN_SCALE_FACTORS",
                "QT_SCALE_FACTOR"};
    }
    // Another start of the program with the copy's environment; its exit status.
    int Run(const std::vector<std::string>& args) const {
        std::vector<std::string> full = {program_, "--config-dir", folder_ + "/config"};
        for (auto& a : args) full.push_back(a);
        const int pid = Spawn(full, Environment(), folder_ + "/run.log", folder_);
        int status = -1;
        if (!WaitForExit(pid, std::chrono::seconds(30), &status)) {
            ::kill(pid, SIGKILL);
            WaitForExit(pid, std::chrono::seconds(5), &status);
        }
        return status;
    }
    int pid() const { return pid_; }
    std::string Log() const { return Read(folder_ + "/kt57.log"); }

    std::vector<Window> Windows() const {
        std::vector<Window> out;
        for (auto& w : XSession::Get().WindowsOf(pid_))
            if (w.viewable && w.rect.width > 1 && w.rect.height > 1) out.push_back(w);
        return out;
    }
    std::optional<Window> Managed(const std::string& ini) const {
        const SkinLayout& skin = Skin(ini);
        for (auto& w : Windows())
            if (!w.overrideRedirect && w.rect.width == skin.width && w.rect.height == skin.height)
                return w;
        return std::nullopt;
    }
    int Count(const std::string& ini) const {
        const SkinLayout& skin = Skin(ini);
        int n = 0;
        for (auto& w : Windows())
            if (!w.overrideRedirect && w.rect.width == skin.width && w.rect.height == skin.height)
                ++n;
        return n;
    }

  private:
    std::string folder_;
    std::string program_;
    int pid_ = -1;
};

}  // namespace

class LiveShellQuestions : public LiveGroup {
  protected:
    std::string ProfileFile() { return App().configDir() + "/Default1.KT57Mx"; }

    // An edit of the shown profile: its report rate, on the performance page.
    void EditReportRate(const char* rate) {
        App().ShowPage(0);
        ClickRect(App().PageElement("skin_performance.ini",
                                    std::string("Report Rate ") + rate + " Caption"));
        ParkPointer();
    }
    // A second start brings the hidden main window back.
    void Reopen() {
        ASSERT_EQ(App().RunTool({"kt57"}), 0);
        const SkinLayout& main = Skin("skin_main.ini");
        auto shown = App().WaitForWindow(main.width, main.height);
        ASSERT_TRUE(shown) << "the main window did not come back";
        App().Main() = *shown;
        WaitUntil([&] { return X().ActiveWindow() == App().Main().id; });
        WaitStable(App().Main().rect, kDefaultWait, 1500);
    }
    // Saves the profile as it was at the start of a test, for the next one.
    void SaveAs(const char* rate, const std::string& stored) {
        EditReportRate(rate);
        ClickRect(App().MainElement("Apply"));
        ParkPointer();
        WaitUntil([&] { return Read(ProfileFile()) == stored; });
    }
};

// Fault: CANCEL, × and Alt+F4 asked "Unsaved changes" with SAVE as the Enter default. They only
// hide the window now: nothing is asked, nothing written, and the edit is still there when the
// window comes back (an "Apply" then writes it).
TEST_F(LiveShellQuestions, ClosingOnlyHidesAndKeepsTheEdit) {
    const std::string stored = Read(ProfileFile());
    ASSERT_FALSE(stored.empty());
    struct Closer {
        const char* what;
        std::function<void()> close;
    };
    const Closer closers[] = {
        {"CANCEL", [&] { ClickRect(App().MainElement("Cancel")); }},
        {"the close button", [&] { ClickRect(App().MainElement("Exit")); }},
        {"Alt+F4", [&] { X().Key("F4", {"Alt_L"}); }},
    };
    for (const Closer& c : closers) {
        SCOPED_TRACE(c.what);
        EditReportRate("125");
        c.close();
        EXPECT_TRUE(App().WaitWindowGone(App().Main().id)) << "the window did not hide";
        EXPECT_FALSE(WaitForSkinWindow(kQuestion, std::chrono::milliseconds(700)))
            << "a question was asked where nothing is lost";
        EXPECT_EQ(Read(ProfileFile()), stored) << "the hide wrote the edit";
        Reopen();
    }
    // The edit was kept through every hide: "Apply" writes it.
    ClickRect(App().MainElement("Apply"));
    ParkPointer();
    EXPECT_TRUE(WaitUntil([&] { return Read(ProfileFile()) != stored; }))
        << "the edit was lost on the way to the tray";
    SaveAs("1000", stored);
}

// Fault: choosing another profile asked, and its SAVE wrote the profile left and made it active.
// It only selects now; the profile left keeps its edit until the next "Apply".
TEST_F(LiveShellQuestions, ProfileSelectOnlySelects) {
    const std::string stored = Read(ProfileFile());
    EditReportRate("500");
    const Image before = X().Grab(App().MainElement("Profile Select"));
    ClickRect(App().MainElement("Profile Select"));
    ASSERT_TRUE(App().WaitForPopup()) << "the profile menu did not open";
    X().Key("Down");
    X().Key("Down");
    X().Key("Return");
    EXPECT_FALSE(WaitForSkinWindow(kQuestion, std::chrono::milliseconds(800)))
        << "choosing a profile asked";
    ParkPointer();
    EXPECT_TRUE(WaitUntil([&] {
        return CountDiffering(before, X().Grab(App().MainElement("Profile Select")), 24) > 20;
    })) << "the profile was not selected";
    EXPECT_EQ(Read(ProfileFile()), stored) << "selecting wrote the profile left";
    // Back to the first profile, whose edit is still there: "Apply" writes it.
    ClickRect(App().MainElement("Profile Select"));
    ASSERT_TRUE(App().WaitForPopup());
    for (int i = 0; i < 6; ++i) X().Key("Up");
    X().Key("Return");
    EXPECT_FALSE(WaitForSkinWindow(kQuestion, std::chrono::milliseconds(500)));
    ParkPointer();
    WaitStable(App().Main().rect, kDefaultWait, 1500);
    ClickRect(App().MainElement("Apply"));
    ParkPointer();
    EXPECT_TRUE(WaitUntil([&] { return Read(ProfileFile()) != stored; }))
        << "the profile left lost its edit";
    SaveAs("1000", stored);
}

// Fault: a second start did not bring back a window left on another virtual desktop. It comes to
// the desktop the user is on, in front.
TEST_F(LiveShellQuestions, ASecondStartBringsTheWindowToTheUsersDesktop) {
    const long home = CurrentDesktop();
    ASSERT_GE(home, 0) << "the window manager keeps no desktops";
    ASSERT_EQ(DesktopOf(App().Main().id), home);
    const long other = home == 0 ? 1 : 0;
    SwitchToDesktop(other);
    ASSERT_TRUE(WaitUntil([&] {
        return !App().WindowOfSize(App().Main().rect.width, App().Main().rect.height);
    })) << "the window still shows on the other desktop";
    ASSERT_EQ(App().RunTool({"kt57"}), 0);
    EXPECT_TRUE(WaitUntil([&] { return DesktopOf(App().Main().id) == other; }))
        << "the window stayed on desktop " << DesktopOf(App().Main().id);
    EXPECT_EQ(CurrentDesktop(), other) << "the user was moved instead of the window";
    EXPECT_TRUE(WaitUntil([&] { return X().ActiveWindow() == App().Main().id; }))
        << "the window is not in front";
    EXPECT_TRUE(App().WindowOfSize(App().Main().rect.width, App().Main().rect.height));
    // Back where the other tests expect it.
    SwitchToDesktop(home);
    ASSERT_EQ(App().RunTool({"kt57"}), 0);
    WaitUntil([&] { return DesktopOf(App().Main().id) == home; });
    WaitUntil([&] { return X().ActiveWindow() == App().Main().id; });
}

// Fault: "kt57 Destroy" took an exit with edits as given. The running copy asks now (Enter goes
// back rather than saving), and the waiting Destroy neither returns nor ends the copy the hard
// way while the question is open: going back makes it return 1 with the copy running, DISCARD
// ends the copy and then Destroy returns 0. Last in the group: it ends the group's copy.
TEST_F(LiveShellQuestions, DestroyWithAnEditAsksAndWaitsForTheAnswer) {
    const std::string stored = Read(ProfileFile());
    EditReportRate("250");
    ClickRect(App().MainElement("Cancel"));  // hidden, the edit kept
    ASSERT_TRUE(App().WaitWindowGone(App().Main().id));

    const auto destroy = [&] {
        std::vector<std::string> args = {BinaryDir() + "/bin/kt57", "Destroy"};
        return Spawn(args, App().Environment(), App().folder() + "/destroy.log");
    };
    int requester = destroy();
    auto box = WaitForSkinWindow(kQuestion);
    ASSERT_TRUE(box) << "no question before the exit";
    // Past the ten seconds a Destroy otherwise waits: the copy is not ended under the question.
    EXPECT_FALSE(WaitForExit(requester, std::chrono::milliseconds(11000), nullptr))
        << "Destroy returned while the question was open";
    EXPECT_TRUE(App().Running());
    X().Key("Return");  // goes back, never saves
    int status = -1;
    ASSERT_TRUE(WaitForExit(requester, std::chrono::seconds(5), &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_TRUE(App().Running()) << "the copy ended although its user went back";
    EXPECT_EQ(Read(ProfileFile()), stored) << "Enter saved";
    EXPECT_NE(Read(App().folder() + "/destroy.log").find("keeps running"), std::string::npos);

    requester = destroy();
    box = WaitForSkinWindow(kQuestion);
    ASSERT_TRUE(box) << "no question at the second Destroy";
    Keep(X().Grab({0, 0, X().screenWidth(), X().screenHeight()}), "destroy-second-question");
    ClickRect(App().OnScreen(*box, kQuestion, "Cancel"));  // DISCARD
    const bool ended = WaitForExit(requester, std::chrono::seconds(12), &status);
    if (!ended) Keep(X().Grab({0, 0, X().screenWidth(), X().screenHeight()}), "destroy-discarded");
    ASSERT_TRUE(ended) << Read(App().folder() + "/destroy.log")
                       << Read(App().folder() + "/kt57.log");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_FALSE(App().Running()) << "Destroy returned before the copy had ended";
    EXPECT_EQ(Read(ProfileFile()), stored) << "DISCARD wrote the edit";
    Start({});  // for any test after this one
}

// Fault: started by the user with no mouse, the program showed nothing (no tray host) or only a
// crossed-out icon, and a second start did nothing. Without a tray the notice box says that no
// KT57 was found and what to do, and a second start brings it forward (still one box); with a
// tray host the balloon says it once and no box opens; "Hide" at login says nothing.
TEST(LiveShellNoMouse, AStartWithoutAMouseSaysSoWithOrWithoutATray) {
    {
        OwnCopy copy({});
        ASSERT_TRUE(
            WaitUntil([&] { return copy.Managed(kNotice).has_value(); }, std::chrono::seconds(20)))
            << "nothing shows without a tray and a mouse:\n"
            << copy.Log();
        const Window box = *copy.Managed(kNotice);
        // Said on standard error too, for a start from a terminal.
        EXPECT_NE(copy.Log().find("No KT57 found"), std::string::npos) << copy.Log();
        // It says something: the box shows text, not only its picture.
        EXPECT_GT(ColourCount(XSession::Get().Grab(box.rect.Inset(10))), 20);
        EXPECT_TRUE(WaitUntil([&] { return XSession::Get().ActiveWindow() == box.id; }));
        // Another window takes the front; a second start brings the notice back to it.
        Display* d = XSession::Get().display();
        const ::Window other =
            XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 300, 200, 0, 0, 0xFFFFFF);
        XMapRaised(d, other);
        XSync(d, False);
        WaitUntil([&] { return XSession::Get().ActiveWindow() == other; }, std::chrono::seconds(3));
        EXPECT_EQ(copy.Run({}), 0);
        EXPECT_TRUE(WaitUntil([&] { return XSession::Get().ActiveWindow() == box.id; }))
            << "a second start did not bring the notice forward";
        EXPECT_EQ(copy.Count(kNotice), 1);
        XDestroyWindow(d, other);
        XSync(d, False);
    }
    {
        OwnCopy hidden({"Hide"});
        EXPECT_FALSE(WaitUntil([&] { return !hidden.Windows().empty(); }, std::chrono::seconds(3)))
            << "\"Hide\" at login showed something";
        EXPECT_EQ(hidden.Log().find("No KT57 found"), std::string::npos) << hidden.Log();
    }
    {
        TrayHost tray;
        OwnCopy copy({});
        std::optional<Window> balloon;
        EXPECT_TRUE(WaitUntil(
            [&] {
                for (auto& w : copy.Windows())
                    if (w.overrideRedirect && w.rect.width > 60 && w.rect.height > 30) balloon = w;
                return balloon.has_value();
            },
            std::chrono::seconds(20)))
            << "no balloon with a tray host:\n"
            << copy.Log();
        if (balloon) {
            EXPECT_GT(ColourCount(XSession::Get().Grab(balloon->rect)), 2);
        }
        EXPECT_FALSE(copy.Managed(kNotice)) << "the notice box opened beside the balloon";
    }
}

// Fault: a skin that does not load showed only "Application Init Fail!!", and the screenshot tour
// ended with status 1 without a word. Both name the file and the entry on standard error now.
TEST(LiveShellNoMouse, ASkinThatDoesNotLoadIsNamedOnStandardError) {
    const fs::path folder = kt57::test::MakeSocketFolder("kt57-skin-");
    ASSERT_FALSE(folder.empty());
    // The program beside a copy of its skins in which a page's picture is missing.
    fs::copy_file(BinaryDir() + "/bin/kt57", folder / "kt57");
    fs::copy(SkinsDir(), folder / "skins", fs::copy_options::recursive);
    const std::string ini = Read((folder / "skins" / "KT57Mx" / "skin_dpi.ini").string());
    std::string normal;
    std::istringstream lines(ini);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Normal=", 0) == 0) normal = line.substr(7);
    while (!normal.empty() && (normal.back() == '\r' || normal.back() == ' ')) normal.pop_back();
    ASSERT_FALSE(normal.empty());
    fs::remove(folder / "skins" / "KT57Mx" / normal);
    const std::string out = (folder / "tour.out").string();
    const int pid =
        Spawn({(folder / "kt57").string(), "--screenshot-tour", (folder / "shots").string(),
               "--config-dir", (folder / "config").string()},
              {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + folder.string(),
               "HOME=" + folder.string(), "DBUS_SESSION_BUS_ADDRESS=disabled:"},
              out);
    int status = -1;
    ASSERT_TRUE(WaitForExit(pid, std::chrono::seconds(60), &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    const std::string said = Read(out);
    EXPECT_NE(said.find("skin_dpi.ini"), std::string::npos) << said;
    EXPECT_NE(said.find("Normal=" + normal), std::string::npos) << said;
    EXPECT_NE(said.find("is missing"), std::string::npos) << said;

    // A configuration folder that cannot be made ends the tour with status 1 and a sentence too.
    std::ofstream(folder / "a-file") << "x";
    const int second =
        Spawn({(folder / "kt57").string(), "--screenshot-tour", (folder / "shots").string(),
               "--config-dir", (folder / "a-file" / "config").string()},
              {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + folder.string(),
               "HOME=" + folder.string(), "DBUS_SESSION_BUS_ADDRESS=disabled:"},
              out);
    ASSERT_TRUE(WaitForExit(second, std::chrono::seconds(60), &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_NE(Read(out).find("a-file"), std::string::npos) << Read(out);
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace kt57::live
