#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "support/LanguageTextIds.h"

namespace kt57 {

// Number of texts in every language table; an index means the same thing in all of them.
inline constexpr int kLanguageTableSize = kTextNoMouseTryWithout + 1;

// languageIndex values of the three built-in tables (also their menu items' tags).
inline constexpr int kLanguageEnglish = 0;
inline constexpr int kLanguageSimplifiedChinese = 1;
inline constexpr int kLanguageTraditionalChinese = 2;
inline constexpr int kLanguageTableCount = 3;

// Character sets of the tables' own fonts, as the font system numbers them.
inline constexpr uint8_t kDefaultCharset = 1;
inline constexpr uint8_t kGb2312Charset = 134;
inline constexpr uint8_t kChineseBig5Charset = 136;

// One language: kLanguageTableSize UTF-16 texts plus what the language menu and the fonts need. The
// texts point into the program's built-in data, so tables are cheap to copy.
struct LanguageTable {
    std::array<std::u16string_view, kLanguageTableSize> entries{};
    int32_t languageIndex = -1;
    bool available = false;  // entered into the language menu
    uint8_t tableCharset = kDefaultCharset;

    static constexpr int size() { return kLanguageTableSize; }
};

// The built-in tables, with their languageIndex and tableCharset filled in and not yet available.
LanguageTable EnglishLanguageTable();
LanguageTable SimplifiedChineseLanguageTable();
LanguageTable TraditionalChineseLanguageTable();

// The hint of an element that shows only an icon (a glyph, a colour square): the skin INI it
// belongs to (empty: every window that has such an element) and the language index of its text.
struct IconHint {
    std::string_view ini;
    std::u16string_view element;
    int text;
};
// Every such hint; a window applies the entries of its INI (and the shared ones) to its skin.
std::span<const IconHint> IconHints();
// Whether an entry applies to the skin of `ini` (compared without regard to '/' or '\\').
bool IconHintApplies(const IconHint& hint, std::string_view ini);

namespace language_data {
// The texts themselves, one array per language (LanguageTable<Language>.cpp).
extern const std::array<std::u16string_view, kLanguageTableSize> kEnglishTexts;
extern const std::array<std::u16string_view, kLanguageTableSize> kSimplifiedChineseTexts;
extern const std::array<std::u16string_view, kLanguageTableSize> kTraditionalChineseTexts;
}  // namespace language_data

}  // namespace kt57
