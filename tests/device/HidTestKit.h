#pragma once

// Small emulated HID interfaces with report descriptors of their own, for the device-link and
// command-line tests.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/hid/EmulatedHidBus.h"

namespace kt57::testing {

// The feature reports a test interface has unless a test says otherwise (id, payload bytes). Built
// by emplace_back: an initializer list of pairs here trips GCC 12's -Wmaybe-uninitialized.
inline std::vector<std::pair<uint8_t, uint8_t>> DefaultTestFeatures() {
    std::vector<std::pair<uint8_t, uint8_t>> features;
    features.emplace_back(0x41, 7);
    features.emplace_back(0x30, 4);
    return features;
}

struct DescriptorShape {
    uint16_t usagePage = 0xFF19;
    uint16_t usage = 0xFF19;
    uint8_t reportId = 4;
    uint8_t inputCount = 63;   // payload bytes of the input report
    uint8_t outputCount = 63;  // payload bytes of the output report (0 = none)
    // Feature reports (id, payload bytes).
    std::vector<std::pair<uint8_t, uint8_t>> features = DefaultTestFeatures();
};

inline std::vector<uint8_t> VendorDescriptor(const DescriptorShape& s) {
    std::vector<uint8_t> d = {
        0x06,
        static_cast<uint8_t>(s.usagePage),
        static_cast<uint8_t>(s.usagePage >> 8),
        0x0A,
        static_cast<uint8_t>(s.usage),
        static_cast<uint8_t>(s.usage >> 8),
        0xA1,
        0x01,  // collection (application)
        0x15,
        0x00,  // logical minimum 0
        0x26,
        0xFF,
        0x00,  // logical maximum 255
        0x75,
        0x08,  // report size 8
        0x85,
        s.reportId,  // report id
        0x95,
        s.inputCount,
        0x09,
        0x01,
        0x81,
        0x02,  // input (data, variable, absolute)
    };
    if (s.outputCount > 0) {
        for (uint8_t b : {uint8_t{0x95}, s.outputCount, uint8_t{0x09}, uint8_t{0x02}, uint8_t{0x91},
                          uint8_t{0x02}})
            d.push_back(b);
    }
    for (const auto& [id, count] : s.features) {
        for (uint8_t b : {uint8_t{0x85}, id, uint8_t{0x95}, count, uint8_t{0x09}, uint8_t{0x03},
                          uint8_t{0xB1}, uint8_t{0x02}})
            d.push_back(b);
    }
    d.push_back(0xC0);
    return d;
}

// The standard pointer interface a mouse also has: generic desktop, mouse.
inline std::vector<uint8_t> PointerDescriptor() {
    return {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x04, 0x09, 0x01, 0xA1, 0x00, 0x05,
            0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01,
            0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09,
            0x31, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0};
}

// The device side of a test interface: records what the host sent; scripted behaviour through
// the callbacks.
class ScriptedEndpoint : public platform::EmulatedHidEndpoint {
  public:
    std::vector<std::vector<uint8_t>> outputs;
    std::vector<std::vector<uint8_t>> featureSets;
    std::vector<std::vector<uint8_t>> featureGets;  // the buffers as asked for
    std::function<void(const std::vector<uint8_t>&)> onOutput;
    // Fills the feature buffer; default: payload bytes 1, 2, 3 … and the id left as is.
    std::function<bool(uint8_t*, size_t)> onGetFeature;

    bool OnOutputReport(const uint8_t* data, size_t length) override {
        outputs.emplace_back(data, data + length);
        if (onOutput) onOutput(outputs.back());
        return true;
    }
    bool OnGetFeature(uint8_t* buffer, size_t length) override {
        featureGets.emplace_back(buffer, buffer + length);
        if (onGetFeature) return onGetFeature(buffer, length);
        for (size_t i = 1; i < length; ++i) buffer[i] = static_cast<uint8_t>(i);
        return true;
    }
    bool OnSetFeature(const uint8_t* buffer, size_t length) override {
        featureSets.emplace_back(buffer, buffer + length);
        return true;
    }
};

inline platform::EmulatedHidDeviceSpec TestSpec(uint16_t vendor, uint16_t product, uint16_t version,
                                                const DescriptorShape& shape = {}) {
    platform::EmulatedHidDeviceSpec spec;
    spec.attributes = {vendor, product, version};
    spec.productString = u"Test Mouse";
    spec.reportDescriptor = VendorDescriptor(shape);
    return spec;
}

}  // namespace kt57::testing
