/*
 * Decides which devices have a firmware update to offer, reports their number to the host and
 * builds the texts that name the offers. RecountUpdates applies the test in OffersUpdate and
 * counts the marked devices, while UpdateListText reads the updateAvailable marks alone, so its
 * text reflects the last recount.
 */
#include "update/UpdateOffers.h"

#include "device/DeviceRegistry.h"
#include "device/HostServices.h"
#include "device/TClassDevice.h"

namespace kt57 {

bool UpdateOffers::OffersUpdate(const TClassDevice& device) const {
    if (!device.IsUsable() || !device.SupportsFirmwareUpdate()) return false;
    // Equal versions count as up to date: with a built-in version of 5, a device at 5 gets no
    // offer and one at 4 does. Unsupported firmware passes whatever its version.
    if (device.firmwareSupported && device.firmwareVersion >= device.builtInFirmwareVersion)
        return false;
    // A downloaded firmware file replaces the built-in image; otherwise the built-in image must
    // be one this device may get.
    return device.builtInFirmwareSuppressed || MaySendBuiltInFirmware(builtIn_, device.hidDevice);
}

bool UpdateOffers::RecountUpdates(HostServices& host) const {
    if (transferRunning || updatesRunning) return false;
    int count = softwareUpdateAvailable ? 1 : 0;
    for (int i = 0; i < host.DeviceCount(); ++i) {
        TClassDevice* device = host.DeviceAt(i);
        if (device == nullptr) continue;
        // A device that is already marked is not tested again, so it keeps counting until its mark
        // is cleared elsewhere.
        if (!device->updateAvailable && OffersUpdate(*device)) device->OfferUpdate();
        if (device->updateAvailable) ++count;
    }
    host.SetUpdateCount(count);
    return true;
}

std::u16string UpdateOffers::UpdateItemText(const TClassDevice* device) const {
    if (device == nullptr) return softwarePackageName;
    return device->DisplayName() + u"(" + device->FirmwareFileTitle() + u", V: " +
           FirmwareVersionText(device->builtInFirmwareVersion) + u")";
}

std::u16string UpdateOffers::UpdateListText(HostServices& host) const {
    std::u16string text;
    auto add = [&](const TClassDevice* device) {
        const std::u16string line = UpdateItemText(device);
        if (!line.empty()) text += u"\n" + line;
    };
    if (softwareUpdateAvailable) add(nullptr);
    for (int i = 0; i < host.DeviceCount(); ++i) {
        const TClassDevice* device = host.DeviceAt(i);
        if (device != nullptr && device->updateAvailable) add(device);
    }
    return text;
}

}  // namespace kt57
