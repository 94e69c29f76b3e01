#pragma once

#include <memory>
#include <string>

#include "platform/EventLoop.h"
#include "platform/Log.h"
#include "platform/hid/HidController.h"
#include "platform/hid/SystemHidController.h"
#include "platform/hid/linux/HidrawHotplug.h"
#include "platform/hid/linux/LinuxHidSystem.h"
#include "platform/hid/linux/UdevMonitor.h"

namespace kt57::platform {

// The HID controller of a Linux machine: the hidapi backend, hot-plug through libudev monitors
// of the hidraw subsystem (device-manager and kernel events both), and periodic re-enumeration
// when no monitor can be made.
class LinuxHidController : public HidController {
  public:
    struct Options {
        std::string sysfsRoot = "/sys/class/hidraw";
        // Lists the hidraw nodes; by default the HID library's enumeration.
        LinuxHidSystem::RawEnumerator enumerator;
        // false: no monitors, as on a machine where none can be made.
        bool useUdev = true;
        uint32_t monitorPollMs = 100;
        uint32_t fallbackPollMs = 2000;
        uint32_t settleMs = HidrawHotplug::kDefaultSettleMs;
    };

    LinuxHidController(EventLoop& loop, Log& log);
    LinuxHidController(EventLoop& loop, Log& log, Options options);
    ~LinuxHidController() override;

    void SetDeviceChangeHandler(DeviceChangeHandler handler) override;
    void SetDeviceDataHandler(DeviceDataHandler handler) override;
    void Enumerate() override;
    std::vector<HidDevice*> Devices() const override;
    HidDevice* CheckOutByCallback(const MatchCallback& match) override;
    void CheckIn(HidDevice* device) override;

    // Whether some hot-plug monitor works (false: the bus is re-enumerated periodically).
    bool HasMonitor() const { return udev_ || kernel_; }

  private:
    void PollMonitors();

    LinuxHidSystem system_;
    SystemHidController controller_;
    HidrawHotplug hotplug_;
    std::unique_ptr<UdevMonitor> udev_;
    std::unique_ptr<UdevMonitor> kernel_;
    std::unique_ptr<Timer> timer_;
};

}  // namespace kt57::platform
