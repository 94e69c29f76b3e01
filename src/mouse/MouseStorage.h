#pragma once

#include <array>
#include <cstdint>

#include "mouse/ProfileRecord.h"

namespace kt57 {

// What the storage needs of the mouse object it belongs to. The mouse class implements it; a
// storage without one (command-line tool, tests) shows and treats profile 0 as active and has no
// Windows settings to apply.
class MouseStorageHost {
  public:
    virtual ~MouseStorageHost() = default;
    virtual int ShownProfile() const = 0;
    virtual int ActiveProfile() const = 0;
    // Applies the pointer speed, acceleration and double-click time of a profile to the system.
    virtual void ApplyWindowsMouseSettings(int profile) = 0;
};

// The data of the one mouse: its five profile records and what it last reported or was sent.
// One object, owned by the application context and shared by reference with the mouse object,
// the pages and the profile files. It is large (about 220 KB): allocate it on the heap.
class MouseStorage {
  public:
    MouseStorage();

    // The DPI values of the mouse's last status report; only valid with mouseDpiTableValid.
    std::array<int32_t, kDpiStageCount> mouseDpiTable{};
    bool mouseDpiTableValid = false;
    std::array<ProfileRecord, kProfileCount> profiles{};
    int32_t stageCount = 10;   // DPI stages the mouse offers: 6, 8 or 10
    int32_t dpiStepCount = 0;  // 100-DPI steps the mouse accepts; 0 until reported
    // What the mouse holds as far as the program knows; writes send only what differs.
    PerformanceBlock devicePerformanceCopy{};
    std::array<ButtonBlock, kButtonCount> deviceButtonCopy{};

    void SetHost(MouseStorageHost* host) { host_ = host; }
    MouseStorageHost* Host() const { return host_; }
    int ShownProfile() const;
    int ActiveProfile() const;

    // −1 → the shown profile; 0 … 4 unchanged; anything else → −1 (no such profile).
    int ResolveProfile(int profile) const;

    // Factory values for profile 0 … 4, or for all five when negative; above 4 does nothing.
    void FactoryReset(int profile);

    // For all five records: FN button mask, performance checksum, button image with its block
    // checksums, record checksum; then the Windows settings of the shown profile are applied.
    // Run before every save and every write to the mouse.
    void UpdateDerivedData();

    // Accessors of one profile (−1 = the shown one); nullptr for an index out of range.
    AssignmentEntry* EntryAt(int entry, int profile = -1);
    // The launch path or text of an entry; entryNumber (when given) receives the entry index.
    PathField* LaunchPathAt(int entry, uint8_t* entryNumber = nullptr, int profile = -1);
    PathField* EntryTextAt(int entry, uint8_t* entryNumber = nullptr, int profile = -1);
    // The record and, through programPath, its program path.
    ProfileRecord* RecordAt(int profile = -1, PathField** programPath = nullptr);
    const ProfileRecord* RecordAt(int profile = -1) const;

    // devicePerformanceCopy and deviceButtonCopy ← that profile's performance and button image.
    void SetDeviceCopiesFrom(int profile);

    // DPI code conversions of the DPI page.
    int DpiOfCode(int code) const;
    int CodeOfDpi(int dpi) const;
    int DpiOfSliderPosition(int position) const;
    int SliderPositionOfDpi(int dpi) const;
    int SliderMaximum() const;

  private:
    MouseStorageHost* host_ = nullptr;
};

// Factory record of profile 0 … 4 (the name carries the number).
ProfileRecord FactoryProfile(int profile);

// Brings one record's derived bytes up to date (mask, checksums, button image).
void UpdateRecordDerivedData(ProfileRecord& record);

// Whether at least one button has Left Click on the normal layer. A profile without is never
// written to the mouse or to a profile file: a mouse given it can no longer click.
bool NormalLayerHasLeftClick(const ProfileRecord& record);

}  // namespace kt57
