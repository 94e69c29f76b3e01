#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulator/EmulatedKt57.h"
#include "platform/EventLoop.h"
#include "platform/hid/EmulatedHidBus.h"

namespace kt57::uhid {

// What the kernel is told to create for one interface of the emulated mouse.
struct KernelDeviceSpec {
    std::string name;  // the product string, UTF-8
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t version = 0;  // the firmware version, as a real mouse reports it in bcdDevice
    std::vector<uint8_t> reportDescriptor;
};

// The kernel side of the front: one user-space HID device per interface slot.
class KernelHidSink {
  public:
    virtual ~KernelHidSink() = default;
    virtual bool Create(int slot, const KernelDeviceSpec& spec, std::string& error) = 0;
    virtual void Destroy(int slot) = 0;
    // An input report (report id at [0] when the descriptor numbers its reports).
    virtual void Input(int slot, const uint8_t* data, size_t length) = 0;
};

// Serves the emulated KT57 to the kernel: every interface the emulator plugs into its bus
// becomes a kernel HID device, every transfer the kernel asks for is made on the bus, and
// input reports go the other way. Unplugging (also the emulator's own, at a restart or a
// fault) destroys the kernel devices; plugging back creates them anew with the attributes the
// bus has then (a firmware update's new version).
class UhidFront {
  public:
    static constexpr int kPointerSlot = 0;
    static constexpr int kVendorSlot = 1;
    static constexpr int kSlotCount = 2;

    UhidFront(platform::EmulatedHidBus& bus, EmulatedKt57& mouse, KernelHidSink& sink);
    ~UhidFront();
    UhidFront(const UhidFront&) = delete;
    UhidFront& operator=(const UhidFront&) = delete;

    // --- commands ---
    bool Plug();
    void Unplug();
    // Unplugs and plugs back once the kernel has let go of the old devices.
    bool Replug();
    // The n-th transfer from now fails and the mouse leaves the bus in the middle of it.
    void UnplugAtTransfer(int n);
    // Runs one command line ("plug", "unplug", "replug", "unplug-at N"); false with a sentence
    // in error for an unknown or failed command.
    bool RunCommand(const std::string& line, std::string& error);

    // --- from the kernel ---
    void OnOutput(int slot, const uint8_t* data, size_t length);
    // Fills reply (report id at [0]) and returns 0, or returns an errno value.
    int OnGetFeature(int slot, uint8_t reportId, std::vector<uint8_t>& reply);
    int OnSetFeature(int slot, const uint8_t* data, size_t length);

    bool IsCreated(int slot) const { return slots_[slot].device != nullptr; }
    // The byte length (report id included) of a feature report of a slot's interface; 0 when
    // the descriptor declares none with that id.
    size_t FeatureLength(int slot, uint8_t reportId) const;
    const std::string& LastError() const { return lastError_; }

  private:
    struct Slot {
        platform::HidDevice* device = nullptr;
        std::map<uint8_t, size_t> featureLengths;
        bool numbered = false;
    };
    void Sync();
    void OnInput(platform::HidDevice& device, uint8_t reportId, const uint8_t* data, size_t size);

    platform::EmulatedHidBus& bus_;
    EmulatedKt57& mouse_;
    KernelHidSink& sink_;
    std::array<Slot, kSlotCount> slots_;
    std::string lastError_;
};

}  // namespace kt57::uhid
