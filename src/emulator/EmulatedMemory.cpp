/*
 * Holds the emulated mouse's memory as a byte array with a parallel written flag for each byte.
 * Writing sets the flags and erasing clears them, so the segment listing can return the written
 * ranges alone.
 */
#include "emulator/EmulatedMemory.h"

#include <algorithm>
#include <cstring>

namespace kt57 {

namespace {

// Segment boundaries: every area start (and end) of the memory map.
bool IsBoundary(uint32_t address) {
    return address == 0x7E00 || address == 0x7E48 || address == 0x8000 || address == 0xE400 ||
           address == 0xF400;
}

}  // namespace

EmulatedMemory::EmulatedMemory() {
    bytes_.fill(0xFF);
    defined_.fill(false);
}

bool EmulatedMemory::Read(uint32_t address, uint8_t* out, size_t length) const {
    // Comparing length with the room left avoids a wrapping address + length; the first test keeps
    // that subtraction from underflowing.
    if (address > kSize || length > kSize - address) return false;
    if (length > 0) std::memcpy(out, bytes_.data() + address, length);
    return true;
}

std::vector<uint8_t> EmulatedMemory::Read(uint32_t address, size_t length) const {
    // Bytes past the end stay 0xFF, like erased memory, so this overload cannot report a short
    // read.
    std::vector<uint8_t> out(length, 0xFF);
    if (address < kSize) {
        const size_t n = std::min(length, kSize - address);
        std::memcpy(out.data(), bytes_.data() + address, n);
    }
    return out;
}

bool EmulatedMemory::Write(uint32_t address, const uint8_t* data, size_t length) {
    if (address > kSize || length > kSize - address) return false;
    if (length > 0) std::memcpy(bytes_.data() + address, data, length);
    // A written 0xFF still counts as defined, unlike an erased byte.
    std::fill_n(defined_.begin() + address, length, true);
    return true;
}

void EmulatedMemory::Erase(uint32_t address, size_t length) {
    if (address >= kSize) return;
    const size_t n = std::min(length, kSize - address);
    std::fill_n(bytes_.begin() + address, n, uint8_t{0xFF});
    std::fill_n(defined_.begin() + address, n, false);
}

std::vector<EmulatedMemory::Segment> EmulatedMemory::Segments() const {
    std::vector<Segment> segments;
    uint32_t a = 0;
    while (a < kSize) {
        if (!defined_[a]) {
            ++a;
            continue;
        }
        Segment segment;
        segment.start = static_cast<uint16_t>(a);
        do {
            segment.bytes.push_back(bytes_[a]);
            // The boundary test follows the first byte, so a segment may start on one: 0x7E40 to
            // 0x7E4F written gives segments at 0x7E40 and 0x7E48.
            ++a;
        } while (a < kSize && defined_[a] && !IsBoundary(a));
        segments.push_back(std::move(segment));
    }
    return segments;
}

}  // namespace kt57
