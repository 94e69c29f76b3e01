#include "support/LanguageState.h"

#include <cstdlib>

#include "support/SettingsFile.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace kt57 {

namespace {

constexpr std::u16string_view kFallbackFont = u"Arial Unicode MS";

// Guards the table, font-choice and charset arrays alike, since all three have kLanguageTableCount
// elements. The value -1, which stands for no explicit choice, fails this test.
bool IsTableIndex(int index) {
    return index >= 0 && index < kLanguageTableCount;
}

// Copies the string views, not the characters, and leaves available at false until PrepareTables
// sets it.
LanguageTable MakeTable(const std::array<std::u16string_view, kLanguageTableSize>& texts,
                        int languageIndex, uint8_t charset) {
    LanguageTable table;
    table.entries = texts;
    table.languageIndex = languageIndex;
    table.tableCharset = charset;
    return table;
}

// Changes A to Z alone, so the result does not depend on the C locale of the process.
std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

LanguageTable EnglishLanguageTable() {
    return MakeTable(language_data::kEnglishTexts, kLanguageEnglish, kDefaultCharset);
}
LanguageTable SimplifiedChineseLanguageTable() {
    return MakeTable(language_data::kSimplifiedChineseTexts, kLanguageSimplifiedChinese,
                     kGb2312Charset);
}
LanguageTable TraditionalChineseLanguageTable() {
    return MakeTable(language_data::kTraditionalChineseTexts, kLanguageTraditionalChinese,
                     kChineseBig5Charset);
}

int LanguageIndexForLocale(std::string_view locale) {
    // language[_territory][.codeset][@modifier]; BCP 47 style names use '-' instead of '_'.
    std::string name = LowerAscii(locale.substr(0, locale.find_first_of(".@")));
    size_t sep = name.find_first_of("_-");
    if (name.substr(0, sep) != "zh") return kLanguageEnglish;
    int result = kLanguageSimplifiedChinese;
    while (sep != std::string::npos) {
        size_t next = name.find_first_of("_-", sep + 1);
        std::string part = name.substr(sep + 1, next == std::string::npos ? next : next - sep - 1);
        // The regions the Windows rule gives Traditional: Taiwan (sublanguage 1), Hong Kong (3),
        // Singapore (4) and Macau (5).
        if (part == "tw" || part == "hk" || part == "sg" || part == "mo" || part == "hant") {
            result = kLanguageTraditionalChinese;
        } else if (part == "hans") {
            return kLanguageSimplifiedChinese;  // the script decides over the region
        }
        sep = next;
    }
    return result;
}

int LanguageIndexForLangId(uint16_t langId) {
    // The low 10 bits hold the primary language and the upper 6 the sublanguage: 0x0C04 gives 4
    // and 3, hence Traditional, while 0x0804 gives 4 and 2, hence Simplified.
    const unsigned primary = langId & 0x3FFu;
    const unsigned sub = langId >> 10;
    if (primary != 4) return kLanguageEnglish;
    return (sub == 1 || sub == 3 || sub == 4 || sub == 5) ? kLanguageTraditionalChinese
                                                          : kLanguageSimplifiedChinese;
}

std::string SystemLocaleName() {
#ifdef _WIN32
    // The names returned here map back to the same index in LanguageIndexForLocale, so the choice
    // survives the detour through a string.
    switch (LanguageIndexForLangId(GetSystemDefaultLangID())) {
        case kLanguageTraditionalChinese:
            return "zh_TW";
        case kLanguageSimplifiedChinese:
            return "zh_CN";
        default:
            return "en";
    }
#else
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty is skipped, and the next one is tried.
        if (value && *value) return value;
    }
    return {};
#endif
}

// The tables must stand in the order of the kLanguage constants, because those constants index
// tables_.
LanguageState::LanguageState(std::string systemLocale)
    : tables_{EnglishLanguageTable(), SimplifiedChineseLanguageTable(),
              TraditionalChineseLanguageTable()},
      systemLocale_(std::move(systemLocale)) {
    currentLanguageTable_ = &tables_[kLanguageEnglish];
}

const LanguageTable& LanguageState::Table(int languageIndex) const {
    return tables_[IsTableIndex(languageIndex) ? languageIndex : kLanguageEnglish];
}

// Takes effect at the next ChooseLanguageTable; a later PrepareTables sets the flag to true again.
void LanguageState::SetTableAvailable(int languageIndex, bool available) {
    if (IsTableIndex(languageIndex)) tables_[languageIndex].available = available;
}

