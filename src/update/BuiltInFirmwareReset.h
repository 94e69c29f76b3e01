#pragma once

// Header-only: the mouse class runs this as its *reset firmware information*, and the mouse layer
// lies below the update layer. The image itself comes from whoever builds the device objects
// (Kt57BuiltInFirmware() of the update layer), so nothing here links the update layer.

#include <string>

#include "device/HostServices.h"
#include "device/TClassDevice.h"
#include "support/Utf16Field.h"
#include "update/BuiltInFirmware.h"

namespace kt57 {

// Points the device's built-in firmware fields at `image` when its file name parses with the
// device's own parser and its version lies in the device's supported range; otherwise the base
// reset, and a plain message "<display name>, "<file name>" define Error!". Returns 0.
inline int ResetBuiltInFirmwareInformation(TClassDevice& device, const BuiltInFirmware* image) {
    if (image == nullptr || image->data == nullptr)
        return device.TClassDevice::ResetFirmwareInformation();
    const std::string name(image->fileName);
    int version = -1, sum = -1;
    if (device.ParseFirmwareFileName(name, version, sum) &&
        version >= device.LowestSupportedFirmware() &&
        version <= device.HighestSupportedFirmware()) {
        device.firmwareFileName = name;
        device.builtInFirmwareVersion = version;
        device.builtInFirmwareData = image->data;
        device.builtInFirmwareEnd = static_cast<uint32_t>(image->size);
        return 0;
    }
    device.TClassDevice::ResetFirmwareInformation();
    device.Host().ShowPlainMessage(Utf16ToUtf8(device.DisplayName()) + ", \"" + name +
                                   "\" define Error!");
    return 0;
}

}  // namespace kt57
