#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "support/ByteOrder.h"

// Fixed-size UTF-16LE text fields as the records and files store them: a number of 16-bit units,
// the text ends at the first zero unit, and the last unit is always zero so that a reader that
// looks for the terminator never runs past the field.
namespace kt57 {

// Reads the text of a field of `units` UTF-16LE units at `field`: up to the first zero unit, at
// most `units` units (a damaged field without a terminator still reads safely).
inline std::u16string ReadUtf16Field(const uint8_t* field, size_t units) {
    std::u16string text;
    for (size_t i = 0; i < units; ++i) {
        const char16_t unit = static_cast<char16_t>(LoadLE16(field + 2 * i));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

// Clears the field, then stores at most `units` − 1 units of the text and the zero terminator.
// Text after an embedded zero unit is not stored (it could never be read back). A field of zero
// units is left alone.
inline void WriteUtf16Field(uint8_t* field, size_t units, std::u16string_view text) {
    if (units == 0) return;
    std::memset(field, 0, units * 2);
    const size_t end = text.find(u'\0');
    if (end != std::u16string_view::npos) text = text.substr(0, end);
    const size_t count = text.size() < units - 1 ? text.size() : units - 1;
    for (size_t i = 0; i < count; ++i) StoreLE16(field + 2 * i, static_cast<uint16_t>(text[i]));
}

// A field of Units UTF-16LE units embedded in a byte record. It has byte alignment, so records
// built from it have no padding and can be copied to and from files as they are.
template <size_t Units>
struct Utf16Field {
    static constexpr size_t kUnits = Units;
    static constexpr size_t kMaxLength = Units - 1;  // characters (units) that fit before the zero
    uint8_t bytes[Units * 2];

    std::u16string Text() const { return ReadUtf16Field(bytes, Units); }
    void SetText(std::u16string_view text) { WriteUtf16Field(bytes, Units, text); }
    void Clear() { std::memset(bytes, 0, sizeof bytes); }
    bool Empty() const { return LoadLE16(bytes) == 0; }
    // Forces the last unit to zero (for fields read from outside whose terminator may be missing).
    void Terminate() { StoreLE16(bytes + (Units - 1) * 2, 0); }

    bool operator==(const Utf16Field&) const = default;
};

// UTF-8 <-> UTF-16 for the edges of the program (command line, file names, console output).
// Invalid input never fails: malformed UTF-8 bytes and unpaired surrogates become U+FFFD.
inline std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (b0 < 0x80) {
            cp = b0;
        } else {
            size_t need = 0;
            char32_t min = 0;
            if ((b0 & 0xE0) == 0xC0) {
                need = 1, cp = b0 & 0x1F, min = 0x80;
            } else if ((b0 & 0xF0) == 0xE0) {
                need = 2, cp = b0 & 0x0F, min = 0x800;
            } else if ((b0 & 0xF8) == 0xF0) {
                need = 3, cp = b0 & 0x07, min = 0x10000;
            }
            bool ok = need > 0;
            for (size_t k = 1; ok && k <= need; ++k) {
                if (i + k >= utf8.size()) {
                    ok = false;
                    break;
                }
                const auto b = static_cast<unsigned char>(utf8[i + k]);
                if ((b & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                cp = (cp << 6) | (b & 0x3F);
            }
            if (ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
                len = need + 1;
            } else {
                cp = 0xFFFD;
                len = 1;
            }
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

inline std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace kt57
