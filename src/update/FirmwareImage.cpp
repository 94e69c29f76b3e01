/*
 * Loads firmware into a 64 KiB buffer and checks that it is an application for the expected device
 * and version. A file's text is split into lines, each line is decoded as an Intel HEX record, and
 * the data goes to a scratch buffer that replaces the image only after the last line has passed.
 * The byte sum is computed again with each replacement, so it stays in step with the image.
 * CheckFirmwareImage() judges whatever is loaded at that moment, so it belongs after a successful
 * load.
 */
#include "update/FirmwareImage.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <new>

#include "support/AtomicFile.h"
#include "support/HexDigits.h"
#include "support/Utf8Path.h"

namespace kt57 {

namespace {

// The index counts from 0, the reason counts lines from 1.
std::string LineReason(size_t index, const char* what) {
    return "line " + std::to_string(index + 1) + ": " + what;
}

// Sets text only on success and error only on failure. An unreadable file leaves the switch and
// gets the general message at the end.
bool ReadFirmwareText(const std::string& fileName, std::string& text, std::string& error) {
    const FileRead file = ReadRegularFile(PathFromUtf8(fileName), kMaxFirmwareFileSize);
    switch (file.status) {
        case FileReadStatus::kRead:
            text.assign(file.bytes.begin(), file.bytes.end());
            return true;
        case FileReadStatus::kMissing:
            error = "cannot open " + fileName;
            return false;
        case FileReadStatus::kNotRegularFile:
            error = fileName + " is not a regular file";
            return false;
        case FileReadStatus::kTooLarge:
            error = fileName + " is too large for a firmware file";
            return false;
        case FileReadStatus::kUnreadable:
            break;
    }
    error = "cannot read " + fileName;
    return false;
}

}  // namespace

bool SplitFirmwareLines(std::string_view text, std::vector<std::string>& lines,
                        std::string& error) {
    // Lines collect in a local vector, so a failure leaves the caller's vector untouched. An empty
    // line in the middle is kept, which keeps the line numbers of later reasons true to the file;
    // ParseIntelHex() then rejects it.
    std::vector<std::string> result;
    std::string current;
    auto finishLine = [&]() -> bool {
        if (current.size() > kMaxFirmwareLineLength) {
            // The finished lines are in result, so its size is the index of the line being closed.
            error = LineReason(result.size(), "longer than 255 characters");
            return false;
        }
        result.push_back(std::move(current));
        // A moved-from string has an unspecified value, so it is emptied before the next line is
        // collected.
        current.clear();
        return true;
    };
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            if (!finishLine()) return false;
            continue;
        }
        current.push_back(c);
        // Stop collecting early: a huge line is rejected anyway.
        if (current.size() > kMaxFirmwareLineLength) return finishLine();
    }
    if (!current.empty() && !finishLine()) return false;
    lines = std::move(result);
    return true;
}

std::string FirmwareVersionImageText(uint16_t version) {
    std::string text;
    // Highest nibble first: 0x0123 gives "01.23". The text is always five characters long, and the
    // space check in CheckFirmwareImage() relies on that.
    for (int shift = 12; shift >= 0; shift -= 4) {
        text.push_back(static_cast<char>('0' + ((version >> shift) & 0xF)));
        if (shift == 8) text.push_back('.');
    }
    return text;
}

// A new image is blank: 65,536 bytes of 0xFF add up to 0xFF0000, so its 16-bit sum is 0.
FirmwareImage::FirmwareImage() : data_(kFirmwareSpaceSize, 0xFF) {
    imageSum_ = SumOf(data_);
}

uint16_t FirmwareImage::SumOf(const Buffer& buffer) {
    uint32_t sum = 0;
    for (uint8_t b : buffer) sum += b;
    return static_cast<uint16_t>(sum);
}

