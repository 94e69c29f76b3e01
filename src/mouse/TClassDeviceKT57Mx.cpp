#include "mouse/TClassDeviceKT57Mx.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "device/FirmwareFileName.h"
#include "device/HostServices.h"
#include "mouse/AssignmentMenu.h"
#include "mouse/UnsavedEdits.h"
#include "support/LanguageTextIds.h"
#include "support/Utf8Path.h"

namespace kt57 {

namespace {

// A payload is a 4-byte header (address, then length, both little-endian) followed by the data: 4
// + 512 = 516 and 4 + 128 = 132. The chunk and payload sizes must therefore change together.
constexpr size_t kLargeDataPayload = 516;
constexpr size_t kSmallDataPayload = 132;
constexpr size_t kSmallChunk = 128;
constexpr size_t kLargeChunk = 512;
constexpr size_t kChunkHeader = 4;

// Imported macro entries are reconciled with the library by the host's macro store.
class HostMacroRelinker : public MacroRelinker {
  public:
    explicit HostMacroRelinker(HostServices& host) : host_(host) {}
    void RelinkMacroAssignment(AssignmentEntry& entry) override {
        host_.RelinkMacroAssignment(&entry);
    }

  private:
    // Held by reference and not owned, so the relinker must not outlive the host; ProfileFile
    // creates one on the stack for a single import.
    HostServices& host_;
};

// Turns the stored brightness level into the percentage handed to the LED simulation. Levels above
// 3 count as 3, so a record with an unexpected byte still paints.
int BrightnessPercent(uint8_t level) {
    switch (level) {
        case 0:
            return 60;
        case 1:
            return 80;
        case 2:
            return 100;
        default:
            return 120;
    }
}

// The launch paths and texts are UTF-16 fields of even offset inside the record; the device
// interface hands them out as unit pointers.
char16_t* Units(PathField* field) {
    // The pointer aliases the record's own bytes, so writing through it edits the profile in
    // place, and the record's checksum is not updated by that.
    return field ? reinterpret_cast<char16_t*>(field->bytes) : nullptr;
}

}  // namespace

// The descriptor is built on the first call and shared afterwards, so the returned reference stays
// valid for the life of the program. Its position in pageTable gives each page its index: 1 is DPI
// and 2 is Backlight, which PageShown relies on.
const DeviceDescriptor& Kt57DeviceDescriptor() {
    static const DeviceDescriptor descriptor = [] {
        DeviceDescriptor d;
        d.displayName = u"KT57Mx";
        d.pictureFile = "KT57Mx\\Device_Image.bmp";
        d.lightingTypeBits = 2;
        d.commandReportId = kKt57CommandReportId;
        d.unlockReportId = kKt57UnlockReportId;
        d.downloadReportId = kKt57DownloadReportId;
        d.takesPartInLightingSync = false;
        d.profileFileExtension = kProfileFileExtension;
        d.profileFileFilterName = u"KT57Mx Profile";
        d.lowestSupportedFirmware = kKt57LowestSupportedFirmware;
        d.highestSupportedFirmware = kKt57HighestSupportedFirmware;
        d.supportsFirmwareUpdate = true;
        d.firmwareUpdateMethod = 3;
        d.firmwareFileTitle = u"KT57Mx F/W file";
        d.firmwareFilePattern = std::string(kKt57FirmwareFilePattern);
        d.firmwareNamePrefix = std::string(kKt57FirmwareNamePrefix);
        // "Performance", "DPI", "Backlight", and "Assignment" with the caption "Key Setting".
        d.pageTable = {{kTextPerformance, kTextPerformance},
                       {kTextDpi, kTextDpi},
                       {kTextBacklight, kTextBacklight},
                       {kTextAssignment, kTextKeySetting}};
        return d;
    }();
    return descriptor;
}

// Active, applied and shown profile all start as the stored active one. They part later: the shown
// profile follows the user interface, while the active one is where the mouse's data go.
TClassDeviceKT57Mx::TClassDeviceKT57Mx(platform::EventLoop& loop, HostServices& host,
                                       Services services, Kt57UsbIds ids)
    : TClassDevice(loop, host, Kt57DeviceDescriptor(), ids.vendorId, ids.productId),
      storage_(services.storage),
      files_(services.files),
      pointer_(services.pointer),
      builtInFirmware_(services.builtInFirmware) {
    storage_.SetHost(this);
    activeProfile = files_.ReadActiveProfile();
    appliedProfile = activeProfile;
    shownProfile = activeProfile;
    // Both timer callbacks capture this, which is why the destructor stops the timers first. The
    // preview callback passes deferred as false; with true, SendPreview would only start the timer
    // again and never send.
    previewTimer_ = host.CreateTimer(kKt57PreviewDelayMs, false, [this] {
        previewTimer_->Stop();
        SendPreview(false, false, false);
    });
    pollTimer_ = host.CreateTimer(kKt57PollIntervalMs, false, [this] { PollTimerTick(); });
}

TClassDeviceKT57Mx::~TClassDeviceKT57Mx() {
    if (previewTimer_) previewTimer_->Stop();
    if (pollTimer_) pollTimer_->Stop();
    FreePageSkins();
    // Unregisters only if this device is still the registered host, so a device that has taken
    // over the same storage in the meantime keeps its registration.
    if (storage_.Host() == this) storage_.SetHost(nullptr);
}

// ---- the acknowledged transfer and the memory ------------------------------------------------

void TClassDeviceKT57Mx::Pause(uint32_t ms) {
    const uint32_t start = Loop().TickCount();
    for (;;) {
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to
        // 0x00000010 gives 0x20, that is 32 ms. A message can end a wait early, so the loop waits
        // again for just the remainder.
        const uint32_t waited = static_cast<uint32_t>(Loop().TickCount() - start);
        if (Loop().IsTerminating() || waited >= ms) break;
        Loop().WaitForMessages(ms - waited);
    }
}

// Sends the report once and then polls the acknowledge report until it is non-zero. Tries counts
// polls, not resends: with 3 tries and three zero answers the result is false after one
// transmission. A failed poll also uses up a try, after a pause of 1 ms.
bool TClassDeviceKT57Mx::AckedFeatureWrite(uint8_t reportId, const uint8_t* payload,
                                           uint16_t length, int tries) {
    // A transfer started from nested message processing waits for the one in progress.
    while (ackBusy_ && !Loop().IsTerminating()) Loop().WaitForMessages(kNestedAckWaitMs);
    if (Loop().IsTerminating()) return false;
    // Set before the first transfer because Pause lets messages run, and a handler may start
    // another transfer. Each path from here on must reach the line that clears it, or later
    // transfers would wait until the program terminates.
    ackBusy_ = true;
    bool result = false;
    // Zero or negative counts become one, so the acknowledgement is polled at least once.
    if (tries <= 0) tries = 1;
    if (SetFeatureReport(reportId, payload, length)) {
        for (;;) {
            uint8_t ack = 0;
            if (!GetFeatureReport(kKt57ReportAcknowledge, &ack, 1)) {
                // A closing program or a lost device ends the polling at once instead of using up
                // the remaining tries.
                if (Loop().IsTerminating() || !IsUsable()) break;
                Pause(1);
            } else if (ack != 0) {
                result = true;
                break;
            }
            if (--tries <= 0) break;
        }
    }
    ackBusy_ = false;
    return result;
}

// Reads in chunks of at most 512 bytes: each chunk is selected by an acknowledged address report,
// then fetched with a data report. The 4096-byte button image takes eight rounds. After a failure
// the destination may already hold the earlier chunks, so callers must go by the result.
bool TClassDeviceKT57Mx::ReadMemory(uint16_t address, uint8_t* destination, size_t length) {
    if (!firmwareSupported) return false;
    std::array<uint8_t, kLargeDataPayload> buffer{};
    // Wider than the 16-bit address, so that a chunk ending exactly at 0x10000 passes the range
    // check and one going beyond it is refused instead of wrapping to 0.
    uint32_t a = address;
    while (length > 0) {
        const size_t c = std::min(length, kLargeChunk);
        if (a + c > 0x10000) return false;
        // For the performance block, 72 bytes at 0x7E00, these bytes are 00 7E 48 00.
        const uint8_t select[4] = {static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8),
                                   static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)};
        if (!AckedFeatureWrite(kKt57ReportReadAddress, select, sizeof select, kKt57AddressTries))
            return false;
        // The report is chosen by chunk size, but its full payload is always transferred: 72 bytes
        // of data still travel as 132. Only the c bytes behind the header are copied out.
        const bool small = c <= kSmallChunk;
        if (!GetFeatureReport(small ? kKt57ReportSmallData : kKt57ReportLargeData, buffer.data(),
                              static_cast<uint16_t>(small ? kSmallDataPayload : kLargeDataPayload)))
            return false;
        std::memcpy(destination, buffer.data() + kChunkHeader, c);
        destination += c;
        a += static_cast<uint32_t>(c);
        length -= c;
    }
    return true;
}

