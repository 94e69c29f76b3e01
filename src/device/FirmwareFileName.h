#pragma once

// Firmware file names: the device classes parse them, the update layer and kt57ctl read the
// version and image sum from them.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/HexDigits.h"

namespace kt57 {

// File pattern and name of the mouse's firmware files.
inline constexpr std::string_view kKt57FirmwareNamePrefix = "QZ-VNB-PX4417Y";
inline constexpr std::string_view kKt57FirmwareFilePattern =
    "QZ-VNB-PX4417Y-?????\?-*.?\?-???\?-???\?";
inline constexpr std::string_view kKt57BuiltInFirmwareFileName =
    "QZ-VNB-PX4417Y-210713-1.00-0500-3260.hex";

namespace detail {

// One "%*[^x]" conversion: at least one character other than `stop`.
inline bool SkipFieldUntil(std::string_view s, size_t& pos, char stop) {
    const size_t start = pos;
    while (pos < s.size() && s[pos] != stop) ++pos;
    return pos > start;
}

inline bool Literal(std::string_view s, size_t& pos, char c) {
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// One "%04x" conversion: one to four hexadecimal digits.
inline bool Hex4(std::string_view s, size_t& pos, int& value) {
    int v = 0;
    size_t n = 0;
    while (n < 4 && pos < s.size()) {
        const int d = HexDigitValue(s[pos]);
        if (d < 0) break;
        v = v << 4 | d;
        ++pos;
        ++n;
    }
    if (n == 0) return false;
    value = v;
    return true;
}

}  // namespace detail

// Reads "<prefix>-<date>-<major>.<minor>-<version>-<image sum>.hex" (the extension compared
// without regard to case and removed first). Both outs are -1 unless read; the result is true
// when at least the version was read. A name with a folder must be stripped by the caller.
inline bool ParseFirmwareFileName(std::string_view prefix, std::string_view fileName, int& version,
                                  int& imageSum) {
    version = -1;
    imageSum = -1;
    if (fileName.size() < 4) return false;
    const std::string_view ext = fileName.substr(fileName.size() - 4);
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (ext[0] != '.' || lower(ext[1]) != 'h' || lower(ext[2]) != 'e' || lower(ext[3]) != 'x')
        return false;
    const std::string_view s = fileName.substr(0, fileName.size() - 4);
    if (s.substr(0, prefix.size()) != prefix) return false;
    size_t pos = prefix.size();
    using namespace detail;
    if (!Literal(s, pos, '-') || !SkipFieldUntil(s, pos, '-') || !Literal(s, pos, '-') ||
        !SkipFieldUntil(s, pos, '.') || !Literal(s, pos, '.') || !SkipFieldUntil(s, pos, '-') ||
        !Literal(s, pos, '-'))
        return false;
    int v = 0;
    if (!Hex4(s, pos, v)) return false;
    version = v;
    int sum = 0;
    if (Literal(s, pos, '-') && Hex4(s, pos, sum)) imageSum = sum;
    return true;
}

// The file name without its folder ('/' and '\\' both end a folder).
inline std::string_view FirmwareFileBaseName(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace kt57
