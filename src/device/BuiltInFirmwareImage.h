#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kt57 {

// Size of the raw built-in image: addresses 0x0000 .. 0xE3FF.
inline constexpr size_t kBuiltInFirmwareSize = 0xE400;

// The firmware image built into the program (generated at build time by the update layer, see
// update/BuiltInFirmware.cmake). Immutable. The device objects only point at it.
struct BuiltInFirmware {
    std::string_view fileName;  // the image's firmware file name (version and image sum)
    const uint8_t* data = nullptr;
    size_t size = 0;  // kBuiltInFirmwareSize
    // Set when the build had no product image and generated a stand-in of the same layout. A
    // stand-in is never sent to real hardware: it would leave the mouse without working firmware.
    bool standIn = true;
};

}  // namespace kt57
