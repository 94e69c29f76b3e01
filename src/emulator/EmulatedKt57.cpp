#include "emulator/EmulatedKt57.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorState.h"
#include "emulator/FactoryMemory.h"
#include "emulator/Kt57ReportDescriptors.h"
#include "emulator/LedModel.h"
#include "support/Utf8Path.h"

namespace kt57 {

namespace {

using emulator_bytes::Get16;
using emulator_bytes::Put16;
using emulator_bytes::Sum16;
namespace r = kt57_reports;

constexpr uint8_t kWrongReplyCode = 0x7E;
constexpr uint8_t kStatusType = 1;
constexpr uint8_t kNotificationType = 0x11;

// The command frame as the firmware reads it (report id first): the command code, the parameter
// (two bytes), the data length, the data.
constexpr size_t kFrameCode = 1;
constexpr size_t kFrameParameter = 2;
constexpr size_t kFrameLength = 4;
constexpr size_t kFrameData = 5;
// A reply or notification the mouse sends: the report id, the command code or report type, then
// the notification's function.
constexpr size_t kReplyType = 1;
constexpr size_t kNotificationFunction = 2;

}  // namespace

// The bus keeps its endpoints alive as long as it likes; this one forwards to the mouse while the
// mouse exists and refuses everything afterwards.
class EmulatedKt57::Endpoint : public platform::EmulatedHidEndpoint {
  public:
    Endpoint(EmulatedKt57* owner, bool vendor) : owner_(owner), vendor_(vendor) {}
    void Detach() { owner_ = nullptr; }

    bool OnOutputReport(const uint8_t* data, size_t length) override {
        return owner_ && vendor_ && owner_->OnOutputReport(data, length);
    }
    bool OnGetFeature(uint8_t* buffer, size_t length) override {
        return owner_ && vendor_ && owner_->OnGetFeature(buffer, length);
    }
    bool OnSetFeature(const uint8_t* buffer, size_t length) override {
        return owner_ && vendor_ && owner_->OnSetFeature(buffer, length);
    }

