#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/EmulatedBootLoader.h"
#include "emulator/EmulatedMemory.h"
#include "emulator/TransferLog.h"
#include "platform/EventLoop.h"
#include "platform/hid/EmulatedHidBus.h"

namespace kt57 {

// The emulated KT57 as its host sees it on an EmulatedHidBus: a vendor interface (usage page and
// usage 0xFF19, report 4 in and out, the feature reports of the memory transfer, preview, LED
// read-back and boot loader) and a standard pointer interface with the same USB numbers.
//
// Mouse side:
// - memory: performance block at 0x7E00 (72 bytes), button image at 0xE400 (8 × 512 bytes);
// - commands on output report 4 (parameter 0, no data; others are taken and not answered): 1
//   answers with a status report, 2 and 7 with a report whose first byte is the command; 7 also
//   ends a running preview and takes the stored settings;
// - the button image keeps no function numbers: the subtype byte of both codes of a block is
//   stored as 0, and the block's checksum word is lowered by what was dropped, so a block read
//   back is as intact (or as damaged) as the block written;
// - 0x41 (select a read range), 0x42 and 0x43 (memory data) writes are acknowledged: 0x40 reads 0
//   from the write until it takes effect, then 1: a memory write after ackDelayMs (flash
//   programming), a range selection after selectDelayMs (only a latch). 0x42 carries chunks
//   of 129 … 512 bytes and 0x43 of 1 … 128; other lengths, and bytes past the length that are
//   not zero, are refused. A selection serves one read of 0x42/0x43, through the report that
//   fits its length; past the length the report carries the memory that follows;
// - the settings in use (status report, LED colours, what a button press does) are those taken
//   from memory at power-up and at command 7; memory written since is only stored;
// - 0x20: a performance block whose last two bytes are 0x32, 0x32 starts a preview; 0, 0 ends it;
// - 0x13: the six LED colours from the previewed or stored block (see LedModel.h);
// - input reports: status (type 1), replies, and notifications (type 0x11) when a button whose
//   code is a launch, text or other host function (0x3080 … 0x30F3) is pressed; DPI and report
//   rate functions change the stored block and send a status report.
// With firmware version 0 (kBootLoaderVersion: no application to run) only the boot loader
// answers; the mouse enumerates with its usual USB numbers and interfaces and reports that
// version, so a host sees unsupported firmware and can download again.
//
// Boot loader side: see EmulatedBootLoader. A prepare frame erases the application area: from
// then on the firmware version is 0 (kept in the state file at once), whether the download goes
// on, the mouse is unplugged or the host is killed. A restart frame makes the device leave the
// bus restartLeaveMs later and come back restartAbsentMs after that with a new connection
// identity; after an erase it comes back with the written image's version only when the
// download completed (EmulatedBootLoader::DownloadComplete), otherwise still in its boot loader.
class EmulatedKt57 {
  public:
    // The version the mouse reports while only its boot loader runs.
    static constexpr uint16_t kBootLoaderVersion = 0x0000;

    struct Faults {
        int dropReplies = 0;       // the next N command replies are never sent
        int wrongReplies = 0;      // the next N command replies carry a wrong first byte (0x7E)
        bool ackNeverSet = false;  // acknowledged writes never finish (0x40 stays 0)
        // The N-th transfer from now (output, get or set on the vendor interface) fails and the
        // device leaves the bus in the middle of it. 0 = off.
        int unplugAtTransfer = 0;
        // The N-th transfer from now (counted the same way) loses its answer: a command's reply
        // is never sent, a feature read fails, a feature write is taken but reported as failed.
        // 0 = off.
        int dropReplyAtTransfer = 0;
        // The N-th transfer from now gets a wrong answer: a command's reply carries a wrong first
        // byte (0x7E), a feature read returns one data byte changed, a feature write is reported
        // as done but not taken. 0 = off.
        int wrongReplyAtTransfer = 0;
        // Values the status report sends instead of the real stage and step counts.
        std::optional<uint8_t> statusStageCount;
        std::optional<uint8_t> statusStepCount;
        BootLoaderFaults loader;
    };

    struct Config {
        // The USB numbers are a setting of the program; whoever builds the emulator passes the
        // setting's values so both sides agree.
        Config(uint16_t vendor, uint16_t product) : vendorId(vendor), productId(product) {}

