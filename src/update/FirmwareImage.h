#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kt57 {

// The mouse's 16-bit program address space.
inline constexpr size_t kFirmwareSpaceSize = 0x10000;
// A HEX line longer than this is not a line of a firmware file.
inline constexpr size_t kMaxFirmwareLineLength = 255;
// Largest firmware file we read into memory; a full 64 KiB image in HEX is about 180 KB.
inline constexpr size_t kMaxFirmwareFileSize = 4 * 1024 * 1024;

// Layout of the application area that the boot loader expects.
inline constexpr uint16_t kApplicationStart = 0x8000;
inline constexpr uint16_t kCheckValueAddress = 0x8000;  // 32-bit sum of 0x8004 .. end address
inline constexpr uint16_t kEndAddressAddress = 0x8004;  // last address of the application
inline constexpr uint16_t kMarkerAddress = 0x8026;
inline constexpr uint16_t kNamePrefixAddress = 0x802B;
inline constexpr uint16_t kEndAddressLimit = 0xF400;  // the end address must stay below this
inline constexpr std::array<uint8_t, 5> kImageMarker = {0x80, 0x08, 0x08, 0x80, 0x01};

// Splits a firmware file's text into lines: carriage returns are dropped, each line feed ends a
// line (an empty line counts), text after the last line feed is a last line when not empty.
// Fails (with a reason) on a line longer than kMaxFirmwareLineLength characters.
bool SplitFirmwareLines(std::string_view text, std::vector<std::string>& lines, std::string& error);

// The version as the image stores it: '0' plus each nibble from the highest, a '.' after the
// second ("05.00" for 0x0500).
std::string FirmwareVersionImageText(uint16_t version);

// A 64 KiB image of the mouse's address space and its 16-bit byte sum. Loads keep the previous
// image when they fail, so a rejected file never leaves a half-parsed image behind.
class FirmwareImage {
  public:
    FirmwareImage();

    // Fills the image from a HEX file (lines == nullptr and data == nullptr), from lines already
    // read, or from a raw image of `length` bytes at address 0 (data != nullptr). Returns true when
    // the image was loaded; otherwise false with a reason in `error`. The name's last three
    // characters must be exactly "hex" or "HEX" in every case.
    bool LoadFirmwareFile(const std::string& fileName, const std::vector<std::string>* lines,
                          const uint8_t* data, size_t length, std::string& error);

    // The Intel HEX reader: every line must be a well-formed record with a correct checksum;
    // data records are copied to the image (filled with `fill` first), other record types are
    // accepted and ignored. True when every line was accepted.
    bool ParseIntelHex(const std::vector<std::string>& lines, uint8_t fill, std::string& error);

    // True when the image has the marker, the name prefix, the version text, an end address in
    // 0x8001 .. 0xF3FF and a matching check value. `error` (optional) names the first failure.
    bool CheckFirmwareImage(std::string_view prefix, uint16_t version,
                            std::string* error = nullptr) const;

    uint16_t ImageSum() const { return imageSum_; }
    const uint8_t* Data() const { return data_.data(); }
    uint8_t At(uint32_t address) const { return data_[address & 0xFFFF]; }
    // The application's last address as stored at 0x8004.
    uint16_t EndAddress() const;
    // Bytes of the application area 0x8000 .. end address (0 when the end address is not above
    // 0x8000).
    uint32_t ApplicationSize() const;

  private:
    // Always kFirmwareSpaceSize bytes; on the heap so that images (and the scratch image of a
    // load) can live anywhere.
    using Buffer = std::vector<uint8_t>;
    static uint16_t SumOf(const Buffer& buffer);

    Buffer data_;
    uint16_t imageSum_ = 0;
};

}  // namespace kt57
