#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/MainWindowHandler.h"
#include "device/SkinView.h"
#include "device/TClassDevice.h"
#include "platform/EventLoop.h"
#include "platform/hid/HidController.h"

namespace kt57 {

class HostServices;

constexpr int DEVICE_MAX_COUNT = 32;

// Makes one device object; whoever builds the application context knows the classes.
using DeviceFactory =
    std::function<std::unique_ptr<TClassDevice>(platform::EventLoop&, HostServices&)>;

// "5.00" for 0x0500, "AB.CD" for 0xABCD: four hexadecimal digits with a point after the second,
// the leading one left out below 0x1000.
std::u16string FirmwareVersionText(int32_t version);

// A decoded device notification (message 1138) that the main window should act on.
struct DeviceNotification {
    int deviceIndex = 0;
    int entry = 0;      // bits 0 … 5 of the code: the entry of the active profile
    bool text = false;  // bit 6: a text entry; otherwise a launch entry
};

// Owns the device objects, knows the current one, and turns the HID controller's events into
// calls on them. Runs on the loop's thread.
class DeviceRegistry {
  public:
    DeviceRegistry(platform::EventLoop& loop, platform::HidController& controller,
                   HostServices& host);
    ~DeviceRegistry();
    DeviceRegistry(const DeviceRegistry&) = delete;
    DeviceRegistry& operator=(const DeviceRegistry&) = delete;

    // Routes the controller's device-change and input-report events to this registry.
    void ConnectController();

    // The window side; none in headless runs.
    void SetMainWindow(MainWindowHandler* window) { mainWindow_ = window; }
    void SetMainSkin(std::unique_ptr<SkinView> skin) { mainSkin_ = std::move(skin); }
    SkinView* MainSkin() const { return mainSkin_.get(); }
    // Device events are ignored until the main window has finished its start-up.
    void SetStartupComplete(bool on) { startupComplete_ = on; }
    bool StartupComplete() const { return startupComplete_; }
    // The program's own version text (for "SW/FW Version") and application window handle
    // (lParam of the device messages).
    void SetProgramVersion(std::u16string version) { programVersion_ = std::move(version); }
    void SetApplicationHandle(int64_t handle) { applicationHandle_ = handle; }
    int64_t ApplicationHandle() const { return applicationHandle_; }

    bool DemoMode() const;

    // ---- the device list -----------------------------------------------------------------
    // Clears the registry and creates one object per factory; false when a factory failed or
    // the count is outside 1 … 32 (then a plain message box tells why).
    bool CreateDevices(const std::vector<DeviceFactory>& factories);
    void DestroyDevices();
    void DeleteDeviceFiles();
    void FreeDeviceSkins();
    void RefreshSkins();

    TClassDevice* DeviceAt(int index) const;
    TClassDevice* CurrentDevice() const { return DeviceAt(currentDeviceIndex_); }
    int DeviceCount() const { return deviceCount_; }
    int CurrentDeviceIndex() const { return currentDeviceIndex_; }
    int IndexOf(const TClassDevice* device) const;

    int PageCaptionText(int page) const;
    int PageTabText(int page) const;
    std::u16string ProfileMenuText(int profile) const;

    bool SelectDevice(int index, bool force);
    bool SelectNextDevice();
    bool SelectPreviousDevice();
    bool IsAnyDeviceListed(bool initialisedVariant) const;
    bool IsAnyDeviceUsable() const;
    void ShowDeviceCaptions();

    // ---- events --------------------------------------------------------------------------
    void HidCtrlDeviceChange();
    void HidCtrlDeviceData(platform::HidDevice& device, uint8_t reportId, const uint8_t* data,
                           size_t size);
    // −1 removed, 0 nothing new, 1 present.
    int RefreshDeviceConnection(TClassDevice& device);

    // ---- ticks and lighting --------------------------------------------------------------
    // Tick report to one device (index) or all (−1); restarts the main window's lighting tick.
    void SendTickReport(int index);
    uint32_t LightSyncDeviceMask() const;
    void BroadcastLightSync(const LightSyncBlock* effect, int p1, int p2, int type);

    // ---- messages to the main window -----------------------------------------------------
    void PostDeviceNotification(int code, const TClassDevice* device);
    void PostProfileRequest(int profile, int deviceIndex);
    // The checks the main window makes on message 1138; the entry to launch or type, or none.
    std::optional<DeviceNotification> DecodeDeviceNotification(const WindowMessage& m) const;
    // Message 1136: selects the profile on the device, applies it (not from the user) and
    // sends the tick report. False when the message is not for us or out of range.
    bool HandleProfileRequest(const WindowMessage& m);
    // Message 1224 with the program's check value: every device's external refresh.
    bool HandleExternalRefresh(const WindowMessage& m, int64_t checkValue);

  private:
    void Post(const WindowMessage& message);

    platform::EventLoop& loop_;
    platform::HidController& controller_;
    HostServices& host_;
    MainWindowHandler* mainWindow_ = nullptr;
    std::array<std::unique_ptr<TClassDevice>, DEVICE_MAX_COUNT> devices_;
    int deviceCount_ = 0;
    int currentDeviceIndex_ = 0;
    std::unique_ptr<SkinView> mainSkin_;
    bool startupComplete_ = false;
    std::u16string programVersion_;
    int64_t applicationHandle_ = 1;
    bool controllerConnected_ = false;
    // Posted messages check this, so one that runs after the registry is gone does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kt57
