#include "update/FirmwareUpdater.h"

#include "support/IniFile.h"

#include <cstring>

#include "platform/EventLoop.h"

#include "device/DeviceRegistry.h"
#include "device/FirmwareFileName.h"
#include "device/HostServices.h"
#include "device/TClassDevice.h"
#include "support/HexDigits.h"
#include "support/IniFile.h"
#include "support/Utf16Field.h"
#include "support/Utf8Path.h"

namespace kt57 {

namespace {

// The question skin goes with the confirmation, the notice skin with a refused image or a bad
// file.
constexpr const char* kQuestionSkin = "skin_message.ini";
constexpr const char* kNoticeSkin = "skin_message_hint.ini";

}  // namespace

std::string UnsupportedFirmwareReason(int version, uint16_t lowest, uint16_t highest) {
    if (version >= lowest && version <= highest) return {};
    return "firmware version " + Utf16ToUtf8(FirmwareVersionText(version)) +
           " is outside the versions this program supports (" +
           Utf16ToUtf8(FirmwareVersionText(lowest)) + " to " +
           Utf16ToUtf8(FirmwareVersionText(highest)) + ")";
}

UnlockBlocks DefaultUnlockBlocks() {
    return kDefaultUnlockBlocks;
}

// There is always a sequence to use. A file that cannot be loaded, a missing key and an empty
// value select the built-in one silently; only text that does not parse also sets error.
UnlockBlocks ReadUnlockBlockSetting(const std::filesystem::path& settingsFile, std::string* error) {
    const auto ini = IniFile::Load(settingsFile);
    if (!ini) return DefaultUnlockBlocks();
    const auto text = ini->GetValue("Firmware", "UnlockBlocks");
    if (!text || text->empty()) return DefaultUnlockBlocks();
    if (auto blocks = ParseUnlockBlocks(*text)) return *blocks;
    if (error)
        *error = Utf8FromPath(settingsFile) +
                 ": [Firmware] UnlockBlocks is not nine blocks of 16 hexadecimal digits; the "
                 "built-in unlock sequence is used";
    return DefaultUnlockBlocks();
}

std::optional<UnlockBlocks> ParseUnlockBlocks(std::string_view text) {
    // Separators may stand only between blocks, in any number. They are optional, since the
    // sixteenth digit closes a block by itself.
    UnlockBlocks blocks{};
    size_t block = 0, digit = 0;
    for (char c : text) {
        if (c == ' ' || c == ',' || c == ';' || c == '\t') {
            if (digit != 0) return std::nullopt;  // a block cut short
            continue;
        }
        const int v = HexDigitValue(c);
        // The block test comes before the array access, so a digit after the ninth block is
        // rejected and not stored.
        if (v < 0 || block >= kUnlockBlockCount) return std::nullopt;
        // The first digit of a pair sets the high half and clears the low one: "a" then "5" gives
        // 0xa0, then 0xa5.
        uint8_t& byte = blocks[block][digit / 2];
        byte = static_cast<uint8_t>(digit % 2 == 0 ? v << 4 : byte | v);
        if (++digit == kUnlockBlockSize * 2) {
            digit = 0;
            ++block;
        }
    }
    // Catches text that ends early, either between blocks or inside one.
    if (block != kUnlockBlockCount || digit != 0) return std::nullopt;
    return blocks;
}

// Writes lower-case digits with one space between blocks, a form that ParseUnlockBlocks() reads
// back to the same bytes.
std::string FormatUnlockBlocks(const UnlockBlocks& blocks) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const UnlockBlock& b : blocks) {
        if (!text.empty()) text.push_back(' ');
        for (uint8_t v : b) {
            text.push_back(kDigits[v >> 4]);
            text.push_back(kDigits[v & 0xF]);
        }
    }
    return text;
}

FirmwareUpdater::FirmwareUpdater(platform::EventLoop& loop, HostServices& host,
                                 FirmwareImage& image, const BuiltInFirmware& builtIn,
                                 UnlockBlocks unlock)
    : loop_(loop), host_(host), image_(image), builtIn_(builtIn), unlock_(unlock) {}

// ---- the update ------------------------------------------------------------------------------

