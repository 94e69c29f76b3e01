#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/hid/HidSystem.h"
#include "platform/hid/linux/SysfsHidraw.h"

namespace kt57::platform {

// The HID interfaces of a Linux machine: the HID library (hidraw backend) lists and opens them
// and makes the output and feature transfers; sysfs gives each node's report descriptor (the
// library has no call for it in the version we build against); input reports are read by a
// thread per open interface from a read-only descriptor of the node of its own, so the library's
// handle is only ever used from the loop's thread.
class LinuxHidSystem : public HidSystem {
  public:
    using RawEnumerator = std::function<std::vector<RawHidEntry>()>;

    // enumerator lists the nodes; by default the HID library's enumeration.
    explicit LinuxHidSystem(std::string sysfsRoot = "/sys/class/hidraw",
                            RawEnumerator enumerator = {});
    ~LinuxHidSystem() override;

    std::vector<HidInterfaceInfo> Enumerate() override;
    std::unique_ptr<HidSystemDevice> Open(const std::string& path, ReportCallback onReport,
                                          FailureCallback onFailure, std::string& error) override;

    // The HID library's listing of the hidraw nodes.
    static std::vector<RawHidEntry> EnumerateWithHidapi();

  private:
    SysfsHidraw sysfs_;
    RawEnumerator enumerator_;
};

// Reads input reports from a hidraw node on a thread of its own until destroyed or until the
// node fails (then onFailure runs once and the thread ends).
class HidrawReader {
  public:
    static std::unique_ptr<HidrawReader> Start(const std::string& path,
                                               HidSystem::ReportCallback onReport,
                                               HidSystem::FailureCallback onFailure,
                                               std::string& error);
    ~HidrawReader();

    HidrawReader(const HidrawReader&) = delete;
    HidrawReader& operator=(const HidrawReader&) = delete;

  private:
    struct State;
    explicit HidrawReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace kt57::platform
