/*
 * Runs real compositors without a screen for the tests, each with a private folder for its
 * sockets, configuration and logs. A Start method prepares sway or KWin and hands over to Launch,
 * which spawns it and polls until its Wayland socket exists and an extra readiness check passes.
 * Only then does Environment name the display, so clients are started after that. The process ids,
 * output descriptors and unread text of clients sit in parallel lists that share one index and
 * have to grow together. On destruction the clients end before the compositor, and the folder goes
 * last.
 */
#include "HeadlessCompositor.h"

#include "TempFolder.h"
#include "TiedProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace kt57::test {

namespace {
// A path that does not exist yet gives false, so this can be polled while a socket is awaited.
bool IsSocket(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Compositors, buses and clients end with the test program, also when it crashes or is killed.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int stdoutFd,
            int logFd) {
    // Without a descriptor of its own for stdout, the process writes it to the log along with its
    // errors.
    return SpawnTied(argv, &env, -1, stdoutFd >= 0 ? stdoutFd : logFd, logFd);
}

void Finish(pid_t pid) {
    // Clients that were ended and compositors that died are stored as -1. kill would take 0 as the
    // test's own process group and -1 as every process it may signal.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    // A process that ignores the request is ended after a bounded wait.
    const bool ended = PollUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                 std::chrono::milliseconds(3000));
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}
}  // namespace