// Counterpart of ReadMemory, with address, length and data in one acknowledged report. Chunks
// already acknowledged stay written when a later one fails; a ButtonBlock is exactly one chunk, so
// for the blocks written here success or failure concerns the whole block.
bool TClassDeviceKT57Mx::WriteMemory(uint16_t address, size_t length, const uint8_t* source) {
    if (!firmwareSupported) return false;
    uint32_t a = address;
    while (length > 0) {
        const size_t c = std::min(length, kLargeChunk);
        if (a + c > 0x10000) return false;
        // Cleared for each chunk, so the unused end of a payload is zero and never carries bytes
        // of the previous chunk.
        std::array<uint8_t, kLargeDataPayload> buffer{};
        buffer[0] = static_cast<uint8_t>(a);
        buffer[1] = static_cast<uint8_t>(a >> 8);
        buffer[2] = static_cast<uint8_t>(c);
        buffer[3] = static_cast<uint8_t>(c >> 8);
        std::memcpy(buffer.data() + kChunkHeader, source, c);
        const bool small = c <= kSmallChunk;
        if (!AckedFeatureWrite(small ? kKt57ReportSmallData : kKt57ReportLargeData, buffer.data(),
                               static_cast<uint16_t>(small ? kSmallDataPayload : kLargeDataPayload),
                               kKt57DataTries))
            return false;
        source += c;
        a += static_cast<uint32_t>(c);
        length -= c;
    }
    return true;
}

