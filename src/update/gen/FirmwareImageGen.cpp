// Build-time tool: writes the C++ source that embeds the built-in firmware image.
//
//   kt57_firmware_gen --out FILE.cpp [--image RAW]
//
// With --image, RAW must be the product's 58,368-byte image of addresses 0x0000 .. 0xE3FF, and it
// must pass the same checks the update applies (layout, check value, the image sum of the built-in
// file name); the build stops otherwise. Without --image a stand-in of the same layout is made:
// header, name prefix, version text, end address 0xE3FF and check value are real, the program
// bytes are a fixed pseudo-random pattern, and bytes below 0x8000 (never sent) balance the 16-bit
// image sum to the one in the file name. The stand-in is flagged so that it only ever goes to an
// emulated device.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/main/Utf8CommandLine.h"
#include "device/FirmwareFileName.h"
#include "support/AtomicFile.h"
#include "support/Utf8Path.h"
#include "update/BuiltInFirmware.h"
#include "update/FirmwareImage.h"

namespace {

using kt57::kBuiltInFirmwareSize;

constexpr uint16_t kStandInEndAddress = 0xE3FF;
// Bytes used to balance the image sum; below the application area, so the device never sees them.
constexpr uint32_t kBalanceStart = 0x7E00;
constexpr uint32_t kBalanceEnd = 0x8000;

std::vector<uint8_t> MakeStandIn(uint16_t version, uint16_t imageSum) {
    std::vector<uint8_t> image(kBuiltInFirmwareSize, 0xFF);
    // xorshift32 with a fixed seed: the same stand-in on every build.
    uint32_t state = 0x4B543537u;
    for (uint32_t a = kt57::kApplicationStart; a < kBuiltInFirmwareSize; ++a) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        image[a] = static_cast<uint8_t>(state >> 24);
    }
    image[kt57::kEndAddressAddress] = static_cast<uint8_t>(kStandInEndAddress);
    image[kt57::kEndAddressAddress + 1] = static_cast<uint8_t>(kStandInEndAddress >> 8);
    std::memcpy(&image[kt57::kMarkerAddress], kt57::kImageMarker.data(), kt57::kImageMarker.size());
    const std::string_view prefix = kt57::kKt57FirmwareNamePrefix;
    size_t p = kt57::kNamePrefixAddress;
    std::memcpy(&image[p], prefix.data(), prefix.size());
    p += prefix.size();
    image[p++] = 0;
    image[p++] = 2;
    const std::string text = kt57::FirmwareVersionImageText(version);
    std::memcpy(&image[p], text.data(), text.size());
    p += text.size();
    image[p++] = 0;

    uint32_t check = 0;
    for (uint32_t a = kt57::kEndAddressAddress; a <= kStandInEndAddress; ++a) check += image[a];
    for (int i = 0; i < 4; ++i)
        image[kt57::kCheckValueAddress + i] = static_cast<uint8_t>(check >> (8 * i));

    // The sum the loader computes covers all 64 KiB, the part above the image being 0xFF.
    for (uint32_t a = kBalanceStart; a < kBalanceEnd; ++a) image[a] = 0;
    uint32_t sum = (kt57::kFirmwareSpaceSize - kBuiltInFirmwareSize) * 0xFFu;
    for (uint8_t b : image) sum += b;
    uint32_t missing = (imageSum - sum) & 0xFFFF;
    for (uint32_t a = kBalanceStart; a < kBalanceEnd && missing > 0; ++a) {
        const uint32_t add = missing < 0xFF ? missing : 0xFF;
        image[a] = static_cast<uint8_t>(add);
        missing -= add;
    }
    return image;
}

