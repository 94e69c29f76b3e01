// kt57-test-firmware FOLDER VERSION: writes a firmware file of the KT57 for VERSION (hexadecimal,
// "0500") with a short application area into FOLDER and prints its path. The kernel test updates
// the mouse it serves as a USB device with it: that mouse is a real USB device to the program,
// which sends the build's stand-in image to emulated devices only.
#include <charconv>
#include <fstream>
#include <iostream>
#include <string>

#include "FirmwareTestImages.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "Usage: kt57-test-firmware FOLDER VERSION\n";
        return 2;
    }
    const std::string text = argv[2];
    unsigned version = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), version, 16);
    if (ec != std::errc() || end != text.data() + text.size() || version > 0xFFFF) {
        std::cerr << "kt57-test-firmware: \"" << text << "\" is no version.\n";
        return 2;
    }
    using namespace kt57::test;
    const uint16_t last = 0x8000 + 1000 - 1;
    const auto space = MakeFirmwareSpace(last, static_cast<uint16_t>(version));
    const std::string path =
        std::string(argv[1]) + "/" + FirmwareName(static_cast<uint16_t>(version), SpaceSum(space));
    std::ofstream out(path, std::ios::binary);
    for (const auto& line : HexLines(space, 0x8000, last)) out << line << "\n";
    out.close();
    if (!out) {
        std::cerr << "kt57-test-firmware: " << path << " cannot be written.\n";
        return 1;
    }
    std::cout << path << "\n";
    return 0;
}
