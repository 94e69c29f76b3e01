#pragma once

#include <cstddef>
#include <cstdint>

#include "emulator/EmulatedMemory.h"

namespace kt57 {

// The memory map of the mouse and the layout of what it stores there, as the mouse itself sees it.
inline constexpr uint16_t kPerformanceAddress = 0x7E00;
inline constexpr size_t kPerformanceSize = 72;  // checksum in the last two bytes
inline constexpr uint16_t kButtonImageAddress = 0xE400;
inline constexpr size_t kButtonBlockSize = 512;  // two 254-byte codes and the checksum
inline constexpr size_t kButtonCount = 8;
inline constexpr size_t kAssignmentCodeSize = 254;
inline constexpr uint16_t kProfileChecksumStart = 0x8B9F;

// Offsets inside the performance block.
namespace perf {
inline constexpr size_t kReportRate = 0;
inline constexpr size_t kDpiStage = 1;
inline constexpr size_t kLightOn = 2;
inline constexpr size_t kLightEffect = 3;
inline constexpr size_t kLightSpeed = 4;
inline constexpr size_t kLightBrightness = 5;
inline constexpr size_t kDpiStages = 7;  // 10 × (enabled, code, red, green, blue)
inline constexpr size_t kLightColour = 63;
inline constexpr size_t kChecksum = 70;
}  // namespace perf

inline constexpr uint16_t ButtonBlockAddress(size_t k) {
    return static_cast<uint16_t>(kButtonImageAddress + kButtonBlockSize * k);
}

// Writes the factory performance block and the factory button image (both layers of every button
// alike: left, right, middle, back, forward, DPI up, DPI down, fire button), checksums included.
void WriteFactoryMemory(EmulatedMemory& memory);

// The factory performance block (72 bytes, checksum included) into out.
void FactoryPerformanceBlock(uint8_t* out);

// Recomputes the checksum word of the block at address (the performance block or a button block).
void FixBlockChecksum(EmulatedMemory& memory, uint16_t blockAddress, size_t blockSize);

// Whether the checksum word of the block matches its bytes.
bool BlockChecksumOk(const EmulatedMemory& memory, uint16_t blockAddress, size_t blockSize);

}  // namespace kt57
