/*
 * Refuses an image without data or a null device, and otherwise lets the image's kind and the
 * device decide.
 */
#include "update/BuiltInFirmware.h"

#include <string>

#include "platform/hid/HidController.h"

namespace kt57 {

bool MaySendBuiltInFirmware(const BuiltInFirmware& image, const platform::HidDevice* device) {
    if (image.data == nullptr || image.size == 0 || device == nullptr) return false;
    if (!image.standIn) return true;
    return device->IsEmulated();
}

}  // namespace kt57
