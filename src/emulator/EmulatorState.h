#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "emulator/EmulatedMemory.h"

namespace kt57 {

// What the state file of an emulated mouse holds (JSON):
//   { "vendorId": n, "productId": n, "firmwareVersion": n, "deviceState": n, "stageCount": n,
//     "dpiStepCount": n, "dpiTable": [10 numbers],
//     "memory": { "7E00": "<lower-case hex>", "E400": "...", "8000": "..." } }
// Memory keys are the hexadecimal start addresses of runs of defined bytes.
struct EmulatorState {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t firmwareVersion = 0x0500;
    uint8_t deviceState = 1;
    uint8_t stageCount = 10;
    uint8_t dpiStepCount = 50;
    std::array<uint16_t, 10> dpiTable = {400, 800, 1200, 1600, 2000, 2400, 3200, 4000, 4800, 5000};
    EmulatedMemory memory;

    std::string ToJson() const;
    // Fills state from JSON text; on failure returns false with a sentence in error and leaves
    // state as it was.
    static bool FromJson(const std::string& text, EmulatorState& state, std::string& error);
};

// The largest state file read: the whole 64 KiB memory as single-byte runs, spelt out, stays far
// below it.
inline constexpr size_t kMaxEmulatorStateFileSize = 4 * 1024 * 1024;

// Reads a regular file of at most kMaxEmulatorStateFileSize bytes; anything else is refused
// before it is read.
bool LoadEmulatorState(const std::string& path, EmulatorState& state, std::string& error);
bool SaveEmulatorState(const std::string& path, const EmulatorState& state, std::string& error);

// Writes contents to a temporary file in the same folder, flushes it to the disk and renames it
// over path (support/AtomicFile.h: a replaced file keeps its mode, a FIFO or device is written
// through), so a failed write leaves the old file as it was; error is then one sentence.
bool WriteFileAtomically(const std::string& path, const std::string& contents, std::string& error);

}  // namespace kt57