// ---- reading ---------------------------------------------------------------------------------

bool TClassDeviceKT57Mx::ReadFromMouse() {
    files_.LoadProfileFiles(activeProfile);
    storage_.SetDeviceCopiesFrom(activeProfile);
    if (!SendCommand(kKt57CommandStatus, 0, nullptr, 0)) return false;
    return ReadDeviceMemory();
}

bool TClassDeviceKT57Mx::ReadDeviceMemory() {
    if (!ReadMemory(kKt57PerformanceAddress,
                    reinterpret_cast<uint8_t*>(&storage_.devicePerformanceCopy),
                    sizeof(PerformanceBlock)))
        return false;
    return ReadMemory(kKt57ButtonImageAddress,
                      reinterpret_cast<uint8_t*>(storage_.deviceButtonCopy.data()),
                      sizeof(ButtonBlock) * kButtonCount);
}

bool TClassDeviceKT57Mx::DeviceCopiesIntact() const {
    if (!storage_.devicePerformanceCopy.ChecksumMatches()) return false;
    for (const ButtonBlock& block : storage_.deviceButtonCopy)
        if (!block.ChecksumMatches()) return false;
    return true;
}

bool TClassDeviceKT57Mx::AdoptDeviceData() {
    if (!DeviceCopiesIntact()) return false;
    // A mouse that cannot click holds nothing worth keeping: the program's copy goes back.
    bool clicks = false;
    for (const ButtonBlock& block : storage_.deviceButtonCopy)
        clicks = clicks || IsLeftClick(block.normal);
    if (!clicks) return false;

    ProfileRecord* record = storage_.RecordAt(activeProfile);
    if (record == nullptr) return false;
    // What the program's copy held: an entry whose code is what the mouse holds stays as it is,
    // byte for byte (its function number, which the mouse does not keep, included).
    auto before = std::make_unique<ProfileRecord>(*record);
    record->performance = storage_.devicePerformanceCopy;
    std::copy(storage_.deviceButtonCopy.begin(), storage_.deviceButtonCopy.end(),
              std::begin(record->buttonImage));

    bool known = true;
    for (int k = 0; k < kButtonCount; ++k) {
        bool keptBoth = true;
        for (int layer = 0; layer < 2; ++layer) {
            const ButtonBlock& block = record->buttonImage[k];
            AssignmentCode code = layer == 0 ? block.normal : block.fn;
            const int index = k + kButtonCount * layer;
            AssignmentEntry& entry = record->Entry(index);
            if (SameAsMouseKeepsIt(before->Entry(index).assignment, code)) {
                entry = before->Entry(index);
            } else {
                keptBoth = false;
                // Restoring the function number the mouse does not keep is no change the mouse
                // needs; a code replaced by "Button off" is.
                if (NormaliseAssignmentCode(code) == Normalised::ReplacedByButtonOff) known = false;
                if (!(code == entry.assignment)) entry.assignment = code;
            }
            if (entry.assignment.Kind() == kKindMacro) {
                if (reconciler_)
                    reconciler_->RefreshMacroAssignment(entry);
                else
                    Host().RefreshMacroAssignment(&entry);
            } else if (entry.assignment.Kind() == kKindKeyCombination) {
                if (reconciler_)
                    reconciler_->RefreshComboAssignment(entry);
                else
                    Host().RefreshComboAssignment(&entry);
            }
        }
        if (keptBoth && SameOnMouse(before->buttonImage[k], record->buttonImage[k]))
            record->buttonImage[k] = before->buttonImage[k];
    }
    record->StoreChecksum();
    files_.SaveProfileFiles(activeProfile);
    return known;
}

// ---- writing ---------------------------------------------------------------------------------

bool TClassDeviceKT57Mx::SetActiveProfile(int profile) {
    if (profile == -1) profile = shownProfile;
    if (profile < 0 || profile >= kProfileCount) return false;
    activeProfile = profile;
    return files_.WriteActiveProfile(profile);
}