  private:
    EmulatedKt57* owner_;
    bool vendor_;  // the pointer interface has no reports a host could send or read
};

EmulatedKt57::EmulatedKt57(platform::EventLoop& loop, platform::EmulatedHidBus& bus, Config config)
    : loop_(loop),
      bus_(bus),
      config_(std::move(config)),
      loader_(
          memory_, config_.unlockBlocks, config_.faults.loader, [this] { LoaderChangedMemory(); },
          [this] { ScheduleRestart(); }),
      alive_(std::make_shared<bool>(true)),
      vendorEndpoint_(std::make_shared<Endpoint>(this, true)),
      pointerEndpoint_(std::make_shared<Endpoint>(this, false)) {
    WriteFactoryMemory(memory_);
    TakeSettings();
}

EmulatedKt57::~EmulatedKt57() {
    if (plugged_) Unplug();
    if (observing_) bus_.SetTransferObserver(nullptr);
    vendorEndpoint_->Detach();
    pointerEndpoint_->Detach();
}

std::unique_ptr<EmulatedKt57> EmulatedKt57::Fresh(platform::EventLoop& loop,
                                                  platform::EmulatedHidBus& bus, uint16_t vendorId,
                                                  uint16_t productId) {
    return std::make_unique<EmulatedKt57>(loop, bus, Config(vendorId, productId));
}

platform::HidAttributes EmulatedKt57::Attributes() const {
    platform::HidAttributes attributes;
    attributes.vendorId = config_.vendorId;
    attributes.productId = config_.productId;
    attributes.versionNumber = config_.firmwareVersion;
    return attributes;
}

bool EmulatedKt57::Plug() {
    if (plugged_) return false;
    platform::EmulatedHidDeviceSpec pointer;
    pointer.attributes = Attributes();
    pointer.productString = config_.productString;
    pointer.reportDescriptor = Kt57PointerReportDescriptor();
    platform::EmulatedHidDeviceSpec vendor = pointer;
    vendor.reportDescriptor = Kt57VendorReportDescriptor();

    if (config_.transferTimeMs > 0) {
        // A transfer blocks its caller: the loop's clock moves on, nothing else runs meanwhile.
        platform::EventLoop* loop = &loop_;
        bus_.SetTransferTime(config_.transferTimeMs, [loop](uint32_t ms) { loop->PassTime(ms); });
    }

    pointerDevice_ = bus_.Plug(pointer, pointerEndpoint_);
    vendorDevice_ = bus_.Plug(vendor, vendorEndpoint_);
    if (vendorDevice_ < 0) {
        if (pointerDevice_ >= 0) bus_.Unplug(pointerDevice_);
        pointerDevice_ = -1;
        return false;
    }
    plugged_ = true;
    ++epoch_;
    ack_ = 1;
    haveSelection_ = false;
    preview_.reset();
    TakeSettings();  // powered up: the stored settings are the ones in use
    return true;
}

void EmulatedKt57::Unplug() {
    if (!plugged_) return;
    plugged_ = false;
    ++epoch_;
    ++ackGeneration_;
    if (vendorDevice_ >= 0) bus_.Unplug(vendorDevice_);
    if (pointerDevice_ >= 0) bus_.Unplug(pointerDevice_);
    preview_.reset();
    loader_.Reset();
}

// --- transfers ---

EmulatedKt57::TransferFault EmulatedKt57::CountTransfer() {
    auto fires = [](int& n) { return n > 0 && --n == 0; };
    const bool unplug = fires(config_.faults.unplugAtTransfer);
    const bool drop = fires(config_.faults.dropReplyAtTransfer);
    const bool wrong = fires(config_.faults.wrongReplyAtTransfer);
    if (unplug) {
        Unplug();
        return TransferFault::kUnplug;
    }
    if (drop) return TransferFault::kDropReply;
    if (wrong) return TransferFault::kWrongReply;
    return TransferFault::kNone;
}

EmulatedKt57::ReplyFate EmulatedKt57::NextReplyFate() {
    if (currentFault_ == TransferFault::kDropReply) return ReplyFate::kDrop;
    if (currentFault_ == TransferFault::kWrongReply) return ReplyFate::kWrong;
    if (config_.faults.dropReplies > 0) {
        --config_.faults.dropReplies;
        return ReplyFate::kDrop;
    }
    if (config_.faults.wrongReplies > 0) {
        --config_.faults.wrongReplies;
        return ReplyFate::kWrong;
    }
    return ReplyFate::kSend;
}

bool EmulatedKt57::OnOutputReport(const uint8_t* data, size_t length) {
    const TransferFault fault = CountTransfer();
    if (fault == TransferFault::kUnplug) return false;
    if (!ApplicationRunning() || length != 1 + r::kCommandSize || data[0] != r::kCommand)
        return false;
    const uint8_t command = data[kFrameCode];
    // Commands 1, 2 and 7 carry parameter 0 and no data; one with either is none the mouse
    // knows, and like any unknown command it is taken and not answered.
    const bool bare =
        data[kFrameParameter] == 0 && data[kFrameParameter + 1] == 0 && data[kFrameLength] == 0 &&
        std::all_of(data + kFrameData, data + length, [](uint8_t b) { return b == 0; });
    if (!bare) return true;
    currentFault_ = fault;
    if (command == 1) {
        std::array<uint8_t, 64> status = BuildStatusReport();
        const ReplyFate fate = NextReplyFate();
        if (fate != ReplyFate::kDrop) {
            if (fate == ReplyFate::kWrong) status[kReplyType] = kWrongReplyCode;
            SendInput(status, config_.replyDelayMs);
        }
    } else if (command == 2 || command == 7) {
        if (command == 7) {
            // The end of writing: the mouse takes the settings written since, and ends a preview.
            preview_.reset();
            TakeSettings();
        }
        SendReply(command);
    }
    currentFault_ = TransferFault::kNone;
    // Unknown commands are taken and ignored, as the firmware does with codes it does not know.
    return true;
}

void EmulatedKt57::SendReply(uint8_t code) {
    const ReplyFate fate = NextReplyFate();
    if (fate == ReplyFate::kDrop) return;
    if (fate == ReplyFate::kWrong) code = kWrongReplyCode;
    std::array<uint8_t, 64> reply{};
    reply[0] = r::kCommand;
    reply[kReplyType] = code;
    SendInput(reply, config_.replyDelayMs);
}

void EmulatedKt57::SendInput(const std::array<uint8_t, 64>& report, uint32_t delayMs) {
    if (!plugged_) return;
    bus_.SendInputReport(vendorDevice_, report.data(), report.size(), delayMs);
}

std::array<uint8_t, 64> EmulatedKt57::BuildStatusReport() const {
    std::array<uint8_t, 64> report{};
    const uint8_t* perfBlock = livePerformance_.data();
    uint8_t* d = report.data() + 1;  // data bytes, numbered from the type byte
    report[0] = r::kCommand;
    d[0] = kStatusType;
    d[1] = config_.deviceState;
    d[2] = config_.faults.statusStageCount.value_or(config_.stageCount);
    d[3] = config_.faults.statusStepCount.value_or(config_.dpiStepCount);
    d[4] = perfBlock[perf::kReportRate];
    d[5] = perfBlock[perf::kDpiStage];
    d[6] = perfBlock[perf::kLightOn];
    d[7] = perfBlock[perf::kLightEffect];
    d[8] = perfBlock[perf::kLightBrightness];  // brightness before speed, unlike the block
    d[9] = perfBlock[perf::kLightSpeed];
    std::memcpy(d + 10, perfBlock + perf::kLightColour, 3);
    for (size_t i = 0; i < config_.dpiTable.size(); ++i) Put16(d + 13 + 2 * i, config_.dpiTable[i]);
    return report;
}

bool EmulatedKt57::OnGetFeature(uint8_t* buffer, size_t length) {
    const TransferFault fault = CountTransfer();
    if (fault == TransferFault::kUnplug || fault == TransferFault::kDropReply) return false;
    if (!ReadFeature(buffer, length)) return false;
    // The first data byte (after the report id and, for the longer reports, the four bytes of
    // address and length they repeat) comes back damaged.
    if (fault == TransferFault::kWrongReply && length > 1)
        buffer[std::min<size_t>(5, length - 1)] ^= 0xFF;
    return true;
}

bool EmulatedKt57::ReadFeature(uint8_t* buffer, size_t length) {
    if (length == 0) return false;
    const uint8_t id = buffer[0];
    if (id == r::kDownload) return loader_.ReadReply(buffer, length);
    if (!ApplicationRunning()) return false;

    switch (id) {
        case r::kLedColours: {
            if (length != 1 + r::kLedColoursSize) return false;
            const std::array<uint8_t, 18> colours = LedColours();
            std::memcpy(buffer + 1, colours.data(), colours.size());
            return true;
        }
        case r::kAcknowledge:
            if (length != 1 + r::kAcknowledgeSize) return false;
            buffer[1] = ack_;
            return true;
        case r::kMemoryLarge:
        case r::kMemorySmall: {
            const bool small = id == r::kMemorySmall;
            if (length != 1 + (small ? r::kMemorySmallSize : r::kMemoryLargeSize)) return false;
            // The read must use the report whose chunk size fits the selected length, and a
            // selection serves one read.
            if (!haveSelection_ || small != (selectLength_ <= 128)) return false;
            haveSelection_ = false;
            Put16(buffer + 1, selectAddress_);
            Put16(buffer + 3, selectLength_);
            // The whole chunk buffer comes from memory: the bytes past the selected length are
            // what follows the range (0xFF past the end), which the host has to ignore.
            const size_t chunk = length - 5;
            for (size_t i = 0; i < chunk; ++i) buffer[5 + i] = memory_.At(selectAddress_ + i);
            return true;
        }
        default:
            return false;
    }
}

bool EmulatedKt57::OnSetFeature(const uint8_t* buffer, size_t length) {
    const TransferFault fault = CountTransfer();
    if (fault == TransferFault::kUnplug) return false;
    if (fault == TransferFault::kWrongReply) return true;  // reported done, never taken
    const bool taken = WriteFeature(buffer, length);
    return taken && fault != TransferFault::kDropReply;
}

bool EmulatedKt57::WriteFeature(const uint8_t* buffer, size_t length) {
    if (length == 0) return false;
    const uint8_t id = buffer[0];
    if (id == r::kUnlock) return loader_.OnUnlockBlock(buffer, length);
    if (id == r::kDownload) return loader_.OnFrame(buffer, length);
    if (!ApplicationRunning()) return false;

    switch (id) {
        case r::kPreview: {
            if (length != 1 + r::kPreviewSize) return false;
            const uint8_t m0 = buffer[1 + 70], m1 = buffer[1 + 71];
            if (m0 == 0x32 && m1 == 0x32) {
                std::array<uint8_t, 72> block;
                std::memcpy(block.data(), buffer + 1, block.size());
                preview_ = block;
                return true;
            }
            if (m0 == 0 && m1 == 0) {
                preview_.reset();
                return true;
            }
            return false;
        }
        case r::kSelectRead: {
            if (length != 1 + r::kSelectReadSize) return false;
            const uint16_t address = Get16(buffer + 1);
            const uint16_t count = Get16(buffer + 3);
            if (count == 0 || count > 512 || address + count > 0x10000) return false;
            return StartAcknowledged(config_.selectDelayMs, [this, address, count] {
                selectAddress_ = address;
                selectLength_ = count;
                haveSelection_ = true;
            });
        }
        case r::kMemoryLarge:
        case r::kMemorySmall: {
            const bool small = id == r::kMemorySmall;
            if (length != 1 + (small ? r::kMemorySmallSize : r::kMemoryLargeSize)) return false;
            const uint16_t address = Get16(buffer + 1);
            const uint16_t count = Get16(buffer + 3);
            const bool sizeFits =
                small ? (count >= 1 && count <= 128) : (count > 128 && count <= 512);
            if (!sizeFits || address + count > 0x10000) return false;
            // The bytes past the chunk's length are zero in a write.
            if (!std::all_of(buffer + 5 + count, buffer + length, [](uint8_t b) { return b == 0; }))
                return false;
            std::vector<uint8_t> data(buffer + 5, buffer + 5 + count);
            return StartAcknowledged(config_.ackDelayMs, [this, address, data = std::move(data)] {
                StoreMemory(address, data.data(), data.size());
                Changed();
            });
        }
        default:
            return false;
    }
}

bool EmulatedKt57::StartAcknowledged(uint32_t delayMs, std::function<void()> effect) {
    ack_ = 0;
    const uint64_t generation = ++ackGeneration_;
    if (config_.faults.ackNeverSet) return true;
    if (delayMs == 0) {
        effect();
        ack_ = 1;
        return true;
    }
    std::weak_ptr<bool> alive = alive_;
    const uint64_t epoch = epoch_;
    loop_.PostDelayed(delayMs, [this, alive, epoch, generation, effect] {
        if (alive.expired() || epoch != epoch_) return;  // unplugged before the write finished
        effect();
        if (generation == ackGeneration_) ack_ = 1;
    });
    return true;
}

std::array<uint8_t, 18> EmulatedKt57::LedColours() const {
    if (preview_) return ComputeLedColours(preview_->data(), loop_.TickCount());
    return ComputeLedColours(livePerformance_.data(), loop_.TickCount());
}

// --- buttons ---

bool EmulatedKt57::PressButton(int k, bool fnHeld) {
    if (!plugged_ || !ApplicationRunning() || k < 0 || k >= static_cast<int>(kButtonCount))
        return false;
    const uint8_t* code = liveButtons_.data() + kButtonBlockSize * static_cast<size_t>(k) +
                          (fnHeld ? kAssignmentCodeSize : 0);
    if ((code[0] & 0x7F) != 9 || code[3] == 0) return false;
    const uint16_t word = Get16(code + 4);
    if ((word & 0xFF00) != 0x3000) return false;
    const uint8_t function = static_cast<uint8_t>(word & 0xFF);

    if (function >= 0x80) {
        // Launch (0x80 | entry), text (0xC0 | entry) and the program's own functions (0xF0 …):
        // the host does them, so the mouse tells it.
        std::array<uint8_t, 64> report{};
        report[0] = r::kCommand;
        report[kReplyType] = kNotificationType;
        report[kNotificationFunction] = function;
        SendInput(report, 0);
        return true;
    }
    bool changed = false;
    if (function >= 0x04 && function <= 0x06)
        changed = ChangeDpiStage(function);
    else if (function >= 0x01 && function <= 0x03)
        changed = ChangeReportRate(function);
    else
        return false;  // FN and unknown functions act inside the mouse only
    if (changed) {
        // The mouse's own change goes into the settings in use and into memory alike.
        Put16(livePerformance_.data() + perf::kChecksum,
              Sum16(livePerformance_.data(), perf::kChecksum, kProfileChecksumStart));
        FixBlockChecksum(memory_, kPerformanceAddress, kPerformanceSize);
        Changed();
    }
    return SendStatusReport();
}

bool EmulatedKt57::ChangeDpiStage(uint8_t function) {
    const uint8_t* block = livePerformance_.data();
    const int count = std::min<int>(config_.stageCount, 10);
    const auto enabled = [&](int s) { return block[perf::kDpiStages + 5 * s] != 0; };
    const int current = block[perf::kDpiStage];
    int next = -1;
    if (function == 0x05) {  // up: the next enabled stage, stopping at the last
        for (int s = current + 1; s < count && next < 0; ++s)
            if (enabled(s)) next = s;
    } else if (function == 0x06) {  // down
        for (int s = std::min(current, count) - 1; s >= 0 && next < 0; --s)
            if (enabled(s)) next = s;
    } else {  // cycle: the next enabled stage, wrapping around
        for (int i = 1; i <= count && next < 0; ++i) {
            const int s = (current + i) % count;
            if (enabled(s)) next = s;
        }
    }
    if (next < 0 || next == current) return false;
    const uint8_t stage = static_cast<uint8_t>(next);
    livePerformance_[perf::kDpiStage] = stage;
    memory_.Write(kPerformanceAddress + perf::kDpiStage, &stage, 1);
    return true;
}

bool EmulatedKt57::ChangeReportRate(uint8_t function) {
    static constexpr uint8_t kIntervals[4] = {8, 4, 2, 1};  // 125, 250, 500, 1000 Hz
    const uint8_t current = livePerformance_[perf::kReportRate];
    int index = 3;
    for (int i = 0; i < 4; ++i)
        if (kIntervals[i] == current) index = i;
    int next = index;
    if (function == 0x02)
        next = std::min(index + 1, 3);
    else if (function == 0x03)
        next = std::max(index - 1, 0);
    else
        next = (index + 1) % 4;
    if (kIntervals[next] == current) return false;
    livePerformance_[perf::kReportRate] = kIntervals[next];
    memory_.Write(kPerformanceAddress + perf::kReportRate, &kIntervals[next], 1);
    return true;
}

bool EmulatedKt57::SendStatusReport() {
    if (!plugged_ || !ApplicationRunning()) return false;
    SendInput(BuildStatusReport(), 0);
    return true;
}

// --- memory and state ---

std::vector<uint8_t> EmulatedKt57::ReadMemory(uint16_t address, size_t length) const {
    return memory_.Read(address, length);
}

bool EmulatedKt57::WriteMemory(uint16_t address, const uint8_t* data, size_t length) {
    if (!StoreMemory(address, data, length)) return false;
    TakeSettings();
    Changed();
    return true;
}

void EmulatedKt57::TakeSettings() {
    memory_.Read(kPerformanceAddress, livePerformance_.data(), livePerformance_.size());
    memory_.Read(kButtonImageAddress, liveButtons_.data(), liveButtons_.size());
}

bool EmulatedKt57::StoreMemory(uint32_t address, const uint8_t* data, size_t length) {
    if (length == 0 || address + length > EmulatedMemory::kSize) return false;
    const uint32_t end = address + static_cast<uint32_t>(length);
    const auto inWrite = [&](uint32_t at) { return at >= address && at < end; };
    // The checksum words as the host sees them: what is stored plus what was dropped.
    std::array<uint16_t, kButtonCount> hostChecksum{};
    for (size_t k = 0; k < kButtonCount; ++k) {
        const uint32_t at = ButtonBlockAddress(k) + kButtonBlockSize - 2;
        hostChecksum[k] = static_cast<uint16_t>((memory_.At(at) | (memory_.At(at + 1) << 8)) +
                                                dropped_[k][0] + dropped_[k][1]);
    }
    if (!memory_.Write(address, data, length)) return false;
    for (size_t k = 0; k < kButtonCount; ++k) {
        const uint32_t block = ButtonBlockAddress(k);
        const uint32_t sum = block + kButtonBlockSize - 2;
        const bool touched = inWrite(block + 1) || inWrite(block + kAssignmentCodeSize + 1) ||
                             inWrite(sum) || inWrite(sum + 1);
        if (!touched) continue;  // neither a function number nor the checksum word
        for (size_t layer = 0; layer < 2; ++layer) {
            const uint32_t at = block + kAssignmentCodeSize * layer + 1;
            if (!inWrite(at)) continue;
            dropped_[k][layer] = memory_.At(at);
            const uint8_t zero = 0;
            memory_.Write(at, &zero, 1);
        }
        uint16_t checksum = hostChecksum[k];
        if (inWrite(sum))
            checksum = static_cast<uint16_t>((checksum & 0xFF00) | data[sum - address]);
        if (inWrite(sum + 1))
            checksum = static_cast<uint16_t>((checksum & 0x00FF) | (data[sum + 1 - address] << 8));
        uint8_t stored[2];
        Put16(stored, static_cast<uint16_t>(checksum - dropped_[k][0] - dropped_[k][1]));
        memory_.Write(sum, stored, 2);
    }
    return true;
}

bool EmulatedKt57::DamageChecksum(uint16_t blockAddress) {
    size_t size = 0;
    if (blockAddress == kPerformanceAddress) size = kPerformanceSize;
    for (size_t k = 0; k < kButtonCount; ++k)
        if (blockAddress == ButtonBlockAddress(k)) size = kButtonBlockSize;
    if (size == 0) return false;
    const uint32_t at = blockAddress + size - 2;
    const uint8_t damaged = static_cast<uint8_t>(memory_.At(at) ^ 0x5A);
    memory_.Write(at, &damaged, 1);
    Changed();
    return true;
}

void EmulatedKt57::ResetMemoryToFactory() {
    memory_.Clear();
    dropped_ = {};
    WriteFactoryMemory(memory_);
    TakeSettings();
    Changed();
}

void EmulatedKt57::SetFirmwareVersion(uint16_t version) {
    config_.firmwareVersion = version;
    Changed();
}

void EmulatedKt57::SetDeviceState(uint8_t state) {
    config_.deviceState = state;
    Changed();
}

bool EmulatedKt57::LoadState(const std::string& path, std::string& error) {
    EmulatorState state;
    if (!LoadEmulatorState(path, state, error)) return false;
    config_.vendorId = state.vendorId;
    config_.productId = state.productId;
    config_.firmwareVersion = state.firmwareVersion;
    config_.deviceState = state.deviceState;
    config_.stageCount = state.stageCount;
    config_.dpiStepCount = state.dpiStepCount;
    config_.dpiTable = state.dpiTable;
    memory_ = state.memory;
    // A file may hold a button image with function numbers (written by hand, or before the
    // mouse was modelled dropping them): it is kept as this mouse would have stored it.
    dropped_ = {};
    bool image = true;
    for (uint32_t a = kButtonImageAddress;
         a < kButtonImageAddress + kButtonCount * kButtonBlockSize; ++a)
        image = image && memory_.IsDefined(a);
    if (image) {
        const std::vector<uint8_t> held =
            memory_.Read(kButtonImageAddress, kButtonCount * kButtonBlockSize);
        StoreMemory(kButtonImageAddress, held.data(), held.size());
        dropped_ = {};
    }
    TakeSettings();
    return true;
}

bool EmulatedKt57::SaveState(const std::string& path, std::string& error) const {
    EmulatorState state;
    state.vendorId = config_.vendorId;
    state.productId = config_.productId;
    state.firmwareVersion = config_.firmwareVersion;
    state.deviceState = config_.deviceState;
    state.stageCount = config_.stageCount;
    state.dpiStepCount = config_.dpiStepCount;
    state.dpiTable = config_.dpiTable;
    state.memory = memory_;
    return SaveEmulatorState(path, state, error);
}

void EmulatedKt57::SetStatePath(const std::string& path) {
    statePath_ = path;
    lastSaveError_.clear();
}

bool EmulatedKt57::OpenState(const std::string& path, std::string& error) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(PathFromUtf8(path), ec);
    if (exists ? !LoadState(path, error) : !SaveState(path, error)) return false;
    SetStatePath(path);
    return true;
}

