#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/ProfileCount.h"
#include "device/SkinView.h"
#include "platform/EventLoop.h"
#include "platform/hid/HidController.h"
#include "support/LanguageTextIds.h"

namespace kt57 {

class HostServices;
struct BuiltInFirmware;
// Types of the layers above; the device layer only passes pointers to them around.
struct AssignmentEntry;
struct ProfileRecord;
struct LightSyncBlock;

// One entry of a device's page table: language indices of the tab label and the page caption.
struct PageTableEntry {
    int tabText = -1;
    int captionText = -1;
};

// The base page table: "Performance", "Backlight", "Assignment".
inline constexpr PageTableEntry kBasePageTable[] = {{kTextPerformance, kTextPerformance},
                                                    {kTextBacklight, kTextBacklight},
                                                    {kTextAssignment, kTextAssignment}};

// What a kind of device is, fixed for the life of a device object: its names and picture, the
// report ids of its channel, its lighting type, what it offers, its profile files, its firmware
// and how that is updated, and its pages.
struct DeviceDescriptor {
    std::u16string displayName;
    std::string pictureFile;  // inside the skins folder
    // Lighting-type bit of the device (1 keyboard, 2 mouse, 4 mouse pad …).
    int lightingTypeBits = 0;
    // Report ids: commands go out and replies come in on commandReportId; 0 = none for the other
    // three (the firmware unlock and download, the tick feature).
    uint8_t commandReportId = 0;
    uint8_t unlockReportId = 0;
    uint8_t downloadReportId = 0;
    uint8_t tickReportId = 0;
    bool takesPartInLightingSync = true;
    bool offersMouseFunctions = true;
    bool offersDpiFunctions = true;
    bool offersReportRateFunctions = true;
    // Profile files: extension (with the dot) and the name of the file dialogs' filter.
    std::string profileFileExtension;
    std::u16string profileFileFilterName;
    // Firmware: the versions the program supports, whether and how the device is updated, the
    // file dialogs' title and pattern, and the prefix of the device's firmware file names.
    uint16_t lowestSupportedFirmware = 0;
    uint16_t highestSupportedFirmware = 0;
    bool supportsFirmwareUpdate = false;
    int firmwareUpdateMethod = 0;
    std::u16string firmwareFileTitle = u"Hex file";
    std::string firmwareFilePattern;
    std::string firmwareNamePrefix;
    // The pages, in order.
    std::vector<PageTableEntry> pageTable{std::begin(kBasePageTable), std::end(kBasePageTable)};
};

// The command frame SendCommand writes: the command report id, the command code, the parameter
// (low byte first), the data length, the data. The reply is an input report on the same id whose
// first data byte (after the report id) is the command code.
inline constexpr size_t kCommandFrameReportId = 0;
inline constexpr size_t kCommandFrameCode = 1;
inline constexpr size_t kCommandFrameParameter = 2;  // two bytes
inline constexpr size_t kCommandFrameLength = 4;
inline constexpr size_t kCommandFrameData = 5;
inline constexpr size_t kReplyCode = 0;

constexpr int kPageSkinCount = 4;
constexpr size_t kProfileProgramUnits = 521;  // 520 characters and a terminating zero
constexpr size_t kMaxCommandData = 251;
constexpr uint32_t kReplyTimeoutMs = 5000;
constexpr uint32_t kTransferGapMs = 2;

// Base class of every device object: the HID identity and connection state, the firmware-update
// state, the page skins, the per-profile program table and the command channel. What the kind
// of device is comes from its descriptor; derived classes supply the match rule, the report
// handling and the rest of the virtual operations below.
class TClassDevice {
  public:
    TClassDevice(platform::EventLoop& loop, HostServices& host, DeviceDescriptor descriptor,
                 int32_t vendorId, int32_t productId);
    TClassDevice(const TClassDevice&) = delete;
    TClassDevice& operator=(const TClassDevice&) = delete;