uint16_t FirmwareImage::EndAddress() const {
    // Low byte first: 0xFF at 0x8004 and 0x80 at 0x8005 give 0x80FF.
    return static_cast<uint16_t>(data_[kEndAddressAddress] | (data_[kEndAddressAddress + 1] << 8));
}

uint32_t FirmwareImage::ApplicationSize() const {
    const uint16_t end = EndAddress();
    // The end address belongs to the application, hence the - 1: 0x80FF gives 0x80FF - 0x7FFF =
    // 0x100 bytes.
    return end > kApplicationStart ? static_cast<uint32_t>(end) - (kApplicationStart - 1) : 0;
}

bool FirmwareImage::LoadFirmwareFile(const std::string& fileName,
                                     const std::vector<std::string>* lines, const uint8_t* data,
                                     size_t length, std::string& error) {
    // Exceptions from allocation or file access become a reason in error. The new image is built
    // aside, so a throw on the way leaves the loaded one as it was.
    try {
        if (fileName.empty()) {
            error = "no firmware file name";
            return false;
        }
        // Exactly "hex" or "HEX": a mixed-case extension is not a firmware file of ours.
        const std::string_view tail = fileName.size() >= 3
                                          ? std::string_view(fileName).substr(fileName.size() - 3)
                                          : std::string_view();
        // A name of fewer than three characters has an empty tail and fails here too.
        if (tail != "hex" && tail != "HEX") {
            error = fileName + " is not a .hex or .HEX file";
            return false;
        }
        // Raw data takes precedence over lines, and lines over reading the file. With either of
        // them the file is not opened, and the name serves only for the extension test and the
        // messages.
        if (data != nullptr) {
            if (length == 0 || length >= kFirmwareSpaceSize) {
                error = "a raw firmware image must hold 1 to 65,535 bytes";
                return false;
            }
            // Addresses from length upward keep 0xFF and count in the image sum.
            Buffer image(kFirmwareSpaceSize, 0xFF);
            std::memcpy(image.data(), data, length);
            data_ = std::move(image);
            imageSum_ = SumOf(data_);
            return true;
        }
        if (lines != nullptr) return ParseIntelHex(*lines, 0xFF, error);

        std::string text;
        if (!ReadFirmwareText(fileName, text, error)) return false;
        std::vector<std::string> fileLines;
        if (!SplitFirmwareLines(text, fileLines, error)) {
            error = fileName + ", " + error;
            return false;
        }
        if (!ParseIntelHex(fileLines, 0xFF, error)) {
            error = fileName + ", " + error;
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        error = "out of memory while loading " + fileName;
        return false;
    } catch (const std::exception& e) {
        error = std::string("cannot load ") + fileName + ": " + e.what();
        return false;
    }
}

bool FirmwareImage::ParseIntelHex(const std::vector<std::string>& lines, uint8_t fill,
                                  std::string& error) {
    // Addresses that no record covers keep the fill value. When two records cover the same
    // address, the later one wins.
    Buffer image(kFirmwareSpaceSize, fill);
    std::vector<uint8_t> record;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty() || line[0] != ':') {
            error = LineReason(i, "does not start with ':'");
            return false;
        }
        // An even count also guarantees that line[p + 1] exists in the loop below.
        const size_t digits = line.size() - 1;
        if (digits % 2 != 0) {
            error = LineReason(i, "has an odd number of hexadecimal digits");
            return false;
        }
        record.clear();
        for (size_t p = 1; p < line.size(); p += 2) {
            const int hi = HexDigitValue(line[p]);
            const int lo = HexDigitValue(line[p + 1]);
            if (hi < 0 || lo < 0) {
                error = LineReason(i, "holds a character that is not a hexadecimal digit");
                return false;
            }
            record.push_back(static_cast<uint8_t>(hi << 4 | lo));
        }
        // Length, two address bytes, type and checksum at the least.
        if (record.size() < 5) {
            error = LineReason(i, "is too short for a record");
            return false;
        }
        // The checksum brings the sum of the whole record to 0 modulo 256. In ":0380000001020377"
        // the bytes before the last add up to 0x89, and 0x100 - 0x89 = 0x77.
        uint8_t sum = 0;
        for (size_t k = 0; k + 1 < record.size(); ++k) sum = static_cast<uint8_t>(sum + record[k]);
        if (static_cast<uint8_t>(-sum) != record.back()) {
            error = LineReason(i, "has a wrong record checksum");
            return false;
        }
        // The record above has 3 data bytes, so it must be 3 + 5 = 8 bytes long.
        const size_t count = record[0];
        // The length byte must describe the record exactly, or data would be taken from the
        // checksum or beyond it.
        if (record.size() != count + 5) {
            error = LineReason(i, "has a length byte that does not match the record");
            return false;
        }
        const uint32_t address = static_cast<uint32_t>(record[1]) << 8 | record[2];
        const uint8_t type = record[3];
        if (type != 0) continue;  // end of file, extended addresses: accepted, not used
        // One byte at 0xFFFF still passes, since 0xFFFF + 1 is exactly the size of the space.
        if (address + count > kFirmwareSpaceSize) {
            error = LineReason(i, "has data beyond address 0xFFFF");
            return false;
        }
        std::memcpy(image.data() + address, record.data() + 4, count);
    }
    data_ = std::move(image);
    imageSum_ = SumOf(data_);
    return true;
}

