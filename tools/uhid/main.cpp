// kt57-uhid: the emulated KT57 (mouse and boot loader) served to the kernel through /dev/uhid,
// so the program's real HID path (hidraw, the HID library, device events) can be run against
// it. Commands come one a line on standard input or from a control FIFO:
//   plug | unplug | replug | unplug-at N | quit
// Each is answered on standard output with "ok COMMAND" or "error: SENTENCE".
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "UhidDevice.h"
#include "UhidFront.h"
#include "emulator/EmulatedKt57.h"
#include "mouse/Kt57Identity.h"
#include "platform/QueuedEventLoop.h"
#include "platform/hid/EmulatedHidBus.h"

namespace {

constexpr const char* kUsage =
    "Usage: kt57-uhid [--state FILE] [--log FILE] [--control FIFO] [--unplugged]\n"
    "                 [--usb-id VVVV:PPPP] [--uhid PATH]\n"
    "Commands (standard input, or the FIFO): plug, unplug, replug, unplug-at N, quit\n";

// Reads command lines from fd on a thread of its own and hands each to the loop.
class CommandReader {
  public:
    // The thread starts in the body, after the event file exists and every other member is set,
    // because Run uses them at once.
    CommandReader(kt57::platform::EventLoop& loop, int fd,
                  std::function<void(const std::string&)> onLine)
        : loop_(loop), fd_(fd), onLine_(std::move(onLine)) {
        stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread_ = std::thread([this] { Run(); });
    }
    // The event file wakes the poll, so the join does not wait for more input. It is closed only
    // after the join, and fd_ is left open because it belongs to the caller.
    ~CommandReader() {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
        thread_.join();
        ::close(stopFd_);
    }

  private:
    // Body of the reader thread. Reads may end in the middle of a line, so pending keeps the rest:
    // after "plug\nunpl" the line "plug" is posted and "unpl" waits for the next read.
    void Run() {
        std::string pending;
        char buffer[512];
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Tested before reading, as a read on an idle terminal or FIFO would block and hold up
            // the destructor.
            if (fds[1].revents) return;
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // A closed pipe makes poll return as well, and the read then gives 0. A lasting read
            // error ends the session in the same way.
            if (n <= 0) {
                // The input ended: as good as "quit".
                loop_.Post([this] { onLine_("quit"); });
                return;
            }
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                // Accepts lines that end in CR LF.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.empty()) continue;
                // Posted rather than called, so the commands run on the loop's thread, where the
                // bus and the front are used, in the order they were typed. The line is copied
                // into the task.
                loop_.Post([this, line] { onLine_(line); });
            }
        }
    }

    kt57::platform::EventLoop& loop_;
    int fd_;
    int stopFd_ = -1;
    std::function<void(const std::string&)> onLine_;
    std::thread thread_;
};

}  // namespace

// Sets up the emulator, the kernel sink and the front, then serves commands until "quit" or the
// end of input. Returns 2 for a bad option, 1 when something cannot be opened, plugged in or
// saved, and 0 otherwise.
int main(int argc, char** argv) {
    using namespace kt57;
    std::string statePath, logPath, controlPath, uhidPath = "/dev/uhid";
    bool startPlugged = true;
    Kt57UsbIds ids;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value and moves i past it; a missing or empty
        // one is refused. The name a still refers to the option itself, so the error message shows
        // the right word.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return !out.empty();
        };
        bool ok = true;
        if (a == "--state") {
            ok = value(statePath);
        } else if (a == "--log") {
            ok = value(logPath);
        } else if (a == "--control") {
            ok = value(controlPath);
        } else if (a == "--uhid") {
            ok = value(uhidPath);
        } else if (a == "--unplugged") {
            startPlugged = false;
        } else if (a == "--usb-id") {
            std::string text;
            // A missing value and one that does not parse both end as an empty optional, and the
            // default ids are replaced only by a complete pair.
            const auto parsed = value(text) ? ParseKt57UsbIds(text) : std::nullopt;
            ok = parsed.has_value();
            if (ok) ids = *parsed;
        } else if (a == "--help") {
            std::cout << kUsage;
            return 0;
        } else {
            ok = false;
        }
        if (!ok) {
            std::cerr << "kt57-uhid: bad option \"" << a << "\".\n" << kUsage;
            return 2;
        }
    }

    // The declaration order from here on is also the lifetime order: each object uses those above
    // it and is destroyed before them.
    platform::HeadlessEventLoop loop;
    platform::EmulatedHidBus bus(loop);
    auto mouse = EmulatedKt57::Fresh(loop, bus, ids.vendorId, ids.productId);
    std::string error;
    // The state and the log are set up before any device file is opened, so a bad path ends the
    // run without the kernel having seen a mouse.
    if (!statePath.empty() && !mouse->OpenState(statePath, error)) {
        std::cerr << "kt57-uhid: the state file " << statePath << " cannot be used: " << error
                  << ".\n";
        return 1;
    }
    if (!logPath.empty() && !mouse->SetLogFile(logPath, error)) {
        std::cerr << "kt57-uhid: the transfer log " << logPath << " cannot be opened: " << error
                  << ".\n";
        return 1;
    }
    auto sink = uhid::UhidKernelSink::Open(loop, error, uhidPath);
    if (!sink) {
        std::cerr << "kt57-uhid: " << error << ".\n";
        return 1;
    }
    uhid::UhidFront front(bus, *mouse, *sink);
    // Must come before the first plug, since the sink drops kernel requests while it has no front.
    sink->SetFront(&front);

    int controlFd = STDIN_FILENO;
    if (!controlPath.empty()) {
        // Read and write, so the FIFO never reads as ended between two writers.
        controlFd = ::open(controlPath.c_str(), O_RDWR | O_CLOEXEC);
        if (controlFd < 0) {
            std::cerr << "kt57-uhid: " << controlPath << " cannot be opened ("
                      << std::strerror(errno) << ").\n";
            return 1;
        }
    }
    // With --unplugged the kernel sees no device until a "plug" command comes.
    if (startPlugged && !front.Plug()) {
        std::cerr << "kt57-uhid: the emulated KT57 could not be plugged in"
                  << (front.LastError().empty() ? "" : ": " + front.LastError()) << ".\n";
        return 1;
    }
    // Tells a calling script that commands will be taken and, unless --unplugged was given, that
    // the mouse is plugged in. endl flushes it, which matters when the output is a pipe.
    std::cout << "ready" << std::endl;

    // Declared last, so its thread is joined before the front, the sink and the loop are
    // destroyed. The callback runs inside WaitForMessages on this thread and may use them without
    // a lock.
    CommandReader reader(loop, controlFd, [&](const std::string& line) {
        // Handled here because it ends the loop, which the front does not know. The end of input
        // arrives as the same word and gets the same answer.
        if (line == "quit") {
            std::cout << "ok quit" << std::endl;
            loop.Terminate();
            return;
        }
        std::string problem;
        if (front.RunCommand(line, problem))
            std::cout << "ok " << line << std::endl;
        else
            std::cout << "error: " << problem << std::endl;
    });
    while (!loop.IsTerminating()) loop.WaitForMessages(1000);
    // Saving can fail while commands are still answered "ok", so the last error is turned into the
    // exit code here.
    if (!mouse->LastSaveError().empty()) {
        std::cerr << "kt57-uhid: the state file was not saved: " << mouse->LastSaveError() << ".\n";
        return 1;
    }
    return 0;
}
