/*
 * Runs a Sway process and its client programs for one test and tears them down afterwards. The
 * constructor makes the folder that holds the sockets, logs and configuration; Start must succeed
 * before StartClient or Command is of use, because it finds the display name that Environment
 * hands to clients. Each program is started through Spawn. A client has one index shared by
 * clients_, clientOutputs_ and clientText_, so those three must grow together.
 */
#include "HeadlessSway.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace kt57::test {

namespace {
// The pointers lead into the strings themselves, so the vector must stay alive and unchanged until
// the spawn call returns. The null at the end is how posix_spawnp finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

bool IsSocket(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Without a stdoutFd, standard output joins standard error in the log; without a logFd either,
// both are inherited. The copies made by dup2 do not keep close-on-exec, so callers can open their
// descriptors with O_CLOEXEC and the child still gets its streams.
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, int stdoutFd, int logFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    if (logFd >= 0) {
        if (stdoutFd < 0) posix_spawn_file_actions_adddup2(&actions, logFd, 1);
        posix_spawn_file_actions_adddup2(&actions, logFd, 2);
    }
    auto args = Pointers(argv);
    auto envp = Pointers(env);
    pid_t pid = -1;
    const int r = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return r == 0 ? pid : -1;
}

void Finish(pid_t pid) {
    // To kill, 0 means the caller's whole process group and -1 every process it may signal, so the
    // -1 of a process that never started must stop here.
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

bool PollUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit,
               const std::function<void()>& step) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The condition is tried before the clock is read, so it runs at least once even with a
        // zero limit, and once more after the last pause.
        if (cond()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (step)
            step();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

HeadlessSway::HeadlessSway() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kt57-sway-XXXXXX";
    // mkdtemp writes the real name over the X's in templ. On failure folder_ stays empty, which
    // Start reports and the destructor takes as nothing to remove.
    if (::mkdtemp(templ.data())) folder_ = templ;  // made 0700
    ipcSocket_ = folder_ + "/sway-ipc.sock";
}

HeadlessSway::~HeadlessSway() {
    for (pid_t c : clients_) Finish(c);
    for (int fd : clientOutputs_) ::close(fd);
    Finish(sway_);
    if (!folder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
}

std::vector<std::string> HeadlessSway::Environment() const {
    const char* path = std::getenv("PATH");
    // Nothing but PATH is taken from the test's own environment, so a display or Sway socket of
    // the user's desktop is not passed on to the children.
    std::vector<std::string> env = {
        std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
        "HOME=" + folder_,
        "XDG_RUNTIME_DIR=" + folder_,
        "XDG_CONFIG_HOME=" + folder_ + "/config",
        "SWAYSOCK=" + ipcSocket_,
        "XDG_SESSION_TYPE=wayland",
        "XDG_CURRENT_DESKTOP=sway",
    };
    if (!waylandDisplay_.empty()) env.push_back("WAYLAND_DISPLAY=" + waylandDisplay_);
    return env;
}

bool HeadlessSway::Start(std::string& why) {
    if (folder_.empty()) {
        why = "no private folder";
        return false;
    }
    {
        std::ofstream config(folder_ + "/sway.conf");
        config << "xwayland disable\n"
                  "default_border none\n"
                  "focus_on_window_activation focus\n";
    }
    std::vector<std::string> env = Environment();
    env.push_back("WLR_BACKENDS=headless");
    env.push_back("WLR_RENDERER=pixman");
    env.push_back("WLR_LIBINPUT_NO_DEVICES=1");
    env.push_back("WLR_HEADLESS_OUTPUTS=1");
    std::vector<std::string> argv;
    // Sway will not run as root; in a user namespace of its own it is nobody there.
    if (::geteuid() == 0) argv = {"unshare", "--user"};
    argv.insert(argv.end(), {"sway", "-c", folder_ + "/sway.conf"});
    const int log = ::open((folder_ + "/sway.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    sway_ = Spawn(argv, env, -1, log);
    if (log >= 0) ::close(log);
    if (sway_ < 0) {
        why = "sway cannot be started";
        return false;
    }
    int status = 0;
    auto findDisplay = [this] {
        DIR* dir = ::opendir(folder_.c_str());
        if (!dir) return false;
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            // Sway picks the display name itself, so the folder is searched for it: with wayland-1
            // and wayland-1.lock there, the name kept is wayland-1.
            if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos &&
                IsSocket(folder_ + "/" + name))
                waylandDisplay_ = name;
        }
        ::closedir(dir);
        return !waylandDisplay_.empty();
    };
    const bool up = PollUntil(
        [&] {
            // An early exit is reaped here. Returning true ends the wait at once instead of after
            // 20 seconds, and sway_ at -1 both marks the failure for the check below and keeps the
            // destructor from signalling a pid that may belong to another process by then.
            if (::waitpid(sway_, &status, WNOHANG) == sway_) {
                sway_ = -1;
                return true;
            }
            return IsSocket(ipcSocket_) && findDisplay();
        },
        std::chrono::seconds(20));
    if (!up || sway_ < 0) {
        why = "sway did not come up; its log:\n" + Log();
        return false;
    }
    // Sway answers once its configuration has been read.
    if (!Command("nop")) {
        why = "sway does not answer on its IPC socket; its log:\n" + Log();
        return false;
    }
    return true;
}

pid_t HeadlessSway::StartClient(const std::vector<std::string>& argv,
                                const std::vector<std::string>& extraEnvironment) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    std::vector<std::string> env = Environment();
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    const int log = ::open((folder_ + "/clients.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t pid = Spawn(argv, env, pipeFds[1], log);
    // The child has its own copies by now. If the write end stayed open here, ReadUntil would see
    // no end of file when the client dies and would wait out its 20 seconds.
    if (log >= 0) ::close(log);
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    // Recorded before the wait, so a client that never gets ready is still ended, and its pipe
    // closed, by the destructor.
    clients_.push_back(pid);
    clientOutputs_.push_back(pipeFds[0]);
    clientText_.emplace_back();
    if (!ReadUntil(clients_.size() - 1, "ready\n")) return -1;
    return pid;
}

bool HeadlessSway::ReadUntil(size_t client, const std::string& text) {
    std::string& out = clientText_[client];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const size_t at = out.find(text);
        if (at != std::string::npos) {
            // Text up to and including the match is used up and the rest kept: with "ready", "foo"
            // and "bar" on three lines, waiting for "ready" leaves the other two, and waiting for
            // "bar" next drops "foo" as well.
            out.erase(0, at + text.size());
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{clientOutputs_[client], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[256];
        const ssize_t n = ::read(clientOutputs_[client], chunk, sizeof(chunk));
        if (n <= 0) return false;
        out.append(chunk, static_cast<size_t>(n));
    }
}

bool HeadlessSway::WaitForOutput(pid_t client, const std::string& text) {
    for (size_t i = 0; i < clients_.size(); ++i)
        if (clients_[i] == client) return ReadUntil(i, text);
    return false;
}

bool HeadlessSway::Command(const std::string& command) {
    const int log = ::open((folder_ + "/swaymsg.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t pid = Spawn({"swaymsg", "-s", ipcSocket_, "--", command}, Environment(), -1, log);
    if (log >= 0) ::close(log);
    if (pid < 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string HeadlessSway::Log() const {
    return ReadWholeFile(folder_ + "/sway.log");
}

}  // namespace kt57::test