void EmulatedKt57::Changed() {
    if (statePath_.empty()) return;
    std::string error;
    if (SaveState(statePath_, error)) {
        lastSaveError_.clear();
    } else {
        lastSaveError_ = error;
        if (saveFailed_) saveFailed_(error);
    }
}

bool EmulatedKt57::SetLogFile(const std::string& path, std::string& error) {
    if (path.empty()) {
        log_.Close();
        return true;
    }
    if (!log_.Open(path, error)) return false;
    if (!observing_) {
        observing_ = true;
        std::weak_ptr<bool> alive = alive_;
        bus_.SetTransferObserver([this, alive](platform::EmulatedHidBus::Transfer kind,
                                               platform::EmulatedHidBus::DeviceId id,
                                               const uint8_t* data, size_t length) {
            if (alive.expired() || id != vendorDevice_) return;
            using T = platform::EmulatedHidBus::Transfer;
            const TransferLog::Kind k = kind == T::Output       ? TransferLog::Kind::Output
                                        : kind == T::SetFeature ? TransferLog::Kind::SetFeature
                                        : kind == T::GetFeature ? TransferLog::Kind::GetFeature
                                                                : TransferLog::Kind::Input;
            log_.Append(loop_.TickCount(), k, data, length);
        });
    }
    return true;
}

