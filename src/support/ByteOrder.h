#pragma once

#include <cstddef>
#include <cstdint>

// Little-endian loads and stores on raw bytes. Every multi-byte number in the mouse's blocks and in
// the program's own data files is little-endian whatever the host is, so records keep such numbers
// as byte arrays and go through these helpers instead of casting.
namespace kt57 {

inline uint16_t LoadLE16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (static_cast<uint16_t>(p[1]) << 8));
}

inline void StoreLE16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value & 0xFF);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline uint32_t LoadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void StoreLE32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value & 0xFF);
    p[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    p[2] = static_cast<uint8_t>((value >> 16) & 0xFF);
    p[3] = static_cast<uint8_t>(value >> 24);
}

inline int32_t LoadLE32Signed(const uint8_t* p) {
    return static_cast<int32_t>(LoadLE32(p));
}

inline void StoreLE32Signed(uint8_t* p, int32_t value) {
    StoreLE32(p, static_cast<uint32_t>(value));
}

}  // namespace kt57