bool Validate(const std::vector<uint8_t>& raw, int version, int imageSum, std::string& error) {
    kt57::FirmwareImage image;
    if (!image.LoadFirmwareFile(std::string(kt57::kKt57BuiltInFirmwareFileName), nullptr,
                                raw.data(), raw.size(), error))
        return false;
    if (image.ImageSum() != imageSum) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "image sum 0x%04X differs from 0x%04X of the file name",
                      image.ImageSum(), imageSum);
        error = buf;
        return false;
    }
    return image.CheckFirmwareImage(kt57::kKt57FirmwareNamePrefix, static_cast<uint16_t>(version),
                                    &error);
}

}  // namespace

int main(int argc, char** argv) {
    // The paths arrive as UTF-8 (on Windows from the wide command line), whatever the folders'
    // names.
    const std::vector<std::string> args = kt57::Utf8Arguments(argc, argv);
    std::string outPath, imagePath;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--out" && i + 1 < args.size())
            outPath = args[++i];
        else if (arg == "--image" && i + 1 < args.size())
            imagePath = args[++i];
        else {
            std::cerr << "usage: kt57_firmware_gen --out FILE.cpp [--image RAW]\n";
            return 2;
        }
    }
    if (outPath.empty()) {
        std::cerr << "kt57_firmware_gen: --out is required\n";
        return 2;
    }
    int version = -1, imageSum = -1;
    if (!kt57::ParseFirmwareFileName(kt57::kKt57FirmwareNamePrefix,
                                     kt57::kKt57BuiltInFirmwareFileName, version, imageSum) ||
        imageSum < 0) {
        std::cerr << "kt57_firmware_gen: the built-in file name does not parse\n";
        return 1;
    }

    std::vector<uint8_t> raw;
    const bool standIn = imagePath.empty();
    if (standIn) {
        raw = MakeStandIn(static_cast<uint16_t>(version), static_cast<uint16_t>(imageSum));
    } else {
        std::ifstream in(kt57::PathFromUtf8(imagePath), std::ios::binary);
        if (!in) {
            std::cerr << "kt57_firmware_gen: cannot open the firmware image " << imagePath << "\n";
            return 1;
        }
        raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (raw.size() != kBuiltInFirmwareSize) {
            std::cerr << "kt57_firmware_gen: " << imagePath << " holds " << raw.size()
                      << " bytes; the firmware image must be exactly " << kBuiltInFirmwareSize
                      << " bytes\n";
            return 1;
        }
    }
    std::string error;
    if (!Validate(raw, version, imageSum, error)) {
        std::cerr << "kt57_firmware_gen: " << (standIn ? "stand-in image" : imagePath)
                  << " is not a valid firmware image: " << error << "\n";
        return 1;
    }

    std::ostringstream out;
    out << "// Generated by kt57_firmware_gen; do not edit.\n"
           "#include \"update/BuiltInFirmware.h\"\n\n"
           "namespace kt57 {\nnamespace {\n\nconst uint8_t kImage["
        << raw.size() << "] = {\n";
    for (size_t i = 0; i < raw.size(); ++i) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%u,", raw[i]);
        out << buf << ((i % 24 == 23) ? "\n" : "");
    }
    out << "};\n\n}  // namespace\n\n"
           "const BuiltInFirmware& Kt57BuiltInFirmware() {\n"
           "    static const BuiltInFirmware image{\""
        << kt57::kKt57BuiltInFirmwareFileName << "\", kImage, sizeof kImage, "
        << (standIn ? "true" : "false") << "};\n    return image;\n}\n\n}  // namespace kt57\n";
    // Written whole through a temporary file that replaces the old source (also on Windows,
    // where a plain rename refuses an existing target), so an interrupted build leaves no half a
    // source and a second build succeeds.
    const std::string text = out.str();
    std::string writeError;
    if (!kt57::WriteFileAtomically(kt57::PathFromUtf8(outPath), text.data(), text.size(),
                                   &writeError)) {
        std::cerr << "kt57_firmware_gen: cannot write " << outPath << ": " << writeError << "\n";
        return 1;
    }
    return 0;
}
