#pragma once

// Programs a test starts (a compositor, a bus, a helper) that end with the test: each is killed
// by the kernel when the test program ends, however it ends (a crash, a timeout's kill), so none
// outlives its test.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace kt57::test {

// The program a name stands for, looked up in PATH as a shell would; "" when there is none.
inline std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// Starts argv (the program looked up in PATH) with the given environment (nullptr: this
// process's), standard input from stdinFd (or /dev/null when negative), standard output and
// error to stdoutFd and stderrFd (inherited when negative). The child is killed when the thread
// that started it ends, so start it from the test's own thread. Returns its pid, or -1.
inline pid_t SpawnTied(const std::vector<std::string>& argv, const std::vector<std::string>* env,
                       int stdinFd, int stdoutFd, int stderrFd) {
    if (argv.empty()) return -1;
    const std::string program = FindProgram(argv[0]);
    if (program.empty()) return -1;
    // Everything the child needs is made before the fork: after it, only calls that are safe in
    // the child of a threaded process.
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<std::string> envCopy = env ? *env : std::vector<std::string>{};
    std::vector<char*> envp;
    for (auto& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* const* childEnv = env ? envp.data() : environ;
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the test ended before the line above
        const int in = stdinFd >= 0 ? stdinFd : devNull;
        if (in >= 0 && ::dup2(in, 0) < 0) ::_exit(127);
        if (stdoutFd >= 0 && ::dup2(stdoutFd, 1) < 0) ::_exit(127);
        if (stderrFd >= 0 && ::dup2(stderrFd, 2) < 0) ::_exit(127);
        ::execve(program.c_str(), argp.data(), childEnv);
        ::_exit(127);
    }
    if (devNull >= 0) ::close(devNull);
    return pid;
}

}  // namespace kt57::test
