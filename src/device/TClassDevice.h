#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/SkinView.h"
#include "platform/EventLoop.h"
#include "platform/hid/HidController.h"
#include "device/ProfileCount.h"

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

constexpr int kPageSkinCount = 4;
constexpr size_t kProfileProgramUnits = 521;  // 520 characters and a terminating zero
constexpr size_t kMaxCommandData = 251;
constexpr uint32_t kReplyTimeoutMs = 5000;
constexpr uint32_t kTransferGapMs = 2;

// Base class of every device object: the HID identity and connection state, the firmware-update
// state, the page skins, the per-profile program table and the command channel. Derived classes
// supply the command report id, the match rule, the firmware ranges and the rest of the table
// of virtual operations below (declared in their fixed slot order).
class TClassDevice {
  public:
    TClassDevice(platform::EventLoop& loop, HostServices& host, int32_t vendorId,
                 int32_t productId);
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

    // ---- profile and page selection ------------------------------------------------------
    int SelectProfile(int index);
    void SelectPage(int index);
    void FreePageSkins();
    void RefreshPageSkins();
    std::optional<PageTableEntry> PageEntry(int index) const;

    platform::EventLoop& Loop() const { return loop_; }
    HostServices& Host() const { return host_; }

    // ---- virtual operations, in slot order -----------------------------------------------
    /* 0 */ virtual void Detached() {}
    /* 1 */ virtual void Attached() {}
    /* 2 */ virtual bool ParseInputReport(uint8_t reportId, const uint8_t* data, size_t size);
    /* 3 */ virtual int ResetFirmwareInformation();
    /* 4 */ virtual uint8_t UnlockReportId() const { return 0; }
    /* 5 */ virtual uint8_t DownloadReportId() const { return 0; }
    /* 6 */ virtual uint8_t TickReportId() const { return 0; }
    /* 7 */ virtual uint8_t CommandReportId() const = 0;
    /* 8 */ virtual ~TClassDevice();
    /* 9 */ virtual bool MatchHidDevice(platform::HidDevice& candidate);
    /* 10 */ virtual int ValidateProfileIndex(int index) { return index; }
    /* 11 */ virtual void ProfileSelected(int /*index*/) {}
    /* 12 */ virtual int ValidatePageIndex(int index) { return index; }
    /* 13 */ virtual void PageShown(int /*index*/) {}
    /* 14 */ virtual void ReloadSettings(bool visible);
    /* 15 */ virtual void Leave(bool /*closing*/) {}
    /* 16 */ virtual void ApplySelectedProfile(bool fromUser);
    /* 17 */ virtual void ResetToFactory() {}
    /* 18 */ virtual bool MayUseFileName(const std::string& /*fileName*/) { return true; }
    /* 19 */ virtual bool ProfileFile(bool import, int profile, const std::string& fileName);
    // entry 0 … 15; profile −1 = shownProfile.
    /* 20 */ virtual AssignmentEntry* GetAssignmentEntry(int entry, int profile = -1);
    /* 21 */ virtual char16_t* LaunchPathOfEntry(int entry, uint8_t* entryNumber = nullptr,
                                                 int profile = -1);
    /* 22 */ virtual char16_t* TextOfEntry(int entry, uint8_t* entryNumber = nullptr,
                                           int profile = -1);
    /* 23 */ virtual ProfileRecord* GetProfileRecord(int profile = -1,
                                                     char16_t** programPath = nullptr);
    // Number of pages; *table receives the page table when given.
    /* 24 */ virtual int PageTable(const PageTableEntry** table = nullptr) const;
    /* 25 */ virtual int ProgramProfile(int profile, const std::u16string& programPath);
    // Returns 0 on failure, otherwise (for derived classes) the mask of created pages.
    /* 26 */ virtual int CreatePageSkins(const std::string& skinsFolder, SkinView* mainSkin,
                                         PageSkinFactory* factory);
    /* 27 */ virtual void SetPageFont(const std::u16string& fontName, int charset);
    /* 28 */ virtual void ApplyLanguage() {}
    /* 29 */ virtual void ExternalRefresh() {}
    /* 30 */ virtual void LightingEffect(const LightSyncBlock* /*effect*/, int /*p1*/, int /*p2*/) {
    }
    /* 31 */ virtual LightSyncBlock* LightingDialogHook(LightSyncBlock* record) { return record; }
    /* 32 */ virtual bool TakesPartInLightingSync() const { return true; }
    /* 33 */ virtual bool OffersMouseFunctions() const { return true; }
    /* 34 */ virtual bool OffersDpiFunctions() const { return true; }
    /* 35 */ virtual bool OffersReportRateFunctions() const { return true; }
    /* 36 */ virtual bool OffersFn() const { return false; }
    /* 37 */ virtual std::u16string FirmwareFileTitle() const { return u"Hex file"; }
    /* 38 */ virtual void DeleteOwnFiles() = 0;
    /* 39 */ virtual std::string PictureFile() const = 0;
    /* 40 */ virtual std::u16string DisplayName() const = 0;
    /* 41 */ virtual int LightingTypeBits() const = 0;
    /* 42 */ virtual uint16_t LowestSupportedFirmware() const = 0;
    /* 43 */ virtual uint16_t HighestSupportedFirmware() const = 0;
    /* 44 */ virtual std::string ProfileFileExtension() const = 0;
    /* 45 */ virtual std::u16string ProfileFileFilterName() const = 0;
    /* 46 */ virtual bool SupportsFirmwareUpdate() const = 0;
    /* 47 */ virtual int FirmwareUpdateMethod() const = 0;
    /* 48 */ virtual std::string FirmwareFilePattern() const = 0;
    /* 49 */ virtual std::string FirmwareNamePrefix() const = 0;
    /* 50 */ virtual bool ParseFirmwareFileName(const std::string& fileName, int& version,
                                                int& size) const = 0;

  protected:
    // The *reset firmware information* of a device with an image built into the program: points
    // the built-in firmware fields at `image` when its file name parses with the device's own
    // parser and its version lies in the device's supported range. Otherwise the base reset, and
    // for a named image that does not fit a plain message "<display name>, "<file name>" define
    // Error!". Returns 0.
    int ResetBuiltInFirmwareInformation(const BuiltInFirmware* image);

  private:
    platform::EventLoop& loop_;
    HostServices& host_;
};

}  // namespace kt57
