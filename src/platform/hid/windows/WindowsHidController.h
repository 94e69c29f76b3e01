#pragma once

#include <cstdint>
#include <memory>

#include "platform/EventLoop.h"
#include "platform/Log.h"
#include "platform/hid/HidController.h"
#include "platform/hid/SystemHidController.h"
#include "platform/hid/windows/WindowsHidSystem.h"

namespace kt57::platform {

// The HID controller of a Windows machine: the Windows HID API, and device-interface arrival and
// removal notifications of the HID interface class (RegisterDeviceNotification on a message-only
// window of a thread of its own), which look at the bus on the loop's thread. Where no
// notification can be registered the bus is looked at periodically instead.
class WindowsHidController : public HidController {
  public:
    struct Options {
        // false: no notifications, as on a machine where none can be registered.
        bool useNotifications = true;
        uint32_t fallbackPollMs = 2000;
    };

    WindowsHidController(EventLoop& loop, Log& log);
    WindowsHidController(EventLoop& loop, Log& log, Options options);
    ~WindowsHidController() override;

    void SetDeviceChangeHandler(DeviceChangeHandler handler) override;
    void SetDeviceDataHandler(DeviceDataHandler handler) override;
    void Enumerate() override;
    std::vector<HidDevice*> Devices() const override;
    HidDevice* CheckOutByCallback(const MatchCallback& match) override;
    void CheckIn(HidDevice* device) override;

    // Whether device notifications arrive (false: the bus is looked at periodically).
    bool HasNotifications() const { return notifications_ != nullptr; }

  private:
    class Notifications;

    EventLoop& loop_;
    WindowsHidSystem system_;
    SystemHidController controller_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<Notifications> notifications_;
    std::unique_ptr<Timer> timer_;
};

}  // namespace kt57::platform
