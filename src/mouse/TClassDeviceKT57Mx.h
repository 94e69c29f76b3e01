#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "device/TClassDevice.h"
#include "mouse/Kt57Identity.h"
#include "mouse/Kt57PageView.h"
#include "mouse/MacroReconciler.h"
#include "mouse/MouseStorage.h"
#include "mouse/ProfileFiles.h"
#include "platform/os/PointerSettings.h"

namespace kt57 {

struct BuiltInFirmware;

// Memory map, feature reports and commands of the mouse's settings exchange.
inline constexpr uint16_t kKt57PerformanceAddress = 0x7E00;
inline constexpr uint16_t kKt57ButtonImageAddress = 0xE400;
inline constexpr uint8_t kKt57ReportLedColours = 0x13;
inline constexpr uint8_t kKt57ReportPreview = 0x20;
inline constexpr uint8_t kKt57ReportAcknowledge = 0x40;
inline constexpr uint8_t kKt57ReportReadAddress = 0x41;
inline constexpr uint8_t kKt57ReportLargeData = 0x42;  // chunks of 129 … 512 bytes
inline constexpr uint8_t kKt57ReportSmallData = 0x43;  // chunks of 1 … 128 bytes
inline constexpr uint8_t kKt57CommandStatus = 1;
inline constexpr uint8_t kKt57CommandBeginWrite = 2;
inline constexpr uint8_t kKt57CommandEndWrite = 7;
inline constexpr uint8_t kKt57InputStatus = 1;
inline constexpr uint8_t kKt57InputNotification = 0x11;
inline constexpr size_t kKt57InputReportSize = 63;
inline constexpr uint16_t kKt57PreviewMarker = 0x3232;
inline constexpr uint32_t kKt57PreviewDelayMs = 200;
inline constexpr uint32_t kKt57PollIntervalMs = 70;
// The wait step of an acknowledged transfer started while another one is in progress.
inline constexpr uint32_t kNestedAckWaitMs = 1;
inline constexpr int kKt57AddressTries = 500;
inline constexpr int kKt57DataTries = 5000;

// The page skins of the mouse, in page order, inside the skins folder.
inline constexpr const char* kKt57PageSkinFiles[kPageSkinCount] = {
    "KT57Mx/skin_performance.ini", "KT57Mx/skin_dpi.ini", "KT57Mx/skin_backlight.ini",
    "KT57Mx/skin_assignment.ini"};

// What the KT57 is: "KT57Mx", a mouse (lighting type 2) that keeps out of lighting
// synchronisation, with four pages, firmware 0x0500 … 0x0599 updated by method 3, commands on
// report id 4, the firmware unlock on 6 and its download on 5.
const DeviceDescriptor& Kt57DeviceDescriptor();

// The device class of the KT57: what it says to the mouse (memory transfer, commands, preview,
// live LED colours), what it does with the mouse's reports, and the order of steps when the
// mouse is attached, a profile is applied, reset or left. Its profile data live in the
// MouseStorage it is given (it is the storage's host); the profile files in ProfileFiles.
class TClassDeviceKT57Mx : public TClassDevice, public MouseStorageHost {
  public:
    struct Services {
        MouseStorage& storage;
        ProfileFiles& files;
        // Where the profile's pointer settings go; none = they are not applied.
        platform::PointerSettings* pointer = nullptr;
        // The firmware image built into the program (Kt57BuiltInFirmware() of the update
        // layer); none = no built-in firmware.
        const BuiltInFirmware* builtInFirmware = nullptr;
    };

    TClassDeviceKT57Mx(platform::EventLoop& loop, HostServices& host, Services services,
                       Kt57UsbIds ids = {});
    ~TClassDeviceKT57Mx() override;