        uint16_t vendorId;
        uint16_t productId;
        uint16_t firmwareVersion = 0x0500;
        uint8_t deviceState = 1;  // status byte 1; 0 = fault
        uint8_t stageCount = 10;
        uint8_t dpiStepCount = 50;
        std::array<uint16_t, 10> dpiTable = {400,  800,  1200, 1600, 2000,
                                             2400, 3200, 4000, 4800, 5000};
        std::u16string productString = u"Valtrix KT57 Gaming Mouse";

        // Latency model.
        uint32_t transferTimeMs = 0;  // each HID transfer takes this long (bus-wide); 0 = instant
        uint32_t ackDelayMs = 2;      // from an acknowledged memory write until 0x40 reads non-zero
        uint32_t selectDelayMs = 0;   // the same for a range selection (0x41); 0 = at once
        uint32_t replyDelayMs = 1;    // from a command until its input report
        uint32_t restartLeaveMs = 20;     // from the restart frame until the device leaves
        uint32_t restartAbsentMs = 1500;  // how long it stays away

        LoaderUnlockBlocks unlockBlocks = kLoaderUnlockBlocks;
        Faults faults;
    };

    EmulatedKt57(platform::EventLoop& loop, platform::EmulatedHidBus& bus, Config config);
    ~EmulatedKt57();
    EmulatedKt57(const EmulatedKt57&) = delete;
    EmulatedKt57& operator=(const EmulatedKt57&) = delete;

    // A mouse in its factory state (the constructor's state), not plugged in yet.
    static std::unique_ptr<EmulatedKt57> Fresh(platform::EventLoop& loop,
                                               platform::EmulatedHidBus& bus, uint16_t vendorId,
                                               uint16_t productId);

    // Plugs both interfaces in (the pointer interface first). False when already plugged or the
    // bus refused the descriptor.
    bool Plug();
    void Unplug();
    bool IsPlugged() const { return plugged_; }
    platform::EmulatedHidBus::DeviceId VendorDeviceId() const { return vendorDevice_; }
    platform::EmulatedHidBus::DeviceId PointerDeviceId() const { return pointerDevice_; }

    // Presses button k (0 … 7) with or without the FN layer held; true when the mouse sent a
    // report for it (a notification or a status report).
    bool PressButton(int k, bool fnHeld);
    // Sends a status report on the mouse's own initiative.
    bool SendStatusReport();

    // --- memory, for tests ---
    const EmulatedMemory& Memory() const { return memory_; }
    std::vector<uint8_t> ReadMemory(uint16_t address, size_t length) const;
    // Stores as a memory write of the host would (see above: subtypes are not kept), and makes
    // the result the settings in use, as if the mouse had been set so before.
    bool WriteMemory(uint16_t address, const uint8_t* data, size_t length);
    bool WriteMemory(uint16_t address, const std::vector<uint8_t>& data) {
        return WriteMemory(address, data.data(), data.size());
    }
    // Damages the stored checksum word of the block at blockAddress (0x7E00 or a button block).
    bool DamageChecksum(uint16_t blockAddress);
    // Factory memory again (settings and ids unchanged).
    void ResetMemoryToFactory();

    // --- state ---
    uint16_t FirmwareVersion() const { return config_.firmwareVersion; }
    void SetFirmwareVersion(uint16_t version);
    void SetDeviceState(uint8_t state);
    const Config& Settings() const { return config_; }
    Faults& InjectedFaults() { return config_.faults; }
    void SetAckDelay(uint32_t ms) { config_.ackDelayMs = ms; }
    void SetSelectDelay(uint32_t ms) { config_.selectDelayMs = ms; }
    void SetReplyDelay(uint32_t ms) { config_.replyDelayMs = ms; }

    bool AckFlag() const { return ack_ != 0; }
    bool PreviewActive() const { return preview_.has_value(); }
    // The block of the running preview (72 bytes, marker included), if one runs.
    const std::optional<std::array<uint8_t, 72>>& PreviewBlock() const { return preview_; }
    std::array<uint8_t, 18> LedColours() const;
    const EmulatedBootLoader& BootLoader() const { return loader_; }
    int RestartCount() const { return restarts_; }