bool TClassDeviceKT57Mx::HoldsProfile(int profile) const {
    if (profile < 0 || profile >= kProfileCount || profile != activeProfile ||
        profile != shownProfile)
        return false;
    if (files_.HasPendingEdit(profile)) return false;
    const ProfileRecord* record = storage_.RecordAt(profile);
    if (record == nullptr) return false;
    // What a write would send: the record with its derived bytes brought up to date.
    auto sent = std::make_unique<ProfileRecord>(*record);
    UpdateRecordDerivedData(*sent);
    return BlocksToWrite(*sent, false) == 0;
}

bool TClassDeviceKT57Mx::SaveProfileFile(int profile, bool savesUnchanged, std::string* failure) {
    if (!savesUnchanged && files_.HoldsRecord(profile) && !files_.FileLeftAlone(profile)) {
        const ProfileRecord* record = storage_.RecordAt(profile);
        auto held = std::make_unique<ProfileRecord>();
        if (record != nullptr && ReadProfileFile(files_.ProfileFilePath(profile), *held).status ==
                                     ProfileFileStatus::kValid) {
            auto saved = std::make_unique<ProfileRecord>(*record);
            saved->StoreChecksum();
            if (std::memcmp(saved.get(), held.get(), sizeof(ProfileRecord)) == 0) {
                if (failure) failure->clear();
                return true;
            }
        }
    }
    return files_.SaveProfileFiles(profile, failure);
}

void TClassDeviceKT57Mx::WriteToMouse(bool setActive, bool force) {
    WriteProfileToMouse(shownProfile, setActive, force);
}

// Counts up to nine blocks, one performance and eight button blocks. The tests must match those in
// WriteProfileToMouse, or the reported progress would not end at the total.
int TClassDeviceKT57Mx::BlocksToWrite(const ProfileRecord& record, bool force) const {
    int count = force || !(record.performance == storage_.devicePerformanceCopy) ? 1 : 0;
    for (int k = 0; k < kButtonCount; ++k)
        if (force ||
            !SameOnMouse(record.buttonImage[k], storage_.deviceButtonCopy[static_cast<size_t>(k)]))
            ++count;
    return count;
}

void TClassDeviceKT57Mx::WriteProfileToMouse(int profile, bool setActive, bool force,
                                             bool savesUnchanged) {
    lastWriteSucceeded_ = false;
    lastWriteRefusal_.clear();
    ProfileRecord* record = storage_.RecordAt(profile);
    if (record == nullptr) return;
    if (!NormalLayerHasLeftClick(*record)) {
        // Nothing is sent, saved or made active: the mouse keeps what it holds.
        lastWriteRefusal_ = "Profile " + std::to_string(profile + 1) +
                            " was not written to the mouse: no button has Left Click on the "
                            "normal layer, and a mouse given it could no longer click.";
        return;
    }
    // Until the mouse has all of it, the file holds what the mouse does not: a write cut short
    // (an unplug, a kill) must not be undone by the next attachment taking the mouse's values.
    // So the mark, the profile's own file and the active profile are written first, and a write
    // that cannot have them sends nothing and changes nothing.
    storage_.UpdateDerivedData();
    const bool sends = force || BlocksToWrite(*record, false) > 0;
    const bool wasPending = files_.HasPendingEdit(profile);
    const std::string name =
        "Profile " + std::to_string(profile + 1) + " was not written to the mouse";
    if (sends && !files_.MarkPendingEdit(profile)) {
        lastWriteRefusal_ = name + ": " + Utf8FromPath(files_.SettingsFilePath()) +
                            " cannot be written, so the mouse keeps what it holds.";
        return;
    }
    std::string failure;
    if (!SaveProfileFile(profile, savesUnchanged, &failure)) {
        if (sends && !wasPending) files_.ClearPendingEdit(profile);
        lastWriteRefusal_ = name + (failure.empty() ? "." : ": " + failure);
        return;
    }
    const int wasActive = activeProfile;
    // A switch leaves the settings file alone when it names the profile already.
    const bool storesActive =
        setActive && (savesUnchanged || files_.ReadActiveProfile() != profile);
    if (setActive && !storesActive) activeProfile = profile;
    if (storesActive && !SetActiveProfile(profile)) {
        activeProfile = wasActive;
        lastWriteRefusal_ = name + ": " + Utf8FromPath(files_.SettingsFilePath()) +
                            " cannot be written, so the mouse keeps the profile it holds.";
        return;
    }
    // The other profiles the program holds (edits of the window): saved as well, each on its own;
    // a file that could not be read was told when it was loaded and is not saved over.
    for (int p = 0; p < kProfileCount; ++p)
        if (p != profile && files_.HoldsRecord(p) && !files_.FileLeftAlone(p))
            SaveProfileFile(p, savesUnchanged);

    // A preview still pending would reach the mouse in the middle of the write sequence; what is
    // written supersedes it anyway.
    previewTimer_->Stop();
    Host().EnableUserInterface(false);

    if (SendCommand(kKt57CommandBeginWrite, 0, nullptr, 0)) {
        // The copies describe what the mouse holds: a block takes the new bytes only once the
        // mouse has acknowledged them, so a failed write is sent again by the next unforced one.
        bool ok = true;
        // Counting the blocks to send costs a pass over the image: only done when someone asks.
        const int total = writeProgress_ ? BlocksToWrite(*record, force) : 0;
        int done = 0;
        auto sent = [&] {
            if (writeProgress_) writeProgress_(++done, total);
        };
        bool performanceSent = false;
        std::array<bool, kButtonCount> blockSent{};
        if (force || !(record->performance == storage_.devicePerformanceCopy)) {
            ok = WriteMemory(kKt57PerformanceAddress, sizeof(PerformanceBlock),
                             reinterpret_cast<const uint8_t*>(&record->performance));
            if (ok) {
                storage_.devicePerformanceCopy = record->performance;
                performanceSent = true;
                sent();
            }
        }
        for (int k = 0; ok && k < kButtonCount; ++k) {
            const ButtonBlock& block = record->buttonImage[k];
            ButtonBlock& copy = storage_.deviceButtonCopy[static_cast<size_t>(k)];
            if (!force && SameOnMouse(block, copy)) continue;
            ok = WriteMemory(
                static_cast<uint16_t>(kKt57ButtonImageAddress + sizeof(ButtonBlock) * k),
                sizeof(ButtonBlock), reinterpret_cast<const uint8_t*>(&block));
            if (ok) {
                copy = block;
                blockSent[static_cast<size_t>(k)] = true;
                sent();
            }
        }
        const bool ended = SendCommand(kKt57CommandEndWrite, 0, nullptr, 0);
        if (ok && ended) ok = VerifyWritten(*record, performanceSent, blockSent);
        ReadLiveColours();
        lastWriteSucceeded_ = ok && ended;
    }
    if (lastWriteSucceeded_) {
        files_.ClearPendingEdit(profile);
        if (profile == activeProfile) pendingActive_ = false;
    }
    Host().EnableUserInterface(true);
}

