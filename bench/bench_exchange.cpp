// The settings exchange with the mouse on virtual time, against the emulated KT57 with 1 ms per
// HID transfer and a 1 ms acknowledgement. Reported per case: the virtual time taken, the HID
// transfers made, and both against the protocol's own minimum: every transfer once, each taking
// the transfer time, with the 2 ms gap the channel keeps between two transfers.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "EmulatedMouseRig.h"

namespace kt57 {
namespace {

constexpr uint32_t kTransferMs = 1;
constexpr uint32_t kGapMs = 2;

// The program's device link with the mouse class and the emulated KT57, not yet plugged in. The
// emulated mouse keeps what a real one keeps (no function numbers), and the memory writes (0x42
// and 0x43 sets) the program sends it are counted.
struct Rig : bench::EmulatedMouseRig {
    uint64_t memoryWrites = 0;

    Rig() : bench::EmulatedMouseRig(Config()) {
        bus.SetTransferObserver([this](platform::EmulatedHidBus::Transfer kind,
                                       platform::EmulatedHidBus::DeviceId, const uint8_t* data,
                                       size_t length) {
            if (kind == platform::EmulatedHidBus::Transfer::SetFeature && length > 0 &&
                (data[0] == 0x42 || data[0] == 0x43))
                ++memoryWrites;
        });
    }

    static EmulatedKt57::Config Config() {
        EmulatedKt57::Config config(kKt57DefaultVendorId, kKt57DefaultProductId);
        config.transferTimeMs = kTransferMs;
        config.ackDelayMs = 1;
        config.replyDelayMs = 1;
        return config;
    }
};

// Fills the counters of one measured run.
void Report(benchmark::State& state, uint64_t ms, uint64_t transfers, uint64_t minimumTransfers,
            uint64_t memoryWrites) {
    state.counters["memory_writes"] = static_cast<double>(memoryWrites);
    const double minimumMs =
        static_cast<double>(minimumTransfers * kTransferMs + (minimumTransfers - 1) * kGapMs);
    state.counters["virtual_ms"] = static_cast<double>(ms);
    state.counters["minimum_ms"] = minimumMs;
    state.counters["time_ratio"] = static_cast<double>(ms) / minimumMs;
    state.counters["transfers"] = static_cast<double>(transfers);
    state.counters["minimum_transfers"] = static_cast<double>(minimumTransfers);
    state.counters["transfer_ratio"] =
        static_cast<double>(transfers) / static_cast<double>(minimumTransfers);
}

// Attach of a mouse that holds the program's profile: command 1, then for 72 bytes and for each
// 512 of the 4096 bytes a range selection (set + one acknowledgement read) and a data read:
// 1 + 9 × 3, and no memory write.
void BM_Attach(benchmark::State& state) {
    uint64_t ms = 0, transfers = 0, writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>();
        state.ResumeTiming();
        const uint64_t t0 = rig->loop.VirtualNow();
        const uint64_t n0 = rig->bus.TransferCount();
        rig->Attach();
        ms = rig->loop.VirtualNow() - t0;
        transfers = rig->bus.TransferCount() - n0;
        writes = rig->memoryWrites;
        if (!rig->mouse->initialised || !rig->mouse->LastReadSucceeded())
            state.SkipWithError("the attachment did not read the mouse");
        if (writes != 0) state.SkipWithError("the attachment wrote to a mouse that matched");
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
    Report(state, ms, transfers, 1 + 9 * 3, writes);
}

// A forced write: command 2, the performance block and eight button blocks (set + one
// acknowledgement read each), command 7: 1 + 9 × 2 + 1.
void BM_ForcedWrite(benchmark::State& state) {
    auto rig = std::make_unique<Rig>();
    rig->Attach();
    rig->loop.Advance(500);  // let the preview armed by the status report go by
    uint64_t ms = 0, transfers = 0, writes = 0;
    for (auto _ : state) {
        rig->loop.Advance(10);
        const uint64_t t0 = rig->loop.VirtualNow();
        const uint64_t n0 = rig->bus.TransferCount();
        const uint64_t w0 = rig->memoryWrites;
        rig->mouse->WriteToMouse(false, true);
        ms = rig->loop.VirtualNow() - t0;
        transfers = rig->bus.TransferCount() - n0;
        writes = rig->memoryWrites - w0;
        if (!rig->mouse->LastWriteSucceeded()) state.SkipWithError("the write failed");
    }
    Report(state, ms, transfers, 1 + 9 * 2 + 1, writes);
}

// An unforced write after one button block changed: commands 2 and 7 and that block only.
void BM_ChangedBlockWrite(benchmark::State& state) {
    auto rig = std::make_unique<Rig>();
    rig->Attach();
    rig->loop.Advance(500);
    uint64_t ms = 0, transfers = 0, writes = 0;
    bool toggle = false;
    for (auto _ : state) {
        rig->loop.Advance(10);
        toggle = !toggle;
        ProfileRecord& shown =
            rig->storage->profiles[static_cast<size_t>(rig->mouse->shownProfile)];
        shown.Entry(5).assignment =
            *AssignmentTemplate(toggle ? kTemplateButtonOff : kTemplateDpiUp);
        const uint64_t t0 = rig->loop.VirtualNow();
        const uint64_t n0 = rig->bus.TransferCount();
        const uint64_t w0 = rig->memoryWrites;
        rig->mouse->WriteToMouse(false, false);
        ms = rig->loop.VirtualNow() - t0;
        transfers = rig->bus.TransferCount() - n0;
        writes = rig->memoryWrites - w0;
        if (!rig->mouse->LastWriteSucceeded()) state.SkipWithError("the write failed");
    }
    Report(state, ms, transfers, 1 + 2 + 1, writes);
}

BENCHMARK(BM_Attach)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForcedWrite)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangedBlockWrite)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kt57

BENCHMARK_MAIN();
