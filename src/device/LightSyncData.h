#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/LanguageTextIds.h"

namespace kt57 {

// Effects of the common lighting effect (the byte `effect`).
enum LightSyncEffect : uint8_t {
    kSyncAllLight = 0,
    kSyncBreathe = 1,
    kSyncColorfulCycle = 2,
    kSyncLightTrails = 3,
};
inline constexpr int kSyncEffectCount = 4;
// Language index of each effect's name, by effect number.
inline constexpr int kSyncEffectNames[kSyncEffectCount] = {
    kTextEffectAllLight, kTextEffectBreathe, kTextEffectColourfulCycle, kTextEffectLightTrails};

inline constexpr int kSyncDeviceTypeCount = 8;  // keyboard, mouse, pad, headset, speaker, ...
inline constexpr int kSyncUserColourCount = 9;
inline constexpr int32_t kSyncEmptyColour = -1;

inline constexpr size_t kLightSyncDataSize = 48;
inline constexpr size_t kLightSyncFileSize = 50;  // the data and its check word

// The common lighting effect every taking-part device follows, with the check word of the file
// image it came from (the check word travels with the block between the main window and the
// dialog). Colours are 0x00BBGGRR.
struct LightSyncBlock {
    uint8_t effect = kSyncBreathe;
    uint8_t rgbMode = 0;  // 1: "Led RGB Mode", 0: "Led Single Mode"
    uint8_t brightness = 3;
    uint8_t speed = 3;
    uint32_t deviceTypes = 0;  // bit j: device type j follows the effect
    uint32_t syncColour = 0xFF0000;
    std::array<int32_t, kSyncUserColourCount> syncUserColours{};
    uint16_t checkWord = 0;

    // The 48 data bytes as the file stores them (little-endian).
    std::array<uint8_t, kLightSyncDataSize> DataBytes() const;
    // The check word of the data bytes.
    uint16_t ComputeCheckWord() const;
    // The 50 bytes of the file; the check word is recomputed.
    std::array<uint8_t, kLightSyncFileSize> FileBytes() const;
    // A block from exactly 50 file bytes whose check word matches; false otherwise (block
    // untouched).
    bool FromFileBytes(const uint8_t* bytes, size_t size);

    bool operator==(const LightSyncBlock&) const = default;
};

// The program's fixed defaults, with their check word.
LightSyncBlock DefaultLightSyncBlock();

// The file `lightSyncData.bin` of the configuration folder.
class LightSyncFile {
  public:
    static constexpr const char* kFileName = "lightSyncData.bin";

    explicit LightSyncFile(std::filesystem::path configFolder)
        : path_(std::move(configFolder) / kFileName) {}

    // Reads the file. A missing, damaged or wrongly sized file gives the defaults, which are
    // written back at once. Returns false only when the file was replaced and that write failed.
    bool LoadLightSync(LightSyncBlock& block, std::string* error = nullptr) const;
    // Recomputes the block's check word and replaces the file atomically.
    bool SaveLightSync(LightSyncBlock& block, std::string* error = nullptr) const;

    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace kt57