bool FirmwareUpdater::CheckFile(TClassDevice& device, bool builtIn, const std::string& fileName,
                                int& version) {
    std::string error;
    bool loaded = false;
    if (builtIn) {
        const bool useData =
            !device.builtInFirmwareSuppressed && device.builtInFirmwareData != nullptr;
        loaded = image_.LoadFirmwareFile(fileName, &device.firmwareLines,
                                         useData ? device.builtInFirmwareData : nullptr,
                                         useData ? device.builtInFirmwareEnd : 0, error);
    } else {
        loaded = image_.LoadFirmwareFile(fileName, nullptr, nullptr, 0, error);
    }
    if (!loaded) {
        lastError_ = error;
        return false;
    }
    int sum = -1;
    const std::string baseName(FirmwareFileBaseName(fileName));
    if (!device.ParseFirmwareFileName(baseName, version, sum)) {
        lastError_ = baseName + " is not a firmware file name of this device";
        return false;
    }
    if (sum != image_.ImageSum()) {
        lastError_ = "the image sum of " + baseName + " does not match its content";
        return false;
    }
    if (device.FirmwareUpdateMethod() != kFirmwareUpdateMethodDownload) {
        lastError_ = "the device has no firmware download";
        return false;
    }
    if (version < 0 || !image_.CheckFirmwareImage(device.FirmwareNamePrefix(),
                                                  static_cast<uint16_t>(version), &error)) {
        lastError_ = baseName + ": " + (version < 0 ? "no version in the name" : error);
        return false;
    }
    const std::string unsupported = UnsupportedFirmwareReason(
        version, device.LowestSupportedFirmware(), device.HighestSupportedFirmware());
    if (!unsupported.empty()) {
        lastError_ = baseName + ": " + unsupported;
        return false;
    }
    return true;
}

// Returns -1 when no file was chosen, 1 when the image was refused, failed a check or was
// declined, and 0 when the download was run. A 0 does not tell how the download ended; outcome_
// does.
int FirmwareUpdater::RunFirmwareUpdate(TClassDevice& device, FirmwareFileField* field,
                                       bool showVersion, bool builtIn, std::string progressName,
                                       std::string stateName, SkinView* skin) {
    HostServices& host = host_;
    lastError_.clear();
    outcome_ = DownloadOutcome::NotRun;
    // The setting is read again on each run, so an edited file applies to the next update. With no
    // setting file, unlock_ stays as it is.
    if (!unlockSetting_.empty()) {
        unlockSettingError_.clear();
        unlock_ = ReadUnlockBlockSetting(unlockSetting_, &unlockSettingError_);
    }
    // The host keeps the device under update only while the update runs (from the confirmation
    // on); nothing before that depends on it.
    if (skin == nullptr) {
        // The element names refer to the skin, so without a skin the defaults below take their
        // place.
        progressName.clear();
        stateName.clear();
    }
    if (stateName.empty()) stateName = kDefaultUpdateStateElement;
    if (progressName.empty()) progressName = kDefaultUpdateProgressElement;

    // The field is enabled again at the very end. There is no return in between, and adding one
    // would leave it disabled.
    if (field != nullptr) field->SetFieldEnabled(false);
    const std::string filter =
        Utf16ToUtf8(device.FirmwareFileTitle()) + "|" + device.FirmwareFilePattern() + ".HEX";

    std::string fileName;
    if (builtIn) {
        fileName = device.firmwareFileName;
    } else if (field != nullptr) {
        // When nothing is chosen the name stays empty, result stays -1 and the method ends without
        // a message.
        fileName = field->ChooseFirmwareFile(filter).value_or(std::string());
    }

    int result = -1;
    int version = -1;
    bool refused = false;  // refused for safety, not for a bad file
    if (!fileName.empty()) {
        // Counts as failed until CheckFile() has passed the image.
        result = 1;
        const bool buildImage = builtIn && !device.builtInFirmwareSuppressed &&
                                device.builtInFirmwareData == builtIn_.data;
        if (buildImage && !MaySendBuiltInFirmware(builtIn_, device.hidDevice)) {
            // A stand-in image on real hardware would leave the mouse without firmware.
            refused = true;
            lastError_ = std::string(kNoBuiltInFirmwareMessage);
            host.ShowMessageBox(kNoticeSkin, Utf8ToUtf16(lastError_), device.DisplayName(), 0);
        } else if (CheckFile(device, builtIn, fileName, version)) {
            result = 0;
        }
    } else if (builtIn) {
        // No built-in image for this device at all.
        result = 1;
        // Keeps the file-error message below from appearing; the reason is left in lastError_.
        refused = true;
        lastError_ = std::string(kNoBuiltInFirmwareMessage);
    }

    // The field shows the choice even when the image failed its checks, and is emptied when
    // nothing was chosen.
    if (field != nullptr) {
        if (builtIn && showVersion)
            field->ShowFieldText(device.DisplayName() + u"(V: " +
                                 FirmwareVersionText(device.builtInFirmwareVersion) + u")");
        else
            field->ShowFieldText(Utf8ToUtf16(fileName));
    }

    if (result == 0) {
        bool goOn = true;
        // A chosen file always needs consent. A built-in image is sent without a question when its
        // version is not to be shown.
        if (!builtIn || showVersion) {
            const std::u16string question = host.LanguageText(kTextConfirmUpdate) + u"\n\n(FW: " +
                                            FirmwareVersionText(version) + u")";
            goOn = host.ShowMessageBox(kQuestionSkin, question, device.DisplayName(), 0) ==
                   kDialogFirstButton;
            if (!goOn) {
                result = 1;
                refused = true;
                lastError_ = "the update was declined";
            }
        }
        if (goOn) {
            // With a modal window open the user interface is left alone. The answer is kept, so
            // that enabling matches disabling even if the window closes during the download.
            const bool lockWindow = !host.ModalWindowOpen();
            if (lockWindow) host.EnableUserInterface(false);
            // Must come before DownloadFirmware(), which gets its device from the host and not as
            // a parameter.
            host.SetFirmwareUpdate(true, &device);
            host.SetDownloadPhase(true);
            host.SetUpdateSkin(skin, stateName, progressName);
            DownloadFirmware();
            host.ClearUpdateSkin();
            host.SetFirmwareUpdate(false, nullptr);  // also ends the download phase
            if (lockWindow) host.EnableUserInterface(true);
        }
    } else if (result == 1 && !refused) {
        host.ShowMessageBox(kNoticeSkin, host.LanguageText(kTextFirmwareFileError),
                            device.DisplayName(), 0);
    }

    if (field != nullptr) field->SetFieldEnabled(true);
    return result;
}