bool TClassDeviceKT57Mx::VerifyWritten(const ProfileRecord& record, bool performance,
                                       const std::array<bool, kButtonCount>& blocks) {
    // A block that does not read back as sent is not on the mouse: its copy takes what was read,
    // or (when even that failed) bytes no profile has, so the next write sends it again.
    bool same = true;
    if (performance) {
        PerformanceBlock held{};
        const bool read =
            ReadMemory(kKt57PerformanceAddress, reinterpret_cast<uint8_t*>(&held), sizeof held);
        if (!read || !(held == record.performance)) {
            same = false;
            if (read)
                storage_.devicePerformanceCopy = held;
            else
                std::memset(&storage_.devicePerformanceCopy, 0xFF, sizeof held);
        }
    }
    for (int k = 0; k < kButtonCount; ++k) {
        if (!blocks[static_cast<size_t>(k)]) continue;
        ButtonBlock held{};
        const bool read =
            ReadMemory(static_cast<uint16_t>(kKt57ButtonImageAddress + sizeof(ButtonBlock) * k),
                       reinterpret_cast<uint8_t*>(&held), sizeof held);
        ButtonBlock& copy = storage_.deviceButtonCopy[static_cast<size_t>(k)];
        if (!read || !SameOnMouse(held, record.buttonImage[k])) {
            same = false;
            if (read)
                copy = held;
            else
                std::memset(&copy, 0xFF, sizeof copy);
        }
    }
    return same;
}

// ---- preview and live colours ----------------------------------------------------------------

void TClassDeviceKT57Mx::SendPreview(bool end, bool leaving, bool deferred) {
    const ProfileRecord* record = storage_.RecordAt(shownProfile);
    if (record == nullptr) return;
    PerformanceBlock copy = record->performance;
    previewTimer_->Stop();
    if (!end && !leaving && deferred) {
        previewTimer_->Start();
        return;
    }
    const bool lockUi = end && !leaving;
    if (lockUi) Host().EnableUserInterface(false);
    // The checksum field of the local copy carries the marker while previewing and 0 when the
    // preview ends. The record keeps its real checksum.
    const uint16_t marker = (!end && !leaving) ? kKt57PreviewMarker : 0;
    copy.performanceChecksum[0] = static_cast<uint8_t>(marker);
    copy.performanceChecksum[1] = static_cast<uint8_t>(marker >> 8);
    if (SetFeatureReport(kKt57ReportPreview, reinterpret_cast<const uint8_t*>(&copy), sizeof copy))
        ReadLiveColours();
    if (lockUi) Host().EnableUserInterface(true);
}

