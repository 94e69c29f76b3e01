#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/hid/HidController.h"

namespace kt57::platform {

// The device side of an emulated HID interface. Calls arrive on the loop's thread, synchronously
// from the client's transfer. Buffers include the report id at [0].
class EmulatedHidEndpoint {
  public:
    virtual ~EmulatedHidEndpoint() = default;
    // An output report from the host; false makes the host's write fail.
    virtual bool OnOutputReport(const uint8_t* data, size_t length) = 0;
    // A feature read: fill buffer (length bytes, report id at [0]); false fails the read.
    virtual bool OnGetFeature(uint8_t* buffer, size_t length) = 0;
    // A feature write; false fails it.
    virtual bool OnSetFeature(const uint8_t* buffer, size_t length) = 0;
};

struct EmulatedHidDeviceSpec {
    HidAttributes attributes;
    std::u16string productString;
    // The interface's report descriptor; capabilities and value capabilities come from parsing it
    // exactly as the hidapi backend parses a real one.
    std::vector<uint8_t> reportDescriptor;
};

// A virtual bus of emulated devices. Deterministic: every event goes through the event loop, so on
// the virtual-time loop tests decide exactly when things happen.
class EmulatedHidBus : public HidController {
  public:
    using DeviceId = int;

    explicit EmulatedHidBus(EventLoop& loop);
    ~EmulatedHidBus() override;

    // --- HidController ---
    void SetDeviceChangeHandler(DeviceChangeHandler handler) override;
    void SetDeviceDataHandler(DeviceDataHandler handler) override;
    // Raises the device-change event at once (synchronously) when the bus differs from the last
    // look, or on the first call.
    void Enumerate() override;
    std::vector<HidDevice*> Devices() const override;
    HidDevice* CheckOutByCallback(const MatchCallback& match) override;
    void CheckIn(HidDevice* device) override;

    // --- control, for tests, the emulator and --emulate ---
    // Plugs a device in; the device-change event follows through the loop. Returns its id.
    // Returns -1 when the descriptor does not parse.
    DeviceId Plug(const EmulatedHidDeviceSpec& spec, std::shared_ptr<EmulatedHidEndpoint> endpoint);
    // Pulls the device out; the device-change event follows through the loop. A checked-out
    // device object stays valid (and unplugged) until checked in.
    void Unplug(DeviceId id);
    // Leaves the bus now and comes back absentMs later as a new enumeration (new ConnectionId),
    // with the given attributes (a firmware update changes the version).
    void Reenumerate(DeviceId id, const HidAttributes& attributes, uint32_t absentMs);
    // An input report from the device (data[0] = report id), delivered to the data handler
    // through the loop after delayMs, only while the device is plugged in and checked out.
    void SendInputReport(DeviceId id, const uint8_t* data, size_t length, uint32_t delayMs = 0);
    bool IsPlugged(DeviceId id) const;

    // Latency model: each transfer (output, get-feature, set-feature) takes msPerTransfer of the
    // loop's clock, spent through passTime (the virtual loop's clock is moved; nothing runs in the
    // meantime, as with a blocking call). 0 = instant.
    void SetTransferTime(uint32_t msPerTransfer, std::function<void(uint32_t)> passTime);

    // A hook that sees every transfer (input reports too, when they are delivered), for the
    // emulator's transfer log. It is called after the endpoint handled the transfer, whatever
    // its answer; transfers refused before they reach the device (unplugged, not checked out, an
    // output report not exactly the output report length) are not seen.
    // For get-feature the data is what the device returned.
    enum class Transfer { Output, SetFeature, GetFeature, Input };
    using TransferObserver =
        std::function<void(Transfer kind, DeviceId id, const uint8_t* data, size_t length)>;
    void SetTransferObserver(TransferObserver observer);

    // Number of transfers (output + feature) made on the bus since creation.
    uint64_t TransferCount() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kt57::platform
