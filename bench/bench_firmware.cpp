// The firmware update of the built-in image (25,600-byte application area, 0x8000 … 0xE3FF) to
// the emulated KT57, through the real registry, the mouse class and the updater.
//
// BM_UpdateVirtualTime: 1 ms per HID transfer. The measured span runs from the start of the first
// unlock transfer to the end of the restart frame's transfer (the restart frame gets no reply:
// its accepted set is the device's answer). Both ends are taken from the bus's transfer
// observer, so the device leaving the bus and coming back lies outside the span without any
// subtraction of configured restart times. The protocol's minimum is worked out from the
// download protocol alone: nine unlock sets, then every request frame once and every reply once
// (begin, prepare, one write and one verify frame per 128 bytes), the restart frame's set, and
// the 10 ms pause the protocol keeps before the restart frame. Counters: virtual_ms, transfers,
// minimum_ms, minimum_transfers, time_ratio, and idle_ms (virtual time spent between transfers).
//
// BM_UpdateCpuTime: the same update against an emulator without latency and with the shortest
// restart the emulator allows, timed as process CPU time per iteration.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "EmulatedMouseRig.h"
#include "update/BuiltInFirmware.h"
#include "update/DownloadFrame.h"
#include "update/FirmwareImage.h"
#include "update/FirmwareUpdater.h"

namespace kt57 {
namespace {

constexpr uint32_t kTransferMs = 1;
constexpr uint16_t kOldFirmware = 0x0499;
constexpr uint16_t kExpectedEndAddress = 0xE3FF;  // a 25,600-byte application area
constexpr uint8_t kUnlockReportId = 6;
constexpr uint8_t kDownloadReportId = 5;

struct Latency {
    uint32_t transferMs = 0;
    uint32_t ackDelayMs = 0;
    uint32_t replyDelayMs = 0;
    uint32_t restartLeaveMs = 0;
    uint32_t restartAbsentMs = 0;
};

// The span of the update on the bus: from the start of the first unlock transfer to the end of
// the restart frame's transfer, with the transfers made in it.
struct UpdateSpan {
    bool started = false;
    bool ended = false;
    uint64_t startMs = 0;
    uint64_t endMs = 0;
    uint64_t firstTransfer = 0;  // bus transfer count including the first unlock transfer
    uint64_t lastTransfer = 0;   // bus transfer count including the restart frame
    uint64_t lastEndMs = 0;      // end of the previous transfer in the span
    uint64_t idleMs = 0;         // time between the transfers of the span

    uint64_t Ms() const { return endMs - startMs; }
    uint64_t Transfers() const { return lastTransfer - firstTransfer + 1; }
};

// The program's device link with the mouse class (carrying the built-in image) and the emulated
// KT57 at the old firmware, attached.
struct Rig : bench::EmulatedMouseRig {
    FirmwareImage flash;
    FirmwareUpdater updater{loop, host, flash, Kt57BuiltInFirmware(), DefaultUnlockBlocks()};
    uint32_t transferMs = 0;
    UpdateSpan span;

    explicit Rig(const Latency& latency)
        : bench::EmulatedMouseRig(Config(latency), &Kt57BuiltInFirmware()),
          transferMs(latency.transferMs) {
        Attach();
    }

    static EmulatedKt57::Config Config(const Latency& latency) {
        EmulatedKt57::Config config(kKt57DefaultVendorId, kKt57DefaultProductId);
        config.firmwareVersion = kOldFirmware;
        config.transferTimeMs = latency.transferMs;
        config.ackDelayMs = latency.ackDelayMs;
        config.replyDelayMs = latency.replyDelayMs;
        config.restartLeaveMs = latency.restartLeaveMs;
        config.restartAbsentMs = latency.restartAbsentMs;
        return config;
    }

    // Watches the vendor interface's transfers for the first unlock block and the restart frame.
    // The observer runs after the transfer, when its time has already passed.
    void WatchSpan() {
        span = UpdateSpan{};
        bus.SetTransferObserver([this](platform::EmulatedHidBus::Transfer kind,
                                       platform::EmulatedHidBus::DeviceId id, const uint8_t* data,
                                       size_t length) {
            if (id != emulated->VendorDeviceId() || span.ended ||
                kind == platform::EmulatedHidBus::Transfer::Input)
                return;
            const uint64_t now = loop.VirtualNow();
            if (!span.started) {
                if (kind != platform::EmulatedHidBus::Transfer::SetFeature || length == 0 ||
                    data[0] != kUnlockReportId)
                    return;
                span.started = true;
                span.startMs = now - transferMs;
                span.firstTransfer = bus.TransferCount();
            } else {
                span.idleMs += now - transferMs - span.lastEndMs;
            }
            span.lastEndMs = now;
            if (kind == platform::EmulatedHidBus::Transfer::SetFeature &&
                length == kDownloadFrameSize && data[0] == kDownloadReportId &&
                data[1] == kDownloadRestart) {
                span.ended = true;
                span.endMs = now;
                span.lastTransfer = bus.TransferCount();
            }
        });
    }

