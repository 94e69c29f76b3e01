#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The 16-bit additive check word that ends every block of the mouse model and the program's own
// small data files: start from a per-format value, add every byte as unsigned, keep the low 16
// bits. It only detects damage; it is no protection against deliberate change.
namespace kt57 {

// Start values of the formats that use the sum.
inline constexpr uint16_t kProfileChecksumStart = 0x8B9F;       // profile records and mouse blocks
inline constexpr uint16_t kMacroLibraryChecksumStart = 0xDBDB;  // macro library file
inline constexpr uint16_t kMacroFileChecksumStart = 0x9999;     // macro exchange file
inline constexpr uint16_t kLightSyncChecksumStart = 0x5678;     // lighting synchronisation file

uint16_t AdditiveChecksum16(const uint8_t* data, size_t size, uint16_t start);

inline uint16_t AdditiveChecksum16(std::span<const uint8_t> data, uint16_t start) {
    return AdditiveChecksum16(data.data(), data.size(), start);
}

// For a block whose last two bytes hold the little-endian sum of the bytes before them: true when
// they match. A block shorter than two bytes has no check word and never verifies.
bool TrailingChecksum16Matches(const uint8_t* block, size_t size, uint16_t start);

// Computes the sum of all but the last two bytes and stores it little-endian in those two bytes.
// Returns the stored value; a block shorter than two bytes is left alone and gives 0.
uint16_t StoreTrailingChecksum16(uint8_t* block, size_t size, uint16_t start);

}  // namespace kt57
