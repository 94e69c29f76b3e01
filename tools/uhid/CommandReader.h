/*
 * A worker thread splits the bytes of a descriptor into lines and posts each non-empty one to the
 * event loop, so the callback is run by the loop and not by the reading thread. The end of the
 * input is passed on as one last "quit". An eventfd polled beside the input lets the destructor
 * end the thread while no input arrives.
 */
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/EventLoop.h"

namespace kt57::uhid {

// Reads command lines from fd on a thread of its own and hands each to the loop.
class CommandReader {
  public:
    CommandReader(platform::EventLoop& loop, int fd, std::function<void(const std::string&)> onLine)
        : loop_(loop), fd_(fd), onLine_(std::move(onLine)) {
        stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread_ = std::thread([this] { Run(); });
    }
    ~CommandReader() {
        const uint64_t one = 1;
        // Wakes the poll, which has no timeout; without it the join could wait forever.
        [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
        thread_.join();
        ::close(stopFd_);
    }

  private:
    void Run() {
        std::string pending;
        char buffer[512];
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                // The input ended: as good as "quit".
                loop_.Post([this] { onLine_("quit"); });
                return;
            }
            // A read can stop in mid-line: after "plug\nunp", "plug" is posted and "unp" waits
            // here for the next read.
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.empty()) continue;
                loop_.Post([this, line] { onLine_(line); });
            }
        }
    }

    platform::EventLoop& loop_;
    // Borrowed: the destructor closes only stopFd_.
    int fd_;
    int stopFd_ = -1;
    std::function<void(const std::string&)> onLine_;
    std::thread thread_;
};

}  // namespace kt57::uhid