    // The built-in update without the version question, as the update window's button runs it.
    bool Update(std::string& error) {
        const int result = updater.RunFirmwareUpdate(*mouse, nullptr, false, true, "", "", nullptr);
        if (result != 0) {
            error = "the update did not run: " + updater.LastError();
            return false;
        }
        if (updater.LastOutcome() != DownloadOutcome::Succeeded) {
            error = "the download did not succeed";
            return false;
        }
        if (mouse->builtInFirmwareVersion < 0 ||
            emulated->FirmwareVersion() != static_cast<uint16_t>(mouse->builtInFirmwareVersion)) {
            error = "the mouse does not run the built-in image's version";
            return false;
        }
        return true;
    }
};

// The application area of the built-in image, checked against the 25,600 bytes measured here.
std::optional<uint32_t> BuiltInApplicationSize(std::string& error) {
    const BuiltInFirmware& builtIn = Kt57BuiltInFirmware();
    FirmwareImage image;
    if (!image.LoadFirmwareFile(std::string(builtIn.fileName), nullptr, builtIn.data, builtIn.size,
                                error))
        return std::nullopt;
    if (image.EndAddress() != kExpectedEndAddress) {
        error = "the built-in image's application area does not end at 0xE3FF";
        return std::nullopt;
    }
    return image.ApplicationSize();
}

// The least the download protocol needs for an application area of `size` bytes.
struct ProtocolMinimum {
    uint64_t transfers = 0;
    uint64_t ms = 0;
};

ProtocolMinimum MinimumFor(uint32_t size, uint32_t transferMs) {
    const uint64_t frames = (size + kDownloadFrameDataSize - 1) / kDownloadFrameDataSize;
    // Unlock blocks are sets only; begin, prepare, each write and each verify frame are a set
    // and a get; the restart frame is a set without a reply.
    const uint64_t transfers = kUnlockBlockCount + 2 * (1 + 1 + frames + frames) + 1;
    // The only pause the protocol itself keeps in a run without refusals: before the restart
    // frame. The 1 ms waits follow only refused sends and replies not yet there.
    return {transfers, transfers * transferMs + kRestartPauseMs};
}

void BM_UpdateVirtualTime(benchmark::State& state) {
    std::string error;
    const auto size = BuiltInApplicationSize(error);
    if (!size) {
        state.SkipWithError(error.c_str());
        return;
    }
    const ProtocolMinimum minimum = MinimumFor(*size, kTransferMs);
    Latency latency;
    latency.transferMs = kTransferMs;
    latency.ackDelayMs = 1;
    latency.replyDelayMs = 1;
    latency.restartLeaveMs = 20;
    latency.restartAbsentMs = 1500;
    UpdateSpan span;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>(latency);
        rig->WatchSpan();
        state.ResumeTiming();
        if (!rig->Update(error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        span = rig->span;
        if (!span.ended) {
            state.SkipWithError("no restart frame was seen");
            break;
        }
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
    state.counters["area_bytes"] = static_cast<double>(*size);
    state.counters["virtual_ms"] = static_cast<double>(span.Ms());
    state.counters["transfers"] = static_cast<double>(span.Transfers());
    state.counters["idle_ms"] = static_cast<double>(span.idleMs);
    state.counters["minimum_ms"] = static_cast<double>(minimum.ms);
    state.counters["minimum_transfers"] = static_cast<double>(minimum.transfers);
    state.counters["time_ratio"] = static_cast<double>(span.Ms()) / static_cast<double>(minimum.ms);
}

void BM_UpdateCpuTime(benchmark::State& state) {
    std::string error;
    if (!BuiltInApplicationSize(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // No latency anywhere; the restart leaves and comes back at once.
    const Latency latency;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>(latency);
        state.ResumeTiming();
        if (!rig->Update(error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_UpdateVirtualTime)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateCpuTime)->MeasureProcessCPUTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kt57

BENCHMARK_MAIN();
