#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kt57::platform {
class HidDevice;
}

namespace kt57 {

// Size of the raw built-in image: addresses 0x0000 .. 0xE3FF.
inline constexpr size_t kBuiltInFirmwareSize = 0xE400;

// The firmware image built into the program (generated at build time, see
// BuiltInFirmware.cmake). Immutable.
struct BuiltInFirmware {
    std::string_view fileName;  // the image's firmware file name (version and image sum)
    const uint8_t* data = nullptr;
    size_t size = 0;  // kBuiltInFirmwareSize
    // Set when the build had no product image and generated a stand-in of the same layout. A
    // stand-in is never sent to real hardware: it would leave the mouse without working firmware.
    bool standIn = true;
};

// The image of this build.
const BuiltInFirmware& Kt57BuiltInFirmware();

// Whether `image` may be offered to and sent to the HID device: the product image always, a
// stand-in only to an emulated device.
bool MaySendBuiltInFirmware(const BuiltInFirmware& image, const platform::HidDevice* device);

// The message for a device that may not get the built-in image.
inline constexpr std::string_view kNoBuiltInFirmwareMessage =
    "No firmware image for this device is included in this build";

}  // namespace kt57
