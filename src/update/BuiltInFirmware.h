#pragma once

#include <string_view>

#include "device/BuiltInFirmwareImage.h"

namespace kt57::platform {
class HidDevice;
}

namespace kt57 {

// The image of this build.
const BuiltInFirmware& Kt57BuiltInFirmware();

// Whether `image` may be offered to and sent to the HID device: the product image always, a
// stand-in only to an emulated device.
bool MaySendBuiltInFirmware(const BuiltInFirmware& image, const platform::HidDevice* device);

// The message for a device that may not get the built-in image.
inline constexpr std::string_view kNoBuiltInFirmwareMessage =
    "No firmware image for this device is included in this build";

}  // namespace kt57