// Polling is suspended during the exchange and resumed only if it was running, so a caller that
// stopped it does not find it started again. The mouse is asked only when the current page has a
// skin and shows the simulation.
void TClassDeviceKT57Mx::ReadLiveColours() {
    const bool pollWasRunning = pollTimer_->IsRunning();
    pollTimer_->Stop();
    const int page = currentPage;
    if (pages_ != nullptr && page >= 0 && page < kPageSkinCount &&
        pageSkins[static_cast<size_t>(page)] && pages_->LedSimulationShown(page)) {
        std::array<uint8_t, 18> leds{};
        std::array<uint32_t, 6> colours{};
        if (GetFeatureReport(kKt57ReportLedColours, leds.data(), leds.size())) {
            // Three bytes per LED become one 0x00BBGGRR value: 0x10, 0x20, 0x30 gives 0x302010. If
            // the report fails, all six are painted green.
            for (size_t i = 0; i < colours.size(); ++i)
                colours[i] = leds[3 * i] | (uint32_t{leds[3 * i + 1]} << 8) |
                             (uint32_t{leds[3 * i + 2]} << 16);
        } else {
            colours.fill(0x00FF00);
        }
        const ProfileRecord* record = storage_.RecordAt(shownProfile);
        const int factor = BrightnessPercent(record ? record->performance.lightBrightness : 2);
        pages_->PaintLedSimulation(page, colours, factor);
    }
    if (pollWasRunning) pollTimer_->Start();
}

void TClassDeviceKT57Mx::PollTimerTick() {
    HostServices& host = Host();
    const int page = currentPage;
    // Conditions that last until the main window is shown, activated or restored, or another
    // page or device is chosen: ticking through them would wake the program for nothing.
    const bool canShow = !Loop().IsTerminating() && !host.IsFirmwareUpdateRunning() &&
                         host.CurrentDevice() == this && host.IsMainWindowVisible() &&
                         host.MainWindowState() == 0 && pages_ != nullptr && page >= 0 &&
                         page < kPageSkinCount && pageSkins[static_cast<size_t>(page)] &&
                         pages_->LedSimulationShown(page) && pages_->IsMainWindowForeground();
    if (!canShow) {
        pollTimer_->Stop();
        return;
    }
    const bool idle = !busy && !host.MenuSkinningActive() && !host.SkinEventActive() &&
                      host.IsUserInterfaceEnabled() && !pages_->IsLeftMouseButtonDown();
    if (idle)
        ReadLiveColours();
    else
        pollTimer_->Start();
}

void TClassDeviceKT57Mx::WakePoll() {
    if (pollOn_ && !pollTimer_->IsRunning()) pollTimer_->Start();
}

bool TClassDeviceKT57Mx::PreviewPending() const {
    return previewTimer_->IsRunning();
}

bool TClassDeviceKT57Mx::PollRunning() const {
    return pollOn_;
}

bool TClassDeviceKT57Mx::PollTimerArmed() const {
    return pollTimer_->IsRunning();
}

// ---- pointer settings ------------------------------------------------------------------------

void TClassDeviceKT57Mx::ApplyWindowsMouseSettings(int profile) {
    if (!IsUsable() || !firmwareSupported || pointer_ == nullptr) return;
    const ProfileRecord* record = storage_.RecordAt(profile);
    if (record == nullptr) return;
    const HostSettings& settings = record->hostSettings;

    const int precision = settings.pointerPrecision;
    if (const auto acceleration = pointer_->GetAcceleration()) {
        if ((*acceleration != 0 && precision == 0) || (*acceleration == 0 && precision == 1))
            pointer_->SetAcceleration(precision);
    }
    const int speed = settings.CursorSpeed();
    if (speed >= 1 && speed <= 20) {
        const auto current = pointer_->GetMouseSpeed();
        if (!current || *current != speed) pointer_->SetMouseSpeed(speed);
    }
    const int doubleClick = settings.DoubleClickTime();
    if (doubleClick >= 200 && doubleClick <= 900) {
        const auto current = pointer_->GetDoubleClickTime();
        if (!current || *current != doubleClick) pointer_->SetDoubleClickTime(doubleClick);
    }
}

// ---- input reports ---------------------------------------------------------------------------

bool TClassDeviceKT57Mx::ParseInputReport(uint8_t reportId, const uint8_t* data, size_t size) {
    if (reportId != kKt57CommandReportId || size != kKt57InputReportSize || data == nullptr)
        return false;
    if (data[0] == kKt57InputStatus)
        ParseStatusReport(data);
    else if (data[0] == kKt57InputNotification)
        Host().PostDeviceNotification(data[1], this);
    return true;
}

