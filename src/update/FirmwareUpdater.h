#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/LanguageTextIds.h"
#include "support/UnlockBlocks.h"
#include "update/BuiltInFirmware.h"
#include "update/DownloadFrame.h"
#include "update/FirmwareImage.h"

namespace kt57::platform {
class EventLoop;
}

namespace kt57 {

class HostServices;
class SkinView;
class TClassDevice;

// The setting's default (kDefaultUnlockBlocks); the product's own blocks are a setting.
UnlockBlocks DefaultUnlockBlocks();
// Nine blocks of 16 hexadecimal digits, separated by blanks, commas or semicolons.
std::optional<UnlockBlocks> ParseUnlockBlocks(std::string_view text);
std::string FormatUnlockBlocks(const UnlockBlocks& blocks);

// The unlock blocks of a settings file: key "UnlockBlocks" in section "Firmware", nine groups of
// 16 hexadecimal digits. A missing file or key gives the defaults; text that does not parse gives
// the defaults too and a sentence in *error.
UnlockBlocks ReadUnlockBlockSetting(const std::filesystem::path& settingsFile,
                                    std::string* error = nullptr);

// Why firmware of `version` may not be sent to a device whose application this program works
// with from `lowest` through `highest` (both inclusive; 5.00 … 5.99 for the KT57); empty when it
// may. Anything outside that range would leave a mouse the program refuses to talk to (or, for
// versions such as 0.00 or FF.FF, no firmware of this mouse at all), so it is refused before
// anything is sent, whatever else the file gets right. Within the range any version may go,
// older ones included: going back to an earlier release of the same firmware is a use of its
// own, and the user is asked before a file is sent.
std::string UnsupportedFirmwareReason(int version, uint16_t lowest, uint16_t highest);

// The firmware update methods a device may name; only the download over feature reports exists.
inline constexpr int kFirmwareUpdateMethodDownload = 3;

// Timing of the download protocol.
inline constexpr int kDownloadAttempts = 5;
inline constexpr int kFrameTransferTries = 101;
inline constexpr int kRestartTries = 5;
inline constexpr uint32_t kRestartPauseMs = 10;
inline constexpr uint32_t kRestartWaitMs = 50000;
inline constexpr uint32_t kProgressStep = 1024;

// Default element names of the main window's update display.
inline constexpr std::string_view kDefaultUpdateStateElement = "Update FW State Caption";
inline constexpr std::string_view kDefaultUpdateProgressElement = "Update FW ProgressBar";

// The file-name field of the window that starts an update, with its open dialog. Optional: a
// caller without a window passes none and can only update from the built-in image.
class FirmwareFileField {
  public:
    virtual ~FirmwareFileField() = default;
    virtual void SetFieldEnabled(bool enabled) = 0;
    // Shows the text with the caret at its end.
    virtual void ShowFieldText(const std::u16string& text) = 0;
    // The firmware open dialog with the given filter ("title|pattern.HEX"); none on cancel.
    virtual std::optional<std::string> ChooseFirmwareFile(const std::string& filter) = 0;
};

// How the last download ended (the update's result only says whether it was started), with the
// status text each end shows.
enum class DownloadOutcome {
    NotRun,
    DeviceUnusable,  // no device, or feature reports too short (kTextDeviceInitialFailed)
    UnlockFailed,    // kTextDeviceInitialFailed
    WriteFailed,     // kTextDataWriteFailed
    VerifyFailed,    // kTextDataVerifyFailed
    RestartFailed,   // kTextDeviceRestartFailed: written and verified, but the device did not
                     // come back
    Succeeded,       // kTextUpdateSuccessful
};

// The firmware update of one device at a time: file checks, the question, and the download
// protocol over the HID device's feature reports. Runs on the loop's thread; every wait
// processes messages, so device arrival and removal go on during the download.
class FirmwareUpdater {
  public:
    FirmwareUpdater(platform::EventLoop& loop, HostServices& host, FirmwareImage& image,
                    const BuiltInFirmware& builtIn, UnlockBlocks unlock);

    // The whole update: 0 = started and done, 1 = error or refused, -1 = no file chosen.
    // Element names and skin go to SetUpdateSkin; empty names become the main window's.
    int RunFirmwareUpdate(TClassDevice& device, FirmwareFileField* field, bool showVersion,
                          bool builtIn, std::string progressName, std::string stateName,
                          SkinView* skin);

    // The download to the device under update, with retries and status texts.
    void DownloadFirmware();
    // One request/reply exchange with the device under update: the reply's status, 3 for a
    // verify reply whose data differ from the image, -1 when no valid reply came.
    int ExchangeDownloadFrame(DownloadFrame& frame);

    DownloadOutcome LastOutcome() const { return outcome_; }
    // Why the last RunFirmwareUpdate refused or failed its checks (empty otherwise).
    const std::string& LastError() const { return lastError_; }
    const FirmwareImage& Image() const { return image_; }
    void SetUnlockBlocks(const UnlockBlocks& blocks) { unlock_ = blocks; }
    // From now on each update reads its unlock blocks from this settings file when it starts
    // (ReadUnlockBlockSetting, as kt57ctl does); why a setting was not usable goes to
    // UnlockSettingError(). An empty path stops it.
    void UseUnlockBlockSetting(std::filesystem::path settingsFile) {
        unlockSetting_ = std::move(settingsFile);
    }
    const std::string& UnlockSettingError() const { return unlockSettingError_; }

  private:
    TClassDevice* Device() const;
    bool DeviceUsable() const;
    bool Running() const;
    void Status(int languageIndex);
    // Processes messages for `ms` milliseconds of the loop's clock.
    void Pause(uint32_t ms);
    // Checks of step 4; true when the image may be sent. Sets lastError_ otherwise.
    bool CheckFile(TClassDevice& device, bool builtIn, const std::string& fileName, int& version);

    int Unlock();
    bool Prepare();
    bool Transfer(uint8_t command);
    bool Restart();

    platform::EventLoop& loop_;
    HostServices& host_;
    FirmwareImage& image_;
    const BuiltInFirmware& builtIn_;
    UnlockBlocks unlock_;
    std::filesystem::path unlockSetting_;
    std::string unlockSettingError_;
    DownloadOutcome outcome_ = DownloadOutcome::NotRun;
    std::string lastError_;
};

}  // namespace kt57