    // The pages; none (the default) skips every page step.
    void SetPageView(Kt57PageView* pages) { pages_ = pages; }
    Kt57PageView* PageView() const { return pages_; }
    // What reconciles adopted macro and key-combination entries with the macro library; none (the
    // default) leaves it to the host's RefreshMacroAssignment and RefreshComboAssignment. Whoever
    // owns the macro library sets it (the command-line application, the GUI's start-up).
    void SetMacroReconciler(MacroReconciler* reconciler) { reconciler_ = reconciler; }
    MacroReconciler* Reconciler() const { return reconciler_; }
    MouseStorage& Storage() const { return storage_; }
    ProfileFiles& Files() const { return files_; }

    // ---- the settings exchange -----------------------------------------------------------
    // A feature write that the mouse acknowledges on report 0x40; tries counts the reads of the
    // acknowledgement (0 counts as 1).
    bool AckedFeatureWrite(uint8_t reportId, const uint8_t* payload, uint16_t length, int tries);
    bool ReadMemory(uint16_t address, uint8_t* destination, size_t length);
    bool WriteMemory(uint16_t address, size_t length, const uint8_t* source);
    // The active profile's file, the status report and the mouse's 72 + 4096 bytes into the
    // device copies. True only when all of it succeeded.
    bool ReadFromMouse();
    // The mouse's 72 + 4096 bytes into the device copies (ReadFromMouse's last step).
    bool ReadDeviceMemory();
    // Whether the checksums of the device copies hold.
    bool DeviceCopiesIntact() const;
    // Takes the device copies into the active profile when their checksums hold; false when
    // they did not, or when an unknown button code had to be replaced (then the data must be
    // written back).
    bool AdoptDeviceData();
    // Writes the shown profile into the mouse: only what differs from the device copies, or
    // everything with force; with setActive the shown profile becomes the active one. First the
    // profile is marked pending, its file saved and the active profile stored: when one of them
    // fails (its file cannot be read or written, the settings file cannot be written) nothing
    // is sent and nothing is changed (LastWriteRefusal says why). The other profiles it holds
    // are saved too; their failures are told but do not stop the write.
    void WriteToMouse(bool setActive, bool force);
    // Told after each block a write sends reaches the mouse: (blocks sent, blocks to send), the
    // 72-byte performance block and each 512-byte button block counting one. A write with
    // nothing to send tells nothing; one that fails stops telling at the failed block. None
    // (the default) skips the counting altogether.
    using WriteProgress = std::function<void(int done, int total)>;
    void SetWriteProgress(WriteProgress progress) { writeProgress_ = std::move(progress); }
    void SendPreview(bool end, bool leaving, bool deferred);
    void ReadLiveColours();
    void ApplyWindowsMouseSettings(int profile) override;
    // Makes the profile (−1 = shown) the active one and stores it; false when it is out of range
    // or the settings file cannot be written.
    bool SetActiveProfile(int profile);
    // Whether the mouse holds the profile as the program has it: it is the active and the shown
    // one, its file holds no edit the mouse lacks, and no block of it differs from what the mouse
    // holds. A switch to it (the program in front) then has nothing to send and nothing to save.
    bool HoldsProfile(int profile) const;

    // The LED poll timer's tick (every 70 ms while it runs). A tick that finds the main window
    // unable to show the LEDs for a while (hidden, minimised or maximised, behind another
    // window, another device or no LED page shown, a firmware update running) lets the timer
    // sleep instead of restarting it: the poll stays on, and WakePoll starts its timer again.
    void PollTimerTick();
    // The main window calls this when it is shown, activated or changes its state: a poll that
    // is on and sleeps gets its timer back (its next tick looks again).
    void WakePoll();
    bool PreviewPending() const;
    // The poll is on: started by reload settings and page selection, stopped by leave and when
    // the device is unusable. Its timer may sleep meanwhile (PollTimerArmed).
    bool PollRunning() const;
    bool PollTimerArmed() const;
    bool AcknowledgedWriteBusy() const { return ackBusy_; }
    // Whether the last write reached the mouse completely: command 2, every block sent and
    // acknowledged, command 7 answered.
    bool LastWriteSucceeded() const { return lastWriteSucceeded_; }
    // Whether the read at the last attachment succeeded (status report and all memory).
    bool LastReadSucceeded() const { return lastReadSucceeded_; }
    // Why the last write sent nothing at all (a profile without Left Click on the normal layer,
    // or its file or the settings file that could not be written): one sentence; empty when it
    // was not refused.
    const std::string& LastWriteRefusal() const { return lastWriteRefusal_; }
    // Whether the active profile's file held a pending edit at the last attachment or reload
    // (ProfileFiles::HasPendingEdit), so the mouse's values were not taken into it.
    bool ActiveProfilePending() const { return pendingActive_; }

