#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/HidController.h"
#include "platform/hid/HidReportDescriptor.h"

namespace kt57::platform {

// One HID interface as the operating system lists it (a hidraw node on Linux).
struct HidInterfaceInfo {
    std::string path;
    // Names this connection of the interface: a device that leaves and comes back under the same
    // path gets another instance (on Linux the kernel's HID device name, "0003:VVVV:PPPP.NNNN").
    // Empty when the system cannot tell.
    std::string instance;
    HidAttributes attributes;
    std::u16string productString;
    // Empty when the system cannot give it; the interface then has no capabilities unless the
    // system gives them itself (below).
    std::vector<uint8_t> reportDescriptor;
    // The emulated KT57 served to the kernel by kt57-uhid, not hardware.
    bool emulated = false;
    // Systems that give no report descriptor but the capabilities of the interface's one
    // top-level collection (Windows: every collection is an interface of its own, and every
    // report read or written starts with its id byte, 0 when the device numbers none).
    std::optional<HidTopLevelCollection> systemCollection;
};

// Whether two listings describe the same connection of the same interface.
bool SameConnection(const HidInterfaceInfo& a, const HidInterfaceInfo& b);

// What changed between two enumerations: indexes into the earlier list of the interfaces that
// went away, and into the later list of the ones that arrived. An interface that was replaced by
// another connection under the same path appears in both.
struct HidEnumerationChange {
    std::vector<size_t> removed;
    std::vector<size_t> added;
    bool Empty() const { return removed.empty() && added.empty(); }
};
HidEnumerationChange CompareEnumerations(const std::vector<HidInterfaceInfo>& before,
                                         const std::vector<HidInterfaceInfo>& after);

// An opened interface. Its transfers are made on the event loop's thread; input reports are read
// on a thread of the implementation's own.
class HidSystemDevice {
  public:
    // Closing stops the reader: no callback runs after the destructor has returned.
    virtual ~HidSystemDevice() = default;
    // Each returns the number of bytes transferred (report id byte included), or -1.
    virtual int Write(const uint8_t* data, size_t length) = 0;
    virtual int GetFeature(uint8_t* buffer, size_t length) = 0;
    virtual int SetFeature(const uint8_t* buffer, size_t length) = 0;
};

// The operating system's side of the HID controller.
class HidSystem {
  public:
    // An input report as read, report id first when the interface numbers its reports. Called on
    // the reader's thread.
    using ReportCallback = std::function<void(std::vector<uint8_t> report)>;
    // Reading failed for good (the device went away); called once on the reader's thread.
    using FailureCallback = std::function<void()>;

    virtual ~HidSystem() = default;
    virtual std::vector<HidInterfaceInfo> Enumerate() = 0;
    // Opens the interface and starts reading from it; nothing (with a reason in error) on failure.
    virtual std::unique_ptr<HidSystemDevice> Open(const std::string& path, ReportCallback onReport,
                                                  FailureCallback onFailure,
                                                  std::string& error) = 0;
};

}  // namespace kt57::platform
