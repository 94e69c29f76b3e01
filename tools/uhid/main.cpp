// kt57-uhid: the emulated KT57 (mouse and boot loader) served to the kernel through /dev/uhid,
// so the program's real HID path (hidraw, the HID library, device events) can be run against
// it. Commands come one a line on standard input or from a control FIFO:
//   plug | unplug | replug | unplug-at N | quit
// Each is answered on standard output with "ok COMMAND" or "error: SENTENCE".
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "FrontMain.h"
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
    if (!uhid::OpenMouseFiles("kt57-uhid", *mouse, statePath, logPath)) return 1;
    std::string error;
    auto sink = uhid::UhidKernelSink::Open(loop, error, uhidPath);
    if (!sink) {
        std::cerr << "kt57-uhid: " << error << ".\n";
        return 1;
    }
    uhid::UhidFront front(bus, *mouse, *sink);
    sink->SetFront(&front);

    return uhid::ServeFront("kt57-uhid", loop, front, *mouse, controlPath, startPlugged);
}