// --- restart ---

void EmulatedKt57::ScheduleRestart() {
    std::weak_ptr<bool> alive = alive_;
    const uint64_t epoch = epoch_;
    loop_.PostDelayed(config_.restartLeaveMs, [this, alive, epoch] {
        if (alive.expired() || epoch != epoch_ || !plugged_) return;
        Restart();
    });
}

void EmulatedKt57::LoaderChangedMemory() {
    // Once the boot loader has begun erasing the application area there is no application left
    // to start: at any later plug, state load or restart the mouse runs its boot loader (version
    // 0x0000) until a download completes. That goes into the state file together with the memory,
    // so a run killed in the middle of a download leaves a mouse in its boot loader, as a real
    // one would be.
    if (loader_.ApplicationErased()) config_.firmwareVersion = kBootLoaderVersion;
    Changed();
}

void EmulatedKt57::Restart() {
    // After an erase the new application runs only when the download completed: the whole image
    // written, read back by verify frames, and its check value right. Anything less (a bad image,
    // a download cut short, a restart before the verify) leaves only the boot loader. Without a
    // prepare the old firmware (or the boot loader) starts again.
    if (loader_.ApplicationErased())
        config_.firmwareVersion = loader_.DownloadComplete()
                                      ? EmulatedBootLoader::ImageVersion(memory_).value_or(0)
                                      : kBootLoaderVersion;
    loader_.Reset();
    preview_.reset();
    ++restarts_;
    ++epoch_;
    ++ackGeneration_;
    ack_ = 1;
    haveSelection_ = false;
    TakeSettings();
    Changed();
    if (config_.faults.loader.neverComeBack) {
        Unplug();
        return;
    }
    bus_.Reenumerate(pointerDevice_, Attributes(), config_.restartAbsentMs);
    bus_.Reenumerate(vendorDevice_, Attributes(), config_.restartAbsentMs);
}

}  // namespace kt57
