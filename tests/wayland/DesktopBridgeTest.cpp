/*
 * Checks how WindowActivated calls on a private D-Bus daemon become foreground window events, and
 * who is allowed to make them. The fixture supplies the bus, a temporary folder, the event loop, a
 * log and the list that the Collect handler fills. KWin is played by an object served from a
 * second thread, while GNOME Shell is played by the installed bridge script running under gjs. The
 * fake KWin's connection is used by one thread at a time: it is served while the watcher starts or
 * stops, and serving ends before the test makes calls through it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "BusFixture.h"
#include "HeadlessCompositor.h"
#include "TiedProcess.h"
#include "platform/Log.h"
#include "platform/QueuedEventLoop.h"
#include "platform/os/wayland/DesktopBridgeWatcher.h"
#include "platform/os/wayland/GnomeShellExtension.h"

namespace kt57::platform {
namespace {

using Bridge = DesktopBridgeWatcher;

// Opens a connection the caller has to release, or returns null. A custom address needs
// sd_bus_set_bus_client, since it makes sd-bus say Hello to the daemon on start; without that the
// connection gets no name on the bus.
sd_bus* Connect(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    sd_bus_set_address(bus, address.c_str());
    sd_bus_set_bus_client(bus, 1);
    if (sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

// The error name of calling WindowActivated(text) from bus; "" when it succeeded.
std::string CallWindowActivated(sd_bus* bus, const char* text) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(bus, Bridge::kService, Bridge::kObject, Bridge::kInterface,
                                     "WindowActivated", &error, &reply, "s", text);
    // A failure that carries no error name still yields "failed", so it cannot be mistaken for
    // success. On failure reply is still null, which the unref below accepts.
    std::string name = r >= 0 ? "" : (error.name ? error.name : "failed");
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return name;
}

// The link target is the full path of the running test program, which is what an event for this
// process id should report.
std::string SelfPath() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// KWin as far as the watcher sees it: it owns org.kde.KWin and has /Scripting, which notes the
// scripts it is asked to load, unload and start.
struct FakeKWin {
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    // This and the two strings below are written by the serving thread without a lock, so read or
    // clear them only after StopServing has joined it.
    std::vector<std::string> calls;
    std::string loadedPath;
    std::string loadedText;
    // Written by the test thread and read by the serving thread, hence atomic.
    std::atomic<bool> serving{false};
    std::thread thread;

    // Handles every method of the vtable and picks the answer by member name. The type string of
    // each reply has to match the vtable entry: "i" for loadScript, "b" for unloadScript and
    // nothing for start.
    static int Method(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* k = static_cast<FakeKWin*>(data);
        const std::string member = sd_bus_message_get_member(m);
        k->calls.push_back(member);
        if (member == "loadScript") {
            // The strings read here belong to the message and die with it, so they are copied.
            const char *path = nullptr, *name = nullptr;
            sd_bus_message_read(m, "ss", &path, &name);
            k->loadedPath = path;
            k->loadedText = test::ReadWholeFile(path);
            // Turns the entry into "loadScript <name>", so one comparison of the list checks both
            // the order of the calls and the script name.
            k->calls.back() += std::string(" ") + name;
            return sd_bus_reply_method_return(m, "i", 7);
        }
        // Answers false, as if no script had been loaded; the watcher is expected to go on and
        // load its own all the same.
        if (member == "unloadScript") return sd_bus_reply_method_return(m, "b", 0);
        return sd_bus_reply_method_return(m, "");
    }
    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_METHOD("loadScript", "ss", "i", &FakeKWin::Method, 0),
        SD_BUS_METHOD("unloadScript", "s", "b", &FakeKWin::Method, 0),
        SD_BUS_METHOD("start", "", "", &FakeKWin::Method, 0), SD_BUS_VTABLE_END};

    bool Open(const std::string& address) {
        // The object is registered before the name is requested, so whoever finds org.kde.KWin on
        // the bus also finds /Scripting.
        bus = Connect(address);
        return bus &&
               sd_bus_add_object_vtable(bus, &slot, "/Scripting", "org.kde.kwin.Scripting", kVtable,
                                        this) >= 0 &&
               sd_bus_request_name(bus, "org.kde.KWin", 0) >= 0;
    }
    // Answers on a thread of its own while the watcher waits for it.
    void Serve() {
        // Set before the thread starts; otherwise its loop could see false and end at once.
        serving = true;
        thread = std::thread([this] {
            while (serving) {
                // Works off everything that is pending before sleeping, as sd_bus_process returns
                // a positive value while it makes progress.
                while (sd_bus_process(bus, nullptr) > 0) {
                }
                // The wait is in microseconds: 20 ms at most, after which a cleared serving flag
                // is noticed even on a quiet bus.
                sd_bus_wait(bus, 20000);
            }
        });
    }
    // May be called repeatedly, as the destructor does after a test already has; joinable is false
    // by then. Serve can be called again afterwards.
    void StopServing() {
        serving = false;
        if (thread.joinable()) thread.join();
    }
    ~FakeKWin() {
        // The thread uses the connection, so it has to be gone before the slot and the bus are
        // released.
        StopServing();
        sd_bus_slot_unref(slot);
        sd_bus_flush_close_unref(bus);
    }
};

class DesktopBridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(bus_.Start(why)) << why;
        char templ[] = "/tmp/kt57-bridge-XXXXXX";
        ASSERT_TRUE(::mkdtemp(templ));
        folder_ = templ;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    // Runs the loop between checks and returns once at least count events are there. More may have
    // come, so a test that needs an exact number compares the size itself.
    bool WaitForEvents(size_t count) {
        return test::PollUntil([&] { return events_.size() >= count; }, std::chrono::seconds(10),
                               [&] { loop_.WaitForMessages(20); });
    }
    // The handler keeps a pointer to the fixture and appends to events_, so a watcher using it
    // must not outlive the test.
    Bridge::Handler Collect() {
        return [this](const ForegroundWindowEvent& e) { events_.push_back(e); };
    }

    test::PrivateBus bus_;
    std::string folder_;
    HeadlessEventLoop loop_;
    MemoryLog log_;
    std::vector<ForegroundWindowEvent> events_;
};

TEST_F(DesktopBridgeTest, KWinLoadsTheScriptAndOnlyKWinMayReport) {
    FakeKWin kwin;
    ASSERT_TRUE(kwin.Open(bus_.Address()));
    // Start calls KWin and waits for its answers on this thread, so the fake has to answer from
    // another one.
    kwin.Serve();
    Bridge watcher(loop_, log_, Bridge::Desktop::kKWin, bus_.Address(), folder_ + "/scripts");
    ASSERT_TRUE(watcher.Start(Collect())) << testing::PrintToString(log_.Lines());
    // From here on the test thread uses kwin.bus itself and reads the recorded calls, so the
    // serving thread has to be gone.
    kwin.StopServing();
    // An earlier copy is unloaded first; the script is the packaged one, in a private folder.
    EXPECT_EQ(kwin.calls,
              (std::vector<std::string>{
                  "unloadScript", std::string("loadScript ") + Bridge::kKWinScriptName, "start"}));
    EXPECT_EQ(kwin.loadedText, test::ReadWholeFile(KT57_PACKAGING_DIR "/kwin/main.js"));
    EXPECT_EQ(std::filesystem::path(kwin.loadedPath).parent_path(), folder_ + "/scripts");
    // The mask leaves the plain permission bits, which must be exactly 0700: everything for the
    // owner and nothing for anyone else.
    EXPECT_EQ(
        std::filesystem::status(folder_ + "/scripts").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_all);

    const std::string self = std::to_string(::getpid());
    // Sent over the connection that owns org.kde.KWin; the same call over a connection without
    // that name is refused below.
    EXPECT_EQ(CallWindowActivated(kwin.bus, self.c_str()), "");
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(events_[0].kind, ForegroundWindowEvent::Kind::kActivated);
    EXPECT_EQ(events_[0].processId, ::getpid());
    EXPECT_EQ(events_[0].programPath, SelfPath());

    // Anyone else on the bus is refused, and so is what is no process id.
    sd_bus* other = Connect(bus_.Address());
    ASSERT_TRUE(other);
    EXPECT_EQ(CallWindowActivated(other, self.c_str()), SD_BUS_ERROR_ACCESS_DENIED);
    sd_bus_flush_close_unref(other);
    // "0" and "-4" are numbers but no process ids, "12x" and " 12" would pass a lenient parser
    // such as strtol, and the last one overflows.
    for (const char* bad : {"", "0", "-4", "12x", " 12", "99999999999999999999999"})
        EXPECT_EQ(CallWindowActivated(kwin.bus, bad), SD_BUS_ERROR_INVALID_ARGS) << bad;
    EXPECT_EQ(CallWindowActivated(kwin.bus, "1"), "");
    ASSERT_TRUE(WaitForEvents(2));
    // WaitForEvents would also accept more than two, so the exact size shows that none of the
    // refused calls produced an event.
    EXPECT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[1].processId, 1);

    // A second copy cannot take the name; it says so once.
    MemoryLog secondLog;
    // The first watcher still holds the service name on this bus. Start is tried twice to show
    // that the message is not repeated.
    Bridge second(loop_, secondLog, Bridge::Desktop::kKWin, bus_.Address(), folder_ + "/scripts");
    EXPECT_FALSE(second.Start(Collect()));
    EXPECT_FALSE(second.Start(Collect()));
    EXPECT_EQ(secondLog.Count("is taken"), 1u);

    // Stopping unloads the script again.
    kwin.calls.clear();
    // Stop calls KWin again, so the fake must be answering; the list was cleared while no thread
    // was writing to it.
    kwin.Serve();
    watcher.Stop();
    kwin.StopServing();
    EXPECT_FALSE(watcher.IsRunning());
    EXPECT_EQ(kwin.calls, std::vector<std::string>{"unloadScript"});
}

TEST_F(DesktopBridgeTest, WithoutKWinsScriptingThereIsNoWatching) {
    Bridge watcher(loop_, log_, Bridge::Desktop::kKWin, bus_.Address(), folder_ + "/scripts");
    // Nobody owns org.kde.KWin on this bus, so the request to load the script has no one to answer
    // it.
    EXPECT_FALSE(watcher.Start(Collect()));
    EXPECT_EQ(log_.Count("KWin did not load its script"), 1u);
}

TEST_F(DesktopBridgeTest, AnUnsafeScriptFolderIsRefused) {
    const std::string open = folder_ + "/open";
    std::filesystem::create_directory(open);
    // Set explicitly, because the umask usually takes write permission for others away from a new
    // folder.
    std::filesystem::permissions(open, std::filesystem::perms::all);
    FakeKWin kwin;
    ASSERT_TRUE(kwin.Open(bus_.Address()));
    kwin.Serve();
    Bridge watcher(loop_, log_, Bridge::Desktop::kKWin, bus_.Address(), open);
    EXPECT_FALSE(watcher.Start(Collect()));
    kwin.StopServing();
    EXPECT_EQ(log_.Count("is not private"), 1u);
    // The fake was being served, so a request would have been recorded. An empty list shows the
    // folder is checked before even unloadScript is sent.
    EXPECT_TRUE(kwin.calls.empty());
}

// The GNOME Shell extension's bridge, run under gjs with a display the test moves the focus of.
class GnomeShellBridge {
  public:
    // Runs the harness with pipes as its input and output and returns true once it has printed
    // "ready". Until then the bridge may not be on the bus yet.
    bool Start(const std::string& address, std::string bridge, bool legacy) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
        std::string harness = KT57_TESTS_DIR "/gnome-shell-harness.js";
        std::string format = legacy ? "legacy" : "module";
        const std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + address,
                                              "HOME=/nonexistent"};
        pid_ = test::SpawnTied({"gjs", "-m", harness, bridge, format}, &env, in[0], out[1], -1);
        const int r = pid_ > 0 ? 0 : -1;
        ::close(in[0]);
        ::close(out[1]);
        // Both ends are stored before the failure check, so the destructor closes them in either
        // case.
        input_ = in[1];
        output_ = out[0];
        if (r != 0) {
            pid_ = -1;
            return false;
        }
        // Output is gathered because a read may split the word: "rea" and then "dy\n" still match.
        std::string text;
        // One deadline covers all rounds and poll gets only what is left of it, so output that
        // trickles in cannot stretch the wait beyond 20 seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (text.find("ready\n") == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{output_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char chunk[256];
            const ssize_t n = ::read(output_, chunk, sizeof(chunk));
            // Zero means the harness closed its output, normally by ending, before it was ready.
            if (n <= 0) return false;
            text.append(chunk, static_cast<size_t>(n));
        }
        return true;
    }
    // Sends one command line, such as "focus 1\n". A failed ASSERT leaves only this method; the
    // calling test goes on and then fails waiting for its event.
    void Focus(int64_t pid) {
        const std::string line = "focus " + std::to_string(pid) + "\n";
        ASSERT_EQ(::write(input_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    ~GnomeShellBridge() {
        if (input_ >= 0) ::close(input_);  // the harness ends at the end of its input
        // The harness gets five seconds to end by itself, then it is killed. Either way it is
        // reaped here, so no zombie is left.
        if (pid_ > 0) {
            int status = 0;
            if (!test::PollUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; },
                                 std::chrono::seconds(5))) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
        if (output_ >= 0) ::close(output_);
    }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

TEST_F(DesktopBridgeTest, TheInstalledGnomeShellExtensionAnswersAndReportsTheFocusedWindow) {
    if (::access("/usr/bin/gjs", X_OK) != 0) GTEST_SKIP() << "gjs is not installed";
    // Both formats, as the installer writes them: GNOME Shell 45 on, and 43/44.
    for (int shellVersion : {46, 43}) {
        SCOPED_TRACE(shellVersion);
        // Each version gets a folder of its own, so files of one format cannot stand in for those
        // of the other.
        const std::string extensions = folder_ + "/extensions-" + std::to_string(shellVersion);
        std::string why;
        ASSERT_TRUE(InstallGnomeShellExtension(extensions, why, shellVersion)) << why;
        const std::string installed = extensions + "/" + kGnomeShellExtensionUuid;
        const std::string metadata = test::ReadWholeFile(installed + "/metadata.json");
        EXPECT_NE(metadata.find(shellVersion < 45 ? "\"43\", \"44\"" : "\"45\""),
                  std::string::npos);
        // Only the module format has import statements. For 43 none is found and both sides are
        // true; for 46 one is found and both are false.
        EXPECT_EQ(
            test::ReadWholeFile(installed + "/extension.js").find("import ") == std::string::npos,
            shellVersion < 45);

        // Started before the watcher, whose Start looks for the extension, and declared before it,
        // so the watcher is destroyed first.
        GnomeShellBridge shell;
        ASSERT_TRUE(shell.Start(bus_.Address(), installed + "/bridge.js", shellVersion < 45));
        // The list belongs to the fixture and still holds the previous round's events.
        events_.clear();
        MemoryLog log;
        Bridge watcher(loop_, log, Bridge::Desktop::kGnomeShell, bus_.Address());
        ASSERT_TRUE(watcher.Start(Collect()));
        EXPECT_EQ(log.Count("needs the KT57 GNOME Shell extension"), 0u);  // it answered Ping

        shell.Focus(::getpid());
        ASSERT_TRUE(WaitForEvents(1));
        EXPECT_EQ(events_[0].processId, ::getpid());
        EXPECT_EQ(events_[0].programPath, SelfPath());

        // The extension's own object tells the window in front.
        sd_bus* client = Connect(bus_.Address());
        ASSERT_TRUE(client);
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        ASSERT_GE(sd_bus_call_method(client, "org.gnome.Shell", Bridge::kShellBridgeObject,
                                     Bridge::kShellBridgeInterface, "ActiveWindowPid", &error,
                                     &reply, ""),
                  0)
            << (error.message ? error.message : "");
        int32_t pid = 0;
        ASSERT_GE(sd_bus_message_read(reply, "i", &pid), 0);
        EXPECT_EQ(pid, ::getpid());
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        // Someone else claiming the focus is refused even though the extension's calls are taken.
        EXPECT_EQ(CallWindowActivated(client, "1"), SD_BUS_ERROR_ACCESS_DENIED);
        sd_bus_flush_close_unref(client);

        shell.Focus(1);
        ASSERT_TRUE(WaitForEvents(2));
        EXPECT_EQ(events_[1].processId, 1);
    }
}

TEST_F(DesktopBridgeTest, WithoutTheExtensionGnomeUsersAreToldHowToInstallIt) {
    Bridge watcher(loop_, log_, Bridge::Desktop::kGnomeShell, bus_.Address());
    EXPECT_TRUE(watcher.Start(Collect()));  // the extension may be enabled later
    EXPECT_EQ(log_.Count("kt57ctl desktop install-gnome-extension"), 1u);
}

TEST_F(DesktopBridgeTest, TheExtensionIsInstalledWholeIntoTheUsersFolder) {
    std::string why;
    // With no version given, the installer is expected to write the module format, as the files
    // are compared with those outside the legacy folder.
    ASSERT_TRUE(InstallGnomeShellExtension(folder_ + "/extensions", why)) << why;
    const std::string installed = folder_ + "/extensions/" + kGnomeShellExtensionUuid;
    for (const char* file : {"metadata.json", "extension.js", "bridge.js"})
        EXPECT_EQ(test::ReadWholeFile(installed + "/" + file),
                  test::ReadWholeFile(std::string(KT57_PACKAGING_DIR "/gnome-shell/") + file))
            << file;
    // GNOME Shell loads an extension only when the uuid in its metadata equals the name of its
    // folder.
    EXPECT_NE(test::ReadWholeFile(installed + "/metadata.json").find(kGnomeShellExtensionUuid),
              std::string::npos);
    // A folder that cannot be made fails with the reason and leaves nothing half-written.
    std::ofstream(folder_ + "/file") << "x";
    // The parent is a regular file, so making a folder below it fails even for root, which missing
    // permissions would not ensure.
    EXPECT_FALSE(InstallGnomeShellExtension(folder_ + "/file", why));
    EXPECT_NE(why.find("cannot be made"), std::string::npos);
}

}  // namespace
}  // namespace kt57::platform
