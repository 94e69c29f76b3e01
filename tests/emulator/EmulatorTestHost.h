/*
 * Bundles event loop, bus and mouse in one object and builds each report buffer by hand. Attach
 * must succeed first, because the transfer methods use device without checking it. Memory is
 * reached in steps: a feature report with address and length goes out, WaitAck runs the loop until
 * the mouse acknowledges, and a read then fetches the data. Input reports come back through the
 * bus handler and collect in inputs.
 */
#pragma once

// A minimal host for driving the emulated mouse through the emulated bus on virtual time: it does
// the raw transfers a client would, without any of the client's logic.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "emulator/EmulatedKt57.h"
#include "platform/QueuedEventLoop.h"
#include "platform/hid/EmulatedHidBus.h"

namespace kt57::test {

inline constexpr uint16_t kTestVendor = 0x1A2B;
inline constexpr uint16_t kTestProduct = 0x3C4D;

// Delays are in virtual milliseconds. Tests that check time stamps depend on them, so changing one
// shifts the expected log lines.
inline EmulatedKt57::Config TestConfig() {
    EmulatedKt57::Config config(kTestVendor, kTestProduct);
    config.ackDelayMs = 5;
    config.replyDelayMs = 3;
    return config;
}

// Starts at a fixed value and wraps at 16 bits: the bytes 01 02 give 0x8BA2, and no bytes give
// 0x8B9F.
inline uint16_t Sum16(const uint8_t* p, size_t n) {
    uint16_t sum = 0x8B9F;
    for (size_t i = 0; i < n; ++i) sum = static_cast<uint16_t>(sum + p[i]);
    return sum;
}

class EmulatorHost {
  public:
    explicit EmulatorHost(EmulatedKt57::Config config = TestConfig())
        : bus(loop), mouse(loop, bus, std::move(config)) {
        // The id arrives apart from the data and is put in front, so entries have the same layout
        // as written frames. The handler captures this, so the host must stay at its address.
        bus.SetDeviceDataHandler(
            [this](platform::HidDevice&, uint8_t id, const uint8_t* data, size_t size) {
                std::vector<uint8_t> report{id};
                report.insert(report.end(), data, data + size);
                inputs.push_back(std::move(report));
            });
    }

    // Plugs the mouse in and checks out its vendor interface.
    bool Attach() {
        // A mouse that is already plugged in is left alone, so Attach can be called again.
        if (!mouse.IsPlugged() && !mouse.Plug()) return false;
        loop.Drain();
        bus.Enumerate();
        device = bus.CheckOutByCallback([](platform::HidDevice& d) {
            return d.Caps().usagePage == 0xFF19 && d.Caps().usage == 0xFF19;
        });
        return device != nullptr;
    }

    bool Command(uint8_t code) {
        std::vector<uint8_t> frame(64, 0);
        frame[0] = 4;
        frame[1] = code;
        size_t written = 0;
        return device->WriteFile(frame.data(), frame.size(), written) && written == 64;
    }

    bool SetFeature(uint8_t id, const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> buffer{id};
        buffer.insert(buffer.end(), payload.begin(), payload.end());
        return device->SetFeature(buffer.data(), buffer.size());
    }

    // The payload (without the id), or nothing when the read fails.
    std::optional<std::vector<uint8_t>> GetFeature(uint8_t id, size_t payloadLength) {
        // One byte more than the payload, because the id takes the first place in the buffer.
        std::vector<uint8_t> buffer(payloadLength + 1, 0);
        buffer[0] = id;
        if (!device->GetFeature(buffer.data(), buffer.size())) return std::nullopt;
        return std::vector<uint8_t>(buffer.begin() + 1, buffer.end());
    }

    // Gives -1 when the read fails, so WaitAck, which waits for a value above 0, treats a failure
    // like a pending acknowledgement.
    int Ack() {
        auto ack = GetFeature(0x40, 1);
        return ack ? (*ack)[0] : -1;
    }

    // Waits (on virtual time) for the acknowledgement of the last acknowledged write.
    bool WaitAck(uint32_t maxMs = 1000) {
        return loop.RunUntil([this] { return Ack() > 0; }, maxMs);
    }

    // Header of address and length, both low byte first, then data and zero padding: 0x7E00 with
    // the single byte 08 starts 00 7E 01 00 08. payloadSize must be at least data.size() + 4.
    static std::vector<uint8_t> MemoryPayload(uint16_t address, const std::vector<uint8_t>& data,
                                              size_t payloadSize) {
        std::vector<uint8_t> payload(payloadSize, 0);
        payload[0] = static_cast<uint8_t>(address);
        payload[1] = static_cast<uint8_t>(address >> 8);
        payload[2] = static_cast<uint8_t>(data.size());
        payload[3] = static_cast<uint8_t>(data.size() >> 8);
        std::copy(data.begin(), data.end(), payload.begin() + 4);
        return payload;
    }

    // Reads memory through 0x41 and 0x42/0x43 as a client does.
    std::optional<std::vector<uint8_t>> ReadRange(uint16_t address, uint16_t length) {
        const std::vector<uint8_t> select{
            static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
            static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
        if (!SetFeature(0x41, select) || !WaitAck()) return std::nullopt;
        // Both reports carry the four header bytes, leaving room for 128 or 512 data bytes, so
        // length must not exceed 512.
        const bool small = length <= 128;
        auto payload = GetFeature(small ? 0x43 : 0x42, small ? 132 : 516);
        if (!payload) return std::nullopt;
        return std::vector<uint8_t>(payload->begin() + 4, payload->begin() + 4 + length);
    }

    // Order matters: the bus is built on the loop and the mouse on both, and destruction runs in
    // reverse.
    platform::VirtualEventLoop loop;
    platform::EmulatedHidBus bus;
    EmulatedKt57 mouse;
    platform::HidDevice* device = nullptr;
    std::vector<std::vector<uint8_t>> inputs;
};

}  // namespace kt57::test