bool FirmwareImage::CheckFirmwareImage(std::string_view prefix, uint16_t version,
                                       std::string* error) const {
    auto fail = [&](const char* what) {
        if (error != nullptr) *error = what;
        return false;
    };
    if (std::memcmp(&data_[kMarkerAddress], kImageMarker.data(), kImageMarker.size()) != 0)
        return fail("the image has no valid header");
    // Prefix, its zero byte, the value 2 and six bytes of version text must fit below 0x10000;
    // prefixes are short, so anything else is not our device's name.
    const size_t nameEnd = kNamePrefixAddress + prefix.size();
    // The last byte read below is at nameEnd + 7. With a prefix of four characters, nameEnd is
    // 0x802F: the zero is there, the 2 at 0x8030, the version text at 0x8031 to 0x8035 and its
    // closing zero at 0x8036.
    if (nameEnd + 1 + 6 >= kFirmwareSpaceSize) return fail("the image's name prefix is wrong");
    // The zero byte after the prefix rejects a longer name that merely begins with it.
    if (std::memcmp(&data_[kNamePrefixAddress], prefix.data(), prefix.size()) != 0 ||
        data_[nameEnd] != 0)
        return fail("the image's name prefix is wrong");
    const std::string versionText = FirmwareVersionImageText(version);
    if (data_[nameEnd + 1] != 2 ||
        std::memcmp(&data_[nameEnd + 2], versionText.data(), versionText.size()) != 0 ||
        data_[nameEnd + 2 + versionText.size()] != 0)
        return fail("the image's version text does not match the file name");
    const uint16_t end = EndAddress();
    // Tested before the summing loop, which runs up to this address.
    if (end <= kApplicationStart || end >= kEndAddressLimit)
        return fail("the image's end address is out of range");
    uint32_t check = static_cast<uint32_t>(data_[kCheckValueAddress]) |
                     static_cast<uint32_t>(data_[kCheckValueAddress + 1]) << 8 |
                     static_cast<uint32_t>(data_[kCheckValueAddress + 2]) << 16 |
                     static_cast<uint32_t>(data_[kCheckValueAddress + 3]) << 24;
    // The stored value, low byte first, must come down to exactly 0 when each byte up to and
    // including the end address is subtracted. The two end address bytes count in the sum, the
    // check value itself does not.
    for (uint32_t a = kEndAddressAddress; a <= end; ++a) check -= data_[a];
    if (check != 0) return fail("the image's check value is wrong");
    return true;
}

}  // namespace kt57
