#include "update/BuiltInFirmware.h"

#include <string>

#include "platform/hid/HidController.h"

namespace kt57 {

bool MaySendBuiltInFirmware(const BuiltInFirmware& image, const platform::HidDevice* device) {
    if (image.data == nullptr || image.size == 0 || device == nullptr) return false;
    if (!image.standIn) return true;
    // The emulated bus names its devices "emu:N"; no real device path looks like that.
    return device->Path().rfind("emu:", 0) == 0;
}

}  // namespace kt57
