/*
 * Lays out the one fixed-size frame that the host and the boot loader exchange, as named accessors
 * over raw bytes. The sender fills the fields first and sets the checksum last, because the sum
 * covers the report id, command, status, address, length and data. The receiver computes the sum
 * again and compares it with the last byte.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kt57 {

// The 135-byte feature report of the boot loader's download protocol, in both directions.
inline constexpr size_t kDownloadFrameSize = 135;
// Offsets 6 to 133, right up to the checksum at 134. A frame starts zeroed, so the unused tail of
// a short block stays zero.
inline constexpr size_t kDownloadFrameDataSize = 128;

enum DownloadCommand : uint8_t {
    kDownloadBegin = 0x80,
    kDownloadPrepare = 0x81,
    kDownloadWrite = 0x82,
    kDownloadVerify = 0x83,
    kDownloadRestart = 0x84,
};

// The status a restart request carries.
inline constexpr uint8_t kRestartRequestStatus = 50;

struct DownloadFrame {
    static constexpr size_t kReportIdOffset = 0;
    static constexpr size_t kCommandOffset = 1;
    static constexpr size_t kStatusOffset = 2;
    static constexpr size_t kAddressOffset = 3;
    static constexpr size_t kLengthOffset = 5;
    static constexpr size_t kDataOffset = 6;
    static constexpr size_t kChecksumOffset = 134;

    std::array<uint8_t, kDownloadFrameSize> bytes{};

    uint8_t reportId() const { return bytes[kReportIdOffset]; }
    uint8_t command() const { return bytes[kCommandOffset]; }
    uint8_t status() const { return bytes[kStatusOffset]; }
    uint16_t address() const {
        return static_cast<uint16_t>(bytes[kAddressOffset] | bytes[kAddressOffset + 1] << 8);
    }
    uint8_t length() const { return bytes[kLengthOffset]; }
    const uint8_t* data() const { return bytes.data() + kDataOffset; }
    uint8_t* data() { return bytes.data() + kDataOffset; }
    uint8_t checksum() const { return bytes[kChecksumOffset]; }

    void setReportId(uint8_t v) { bytes[kReportIdOffset] = v; }
    void setCommand(uint8_t v) { bytes[kCommandOffset] = v; }
    void setStatus(uint8_t v) { bytes[kStatusOffset] = v; }
    // Low byte first: 0x8100 puts 0x00 at offset 3 and 0x81 at offset 4.
    void setAddress(uint16_t v) {
        bytes[kAddressOffset] = static_cast<uint8_t>(v);
        bytes[kAddressOffset + 1] = static_cast<uint8_t>(v >> 8);
    }
    void setLength(uint8_t v) { bytes[kLengthOffset] = v; }
    void setChecksum(uint8_t v) { bytes[kChecksumOffset] = v; }
};

// The 8-bit sum of bytes 0 .. 133.
inline uint8_t FrameChecksum(const DownloadFrame& frame) {
    // Wraps modulo 256. The checksum byte is left out, so the result is the same before and after
    // setChecksum().
    uint8_t sum = 0;
    for (size_t i = 0; i < DownloadFrame::kChecksumOffset; ++i)
        sum = static_cast<uint8_t>(sum + frame.bytes[i]);
    return sum;
}

}  // namespace kt57