// ---- the download ----------------------------------------------------------------------------

TClassDevice* FirmwareUpdater::Device() const {
    return host_.DeviceUnderUpdate();
}

bool FirmwareUpdater::DeviceUsable() const {
    const TClassDevice* device = Device();
    return device != nullptr && device->IsUsable();
}

// The retry loops test this before each try, so they end soon after the device is gone or the
// application quits.
bool FirmwareUpdater::Running() const {
    return !loop_.IsTerminating() && DeviceUsable();
}

void FirmwareUpdater::Status(int languageIndex) {
    host_.ShowUpdateStatus(languageIndex);
}

void FirmwareUpdater::Pause(uint32_t ms) {
    // A wait may end before its time is up, so the remainder is worked out anew each round. The
    // unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 0x20,
    // or 32 ms.
    const uint32_t start = loop_.TickCount();
    for (;;) {
        const uint32_t waited = static_cast<uint32_t>(loop_.TickCount() - start);
        if (loop_.IsTerminating() || waited >= ms) break;
        loop_.WaitForMessages(ms - waited);
    }
}

void FirmwareUpdater::DownloadFirmware() {
    // Stands for the early return below; the attempts and the restart replace it.
    outcome_ = DownloadOutcome::DeviceUnusable;
    TClassDevice* device = Device();
    // Feature reports shorter than 135 bytes cannot carry a frame, so such a device is turned away
    // before anything is sent.
    if (device == nullptr || !device->IsUsable() ||
        device->hidDevice->Caps().featureReportByteLength < kDownloadFrameSize) {
        Status(kTextDeviceInitialFailed);
        return;
    }
    // Stays true across attempts: after a failed write or verify the next attempt begins at
    // Prepare() and does not unlock again.
    bool unlocked = false;
    bool verified = false;
    for (int attempt = 0; attempt < kDownloadAttempts; ++attempt) {
        if (!unlocked) Status(kTextDeviceInitial);
        bool written = false;
        if (unlocked || Unlock() == 0) {
            unlocked = true;
            Status(kTextDataWriting);
            // Nothing is written when the prepare frame is refused. A new attempt writes the whole
            // application area again, not just the part that failed.
            written = Prepare() && Transfer(kDownloadWrite);
            if (!written) {
                Status(kTextDataWriteFailed);
                outcome_ = DownloadOutcome::WriteFailed;
            }
        } else {
            Status(kTextDeviceInitialFailed);
            outcome_ = DownloadOutcome::UnlockFailed;
        }
        if (written) {
            Status(kTextDataVerifying);
            verified = Transfer(kDownloadVerify);
            if (!verified) {
                Status(kTextDataVerifyFailed);
                outcome_ = DownloadOutcome::VerifyFailed;
            }
        }
        // A failed attempt is repeated only while the device is still usable. When the attempts
        // run out, outcome_ names the step that failed last.
        if (verified || !Running()) break;
    }
    // No restart is requested for an image that was not verified.
    if (!verified) return;
    Status(kTextDeviceReboot);
    if (Restart()) {
        Status(kTextUpdateSuccessful);
        outcome_ = DownloadOutcome::Succeeded;
    } else {
        Status(kTextDeviceRestartFailed);
        outcome_ = DownloadOutcome::RestartFailed;
    }
}