void LanguageState::PrepareTables(
    const std::function<bool(std::u16string_view fontName)>& fontInstalled) {
    for (int i = 0; i < kLanguageTableCount; ++i) {
        LanguageTable& table = tables_[i];
        table.available = true;
        table.languageIndex = i;
        auto usable = [&](int entry) {
            std::u16string_view name = table.entries[entry];
            // An empty std::function throws when called, so it is tested first; without a callback
            // no font counts as installed.
            return !name.empty() && fontInstalled && fontInstalled(name);
        };
        // Resetting both values first lets the function run again, and they stay as they are when
        // just the fallback font is installed.
        languageFontChoice_[i] = 0;
        languageCharset_[i] = kDefaultCharset;
        if (usable(kLanguageEntryFirstFont)) {
            languageFontChoice_[i] = kLanguageEntryFirstFont;
        } else if (usable(kLanguageEntrySecondFont)) {
            languageFontChoice_[i] = kLanguageEntrySecondFont;
        } else if (!(fontInstalled && fontInstalled(kFallbackFont))) {
            // With none of the fonts found, the Simplified table ends with choice 0 and charset
            // 134.
            languageCharset_[i] = table.tableCharset;
        }
    }
}

int LanguageState::languageFontChoice(int languageIndex) const {
    return IsTableIndex(languageIndex) ? languageFontChoice_[languageIndex] : 0;
}

uint8_t LanguageState::languageCharset(int languageIndex) const {
    return IsTableIndex(languageIndex) ? languageCharset_[languageIndex] : kDefaultCharset;
}

std::u16string LanguageState::LanguageText(int index) const {
    if (!currentLanguageTable_) return {};
    if (index < 0) return u"[???]";
    if (index >= currentLanguageTable_->size()) {
        std::string digits = "[" + std::to_string(index) + "]";
        // Widening char by char is enough because brackets, digits and sign are ASCII.
        return std::u16string(digits.begin(), digits.end());
    }
    return std::u16string(currentLanguageTable_->entries[index]);
}

std::string LanguageState::LanguageCode(bool english) const {
    if (english || !currentLanguageTable_) return "EN";
    switch (currentLanguageTable_->languageIndex) {
        case kLanguageSimplifiedChinese:
            return "ZH-CN";
        case kLanguageTraditionalChinese:
            return "ZH-TW";
        default:
            return "EN";
    }
}

void LanguageState::ChooseLanguageTable() {
    systemLanguageTable_ = &tables_[LanguageIndexForLocale(systemLocale_)];
    if (IsTableIndex(languageSetting_)) {
        currentLanguageTable_ = &tables_[languageSetting_];
    } else if (systemLanguageTable_->available) {
        currentLanguageTable_ = systemLanguageTable_;
    } else {
        currentLanguageTable_ = &tables_[kLanguageEnglish];
    }
}

void LanguageState::ReadLanguageSetting(const std::filesystem::path& configFolder) {
    int value = ReadSettingInteger(configFolder / kLanguageSettingsFile, kLanguageSettingsSection,
                                   kLanguageSettingsKey, -1);
    languageSetting_ = IsTableIndex(value) ? value : -1;
}

bool LanguageState::WriteLanguageSetting(const std::filesystem::path& configFolder) const {
    return WriteSettingInteger(configFolder / kLanguageSettingsFile, kLanguageSettingsSection,
                               kLanguageSettingsKey, languageSetting_);
}

bool LanguageState::ChangeLanguageSetting(int index) {
    // Compares with the setting, not the table in use: if -1 currently leads to English, index 0
    // still counts as a change.
    if (index == languageSetting_) return false;
    languageSetting_ = index;
    ChooseLanguageTable();
    return true;
}

std::u16string LanguageState::LanguageFontName() const {
    if (!currentLanguageTable_) return {};
    // Before PrepareTables has run the choice is 0, which leads to the fallback font.
    int choice = languageFontChoice(currentLanguageTable_->languageIndex);
    if (choice == kLanguageEntryFirstFont || choice == kLanguageEntrySecondFont) {
        return std::u16string(currentLanguageTable_->entries[choice]);
    }
    return std::u16string(kFallbackFont);
}

uint8_t LanguageState::LanguageFontCharset() const {
    if (!currentLanguageTable_) return kDefaultCharset;
    return languageCharset(currentLanguageTable_->languageIndex);
}

}  // namespace kt57
