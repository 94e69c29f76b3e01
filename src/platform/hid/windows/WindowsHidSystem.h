#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/hid/HidSystem.h"

namespace kt57::platform {

// The HID interfaces of a Windows machine through the system's HID API: SetupAPI lists the HID
// device interfaces (one per top-level collection); HidD_GetAttributes, HidD_GetProductString
// and HidP_GetCaps / HidP_GetValueCaps give what each is. An opened interface makes its output
// and feature transfers on the caller's thread, each in a buffer of the length its capabilities
// give for that kind of report (WholeReportTransfer.h), and reads input reports with overlapped
// reads on a thread of its own.
class WindowsHidSystem : public HidSystem {
  public:
    std::vector<HidInterfaceInfo> Enumerate() override;
    // Opens only HID device interface paths ("\\?\hid#...").
    std::unique_ptr<HidSystemDevice> Open(const std::string& path, ReportCallback onReport,
                                          FailureCallback onFailure, std::string& error) override;

    static bool IsHidInterfacePath(const std::string& path);
};

}  // namespace kt57::platform
