#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid/HidController.h"
#include "platform/hid/HidSystem.h"

namespace kt57::platform {

// The location (HID_PHYS) kt57-uhid gives the interfaces of the emulated KT57 it serves.
inline constexpr std::string_view kEmulatorFrontLocation = "kt57-uhid";

// What the HID library lists for a hidraw node (before the descriptor is looked up).
struct RawHidEntry {
    std::string path;  // "/dev/hidrawN"
    HidAttributes attributes;
    std::u16string productString;
    // The library found the USB device behind the node and took the version from its
    // bcdDevice. Otherwise (a user-space device, Bluetooth) the library reports version 0.
    bool usbInformation = true;
};

// The hidraw class folder of sysfs (normally /sys/class/hidraw; tests pass a fixture folder of
// the same shape): <root>/hidrawN/device/report_descriptor holds the interface's report
// descriptor and <root>/hidrawN/device links to the kernel's HID device, whose name changes at
// every new connection.
class SysfsHidraw {
  public:
    explicit SysfsHidraw(std::string root = "/sys/class/hidraw");

    const std::string& Root() const { return root_; }

    // "hidraw3" for "/dev/hidraw3" (or for "hidraw3"); empty for anything that is not the name
    // or device path of a hidraw node. Only such names are ever joined to the root, so no path
    // from outside can point the lookup elsewhere.
    static std::string NodeName(std::string_view path);

    // The node's report descriptor; nothing when the node or the file is missing or the file is
    // larger than any descriptor can be.
    std::optional<std::vector<uint8_t>> ReportDescriptor(std::string_view node) const;
    // The name of the kernel's HID device behind the node ("0003:1234:5678.000A"); empty when
    // unknown.
    std::string Instance(std::string_view node) const;
    // The hidraw nodes present, in node-number order.
    std::vector<std::string> Nodes() const;
    // The kernel's version number of the HID device behind the node (for a USB device its
    // bcdDevice), as the kernel shows it on the device's input devices; nothing when the HID
    // device has no input device (a vendor-defined interface) or the node is unknown.
    std::optional<uint16_t> InputVersion(std::string_view node) const;
    // Where the HID device is attached (HID_PHYS of its uevent) without the interface part, so
    // the interfaces of one device share it: "usb-0000:00:14.0-2" for
    // "usb-0000:00:14.0-2/input1". Empty when unknown.
    std::string Location(std::string_view node) const;
    // Whether the node belongs to the emulated KT57 that kt57-uhid serves: a user-space HID
    // device (under the kernel's uhid device) whose location kt57-uhid named.
    bool IsEmulatorFront(std::string_view node) const;

  private:
    std::string root_;
};

// Turns the library's listing into interfaces with descriptors: one entry per node (the library
// may list a node once per usage), in node-number order, entries that are no hidraw node left out.
// A node the library had no USB information for gets the kernel's version of its HID device:
// from its own input device, or else from an input device of another interface of the same
// device (same USB numbers and location).
std::vector<HidInterfaceInfo> CollectInterfaces(const std::vector<RawHidEntry>& entries,
                                                const SysfsHidraw& sysfs);

}  // namespace kt57::platform