    // ---- fields, in declared order -------------------------------------------------------
    bool busy = false;
    bool firmwareSupported = true;
    int32_t lastReplyCode = -1;
    int32_t firmwareVersion = -1;
    std::u16string productName;
    uint32_t lastActivityTick = 0;
    bool virtualDevice = false;
    int32_t connectionCount = 0;
    int32_t connectionSnapshot = 0;
    int32_t vendorId;
    int32_t productId;
    platform::HidDevice* hidDevice = nullptr;  // owned by the HID controller
    bool everRefreshed = false;
    bool initialised = false;
    bool hardwareError = false;
    int32_t activeProfile = 0;
    int32_t appliedProfile = 0;
    int32_t shownProfile = 0;
    std::array<std::array<char16_t, kProfileProgramUnits>, kProfileCount> profilePrograms{};
    std::array<std::unique_ptr<SkinView>, kPageSkinCount> pageSkins;
    int32_t currentPage = 0;
    int32_t requestedPage = -1;
    std::string firmwareFileName;
    std::vector<std::string> firmwareLines;
    int32_t builtInFirmwareVersion = -1;
    bool updateAvailable = false;
    bool updateDeselected = true;
    const uint8_t* builtInFirmwareData = nullptr;
    uint32_t builtInFirmwareEnd = 0;
    bool builtInFirmwareSuppressed = false;

    // ---- command channel -----------------------------------------------------------------
    // Sends a command as an output report on the command report id and waits up to 5000 ms for
    // the accepted input report whose first data byte is the command code.
    bool SendCommand(uint8_t code, uint16_t parameter, const uint8_t* data, size_t length);
    // Feature transfers of `length` payload bytes (the report id travels in front of them).
    bool GetFeatureReport(uint8_t reportId, uint8_t* destination, uint16_t length);
    bool SetFeatureReport(uint8_t reportId, const uint8_t* source, uint16_t length);
    // Waits until 2 ms have passed since the last transfer; false when the device went away or
    // was reconnected meanwhile, or the application is terminating.
    bool WaitIdle();
    void StampActivity();
    // Sends the current tick count on the device's tick report id; nothing when that id is 0.
    bool SendTickFeature();

    // ---- state tests ---------------------------------------------------------------------
    // hidDevice set, still plugged in and checked out.
    bool IsUsable() const;
    // virtualDevice set, or no HID identity (negative vendor or product number).
    bool IsVirtual() const;
    // Shown and selectable: usable or virtual, or the device under a running firmware update.
    // The initialised variant also needs `initialised`, except while an update runs.
    bool IsListed(bool initialisedVariant) const;
    // Whether the channel may talk to the device now.
    bool TransfersAllowed() const;

    // ---- firmware-update state ---------------------------------------------------------------
    // The firmware the attached device reports: firmwareVersion, and firmwareSupported when it
    // lies in the descriptor's supported range (both inclusive).
    void SetAttachedFirmware(int32_t version);
    // The update layer offers this device an update: updateAvailable stays set until
    // ClearUpdateState().
    void OfferUpdate() { updateAvailable = true; }
    // The device went away: no update offered or deselected, the built-in image not suppressed,
    // no firmware file lines kept.
    void ClearUpdateState();

    // ---- profile and page selection ------------------------------------------------------
    int SelectProfile(int index);
    void SelectPage(int index);
    void FreePageSkins();
    void RefreshPageSkins();
    std::optional<PageTableEntry> PageEntry(int index) const;

    platform::EventLoop& Loop() const { return loop_; }
    HostServices& Host() const { return host_; }

