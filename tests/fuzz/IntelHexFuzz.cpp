// Firmware files: reading, splitting into lines, the Intel HEX records and the image checks.
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "device/FirmwareFileName.h"
#include "update/FirmwareImage.h"

// Loads the input as a firmware file, then sends the same bytes through the line splitter and
// record parser without the file reader. An accepted file goes on to the image check, whose
// verdict is ignored; a refused one must leave the image untouched.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kt57;
    const auto path = fuzz::ScratchFolder() / "firmware.hex";
    fuzz::WriteBytes(path, data, size);

    FirmwareImage image;
    // A copy, not a pointer, since loading works on the image's own memory.
    const std::vector<uint8_t> before(image.Data(), image.Data() + kFirmwareSpaceSize);
    const uint16_t sumBefore = image.ImageSum();
    std::string error;
    if (image.LoadFirmwareFile(path.string(), nullptr, nullptr, 0, error)) {
        (void)image.CheckFirmwareImage(kKt57FirmwareNamePrefix, 0x0500, &error);
        fuzz::Require(image.ApplicationSize() <= kFirmwareSpaceSize, "application size in range");
    } else {
        fuzz::Require(!error.empty(), "a refused file gives a reason");
        fuzz::Require(image.ImageSum() == sumBefore &&
                          std::memcmp(image.Data(), before.data(), before.size()) == 0,
                      "a refused file leaves the image as it was");
    }

    // The same text through the line splitter and the record reader directly.
    std::vector<std::string> lines;
    // Records are parsed only when splitting succeeds, and into a new image, so data loaded from
    // the file above cannot affect them.
    if (SplitFirmwareLines(fuzz::TextOf(data, size), lines, error)) {
        for (const auto& line : lines)
            fuzz::Require(line.size() <= kMaxFirmwareLineLength &&
                              line.find_first_of("\r\n") == std::string::npos,
                          "lines are short and hold no line breaks");
        FirmwareImage direct;
        (void)direct.ParseIntelHex(lines, 0x00, error);
    }
    return 0;
}