void TClassDeviceKT57Mx::ParseStatusReport(const uint8_t* data) {
    ProfileRecord* record = storage_.RecordAt(activeProfile);
    if (record == nullptr) return;
    PerformanceBlock& perf = record->performance;
    // A pending edit is not the mouse's to change: the report only tells what the mouse holds.
    const PerformanceBlock edited = perf;

    bool error = data[1] == 0;
    const int oldStages = storage_.stageCount;
    const int oldSteps = storage_.dpiStepCount;
    if (data[2] == 6 || data[2] == 8 || data[2] == 10) {
        storage_.stageCount = data[2];
    } else {
        storage_.stageCount = 10;
        error = true;
    }
    if (data[3] <= 245) {
        storage_.dpiStepCount = data[3];
    } else {
        storage_.dpiStepCount = 0;
        error = true;
    }
    hardwareError = error;
    if (data[4] == 1 || data[4] == 2 || data[4] == 4 || data[4] == 8) perf.reportRate = data[4];
    if (data[5] < kDpiStageCount) perf.dpiStage = data[5];
    perf.lightOn = data[6] != 0 ? 1 : 0;
    perf.lightEffect = data[7];
    perf.lightBrightness = data[8];
    perf.lightSpeed = data[9];
    perf.lightColour[0] = data[10];
    perf.lightColour[1] = data[11];
    perf.lightColour[2] = data[12];
    for (size_t i = 0; i < kDpiStageCount; ++i)
        storage_.mouseDpiTable[i] = LoadLE16(data + 13 + 2 * i);

    if ((storage_.stageCount != oldStages || storage_.dpiStepCount != oldSteps) && pages_)
        pages_->BuildDpiPage();
    if (perf.dpiStage < kDpiStageCount && perf.dpiStages[perf.dpiStage].enabled == 0)
        perf.dpiStages[perf.dpiStage].enabled = 1;
    storage_.mouseDpiTableValid = true;

    // The bytes the status report tells are what the mouse holds now.
    auto* copy = reinterpret_cast<uint8_t*>(&storage_.devicePerformanceCopy);
    const auto* from = reinterpret_cast<const uint8_t*>(&perf);
    std::memcpy(copy, from, 6);
    std::memcpy(copy + 63, from + 63, 3);
    if (pendingActive_) perf = edited;

    if (shownProfile == activeProfile) {
        if (pages_) pages_->RedrawPerformancePage();
        SendPreview(false, false, true);
    }
}

// ---- device operations -----------------------------------------------------------------------

void TClassDeviceKT57Mx::Detached() {
    // The table belongs to the mouse that was attached; it becomes valid again with the next
    // status report.
    storage_.mouseDpiTable.fill(0);
    storage_.mouseDpiTableValid = false;
}

void TClassDeviceKT57Mx::Attached() {
    // The mouse's data go into the active profile, so a damaged copy is repaired from it too
    // (the shown profile may be another one). While the active profile's file holds a pending
    // edit, the mouse is read (what it holds is known) but nothing is taken from it or sent.
    // Which profile the mouse holds is what the settings file says now: another program may have
    // applied one since this object last looked.
    activeProfile = files_.ReadActiveProfile();
    RefreshPendingEdit();
    lastReadSucceeded_ = ReadFromMouse();
    // A block damaged on the way (a reply that came back wrong) is read once more before the
    // mouse's data are taken as damaged and replaced by the program's copy, which may not hold
    // what the mouse does (a profile file that was missing or damaged).
    if (lastReadSucceeded_ && !DeviceCopiesIntact()) lastReadSucceeded_ = ReadDeviceMemory();
    if (lastReadSucceeded_ && !pendingActive_ && !AdoptDeviceData())
        WriteProfileToMouse(activeProfile, false, false);
    ApplyWindowsMouseSettings(activeProfile);
    initialised = true;
}

int TClassDeviceKT57Mx::ResetFirmwareInformation() {
    return ResetBuiltInFirmwareInformation(builtInFirmware_);
}

bool TClassDeviceKT57Mx::MatchHidDevice(platform::HidDevice& candidate) {
    // Negative ids match nothing. Without this test the cast would turn −1 into 65535 and compare
    // it as a real id.
    if (vendorId < 0 || productId < 0) return false;
    return MatchesKt57Interface(
        candidate, {static_cast<uint16_t>(vendorId), static_cast<uint16_t>(productId)});
}

void TClassDeviceKT57Mx::ProfileSelected(int) {
    if (pages_) pages_->RedrawPages();
    SendPreview(false, false, true);
}

int TClassDeviceKT57Mx::ValidatePageIndex(int index) {
    pollOn_ = true;
    pollTimer_->SetEnabled(true);
    return index;
}

void TClassDeviceKT57Mx::PageShown(int index) {
    if (pages_) {
        if (index == 1) {
            pages_->RedrawDpiStages(true);
            pages_->BuildDpiPage();
        } else if (index == 2) {
            pages_->RedrawBacklightPage();
        }
    }
    ReadLiveColours();
}

void TClassDeviceKT57Mx::ReloadSettings(bool) {
    if (!IsVirtual() && !IsUsable()) {
        pollOn_ = false;
        pollTimer_->Stop();
        return;
    }
    // Edits left on the hidden window stay in memory until the next "Apply" or "Reset": only
    // the profiles without any are read again, and the status report tells what the mouse holds
    // without taking it into an edited active profile (as with a pending edit).
    const bool activeEdited = ProfileHasUnsavedEdits(*this, activeProfile);
    for (int p = 0; p < kProfileCount; ++p)
        if (p == activeProfile ? !activeEdited : !ProfileHasUnsavedEdits(*this, p))
            files_.LoadProfileFiles(p);
    RefreshPendingEdit();
    const bool pending = pendingActive_;
    if (activeEdited) pendingActive_ = true;
    SendCommand(kKt57CommandStatus, 0, nullptr, 0);
    pendingActive_ = pending;
    SelectProfile(activeProfile);
    pollOn_ = true;
    pollTimer_->SetEnabled(true);
}

