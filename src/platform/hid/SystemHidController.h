#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/Log.h"
#include "platform/hid/HidController.h"
#include "platform/hid/HidSystem.h"

namespace kt57::platform {

// The HID controller over the operating system's HID interfaces (HidSystem): keeps one device
// object per top-level collection of each interface, as the Windows HID stack does, opens an
// interface when it is checked out and closes it at check-in, and hands the input reports of
// checked-out devices to the data handler on the loop's thread.
//
// It does not watch the bus itself: whoever does (a hot-plug monitor, a timer) calls Enumerate()
// or EnumerateForced() on the loop's thread.
class SystemHidController : public HidController {
  public:
    SystemHidController(EventLoop& loop, Log& log, HidSystem& system);
    ~SystemHidController() override;

    void SetDeviceChangeHandler(DeviceChangeHandler handler) override;
    void SetDeviceDataHandler(DeviceDataHandler handler) override;
    // Looks at the bus now; raises the device-change event (synchronously) on the first call and
    // whenever an interface arrived or went away.
    void Enumerate() override;
    std::vector<HidDevice*> Devices() const override;
    HidDevice* CheckOutByCallback(const MatchCallback& match) override;
    void CheckIn(HidDevice* device) override;

    // As Enumerate, but raises the device-change event even when nothing changed, so the
    // registry tries its check-out again (an interface that could not be opened a moment ago may
    // be open to us now that the device manager has set its permissions).
    void EnumerateForced();

    // Devices that are checked out but no longer plugged in (kept until checked in).
    size_t DetachedCount() const;

  private:
    class Device;
    void Look(bool force);
    void Dispatch(const std::shared_ptr<Device>& device, const std::vector<uint8_t>& report);

    EventLoop& loop_;
    Log& log_;
    HidSystem& system_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    DeviceChangeHandler onChange_;
    DeviceDataHandler onData_;
    std::vector<HidInterfaceInfo> last_;
    bool looked_ = false;
    uint64_t nextConnection_ = 1;
    std::vector<std::shared_ptr<Device>> devices_;
    std::vector<std::shared_ptr<Device>> detached_;
};

// The controller of the machine's real HID bus (on Linux: LinuxHidController).
std::unique_ptr<HidController> CreateSystemHidController(EventLoop& loop, Log& log);

}  // namespace kt57::platform
