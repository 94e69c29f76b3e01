/*
 * Decides from the file itself how a path is opened: an executable regular file becomes a child
 * process, and anything else is handed on to be opened by another program. Launch makes that
 * choice, IsExecutableFile supplies the test and Spawn creates the process. Each failed launch of
 * a non-empty path leaves one log line.
 */
#include "platform/os/linux/PosixLauncher.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/Log.h"

extern char** environ;

namespace kt57::platform {

PosixLauncher::PosixLauncher(Log& log, OpenHandler openHandler)
    : log_(log), openHandler_(std::move(openHandler)) {}

bool PosixLauncher::IsExecutableFile(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::access(path.c_str(), X_OK) == 0;
}

bool PosixLauncher::Spawn(const std::string& program, const std::vector<std::string>& argv,
                          bool searchPath) {
    std::vector<char*> args;
    // One entry more than argv, for the closing null: {"xdg-open", path} gives three pointers.
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc =
        searchPath ? ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, args.data(), environ)
                   : ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environ);
    if (rc != 0) return false;
    // waitpid blocks until the child ends, so it runs apart from the caller; true means started,
    // not finished.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}

Launcher::Result PosixLauncher::Launch(const std::string& path) {
    if (path.empty()) return Result::kFailed;
    if (IsExecutableFile(path)) {
        if (Spawn(path, {path}, false)) return Result::kStarted;
        log_.Write("launch: could not start " + path);
        return Result::kFailed;
    }
    // A handler that is set but returns false does not fall back to xdg-open.
    if (openHandler_) {
        if (openHandler_(path)) return Result::kOpened;
    } else if (Spawn("xdg-open", {"xdg-open", path}, true)) {
        return Result::kOpened;
    }
    log_.Write("launch: no program opens " + path);
    return Result::kFailed;
}

std::unique_ptr<Launcher> CreateSystemLauncher(Log& log, OpenHandler openHandler) {
    return std::make_unique<PosixLauncher>(log, std::move(openHandler));
}

}  // namespace kt57::platform
