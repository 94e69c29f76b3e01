#pragma once

// Small builders for firmware images and HEX text used by the update tests.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/FirmwareFileName.h"
#include "update/FirmwareImage.h"

namespace kt57::test {

// A 64 KiB image (0xFF where unused) with a valid layout for `prefix`/`version` and the
// application area 0x8000 .. end filled with a counting pattern.
inline std::vector<uint8_t> MakeFirmwareSpace(uint16_t end, uint16_t version = 0x0500,
                                              std::string_view prefix = kKt57FirmwareNamePrefix) {
    std::vector<uint8_t> image(kFirmwareSpaceSize, 0xFF);
    for (uint32_t a = kApplicationStart; a <= end; ++a)
        image[a] = static_cast<uint8_t>(a * 7 + (a >> 8));
    image[kEndAddressAddress] = static_cast<uint8_t>(end);
    image[kEndAddressAddress + 1] = static_cast<uint8_t>(end >> 8);
    std::memcpy(&image[kMarkerAddress], kImageMarker.data(), kImageMarker.size());
    size_t p = kNamePrefixAddress;
    std::memcpy(&image[p], prefix.data(), prefix.size());
    p += prefix.size();
    image[p++] = 0;
    image[p++] = 2;
    const std::string text = FirmwareVersionImageText(version);
    std::memcpy(&image[p], text.data(), text.size());
    image[p + text.size()] = 0;
    uint32_t check = 0;
    for (uint32_t a = kEndAddressAddress; a <= end; ++a) check += image[a];
    for (int i = 0; i < 4; ++i)
        image[kCheckValueAddress + i] = static_cast<uint8_t>(check >> (8 * i));
    return image;
}

inline uint16_t SpaceSum(const std::vector<uint8_t>& space) {
    uint32_t sum = 0;
    for (uint8_t b : space) sum += b;
    return static_cast<uint16_t>(sum);
}

// One Intel HEX record, upper-case digits.
inline std::string HexRecord(uint16_t address, uint8_t type, const uint8_t* data, size_t n) {
    std::string line = ":";
    char buf[4];
    uint8_t sum = 0;
    auto put = [&](uint8_t b) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
        sum = static_cast<uint8_t>(sum + b);
    };
    put(static_cast<uint8_t>(n));
    put(static_cast<uint8_t>(address >> 8));
    put(static_cast<uint8_t>(address));
    put(type);
    for (size_t i = 0; i < n; ++i) put(data[i]);
    std::snprintf(buf, sizeof buf, "%02X", static_cast<uint8_t>(-sum));
    line += buf;
    return line;
}

// HEX lines for bytes [from, to] of a space (32 bytes a record), then an end-of-file record.
inline std::vector<std::string> HexLines(const std::vector<uint8_t>& space, uint32_t from,
                                         uint32_t to) {
    std::vector<std::string> lines;
    for (uint32_t a = from; a <= to; a += 32) {
        const size_t n = std::min<uint32_t>(32, to - a + 1);
        lines.push_back(HexRecord(static_cast<uint16_t>(a), 0, &space[a], n));
    }
    lines.push_back(":00000001FF");
    return lines;
}

// The file name for a version and image sum.
inline std::string FirmwareName(uint16_t version, uint16_t sum, const char* ext = ".hex") {
    char buf[96];
    std::snprintf(buf, sizeof buf, "QZ-VNB-PX4417Y-210713-1.00-%04X-%04X%s", version, sum, ext);
    return buf;
}

}  // namespace kt57::test
