/*
 * Keeps the host state that needs no window and passes device calls on to the attached registry.
 * Without a registry, queries give null or 0 and actions are dropped, so callers need not test for
 * one.
 */
#include "device/HostServices.h"

#include "device/DeviceRegistry.h"

namespace kt57 {

// The registry detaches itself when destroyed; the host outlives it.
HostServices::~HostServices() = default;

// Opens and closes must pair up; a surplus close at 0 is ignored, so the next open still counts as
// 1.
void HostServices::ModalWindowCount(bool open) {
    if (open)
        ++modalWindows_;
    else if (modalWindows_ > 0)
        --modalWindows_;
}

void HostServices::SkinEventNesting(bool on) {
    if (on)
        ++skinEvents_;
    else if (skinEvents_ > 0)
        --skinEvents_;
}

// Stopping ignores the device argument and also ends the download phase, which would otherwise
// outlast the update.
void HostServices::SetFirmwareUpdate(bool running, TClassDevice* device) {
    firmwareUpdateRunning_ = running;
    deviceUnderUpdate_ = running ? device : nullptr;
    if (!running) downloadPhase_ = false;
}

TClassDevice* HostServices::DeviceAt(int index) const {
    return registry_ ? registry_->DeviceAt(index) : nullptr;
}

int HostServices::DeviceCount() const {
    return registry_ ? registry_->DeviceCount() : 0;
}

TClassDevice* HostServices::CurrentDevice() const {
    return registry_ ? registry_->CurrentDevice() : nullptr;
}

void HostServices::PostDeviceNotification(int code, const TClassDevice* device) {
    if (registry_) registry_->PostDeviceNotification(code, device);
}

void HostServices::SendTickReport(int index) {
    if (registry_) registry_->SendTickReport(index);
}

uint32_t HostServices::LightSyncDeviceMask() const {
    return registry_ ? registry_->LightSyncDeviceMask() : 0;
}

void HostServices::BroadcastLightSync(const LightSyncBlock* effect, int p1, int p2, int type) {
    if (registry_) registry_->BroadcastLightSync(effect, p1, p2, type);
}

}  // namespace kt57
