/*
 * Holds the five profile records in memory and converts between DPI values, DPI codes and slider
 * positions. The entries of a record are the source of its button assignments; the button image,
 * the FN mask and the checksums are worked out from them, so they are current only after
 * UpdateRecordDerivedData has run. The accessors all pass the profile number through
 * ResolveProfile and hand out pointers into the stored records, so an edit through them takes
 * effect at once. The device copies change only when someone sets them, not when a record is
 * edited.
 */
#include "mouse/MouseStorage.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "mouse/AssignmentMenu.h"

namespace kt57 {

namespace {

constexpr uint8_t kFactoryStageColours[kDpiStageCount][3] = {
    {0, 0, 255},   {0, 255, 0},  {255, 0, 0},  {255, 0, 255}, {255, 255, 0},
    {0, 255, 255}, {0, 255, 64}, {255, 64, 0}, {64, 0, 255},  {255, 255, 255},
};

// Factory functions of buttons 0 … 7, on both layers.
constexpr int kFactoryButtonTemplates[kButtonCount] = {
    kTemplateLeftClick,      kTemplateRightClick, kTemplateMiddleClick, kTemplateBrowserBackward,
    kTemplateBrowserForward, kTemplateDpiUp,      kTemplateDpiDown,     kTemplateFireButton,
};

constexpr uint32_t kFactoryBasicColours[8] = {0x0000FF, 0x0040FF, 0x00FFFF, 0x00FF00,
                                              0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

// Rounds to the nearest hundred with halves going up: 1649 gives 1699 / 100 * 100 = 1600, and 1650
// gives 1700. Both callers pass at least 100, so the result is never below 100.
int RoundToHundred(int dpi) {
    return (dpi + 50) / 100 * 100;
}

}  // namespace

ProfileRecord FactoryProfile(int profile) {
    ProfileRecord record;
    // Records are written to files as raw bytes and compared with memcmp, so every byte that is
    // not set below has to start as a known zero.
    std::memset(&record, 0, sizeof record);

    PerformanceBlock& perf = record.performance;
    perf.reportRate = 1;
    perf.dpiStage = 4;
    perf.lightOn = 1;
    perf.lightEffect = 0x82;
    perf.lightSpeed = 1;
    perf.lightBrightness = 2;
    for (int s = 0; s < kDpiStageCount; ++s) {
        perf.dpiStages[s] = {1, static_cast<uint8_t>(s), kFactoryStageColours[s][0],
                             kFactoryStageColours[s][1], kFactoryStageColours[s][2]};
    }
    perf.reserved58[2] = 20;
    perf.lightColour[0] = 255;
    perf.reserved66[0] = 255;
    perf.comboKeyEnabled = 1;
    perf.StoreChecksum();

    for (int k = 0; k < kButtonCount; ++k) {
        const AssignmentCode* code = AssignmentTemplate(kFactoryButtonTemplates[k]);
        // A template number without an assignment of its own falls back to the button-off
        // template.
        if (code == nullptr) code = AssignmentTemplate(kTemplateButtonOff);
        ButtonBlock& block = record.buttonImage[k];
        block.normal = *code;
        block.fn = *code;
        block.StoreChecksum();
        // The entries come in two runs, first the normal layer, then the FN layer: button 3 is
        // entry 3 and, with eight buttons, entry 11. They must agree with the image block above,
        // which UpdateRecordDerivedData later rebuilds from them.
        record.Entry(k).assignment = block.normal;
        record.Entry(k + kButtonCount).assignment = block.fn;
    }

    // Names count from 1, so profile 0 becomes "PROFILE1". The digits are plain ASCII, which is
    // why they can be widened to UTF-16 one by one.
    const std::string number = std::to_string(profile + 1);
    record.profileName.SetText(u"PROFILE" + std::u16string(number.begin(), number.end()));

    HostSettings& host = record.hostSettings;
    host.SetCursorSpeed(10);
    host.pointerPrecision = 0;
    host.SetDoubleClickTime(550);
    StoreLE32(host.reserved9, 3);
    for (int i = 0; i < 8; ++i) host.SetBasicColour(i, kFactoryBasicColours[i]);
    host.SetBasicColourIndex(0);

    // Comes last, once every other field has its value.
    record.StoreChecksum();
    return record;
}

// Works from the entries outwards: first the mask, then the checksum of the performance block that
// holds it, then each button block with its own checksum, and the record checksum at the end. Each
// checksum has to follow the bytes it is taken over, so a new derived field belongs before the
// checksum of its block. Anything written straight into the button image is overwritten here.
void UpdateRecordDerivedData(ProfileRecord& record) {
    uint8_t mask = 0;
    for (int k = 0; k < kButtonCount; ++k) {
        // Bit k stands for button k, taken from the normal layer only: FN on buttons 2 and 5 gives
        // 0x04 | 0x20 = 0x24.
        if (record.Entry(k).assignment.subtype == kSubtypeFn) mask |= static_cast<uint8_t>(1u << k);
    }
    record.performance.fnButtonMask = mask;
    record.performance.StoreChecksum();
    for (int k = 0; k < kButtonCount; ++k) {
        ButtonBlock& block = record.buttonImage[k];
        block.normal = record.Entry(k).assignment;
        block.fn = record.Entry(k + kButtonCount).assignment;
        block.StoreChecksum();
    }
    record.StoreChecksum();
}

// Looks at the entries, not at the button image, so it is right even before the derived data is
// brought up to date. A Left Click on the FN layer does not count.
bool NormalLayerHasLeftClick(const ProfileRecord& record) {
    for (int k = 0; k < kButtonCount; ++k)
        if (IsLeftClick(record.Entry(k).assignment)) return true;
    return false;
}

MouseStorage::MouseStorage() {
    // An all-zero record is only a placeholder until FactoryReset or a load fills it.
    for (auto& record : profiles) std::memset(&record, 0, sizeof record);
    std::memset(&devicePerformanceCopy, 0, sizeof devicePerformanceCopy);
    for (auto& block : deviceButtonCopy) std::memset(&block, 0, sizeof block);
}

int MouseStorage::ShownProfile() const {
    return host_ ? host_->ShownProfile() : 0;
}

int MouseStorage::ActiveProfile() const {
    return host_ ? host_->ActiveProfile() : 0;
}

// The range check also covers the number the host returns for -1, so a result other than -1 can
// index the profiles directly.
int MouseStorage::ResolveProfile(int profile) const {
    if (profile == -1) profile = ShownProfile();
    return profile >= 0 && profile < kProfileCount ? profile : -1;
}

// Replaces records in memory only; the files and the device copies stay as they were.
void MouseStorage::FactoryReset(int profile) {
    if (profile > kProfileCount - 1) return;
    for (int p = 0; p < kProfileCount; ++p) {
        if (profile < 0 || profile == p) profiles[static_cast<size_t>(p)] = FactoryProfile(p);
    }
}

void MouseStorage::UpdateDerivedData() {
    for (auto& record : profiles) UpdateRecordDerivedData(record);
    if (host_) host_->ApplyWindowsMouseSettings(ShownProfile());
}

AssignmentEntry* MouseStorage::EntryAt(int entry, int profile) {
    ProfileRecord* record = RecordAt(profile);
    if (record == nullptr || entry < 0 || entry >= kEntryCount) return nullptr;
    return &record->Entry(entry);
}

PathField* MouseStorage::LaunchPathAt(int entry, uint8_t* entryNumber, int profile) {
    ProfileRecord* record = RecordAt(profile);
    if (record == nullptr || entry < 0 || entry >= kEntryCount) return nullptr;
    // Written only on success; after a nullptr return the caller's variable keeps its old value.
    if (entryNumber) *entryNumber = static_cast<uint8_t>(entry);
    return &record->launchPaths[entry];
}

PathField* MouseStorage::EntryTextAt(int entry, uint8_t* entryNumber, int profile) {
    ProfileRecord* record = RecordAt(profile);
    if (record == nullptr || entry < 0 || entry >= kEntryCount) return nullptr;
    if (entryNumber) *entryNumber = static_cast<uint8_t>(entry);
    return &record->entryTexts[entry];
}

ProfileRecord* MouseStorage::RecordAt(int profile, PathField** programPath) {
    const int p = ResolveProfile(profile);
    if (p < 0) return nullptr;
    ProfileRecord* record = &profiles[static_cast<size_t>(p)];
    if (programPath) *programPath = &record->programPath;
    return record;
}

const ProfileRecord* MouseStorage::RecordAt(int profile) const {
    const int p = ResolveProfile(profile);
    return p < 0 ? nullptr : &profiles[static_cast<size_t>(p)];
}

// A profile that does not resolve leaves both copies unchanged.
void MouseStorage::SetDeviceCopiesFrom(int profile) {
    const ProfileRecord* record = RecordAt(profile);
    if (record == nullptr) return;
    devicePerformanceCopy = record->performance;
    std::copy(std::begin(record->buttonImage), std::end(record->buttonImage),
              deviceButtonCopy.begin());
}

// Codes below kDpiStageCount pick a stage from the mouse's table, higher ones are 100-DPI steps:
// code 10 is 100 DPI and code 25 is (25 - 9) * 100 = 1600. Without a valid table every code gives
// 0.
int MouseStorage::DpiOfCode(int code) const {
    if (!mouseDpiTableValid || code < 0) return 0;
    if (code < kDpiStageCount) return mouseDpiTable[static_cast<size_t>(code)];
    return (code - 9) * 100;
}

int MouseStorage::CodeOfDpi(int dpi) const {
    // The lower bound of 100 keeps std::clamp's limits in order when no step count is known or it
    // is negative.
    const int high = std::max(100, dpiStepCount * 100 + 100);
    const int rounded = RoundToHundred(std::clamp(dpi, 100, high));
    if (mouseDpiTableValid) {
        // A stage with exactly the rounded value wins over a step code, and the lowest such stage
        // is returned. The clamp keeps the loop inside the table whatever stageCount holds.
        const int stages = std::clamp(stageCount, 0, kDpiStageCount);
        for (int i = 0; i < stages; ++i) {
            if (mouseDpiTable[static_cast<size_t>(i)] == rounded) return i;
        }
    }
    if (dpiStepCount <= 0) return 0;
    // Inverse of the step branch in DpiOfCode: 1600 gives 15 + 10 = 25. With 120 steps, 20000 is
    // first clamped to 12100, which would be code 130; the minimum brings it to 129, that is 12000
    // DPI.
    return std::min((rounded - 100) / 100 + 10, dpiStepCount + 9);
}

int MouseStorage::DpiOfSliderPosition(int position) const {
    return position * 100 + 100;
}

// Position 0 is 100 DPI and the last position is dpiStepCount * 100; larger values stop there.
// With 120 steps, 1649 gives position 15 and 20000 gives 119.
int MouseStorage::SliderPositionOfDpi(int dpi) const {
    if (dpiStepCount <= 0) return 0;
    const int rounded = RoundToHundred(std::max(dpi, 100));
    return std::min((rounded - 100) / 100, dpiStepCount - 1);
}

// Until a step count is known the slider runs over the stages instead: ten stages give a maximum
// of 9.
int MouseStorage::SliderMaximum() const {
    return dpiStepCount > 0 ? dpiStepCount - 1 : stageCount - 1;
}

}  // namespace kt57
