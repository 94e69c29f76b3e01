#include "BusFixture.h"

#include "TiedProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace kt57::test {

PrivateBus::~PrivateBus() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool PrivateBus::Start(std::string& why) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        why = "no pipe";
        return false;
    }
    pid_ = SpawnTied({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
                     nullptr, -1, out[1], -1);
    const int r = pid_ > 0 ? 0 : -1;
    ::close(out[1]);
    if (r != 0) {
        ::close(out[0]);
        pid_ = -1;
        why = "dbus-daemon cannot be started";
        return false;
    }
    // The daemon prints its address once it listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{out[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char chunk[256];
        const ssize_t n = ::read(out[0], chunk, sizeof(chunk));
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    ::close(out[0]);
    const size_t end = text.find('\n');
    if (end == std::string::npos) {
        why = "dbus-daemon printed no address";
        return false;
    }
    address_ = text.substr(0, end);
    return true;
}

}  // namespace kt57::test
