#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kt57::platform {

struct HidAttributes {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t versionNumber = 0;  // bcdDevice: the mouse's firmware version
};

// The top-level collection and report sizes as the operating system reports them: each length is
// the largest report of its kind plus the report-id byte (0 when the device has no such report).
struct HidCaps {
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    uint16_t inputReportByteLength = 0;
    uint16_t outputReportByteLength = 0;
    uint16_t featureReportByteLength = 0;
};

enum class HidReportType { Input, Output, Feature };

// One value capability: a main item of the report descriptor that carries values.
struct HidValueCap {
    uint8_t reportId = 0;
    uint16_t usagePage = 0;
    uint16_t usageMin = 0;
    uint16_t usageMax = 0;
    uint16_t bitSize = 0;
    uint16_t reportCount = 0;
};

// One HID interface (a top-level collection) on the bus. Objects are owned by the controller. A
// device that is checked out stays valid after it is unplugged, until it is checked in; every
// transfer on an unplugged device fails.
class HidDevice {
  public:
    virtual ~HidDevice() = default;

    // Platform path (a hidraw node, or "emu:N" on the emulated bus).
    virtual std::string Path() const = 0;
    // Whether the device is an emulated KT57 rather than hardware: a device of the emulated bus
    // ("emu:N"), or the emulated mouse that kt57-uhid serves to the kernel.
    virtual bool IsEmulated() const { return Path().rfind("emu:", 0) == 0; }
    // Changes whenever the device is (re-)enumerated, so a waiter can tell a device that left and
    // came back from one that stayed.
    virtual uint64_t ConnectionId() const = 0;

    virtual HidAttributes Attributes() const = 0;
    virtual std::u16string ProductString() const = 0;
    virtual HidCaps Caps() const = 0;
    virtual std::vector<HidValueCap> ValueCaps(HidReportType type) const = 0;

    virtual bool IsPluggedIn() const = 0;
    virtual bool IsCheckedOut() const = 0;

    // Output report: data[0] is the report id; length must be the output report byte length
    // (as with the Windows HID stack). Succeeds when the write call succeeded; written receives
    // the number of bytes the device took.
    virtual bool WriteFile(const uint8_t* data, size_t length, size_t& written) = 0;
    // Feature reports: buffer[0] is the report id, length includes it. GetFeature fills the
    // buffer in place (a device may change buffer[0]).
    virtual bool GetFeature(uint8_t* buffer, size_t length) = 0;
    virtual bool SetFeature(const uint8_t* buffer, size_t length) = 0;
};

// The bus: device-change notification, check-out by callback, check-in, and input reports
// delivered on the event loop's thread.
class HidController {
  public:
    // Called on the loop's thread after the set of plugged-in devices changed.
    using DeviceChangeHandler = std::function<void()>;
    // An input report: the report id and the bytes after it.
    using DeviceDataHandler =
        std::function<void(HidDevice& device, uint8_t reportId, const uint8_t* data, size_t size)>;
    using MatchCallback = std::function<bool(HidDevice& candidate)>;

    virtual ~HidController() = default;

    virtual void SetDeviceChangeHandler(DeviceChangeHandler handler) = 0;
    virtual void SetDeviceDataHandler(DeviceDataHandler handler) = 0;

    // Looks at the bus now; a change (also the first look) raises the device-change event.
    virtual void Enumerate() = 0;

    // Devices currently plugged in, checked out or not, in bus order.
    virtual std::vector<HidDevice*> Devices() const = 0;

    // Offers every plugged-in device that is not checked out to match, in bus order, and checks
    // out (opens) the first one it accepts. Returns it, or nullptr.
    virtual HidDevice* CheckOutByCallback(const MatchCallback& match) = 0;
    // Gives a checked-out device back (closing it). The pointer is invalid afterwards when the
    // device is no longer plugged in.
    virtual void CheckIn(HidDevice* device) = 0;
};

}  // namespace kt57::platform
