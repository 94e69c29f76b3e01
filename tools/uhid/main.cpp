// kt57-uhid: the emulated KT57 (mouse and boot loader) served to the kernel through /dev/uhid,
// so the program's real HID path (hidraw, the HID library, device events) can be run against
// it. Commands come one a line on standard input or from a control FIFO:
//   plug | unplug | replug | unplug-at N | quit
// Each is answered on standard output with "ok COMMAND" or "error: SENTENCE".
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "CommandReader.h"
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

}  // namespace

int main(int argc, char** argv) {
    using namespace kt57;
    std::string statePath, logPath, controlPath, uhidPath = "/dev/uhid";
    bool startPlugged = true;
    Kt57UsbIds ids;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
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

    platform::HeadlessEventLoop loop;
    platform::EmulatedHidBus bus(loop);
    auto mouse = EmulatedKt57::Fresh(loop, bus, ids.vendorId, ids.productId);
    std::string error;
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
    if (startPlugged && !front.Plug()) {
        std::cerr << "kt57-uhid: the emulated KT57 could not be plugged in"
                  << (front.LastError().empty() ? "" : ": " + front.LastError()) << ".\n";
        return 1;
    }
    std::cout << "ready" << std::endl;

    uhid::CommandReader reader(loop, controlFd, [&](const std::string& line) {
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
    if (!mouse->LastSaveError().empty()) {
        std::cerr << "kt57-uhid: the state file was not saved: " << mouse->LastSaveError() << ".\n";
        return 1;
    }
    return 0;
}
