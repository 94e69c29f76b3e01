#pragma once

#include <memory>
#include <string>
#include <vector>

struct udev;
struct udev_monitor;

namespace kt57::platform {

// Where a device event comes from: the device manager (after it has created the node and set its
// permissions) or the kernel directly (the only source on a machine without the device manager
// running; the node may not be ready for us yet).
enum class UeventSource { Udev, Kernel };

struct HidrawUevent {
    UeventSource source = UeventSource::Udev;
    std::string action;   // "add", "remove", "change", ...
    std::string devnode;  // "/dev/hidrawN" when known
};

// A libudev monitor of the hidraw subsystem.
class UdevMonitor {
  public:
    static std::unique_ptr<UdevMonitor> Create(UeventSource source, std::string& error);
    ~UdevMonitor();

    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

    // The events that have arrived, without waiting.
    std::vector<HidrawUevent> Receive();

  private:
    UdevMonitor(UeventSource source, udev* context, udev_monitor* monitor);

    UeventSource source_;
    udev* udev_;
    udev_monitor* monitor_;
};

}  // namespace kt57::platform
