#pragma once

#include <cstddef>
#include <cstdint>

#include "device/ProfileCount.h"
#include "mouse/AssignmentEntry.h"
#include "support/ByteOrder.h"
#include "support/Checksum.h"
#include "support/LanguageTextIds.h"
#include "support/Utf16Field.h"

// The image of one profile. Every struct here has byte alignment (byte arrays and nested byte
// structs only), so the layouts are exactly the stored formats and are copied to and from files
// and device memory with memcpy; multi-byte numbers go through the little-endian accessors.
namespace kt57 {

inline constexpr int kButtonCount = 8;
inline constexpr int kEntryCount = 16;  // entry index = button + 8 × layer
inline constexpr int kDpiStageCount = 10;
inline constexpr size_t kPathUnits = 521;  // 520 characters and a terminating zero

using PathField = Utf16Field<kPathUnits>;

// One DPI stage of the performance block.
struct DpiStage {
    uint8_t enabled;  // 0 or 1
    uint8_t code;     // 0 … 9: the mouse's own table; 10 … 255: (code − 9) × 100 DPI
    uint8_t red;
    uint8_t green;
    uint8_t blue;

    bool operator==(const DpiStage&) const = default;
};
static_assert(sizeof(DpiStage) == 5);

// Backlight effect numbers (bits 0 … 6 of lightEffect) and their name's language index.
inline constexpr uint8_t kLightEffectMultiColour = 0x80;
inline constexpr int kLightEffectCount = 6;
inline constexpr int kLightEffectNames[kLightEffectCount] = {
    kTextEffectBreathe, kTextEffectAllLight, kTextEffectDpiBreathe,
    kTextEffectDpi,     kTextEffectMarquee,  kTextEffectStreamer};

// The 72-byte performance block as the mouse stores it at 0x7E00.
struct PerformanceBlock {
    uint8_t reportRate;                  // 0: polling interval in ms (1, 2, 4, 8)
    uint8_t dpiStage;                    // 1: current stage 0 … 9
    uint8_t lightOn;                     // 2
    uint8_t lightEffect;                 // 3: effect in bits 0 … 6, multi-colour in bit 7
    uint8_t lightSpeed;                  // 4
    uint8_t lightBrightness;             // 5
    uint8_t reserved6;                   // 6
    DpiStage dpiStages[kDpiStageCount];  // 7
    uint8_t fnButtonMask;                // 57: bit k = button k's normal layer is FN (derived)
    uint8_t reserved58[5];               // 58
    uint8_t lightColour[3];              // 63: red, green, blue
    uint8_t reserved66[3];               // 66
    uint8_t comboKeyEnabled;             // 69
    uint8_t performanceChecksum[2];      // 70: sum of bytes 0 … 69

    uint16_t StoredChecksum() const { return LoadLE16(performanceChecksum); }
    bool ChecksumMatches() const {
        return TrailingChecksum16Matches(reinterpret_cast<const uint8_t*>(this), sizeof *this,
                                         kProfileChecksumStart);
    }
    void StoreChecksum() {
        StoreTrailingChecksum16(reinterpret_cast<uint8_t*>(this), sizeof *this,
                                kProfileChecksumStart);
    }
    bool operator==(const PerformanceBlock&) const = default;
};
static_assert(sizeof(PerformanceBlock) == 72);
static_assert(offsetof(PerformanceBlock, dpiStages) == 7);
static_assert(offsetof(PerformanceBlock, fnButtonMask) == 57);
static_assert(offsetof(PerformanceBlock, lightColour) == 63);
static_assert(offsetof(PerformanceBlock, comboKeyEnabled) == 69);
static_assert(offsetof(PerformanceBlock, performanceChecksum) == 70);

// One 512-byte block of the button image (0xE400 + 512 × button in the mouse).
struct ButtonBlock {
    AssignmentCode normal;     // 0: entry k
    AssignmentCode fn;         // 254: entry k + 8
    uint8_t reserved508[2];    // 508: unused, zero
    uint8_t blockChecksum[2];  // 510: sum of bytes 0 … 509

    bool ChecksumMatches() const {
        return TrailingChecksum16Matches(reinterpret_cast<const uint8_t*>(this), sizeof *this,
                                         kProfileChecksumStart);
    }
    void StoreChecksum() {
        StoreTrailingChecksum16(reinterpret_cast<uint8_t*>(this), sizeof *this,
                                kProfileChecksumStart);
    }
    bool operator==(const ButtonBlock&) const = default;

