#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kt57 {

// The emulated mouse's 16-bit address space. Bytes that were never written (or were erased by the
// boot loader) read as 0xFF, like erased flash, and are left out of the state file.
class EmulatedMemory {
  public:
    static constexpr size_t kSize = 0x10000;

    // A run of defined bytes, as the state file stores it.
    struct Segment {
        uint16_t start = 0;
        std::vector<uint8_t> bytes;
    };

    EmulatedMemory();

    uint8_t At(uint32_t address) const { return address < kSize ? bytes_[address] : 0xFF; }
    bool IsDefined(uint32_t address) const { return address < kSize && defined_[address]; }

    // Both fail (false, nothing done) when the range reaches past 0xFFFF.
    bool Read(uint32_t address, uint8_t* out, size_t length) const;
    bool Write(uint32_t address, const uint8_t* data, size_t length);
    std::vector<uint8_t> Read(uint32_t address, size_t length) const;

    // Back to 0xFF and undefined.
    void Erase(uint32_t address, size_t length);
    void Clear() { Erase(0, kSize); }

    // The defined bytes as runs, split at the starts of the mouse's areas (0x7E00 performance
    // block, 0x8000 application, 0xE400 button image) so each area gets its own key.
    std::vector<Segment> Segments() const;

    bool operator==(const EmulatedMemory& other) const = default;

  private:
    std::array<uint8_t, kSize> bytes_;
    std::array<bool, kSize> defined_;
};

}  // namespace kt57