void TClassDeviceKT57Mx::Leave(bool closing) {
    pollOn_ = false;
    pollTimer_->Stop();
    if (!closing) {
        files_.LoadProfileFiles(-1);
        RefreshPendingEdit();
        SendCommand(kKt57CommandStatus, 0, nullptr, 0);
        SelectProfile(activeProfile);
    }
    SendPreview(true, closing, true);
}

void TClassDeviceKT57Mx::ApplySelectedProfile(bool fromUser) {
    if (fromUser) appliedProfile = shownProfile;
    if (pages_) pages_->RedrawDpiStages(true);
    // A switch by the program in front saves only the files it changes.
    WriteProfileToMouse(shownProfile, true, false, fromUser);
}

void TClassDeviceKT57Mx::RefreshPendingEdit() {
    pendingActive_ = files_.HasPendingEdit(activeProfile);
}

void TClassDeviceKT57Mx::ResetToFactory() {
    storage_.FactoryReset(shownProfile);
    files_.TakeRecord(shownProfile);
    if (pages_) pages_->RedrawPages();
    WriteToMouse(true, true);
}

bool TClassDeviceKT57Mx::MayUseFileName(const std::string& fileName) {
    return files_.MayUseFileName(std::filesystem::u8path(fileName));
}

// File names arrive as UTF-8. An import changes the profile on the PC and redraws the pages;
// sending it to the mouse takes a separate write.
bool TClassDeviceKT57Mx::ProfileFile(bool import, int profile, const std::string& fileName) {
    const std::filesystem::path path = std::filesystem::u8path(fileName);
    if (!import) return files_.ExportProfile(profile, path);
    HostMacroRelinker relinker(Host());
    if (!files_.ImportProfile(profile, path, &relinker)) return false;
    if (pages_) pages_->RedrawPages();
    return true;
}

AssignmentEntry* TClassDeviceKT57Mx::GetAssignmentEntry(int entry, int profile) {
    return storage_.EntryAt(entry, profile);
}

char16_t* TClassDeviceKT57Mx::LaunchPathOfEntry(int entry, uint8_t* entryNumber, int profile) {
    return Units(storage_.LaunchPathAt(entry, entryNumber, profile));
}

char16_t* TClassDeviceKT57Mx::TextOfEntry(int entry, uint8_t* entryNumber, int profile) {
    return Units(storage_.EntryTextAt(entry, entryNumber, profile));
}

ProfileRecord* TClassDeviceKT57Mx::GetProfileRecord(int profile, char16_t** programPath) {
    PathField* path = nullptr;
    // Indices above 4 give null here, while negative ones are left to RecordAt. The program path
    // is set to null along with a missing record, so the caller never keeps a stale pointer.
    ProfileRecord* record =
        profile > kProfileCount - 1 ? nullptr : storage_.RecordAt(profile, &path);
    if (programPath != nullptr) *programPath = record ? Units(path) : nullptr;
    return record;
}

// Returns one bit per page created, page 2 giving the value 4, or 0 if any skin is missing or the
// pages cannot be prepared. The old skins are freed before the factory is tested, so a null
// factory leaves none.
int TClassDeviceKT57Mx::CreatePageSkins(const std::string& skinsFolder, SkinView* mainSkin,
                                        PageSkinFactory* factory) {
    files_.LoadProfileFiles(-1);
    FreePageSkins();
    if (factory == nullptr) return 0;
    int mask = 0;
    bool complete = true;
    for (int page = 0; page < kPageSkinCount; ++page) {
        auto skin = factory->CreatePageSkin(page, skinsFolder, kKt57PageSkinFiles[page], mainSkin);
        if (skin) {
            pageSkins[static_cast<size_t>(page)] = std::move(skin);
            mask |= 1 << page;
        } else {
            complete = false;
        }
    }
    if (!complete) return 0;
    if (pages_ && !pages_->PreparePages()) return 0;
    currentPage = 3;
    return mask;
}

void TClassDeviceKT57Mx::ApplyLanguage() {
    if (pages_) pages_->ApplyPageLanguage();
}

bool TClassDeviceKT57Mx::OffersFn() const {
    // Without pages FN is offered; otherwise only while the FN layer is not the one shown.
    return pages_ == nullptr || !pages_->FnLayerShown();
}

void TClassDeviceKT57Mx::DeleteOwnFiles() {
    files_.DeleteOwnFiles();
}

}  // namespace kt57
