// The utility's Qt event loop against the emulated KT57 on the real clock, with 1 ms per HID
// transfer (a transfer blocks its caller, as a hidapi call does), 1 ms until an acknowledgement
// and 1 ms until a command's reply. Every wait of the program (the 2 ms gap between transfers,
// replies, acknowledgements, the restart of the boot loader) goes through the loop, so the
// processor time spent during the work shows whether the loop sleeps while it waits.
//
// Per case: wall_ms, cpu_ms (processor time of the whole process) and cpu_ratio = cpu_ms /
// wall_ms, for the attach of a mouse, a forced write of all blocks and a firmware update of the
// built-in image. A loop that sleeps in its waits stays at a few per cent; one that spins takes a
// whole core (a ratio near 1).
//
// Every write also saves the five profile files; on a disk their synchronous writes cost more
// processor time than all the waiting. Unless TMPDIR says otherwise the scratch configuration
// folder is therefore made in /dev/shm when it exists, so the figures are those of the loop.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "EmulatedMouseRig.h"
#include "platform/qt/QtEventLoop.h"
#include "update/BuiltInFirmware.h"
#include "update/FirmwareImage.h"
#include "update/FirmwareUpdater.h"

namespace kt57 {
namespace {

constexpr uint16_t kOldFirmware = 0x0499;      // the update's starting point
constexpr uint16_t kCurrentFirmware = 0x0500;  // supported: the mouse is read and written
constexpr uint32_t kMaxWaitMs = 60000;

struct Rig : bench::BasicEmulatedMouseRig<gui::QtEventLoop> {
    FirmwareImage flash;
    FirmwareUpdater updater{loop, host, flash, Kt57BuiltInFirmware(), DefaultUnlockBlocks()};

    explicit Rig(uint16_t firmware = kCurrentFirmware)
        : BasicEmulatedMouseRig(Config(firmware), &Kt57BuiltInFirmware()) {}

    static EmulatedKt57::Config Config(uint16_t firmware) {
        EmulatedKt57::Config config(kKt57DefaultVendorId, kKt57DefaultProductId);
        config.firmwareVersion = firmware;
        config.transferTimeMs = 1;
        config.ackDelayMs = 1;
        config.replyDelayMs = 1;
        config.restartLeaveMs = 20;
        config.restartAbsentMs = 100;
        return config;
    }

    // Runs the loop until done() holds; false when it did not within kMaxWaitMs.
    bool RunUntil(const std::function<bool()>& done) {
        const uint32_t start = loop.TickCount();
        while (!done()) {
            const uint32_t waited = loop.TickCount() - start;
            if (waited >= kMaxWaitMs) return false;
            loop.WaitForMessages(kMaxWaitMs - waited);
        }
        return true;
    }

    // Plugs the mouse in and runs the loop until the registry has attached it; a mouse with
    // the current firmware is read as well.
    bool PlugAndAttach() {
        if (!emulated->Plug() || !RunUntil([this] { return mouse->initialised; })) return false;
        return !mouse->firmwareSupported || mouse->LastReadSucceeded();
    }
};

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Measures work() in wall and processor time; reports the means over the runs.
class Span {
  public:
    void Measure(const std::function<bool()>& work, benchmark::State& state, const char* what) {
        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = CpuMs();
        const bool ok = work();
        const double cpu = CpuMs() - cpu0;
        const double wall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0)
                .count();
        state.SetIterationTime(wall / 1000.0);
        cpuMs_ += cpu;
        wallMs_ += wall;
        ++runs_;
        if (!ok) state.SkipWithError(what);
    }
    void Report(benchmark::State& state) const {
        if (runs_ == 0) return;
        state.counters["wall_ms"] = wallMs_ / runs_;
        state.counters["cpu_ms"] = cpuMs_ / runs_;
        state.counters["cpu_ratio"] = wallMs_ > 0 ? cpuMs_ / wallMs_ : 0;
    }

  private:
    double wallMs_ = 0;
    double cpuMs_ = 0;
    int runs_ = 0;
};

// Attach: command 1 and the reads of 72 + 4096 bytes (28 transfers).
void BM_QtLoopAttach(benchmark::State& state) {
    Span span;
    for (auto _ : state) {
        auto rig = std::make_unique<Rig>();
        span.Measure([&] { return rig->PlugAndAttach(); }, state, "the attach did not read");
    }
    span.Report(state);
}

// A forced write: commands 2 and 7, the performance block and the eight button blocks.
void BM_QtLoopForcedWrite(benchmark::State& state) {
    auto rig = std::make_unique<Rig>();
    if (!rig->PlugAndAttach()) {
        state.SkipWithError("the attach did not read");
        return;
    }
    Span span;
    for (auto _ : state) {
        span.Measure(
            [&] {
                rig->mouse->WriteToMouse(false, true);
                return rig->mouse->LastWriteSucceeded();
            },
            state, "the write failed");
    }
    span.Report(state);
}

// The built-in firmware update without the version question: unlock, 200 write and 200 verify
// frames, the restart and the wait for the mouse to come back.
void BM_QtLoopFirmwareUpdate(benchmark::State& state) {
    Span span;
    for (auto _ : state) {
        auto rig = std::make_unique<Rig>(kOldFirmware);
        if (!rig->PlugAndAttach()) {
            state.SkipWithError("the mouse was not attached");
            break;
        }
        span.Measure(
            [&] {
                const int result = rig->updater.RunFirmwareUpdate(*rig->mouse, nullptr, false, true,
                                                                  "", "", nullptr);
                return result == 0 && rig->updater.LastOutcome() == DownloadOutcome::Succeeded;
            },
            state, "the update failed");
    }
    span.Report(state);
}

BENCHMARK(BM_QtLoopAttach)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtLoopForcedWrite)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtLoopFirmwareUpdate)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kt57

int main(int argc, char** argv) {
    std::error_code ec;
    if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm", ec))
        setenv("TMPDIR", "/dev/shm", 0);
    // The Qt loop needs the application object (and its event dispatcher) of the GUI thread.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
