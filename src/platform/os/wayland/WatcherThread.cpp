/*
 * Runs a blocking listener on a thread of its own and passes what it hears to the event loop.
 * Start opens the connection and the pipe before the thread exists, so a failure goes straight
 * back to the caller. Stop wakes the thread through the pipe, joins it, and only then closes what
 * it was using.
 */
#include "platform/os/wayland/WatcherThread.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/EventLoop.h"
#include "platform/Log.h"

namespace kt57::platform {

WatcherThread::WatcherThread(EventLoop& loop, Log& log) : log_(log), loop_(loop) {}

WatcherThread::~WatcherThread() = default;

bool WatcherThread::Start(Handler handler) {
    if (running_) {
        *handler_ = std::move(handler);
        return true;
    }
    std::string why;
    if (!Open(why)) {
        SayOnce("profile switching is off: " + why);
        return false;
    }
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        Close();
        SayOnce("profile switching is off: no wake-up pipe");
        return false;
    }
    handler_ = std::make_shared<Handler>(std::move(handler));
    running_ = true;
    thread_ = std::thread([this] { Listen(wakePipe_[0]); });
    return true;
}

void WatcherThread::Stop() {
    if (!running_) return;
    running_ = false;
    const char byte = 1;
    // WaitReadable leaves this byte in the pipe, so the descriptor stays readable and a later wait
    // also returns at once.
    [[maybe_unused]] const auto written = ::write(wakePipe_[1], &byte, 1);
    if (thread_.joinable()) thread_.join();
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    wakePipe_[0] = wakePipe_[1] = -1;
    Close();
    *handler_ = nullptr;
    handler_.reset();
}

void WatcherThread::Report(ForegroundWindowEvent event) {
    if (event.programPath.empty()) event.programPath = ProgramPathOfProcess(event.processId);
    // The queued call holds the handler weakly, so it cannot keep it alive past Stop.
    std::weak_ptr<Handler> target = handler_;
    loop_.Post([target, event] {
        if (auto h = target.lock(); h && *h) (*h)(event);
    });
}

void WatcherThread::SayOnce(const std::string& message) {
    if (!said_.exchange(true)) log_.Write(message);
}

bool WaitReadable(int fd, int wakeFd, int timeoutMs) {
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int n = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // The wake-up is looked at first: when both descriptors are ready, stopping wins.
        if (wakeFd >= 0 && fds[1].revents != 0) return false;
        // Any flag counts, POLLHUP and POLLERR too, so a closed connection gives true and the
        // caller's read finds the end.
        return fds[0].revents != 0;
    }
}

int ConnectUnixSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for the closing zero, which the zeroed address supplies.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return -1;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace kt57::platform