    // ---- MouseStorageHost ----------------------------------------------------------------
    int ShownProfile() const override { return shownProfile; }
    int ActiveProfile() const override { return activeProfile; }

    // ---- device operations ---------------------------------------------------------------
    void Detached() override;
    void Attached() override;
    bool ParseInputReport(uint8_t reportId, const uint8_t* data, size_t size) override;
    int ResetFirmwareInformation() override;
    bool MatchHidDevice(platform::HidDevice& candidate) override;
    void ProfileSelected(int index) override;
    int ValidatePageIndex(int index) override;
    void PageShown(int index) override;
    void ReloadSettings(bool visible) override;
    void Leave(bool closing) override;
    void ApplySelectedProfile(bool fromUser) override;
    void ResetToFactory() override;
    bool MayUseFileName(const std::string& fileName) override;
    bool ProfileFile(bool import, int profile, const std::string& fileName) override;
    AssignmentEntry* GetAssignmentEntry(int entry, int profile = -1) override;
    char16_t* LaunchPathOfEntry(int entry, uint8_t* entryNumber = nullptr,
                                int profile = -1) override;
    char16_t* TextOfEntry(int entry, uint8_t* entryNumber = nullptr, int profile = -1) override;
    ProfileRecord* GetProfileRecord(int profile = -1, char16_t** programPath = nullptr) override;
    int CreatePageSkins(const std::string& skinsFolder, SkinView* mainSkin,
                        PageSkinFactory* factory) override;
    void ApplyLanguage() override;
    bool OffersFn() const override;
    void DeleteOwnFiles() override;

  private:
    // Writes `profile`'s record into the mouse (see WriteToMouse). With savesUnchanged clear
    // (a switch by the program in front), a profile file that already holds its record is not
    // written again.
    void WriteProfileToMouse(int profile, bool setActive, bool force, bool savesUnchanged = true);
    // Saves the profile's file, or with savesUnchanged clear only when the file does not hold
    // the record already; as SaveProfileFiles.
    bool SaveProfileFile(int profile, bool savesUnchanged, std::string* failure = nullptr);
    // The blocks WriteProfileToMouse sends for `record` (the performance block counting one).
    int BlocksToWrite(const ProfileRecord& record, bool force) const;
    // After a write: whether the performance block (when sent) and the button blocks sent read
    // back from the mouse as they were sent. The mouse may report a block written that it never
    // took; the device copies then take what it holds.
    bool VerifyWritten(const ProfileRecord& record, bool performance,
                       const std::array<bool, kButtonCount>& blocks);
    void ParseStatusReport(const uint8_t* data);
    void RefreshPendingEdit();
    // Processes messages until ms of the loop's clock have passed (or the program ends).
    void Pause(uint32_t ms);

    MouseStorage& storage_;
    ProfileFiles& files_;
    platform::PointerSettings* pointer_;
    const BuiltInFirmware* builtInFirmware_;
    Kt57PageView* pages_ = nullptr;
    MacroReconciler* reconciler_ = nullptr;
    bool ackBusy_ = false;
    bool lastWriteSucceeded_ = false;
    bool lastReadSucceeded_ = false;
    bool pendingActive_ = false;
    bool pollOn_ = false;
    std::string lastWriteRefusal_;
    WriteProgress writeProgress_;
    std::unique_ptr<platform::Timer> previewTimer_;
    std::unique_ptr<platform::Timer> pollTimer_;
};

}  // namespace kt57