// Returns 0 when the begin frame is accepted, 2 when a block after the first cannot be sent, and
// otherwise the result of the exchange. If the first block is refused, the others are skipped but
// the begin frame still goes out, so a device that accepts it counts as unlocked.
int FirmwareUpdater::Unlock() {
    TClassDevice* device = Device();
    if (DeviceUsable()) {
        // Each block is sent from a copy, because its first byte is replaced by the device's
        // report id. The first byte of a configured block therefore has no effect.
        UnlockBlock block = unlock_[0];
        block[0] = device->UnlockReportId();
        if (device->hidDevice->SetFeature(block.data(), block.size())) {
            for (size_t i = 1; i < kUnlockBlockCount; ++i) {
                block = unlock_[i];
                block[0] = device->UnlockReportId();
                if (!DeviceUsable() || !device->hidDevice->SetFeature(block.data(), block.size()))
                    return 2;
            }
        }
    }
    DownloadFrame begin;
    begin.setCommand(kDownloadBegin);
    return ExchangeDownloadFrame(begin);
}

bool FirmwareUpdater::Prepare() {
    DownloadFrame frame;
    frame.setCommand(kDownloadPrepare);
    frame.setAddress(kApplicationStart);
    // The single data byte is enough for the block count: CheckFirmwareImage() allows end
    // addresses up to 0xF3FF, which gives 0x7400 bytes or 232 blocks.
    frame.setLength(1);
    // The number of whole 128-byte blocks of the application area.
    frame.data()[0] = static_cast<uint8_t>(image_.ApplicationSize() >> 7);
    return ExchangeDownloadFrame(frame) == 0;
}

bool FirmwareUpdater::Transfer(uint8_t command) {
    // Writing and verifying walk through the same blocks; for a verify, ExchangeDownloadFrame()
    // compares the returned data. An area of 300 bytes goes out as 128, 128 and 44 bytes at
    // 0x8000, 0x8080 and 0x8100.
    const uint32_t total = image_.ApplicationSize();
    host_.SetProgressRange(0, static_cast<int>(total));
    host_.SetProgressPosition(0);
    // The bar moves only when the bytes sent reach this mark, which is then raised beyond them, so
    // not every frame has to update it.
    uint32_t nextMark = kProgressStep;
    for (uint32_t offset = 0; offset < total; offset += kDownloadFrameDataSize) {
        const uint32_t count =
            total - offset < kDownloadFrameDataSize ? total - offset : kDownloadFrameDataSize;
        DownloadFrame frame;
        frame.setCommand(command);
        frame.setAddress(static_cast<uint16_t>(kApplicationStart + offset));
        frame.setLength(static_cast<uint8_t>(count));
        std::memcpy(frame.data(), image_.Data() + kApplicationStart + offset, count);
        if (ExchangeDownloadFrame(frame) != 0) {
            host_.FillProgress();
            return false;
        }
        const uint32_t sent = offset + count;
        if (sent >= nextMark) {
            host_.SetProgressPosition(static_cast<int>(sent));
            while (nextMark <= sent) nextMark += kProgressStep;
        }
    }
    host_.FillProgress();
    return true;
}