    // The block as the mouse keeps it: without the two function numbers (subtypes), its
    // checksum word lowered by what they added, so an intact block stays intact and a damaged
    // one damaged.
    ButtonBlock AsMouseKeepsIt() const {
        ButtonBlock kept = *this;
        const unsigned dropped = unsigned{normal.subtype} + fn.subtype;
        kept.normal.subtype = 0;
        kept.fn.subtype = 0;
        const auto sum = static_cast<uint16_t>(LoadLE16(blockChecksum) - dropped);
        StoreLE16(kept.blockChecksum, sum);
        return kept;
    }
};
static_assert(sizeof(ButtonBlock) == 512);

// Whether writing block a over a mouse that holds block b would change what the mouse keeps.
inline bool SameOnMouse(const ButtonBlock& a, const ButtonBlock& b) {
    return a.AsMouseKeepsIt() == b.AsMouseKeepsIt();
}
static_assert(offsetof(ButtonBlock, fn) == 254);
static_assert(offsetof(ButtonBlock, reserved508) == 508);
static_assert(offsetof(ButtonBlock, blockChecksum) == 510);

// Settings that stay on the PC (50 bytes).
struct HostSettings {
    uint8_t cursorSpeed[4];       // 0: pointer speed 1 … 20
    uint8_t pointerPrecision;     // 4: acceleration on, 0 or 1
    uint8_t doubleClickTime[4];   // 5: ms, 200 … 900
    uint8_t reserved9[4];         // 9
    uint8_t reserved13;           // 13
    uint8_t basicColours[8][4];   // 14: 0x00BBGGRR each
    uint8_t basicColourIndex[4];  // 46: 0 … 7, 8 = multi-colour

    int32_t CursorSpeed() const { return LoadLE32Signed(cursorSpeed); }
    void SetCursorSpeed(int32_t v) { StoreLE32Signed(cursorSpeed, v); }
    int32_t DoubleClickTime() const { return LoadLE32Signed(doubleClickTime); }
    void SetDoubleClickTime(int32_t v) { StoreLE32Signed(doubleClickTime, v); }
    uint32_t BasicColour(int i) const { return LoadLE32(basicColours[i]); }
    void SetBasicColour(int i, uint32_t colour) { StoreLE32(basicColours[i], colour); }
    int32_t BasicColourIndex() const { return LoadLE32Signed(basicColourIndex); }
    void SetBasicColourIndex(int32_t v) { StoreLE32Signed(basicColourIndex, v); }

    bool operator==(const HostSettings&) const = default;
};
static_assert(sizeof(HostSettings) == 50);
static_assert(offsetof(HostSettings, pointerPrecision) == 4);
static_assert(offsetof(HostSettings, doubleClickTime) == 5);
static_assert(offsetof(HostSettings, basicColours) == 14);
static_assert(offsetof(HostSettings, basicColourIndex) == 46);

// One profile (43,480 bytes): in memory, in the profile files and in exported files alike.
struct ProfileRecord {
    static constexpr size_t kSize = 43480;

    Utf16Field<21> profileName;               // 0: at most 20 characters
    PathField programPath;                    // 42: program bound to the profile
    AssignmentEntry entrySlots[kEntryCount];  // 1084: stored order (button 0 normal, 0 FN, 1 …)
    PathField launchPaths[kEntryCount];       // 5884: by entry index
    PathField entryTexts[kEntryCount];        // 22556: by entry index
    ButtonBlock buttonImage[kButtonCount];    // 39228
    PerformanceBlock performance;             // 43324
    HostSettings hostSettings;                // 43396
    uint8_t reserved[32];                     // 43446
    uint8_t recordChecksum[2];                // 43478: sum of bytes 0 … 43477

    // Entry by index (button + 8 × layer); the two layers of a button are stored side by side.
    static constexpr size_t SlotOfEntry(int entry) {
        return static_cast<size_t>(2 * (entry % kButtonCount) + entry / kButtonCount);
    }
    AssignmentEntry& Entry(int entry) { return entrySlots[SlotOfEntry(entry)]; }
    const AssignmentEntry& Entry(int entry) const { return entrySlots[SlotOfEntry(entry)]; }

    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this); }

    uint16_t StoredChecksum() const { return LoadLE16(recordChecksum); }
    bool ChecksumMatches() const {
        return TrailingChecksum16Matches(Bytes(), kSize, kProfileChecksumStart);
    }
    void StoreChecksum() { StoreTrailingChecksum16(Bytes(), kSize, kProfileChecksumStart); }
};
static_assert(sizeof(ProfileRecord) == ProfileRecord::kSize);
static_assert(offsetof(ProfileRecord, programPath) == 42);
static_assert(offsetof(ProfileRecord, entrySlots) == 1084);
static_assert(offsetof(ProfileRecord, launchPaths) == 5884);
static_assert(offsetof(ProfileRecord, entryTexts) == 22556);
static_assert(offsetof(ProfileRecord, buttonImage) == 39228);
static_assert(offsetof(ProfileRecord, performance) == 43324);
static_assert(offsetof(ProfileRecord, hostSettings) == 43396);
static_assert(offsetof(ProfileRecord, reserved) == 43446);
static_assert(offsetof(ProfileRecord, recordChecksum) == 43478);

// The checksum operations by their usual names.
inline uint16_t BlockChecksum(const uint8_t* bytes, size_t length) {
    return AdditiveChecksum16(bytes, length, kProfileChecksumStart);
}
inline uint16_t RecordChecksum(const ProfileRecord& record) {
    return BlockChecksum(record.Bytes(), ProfileRecord::kSize - 2);
}

}  // namespace kt57