    // ---- what the kind of device is (its descriptor) ---------------------------------------
    const DeviceDescriptor& Descriptor() const { return descriptor_; }
    uint8_t UnlockReportId() const { return descriptor_.unlockReportId; }
    uint8_t DownloadReportId() const { return descriptor_.downloadReportId; }
    uint8_t TickReportId() const { return descriptor_.tickReportId; }
    uint8_t CommandReportId() const { return descriptor_.commandReportId; }
    // Number of pages; *table receives the page table when given.
    int PageTable(const PageTableEntry** table = nullptr) const {
        if (table != nullptr) *table = descriptor_.pageTable.data();
        return static_cast<int>(descriptor_.pageTable.size());
    }
    bool TakesPartInLightingSync() const { return descriptor_.takesPartInLightingSync; }
    bool OffersMouseFunctions() const { return descriptor_.offersMouseFunctions; }
    bool OffersDpiFunctions() const { return descriptor_.offersDpiFunctions; }
    bool OffersReportRateFunctions() const { return descriptor_.offersReportRateFunctions; }
    const std::u16string& FirmwareFileTitle() const { return descriptor_.firmwareFileTitle; }
    const std::string& PictureFile() const { return descriptor_.pictureFile; }
    const std::u16string& DisplayName() const { return descriptor_.displayName; }
    int LightingTypeBits() const { return descriptor_.lightingTypeBits; }
    uint16_t LowestSupportedFirmware() const { return descriptor_.lowestSupportedFirmware; }
    uint16_t HighestSupportedFirmware() const { return descriptor_.highestSupportedFirmware; }
    const std::string& ProfileFileExtension() const { return descriptor_.profileFileExtension; }
    const std::u16string& ProfileFileFilterName() const {
        return descriptor_.profileFileFilterName;
    }
    bool SupportsFirmwareUpdate() const { return descriptor_.supportsFirmwareUpdate; }
    int FirmwareUpdateMethod() const { return descriptor_.firmwareUpdateMethod; }
    const std::string& FirmwareFilePattern() const { return descriptor_.firmwareFilePattern; }
    const std::string& FirmwareNamePrefix() const { return descriptor_.firmwareNamePrefix; }

    // ---- virtual operations --------------------------------------------------------------
    virtual void Detached() {}
    virtual void Attached() {}
    virtual bool ParseInputReport(uint8_t reportId, const uint8_t* data, size_t size);
    virtual int ResetFirmwareInformation();
    virtual ~TClassDevice();
    virtual bool MatchHidDevice(platform::HidDevice& candidate);
    virtual int ValidateProfileIndex(int index) { return index; }
    virtual void ProfileSelected(int /*index*/) {}
    virtual int ValidatePageIndex(int index) { return index; }
    virtual void PageShown(int /*index*/) {}
    virtual void ReloadSettings(bool visible);
    virtual void Leave(bool /*closing*/) {}
    virtual void ApplySelectedProfile(bool fromUser);
    virtual void ResetToFactory() {}
    virtual bool MayUseFileName(const std::string& /*fileName*/) { return true; }
    virtual bool ProfileFile(bool import, int profile, const std::string& fileName);
    // entry 0 … 15; profile −1 = shownProfile.
    virtual AssignmentEntry* GetAssignmentEntry(int entry, int profile = -1);
    virtual char16_t* LaunchPathOfEntry(int entry, uint8_t* entryNumber = nullptr,
                                        int profile = -1);
    virtual char16_t* TextOfEntry(int entry, uint8_t* entryNumber = nullptr, int profile = -1);
    virtual ProfileRecord* GetProfileRecord(int profile = -1, char16_t** programPath = nullptr);
    virtual int ProgramProfile(int profile, const std::u16string& programPath);
    // Returns 0 on failure, otherwise (for derived classes) the mask of created pages.
    virtual int CreatePageSkins(const std::string& skinsFolder, SkinView* mainSkin,
                                PageSkinFactory* factory);
    virtual void SetPageFont(const std::u16string& fontName, int charset);
    virtual void ApplyLanguage() {}
    virtual void ExternalRefresh() {}
    virtual void LightingEffect(const LightSyncBlock* /*effect*/, int /*p1*/, int /*p2*/) {}
    virtual LightSyncBlock* LightingDialogHook(LightSyncBlock* record) { return record; }
    virtual bool OffersFn() const { return false; }
    virtual void DeleteOwnFiles() = 0;
    // Reads version and image sum from a firmware file name (without folder). The base reads
    // "<firmwareNamePrefix>-<date>-<major>.<minor>-<version>-<image sum>.hex" (see
    // FirmwareFileName.h); with no prefix in the descriptor nothing parses. Both outs are -1
    // unless read.
    virtual bool ParseFirmwareFileName(const std::string& fileName, int& version, int& size) const;

  protected:
    // The *reset firmware information* of a device with an image built into the program: points
    // the built-in firmware fields at `image` when its file name parses with the device's own
    // parser and its version lies in the device's supported range. Otherwise the base reset, and
    // for a named image that does not fit a plain message "<display name>, "<file name>" define
    // Error!". Returns 0.
    int ResetBuiltInFirmwareInformation(const BuiltInFirmware* image);

  private:
    DeviceDescriptor descriptor_;
    platform::EventLoop& loop_;
    HostServices& host_;
};

}  // namespace kt57