bool FirmwareUpdater::Restart() {
    bool sent = false;
    for (int i = 0; i < kRestartTries && Running(); ++i) {
        loop_.ProcessPendingMessages();
        Pause(kRestartPauseMs);
        DownloadFrame frame;
        frame.setCommand(kDownloadRestart);
        // A restart is not answered, so anything but -1 means that the request went out.
        if (ExchangeDownloadFrame(frame) != -1) {
            sent = true;
            break;
        }
    }
    if (!sent) return false;

    // The boot loader leaves the bus and the device comes back as a new enumeration running the
    // new firmware. The HID device object may be checked in and replaced meanwhile, so the
    // device's current hidDevice is looked at every time.
    TClassDevice* device = Device();
    if (device == nullptr || device->hidDevice == nullptr) return false;
    // The id tells the old connection from the new one even after the HID device object has been
    // replaced.
    const uint64_t before = device->hidDevice->ConnectionId();
    // Also false when the device is gone or unusable, so the first wait ends on an unplug as well
    // as on a quick reconnection.
    auto sameConnection = [&]() {
        TClassDevice* d = Device();
        return d != nullptr && d->IsUsable() && d->hidDevice->ConnectionId() == before;
    };
    uint32_t start = loop_.TickCount();
    while (sameConnection()) {
        const uint32_t waited = static_cast<uint32_t>(loop_.TickCount() - start);
        if (loop_.IsTerminating() || waited >= kRestartWaitMs) return false;
        loop_.WaitForMessages(kRestartWaitMs - waited);
    }
    auto backAgain = [&]() {
        TClassDevice* d = Device();
        return d != nullptr && d->IsUsable() && d->hidDevice->ConnectionId() != before;
    };
    // The second wait gets the full kRestartWaitMs again, however long the device took to leave.
    start = loop_.TickCount();
    while (!backAgain()) {
        const uint32_t waited = static_cast<uint32_t>(loop_.TickCount() - start);
        if (loop_.IsTerminating() || waited >= kRestartWaitMs) return false;
        loop_.WaitForMessages(kRestartWaitMs - waited);
    }
    return true;
}

// Sends the frame and takes its reply. Returns -1 when the frame could not be sent or no valid
// reply came, 3 when verified data differs from the image, and otherwise the status from the
// reply, where the callers take 0 as success.
int FirmwareUpdater::ExchangeDownloadFrame(DownloadFrame& frame) {
    TClassDevice* device = Device();
    if (device == nullptr || !device->IsUsable()) return -1;
    const bool restart = frame.command() == kDownloadRestart;
    if (restart) frame.setStatus(kRestartRequestStatus);
    frame.setReportId(device->DownloadReportId());
    // Comes last, because the sum covers the status and report id set just above.
    frame.setChecksum(FrameChecksum(frame));

    bool sent = false;
    for (int i = 0; i < kFrameTransferTries && Running(); ++i) {
        // Each try lets pending handlers run first (an unplug ends the download at once), but
        // only a refused try waits: a pass that finds nothing to do adds no idle time.
        loop_.ProcessPendingMessages();
        if (!DeviceUsable()) break;
        if (device->hidDevice->SetFeature(frame.bytes.data(), kDownloadFrameSize)) {
            sent = true;
            break;
        }
        Pause(1);
    }
    if (!sent) return -1;
    if (restart) {
        // No reply is read after a restart. The download phase ends here, before Restart() waits
        // for the device to leave and return.
        host_.SetDownloadPhase(false);
        return 0;
    }

    DownloadFrame reply;
    bool taken = false;
    for (int i = 0; i < kFrameTransferTries && Running(); ++i) {
        loop_.ProcessPendingMessages();
        if (!DeviceUsable()) break;
        // A fresh frame for each try, so nothing from an earlier read is left in it. The first
        // byte names the feature report to fetch.
        reply = DownloadFrame();
        reply.setReportId(frame.reportId());
        // A buffer the device left untouched cannot pass for a reply.
        reply.setCommand(static_cast<uint8_t>(~frame.command()));
        // A report with another id or command is treated like a failed read, and the device is
        // asked again.
        if (device->hidDevice->GetFeature(reply.bytes.data(), kDownloadFrameSize) &&
            reply.reportId() == frame.reportId() && reply.command() == frame.command()) {
            taken = true;
            break;
        }
        Pause(1);
    }
    if (!taken) return -1;
    // A damaged or mismatched reply is not read again here. The exchange fails, and
    // DownloadFirmware() decides whether to start another attempt.
    if (reply.checksum() != FrameChecksum(reply) || reply.address() != frame.address() ||
        reply.length() != frame.length())
        return -1;
    // The range tests keep the comparison inside the 128 data bytes of the reply and inside the
    // image: 128 bytes at 0xFF80 end at exactly 0x10000 and still fit.
    if (frame.command() == kDownloadVerify && reply.length() <= kDownloadFrameDataSize &&
        static_cast<uint32_t>(reply.address()) + reply.length() <= kFirmwareSpaceSize &&
        std::memcmp(reply.data(), image_.Data() + reply.address(), reply.length()) != 0)
        return 3;
    return reply.status();
}

}  // namespace kt57
