// kt57-usb: the emulated KT57 (mouse and boot loader) as a USB device: a configfs gadget with a
// FunctionFS function on a USB device controller (dummy_hcd in the kernel test), so the host
// enumerates it through usbcore and usbhid like the real mouse: both interfaces, their report
// descriptors, bcdDevice = the firmware version, a real disconnect at an unplug or the boot
// loader's restart. Commands as kt57-uhid's, one a line on standard input or from a FIFO:
//   plug | unplug | replug | unplug-at N | quit
// Each is answered on standard output with "ok COMMAND" or "error: SENTENCE".
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "FrontMain.h"
#include "UhidFront.h"
#include "UsbGadget.h"
#include "emulator/EmulatedKt57.h"
#include "mouse/Kt57Identity.h"
#include "platform/QueuedEventLoop.h"
#include "platform/hid/EmulatedHidBus.h"

namespace {

constexpr const char* kUsage =
    "Usage: kt57-usb [--state FILE] [--log FILE] [--control FIFO] [--unplugged]\n"
    "                [--usb-id VVVV:PPPP] [--udc NAME] [--configfs DIR] [--functionfs DIR]\n"
    "                [--name GADGET]\n"
    "Commands (standard input, or the FIFO): plug, unplug, replug, unplug-at N, quit\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace kt57;
    std::string statePath, logPath, controlPath;
    usb::GadgetOptions gadget;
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
        } else if (a == "--udc") {
            ok = value(gadget.udc);
        } else if (a == "--configfs") {
            ok = value(gadget.configfs);
        } else if (a == "--functionfs") {
            ok = value(gadget.functionfs);
        } else if (a == "--name") {
            ok = value(gadget.name);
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
            std::cerr << "kt57-usb: bad option \"" << a << "\".\n" << kUsage;
            return 2;
        }
    }

    // SIGTERM and SIGINT end the program as "quit" does, so the gadget is unbound and removed:
    // they are taken by a thread of their own (every other thread has them blocked).
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGHUP);
    sigaddset(&endSignals, SIGUSR2);  // only to release the thread at the end
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    platform::HeadlessEventLoop loop;
    platform::EmulatedHidBus bus(loop);
    auto mouse = EmulatedKt57::Fresh(loop, bus, ids.vendorId, ids.productId);
    if (!uhid::OpenMouseFiles("kt57-usb", *mouse, statePath, logPath)) return 1;
    std::string error;
    auto sink = usb::UsbGadgetSink::Open(loop, gadget, error);
    if (!sink) {
        std::cerr << "kt57-usb: " << error << ".\n";
        return 1;
    }
    uhid::UhidFront front(bus, *mouse, *sink);
    sink->SetFront(&front);

    std::thread signalWaiter([&loop, endSignals] {
        int signal = 0;
        if (sigwait(&endSignals, &signal) != 0 || signal == SIGUSR2) return;
        loop.Post([&loop] { loop.Terminate(); });
    });
    const int status = uhid::ServeFront("kt57-usb", loop, front, *mouse, controlPath, startPlugged);
    ::pthread_kill(signalWaiter.native_handle(), SIGUSR2);
    signalWaiter.join();
    return status;
}