    // The state file (see EmulatorState.h). Load replaces ids, settings and memory.
    bool LoadState(const std::string& path, std::string& error);
    bool SaveState(const std::string& path, std::string& error) const;
    // Saves to path after every change from now on (empty = stop). A failed save is kept in
    // LastSaveError() (cleared by the next save that succeeds), handed to the save-failure
    // handler, and retried at the next change.
    void SetStatePath(const std::string& path);
    const std::string& LastSaveError() const { return lastSaveError_; }
    void SetSaveFailureHandler(std::function<void(const std::string& error)> handler) {
        saveFailed_ = std::move(handler);
    }
    // For --emulate=STATE: loads path when it exists, otherwise writes the current (fresh) state
    // there; then saves after every change.
    bool OpenState(const std::string& path, std::string& error);

    // Appends one line per transfer of the vendor interface to path (see TransferLog.h).
    bool SetLogFile(const std::string& path, std::string& error);

  private:
    class Endpoint;
    friend class Endpoint;

    bool OnOutputReport(const uint8_t* data, size_t length);
    bool OnGetFeature(uint8_t* buffer, size_t length);
    bool OnSetFeature(const uint8_t* buffer, size_t length);
    // The feature transfers without the faults that fire at a transfer index.
    bool ReadFeature(uint8_t* buffer, size_t length);
    bool WriteFeature(const uint8_t* buffer, size_t length);
    // Counts a transfer for the faults that fire at a transfer index; the one that fires now.
    enum class TransferFault { kNone, kUnplug, kDropReply, kWrongReply };
    TransferFault CountTransfer();
    // What happens to the reply of the command being handled (from the transfer's fault or the
    // reply counters).
    enum class ReplyFate { kSend, kDrop, kWrong };
    ReplyFate NextReplyFate();
    bool StartAcknowledged(uint32_t delayMs, std::function<void()> effect);
    // Stores data as the mouse keeps it (no subtypes in the button image).
    bool StoreMemory(uint32_t address, const uint8_t* data, size_t length);
    // The stored settings become the ones in use.
    void TakeSettings();
    void SendReply(uint8_t code);
    void SendInput(const std::array<uint8_t, 64>& report, uint32_t delayMs);
    std::array<uint8_t, 64> BuildStatusReport() const;
    bool ChangeDpiStage(uint8_t function);
    bool ChangeReportRate(uint8_t function);
    void ScheduleRestart();
    void Restart();
    // The boot loader changed memory (an erase or a write frame).
    void LoaderChangedMemory();
    void Changed();
    platform::HidAttributes Attributes() const;
    bool ApplicationRunning() const { return config_.firmwareVersion != 0; }

    platform::EventLoop& loop_;
    platform::EmulatedHidBus& bus_;
    Config config_;
    EmulatedMemory memory_;
    EmulatedBootLoader loader_;
    std::shared_ptr<bool> alive_;
    std::shared_ptr<Endpoint> vendorEndpoint_;
    std::shared_ptr<Endpoint> pointerEndpoint_;
    platform::EmulatedHidBus::DeviceId vendorDevice_ = -1;
    platform::EmulatedHidBus::DeviceId pointerDevice_ = -1;
    bool plugged_ = false;
    uint64_t epoch_ = 0;          // changes at every plug, unplug and restart
    uint64_t ackGeneration_ = 0;  // the acknowledged write that 0x40 reports on
    uint8_t ack_ = 1;
    bool haveSelection_ = false;
    uint16_t selectAddress_ = 0;
    uint16_t selectLength_ = 0;
    std::optional<std::array<uint8_t, 72>> preview_;
    // Per button block and layer, the subtype byte the host last wrote and the mouse dropped: the
    // checksum word the host wrote counts it, the stored one does not.
    std::array<std::array<uint8_t, 2>, 8> dropped_{};
    // The settings in use: the performance block and the button image as last taken.
    std::array<uint8_t, 72> livePerformance_{};
    std::array<uint8_t, 8 * 512> liveButtons_{};
    int restarts_ = 0;
    std::string statePath_;
    std::string lastSaveError_;
    std::function<void(const std::string&)> saveFailed_;
    TransferLog log_;
    bool observing_ = false;
    TransferFault currentFault_ = TransferFault::kNone;  // of the output report being handled
};

}  // namespace kt57
