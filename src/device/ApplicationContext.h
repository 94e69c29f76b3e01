#pragma once

#include <memory>
#include <vector>

#include "device/DeviceRegistry.h"
#include "device/HostServices.h"
#include "platform/EventLoop.h"
#include "platform/hid/HidController.h"

namespace kt57 {

// Owns what one run of the program shares: the event loop, the HID controller, the host
// services and the device registry. The command-line tool builds one with the headless loop and
// host; the GUI builds one with the Qt loop and its own host. Parts are destroyed in reverse
// order of dependency: registry, host, controller, loop.
class ApplicationContext {
  public:
    // The host may be built from the loop, so it is made by a function once the loop exists.
    using HostMaker = std::function<std::unique_ptr<HostServices>(platform::EventLoop&,
                                                                  platform::HidController&)>;

    ApplicationContext(std::unique_ptr<platform::EventLoop> loop,
                       std::unique_ptr<platform::HidController> controller,
                       const HostMaker& makeHost);
    ~ApplicationContext();
    ApplicationContext(const ApplicationContext&) = delete;
    ApplicationContext& operator=(const ApplicationContext&) = delete;

    platform::EventLoop& Loop() const { return *loop_; }
    platform::HidController& Controller() const { return *controller_; }
    HostServices& Host() const { return *host_; }
    DeviceRegistry& Registry() const { return *registry_; }

    // Start-up of the device link: create the device objects, route the controller's events,
    // mark start-up complete, enumerate and run the device-change handling once, so devices
    // already plugged in are attached now. False when the devices could not be created.
    bool Start(const std::vector<DeviceFactory>& factories);

  private:
    std::unique_ptr<platform::EventLoop> loop_;
    std::unique_ptr<platform::HidController> controller_;
    std::unique_ptr<HostServices> host_;
    std::unique_ptr<DeviceRegistry> registry_;
};

}  // namespace kt57