// The condition is checked before the deadline, so it runs at least once, and once more after the
// last step. The limit is not exact: a slow condition or step can overrun it.
bool PollUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit,
               const std::function<void()>& step) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (cond()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // A step replaces the sleep, so it should wait a little itself or the loop spins.
        if (step)
            step();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A file that is missing or cannot be read gives "", the same as an empty one.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

HeadlessCompositor::HeadlessCompositor() : folder_(MakeSocketFolder("kt57-wl-").string()) {}

HeadlessCompositor::~HeadlessCompositor() {
    for (pid_t c : clients_) Finish(c);
    // Entries of -1 belong to programs started without an output pipe.
    for (int fd : clientOutputs_)
        if (fd >= 0) ::close(fd);
    Finish(compositor_);
    if (!folder_.empty()) {
        // With an error code remove_all reports failure instead of throwing, which would end the
        // program from within a destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
}

// Built from scratch, with only PATH taken from the test's own environment, so settings of the
// desktop the tests run on are not part of it.
std::vector<std::string> HeadlessCompositor::Environment() const {
    const char* path = std::getenv("PATH");
    std::vector<std::string> env = {
        std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
        "HOME=" + folder_,
        "XDG_RUNTIME_DIR=" + folder_,
        "XDG_CONFIG_HOME=" + folder_ + "/config",
        "XDG_SESSION_TYPE=wayland",
    };
    // Empty until Launch has found the socket, so the compositor itself is started without this
    // variable.
    if (!waylandDisplay_.empty()) env.push_back("WAYLAND_DISPLAY=" + waylandDisplay_);
    return env;
}

bool HeadlessCompositor::Launch(std::vector<std::string> argv,
                                const std::vector<std::string>& extraEnvironment,
                                const std::function<bool()>& alsoReady, std::string& why) {
    if (folder_.empty()) {
        why = "no private folder";
        return false;
    }
    std::vector<std::string> env = Environment();
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    const int log = ::open((folder_ + "/compositor.log").c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    compositor_ = Spawn(argv, env, -1, log);
    if (log >= 0) ::close(log);
    if (compositor_ < 0) {
        why = argv.front() + " cannot be started";
        return false;
    }
    int status = 0;
    auto findDisplay = [this] {
        DIR* dir = ::opendir(folder_.c_str());
        if (!dir) return false;
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            // Takes "wayland-1" but not "wayland-1.lock", which compositors put beside the socket;
            // the socket check also leaves out ordinary files.
            if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos &&
                IsSocket(folder_ + "/" + name))
                waylandDisplay_ = name;
        }
        ::closedir(dir);
        return !waylandDisplay_.empty();
    };
    const bool up = PollUntil(
        [&] {
            // A compositor that has died ends the wait at once instead of using up the 30 seconds.
            // As it is reaped here, its id is dropped so that the destructor cannot signal a
            // process that got the same number later.
            if (::waitpid(compositor_, &status, WNOHANG) == compositor_) {
                compositor_ = -1;
                return true;
            }
            return findDisplay() && (!alsoReady || alsoReady());
        },
        std::chrono::seconds(30));
    // The poll also succeeds when the process has died, which the -1 tells apart. After a timeout
    // the id stays set and the destructor ends the process.
    if (!up || compositor_ < 0) {
        why = argv.front() + " did not come up; its log:\n" + Log();
        return false;
    }
    return true;
}

// Returns once the client has printed "ready". If that does not come the result is -1, but the
// client stays in the lists and is still ended by the destructor.
pid_t HeadlessCompositor::StartClient(const std::vector<std::string>& argv,
                                      const std::vector<std::string>& extraEnvironment) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    std::vector<std::string> env = Environment();
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    const int log =
        ::open((folder_ + "/clients.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t pid = Spawn(argv, env, pipeFds[1], log);
    // The child has its own copies of the log and the write end. Were the write end kept open
    // here, reading would not see the end of the output when the client exits.
    if (log >= 0) ::close(log);
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    clients_.push_back(pid);
    clientOutputs_.push_back(pipeFds[0]);
    clientText_.emplace_back();
    if (!ReadUntil(clients_.size() - 1, "ready\n")) return -1;
    return pid;
}

// For programs that print no "ready": returns right after the spawn, and their output goes to
// clients.log.
pid_t HeadlessCompositor::StartProgram(const std::vector<std::string>& argv,
                                       const std::vector<std::string>& extraEnvironment) {
    std::vector<std::string> env = Environment();
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    const int log =
        ::open((folder_ + "/clients.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t pid = Spawn(argv, env, -1, log);
    if (log >= 0) ::close(log);
    if (pid < 0) return -1;
    clients_.push_back(pid);
    // Keeps the three lists aligned; ReadUntil gives up at once on such an entry.
    clientOutputs_.push_back(-1);
    clientText_.emplace_back();
    return pid;
}

// Returns the exit status, or -1 when the program cannot be started, is ended by a signal or runs
// longer than 30 seconds. It is reaped here and so never enters clients_.
int HeadlessCompositor::RunProgram(const std::vector<std::string>& argv) {
    const int log =
        ::open((folder_ + "/clients.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t pid = Spawn(argv, Environment(), -1, log);
    if (log >= 0) ::close(log);
    if (pid < 0) return -1;
    int status = 0;
    if (!PollUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                   std::chrono::seconds(30))) {
        Finish(pid);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for text and consumes everything up to its end, keeping the rest for the next call. With
// "ready\nkey\n" buffered, waiting for "ready\n" leaves "key\n". Output before the match is
// dropped, so texts have to be awaited in the order they are printed.
bool HeadlessCompositor::ReadUntil(size_t client, const std::string& text) {
    std::string& out = clientText_[client];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const size_t at = out.find(text);
        if (at != std::string::npos) {
            out.erase(0, at + text.size());
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Checked after the search, so text that is already buffered is found even when the time
        // is up.
        if (left.count() <= 0 || clientOutputs_[client] < 0) return false;
        pollfd p{clientOutputs_[client], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[256];
        const ssize_t n = ::read(clientOutputs_[client], chunk, sizeof(chunk));
        if (n <= 0) return false;
        out.append(chunk, static_cast<size_t>(n));
    }
}

// A client ended by EndClient has lost its id in the list, so waiting for it gives false at once.
bool HeadlessCompositor::WaitForOutput(pid_t client, const std::string& text) {
    for (size_t i = 0; i < clients_.size(); ++i)
        if (clients_[i] == client) return ReadUntil(i, text);
    return false;
}

// True only if swaymsg exits with 0. The "--" keeps a command that begins with a dash from being
// read as an option.
bool HeadlessSway::Command(const std::string& command) {
    const int log =
        ::open((folder_ + "/swaymsg.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t pid = Spawn({"swaymsg", "-s", ipcSocket_, "--", command}, Environment(), -1, log);
    if (log >= 0) ::close(log);
    if (pid < 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string HeadlessSway::Query(const std::string& type) {
    // The answer goes through a file because this thread waits for swaymsg before reading: a long
    // answer would fill a pipe and block both. Truncating it keeps an earlier answer from showing
    // through.
    const std::string answer = folder_ + "/swaymsg-answer.json";
    const int out = ::open(answer.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int log =
        ::open((folder_ + "/swaymsg.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t pid =
        out < 0 ? -1
                : Spawn({"swaymsg", "-s", ipcSocket_, "-r", "-t", type}, Environment(), out, log);
    if (out >= 0) ::close(out);
    if (log >= 0) ::close(log);
    if (pid < 0) return {};
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return ReadWholeFile(answer);
}

std::string HeadlessCompositor::Log() const {
    return ReadWholeFile(folder_ + "/compositor.log");
}

// The entry is set to -1 rather than erased, which would shift the indexes shared with the other
// lists. The output descriptor stays open until the destructor.
void HeadlessCompositor::EndClient(pid_t client) {
    for (auto& c : clients_)
        if (c == client) {
            Finish(c);
            c = -1;
        }
}

std::vector<std::string> HeadlessSway::Environment() const {
    auto env = HeadlessCompositor::Environment();
    env.push_back("SWAYSOCK=" + ipcSocket_);
    env.push_back("XDG_CURRENT_DESKTOP=sway");
    return env;
}

bool HeadlessSway::Start(std::string& why) {
    // Set before Launch, whose readiness check waits for a socket at this path; Command, Query and
    // Environment use it too.
    ipcSocket_ = folder_ + "/sway-ipc.sock";
    const bool xwayland = ::access("/usr/bin/Xwayland", X_OK) == 0;
    const std::string displayFile = folder_ + "/x-display";
    {
        // The enclosing block closes the stream, so the configuration is written out in full
        // before sway reads it.
        std::ofstream config(folder_ + "/sway.conf");
        config << (xwayland ? "xwayland enable\n" : "xwayland disable\n")
               << "default_border none\n"
                  "focus_on_window_activation focus\n";
        // Sway names its X display in the environment of what it starts.
        if (xwayland)
            config << "exec printenv DISPLAY > " << displayFile << ".new && mv " << displayFile
                   << ".new " << displayFile << "\n";
    }
    std::vector<std::string> argv;
    // Sway will not run as root; in a user namespace of its own it is an ordinary user there,
    // mapped to this one, so that XWayland can make its sockets.
    if (::geteuid() == 0) argv = {"unshare", "--user", "--map-user=1000", "--map-group=1000"};
    // As root this gives "unshare --user ... sway -c ...", otherwise just the sway command.
    argv.insert(argv.end(), {"sway", "-c", folder_ + "/sway.conf"});
    // The headless backend needs no screen, pixman draws without a GPU, and the libinput setting
    // lets sway start on a machine without input devices.
    if (!Launch(
            argv,
            {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
             "WLR_HEADLESS_OUTPUTS=1"},
            [this] { return IsSocket(ipcSocket_); }, why))
        return false;
    // Sway answers once its configuration has been read.
    if (!Command("nop")) {
        why = "sway does not answer on its IPC socket; its log:\n" + Log();
        return false;
    }
    // The configuration writes to a .new file and renames it, so once this file exists it is
    // complete. If it does not appear within 10 seconds, Start still succeeds and xDisplay_ is
    // left as it was.
    if (xwayland && PollUntil([&] { return ::access(displayFile.c_str(), R_OK) == 0; },
                              std::chrono::seconds(10))) {
        // printenv ends its output with a newline: ":1\n" has to become ":1" to be usable as a
        // display name.
        std::string display = ReadWholeFile(displayFile);
        while (!display.empty() && (display.back() == '\n' || display.back() == ' '))
            display.pop_back();
        xDisplay_ = display;
    }
    return true;
}

// Looks at the same path that Start copies the program from.
bool HeadlessKWin::Available() {
    return ::access("/usr/bin/kwin_wayland", X_OK) == 0;
}

std::vector<std::string> HeadlessKWin::Environment() const {
    auto env = HeadlessCompositor::Environment();
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    env.push_back("XDG_CURRENT_DESKTOP=KDE");
    return env;
}

bool HeadlessKWin::Start(const std::string& busAddress,
                         const std::vector<std::string>& fakeInputPrograms, std::string& why) {
    // Has to come before Launch and the scripting check, because Environment passes this address
    // on.
    busAddress_ = busAddress;
    // HOME is the private folder, so this is where KWin looks for the user's applications. It
    // offers the fake input interface only to programs whose desktop file asks for it, matching
    // them by the Exec path.
    const std::string applications = folder_ + "/.local/share/applications";
    std::filesystem::create_directories(applications);
    for (size_t i = 0; i < fakeInputPrograms.size(); ++i)
        std::ofstream(applications + "/kt57-test-" + std::to_string(i) + ".desktop")
            << "[Desktop Entry]\nType=Application\nName=Test " << i
            << "\nExec=" << fakeInputPrograms[i]
            << "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n";
    // A copy without the file capability the installed program carries, which a session without
    // privileges is not let to start; KWin's own Qt platform wants the program's name.
    const std::string bin = folder_ + "/bin";
    // One error code serves both calls: if the folder cannot be made, the copy into it fails and
    // sets the code again.
    std::error_code ec;
    std::filesystem::create_directories(bin, ec);
    // Copies content and mode but not extended attributes, which is where a file capability is
    // kept.
    std::filesystem::copy_file("/usr/bin/kwin_wayland", bin + "/kwin_wayland",
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        why = "kwin_wayland cannot be copied: " + ec.message();
        return false;
    }
    // Launch calls this once the Wayland socket is there. dbus-send exits with 0 only if
    // /Scripting replied, so a successful Start means that scripts can be loaded.
    auto scriptingAnswers = [this] {
        const int log = ::open((folder_ + "/dbus-send.log").c_str(),
                               O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const pid_t pid = Spawn({"dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin",
                                 "/Scripting", "org.freedesktop.DBus.Introspectable.Introspect"},
                                Environment(), log, log);
        if (log >= 0) ::close(log);
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    // The socket name has to begin with "wayland-", as that is what Launch searches the folder
    // for.
    return Launch(
        {bin + "/kwin_wayland", "--virtual", "--no-lockscreen", "--no-global-shortcuts",
         "--no-kactivities", "--socket", "wayland-kwin", "--width", "800", "--height", "600"},
        {}, scriptingAnswers, why);
}

}  // namespace kt57::test
