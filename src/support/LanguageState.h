#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/LanguageTable.h"

namespace kt57 {

// File, section and key of the stored language choice.
inline constexpr std::string_view kLanguageSettingsFile = "config_main.ini";
inline constexpr std::string_view kLanguageSettingsSection = "Setting";
inline constexpr std::string_view kLanguageSettingsKey = "Language";

// The language of a system locale name as LC_ALL, LC_MESSAGES or LANG give it ("zh_HK.UTF-8",
// "zh-TW", "zh_Hant_HK", "de_DE@euro"): Chinese of Taiwan, Hong Kong, Singapore or Macau (the
// regions of the Windows rule below), or written in the Traditional script, gives
// kLanguageTraditionalChinese; any other Chinese (China, no region, the Simplified script)
// kLanguageSimplifiedChinese; everything else kLanguageEnglish.
int LanguageIndexForLocale(std::string_view locale);

// The same decision from a Windows language identifier: primary language 4 (Chinese) with
// sublanguage 1, 3, 4 or 5 is Traditional, any other Chinese Simplified, the rest English.
int LanguageIndexForLangId(uint16_t langId);

// The locale of this process's user: on Windows a locale name standing for the system default
// language identifier's choice; elsewhere the first non-empty of LC_ALL, LC_MESSAGES and LANG
// (empty when none is set).
std::string SystemLocaleName();

// The language state of one application: the three tables, the stored choice and the table
// every text is read from. It starts with English as the current table, so texts are readable
// before the setting is read.
class LanguageState {
  public:
    // systemLocale is the system's default language as a locale name (see SystemLocaleName()).
    explicit LanguageState(std::string systemLocale = SystemLocaleName());
    // The table references point into this object: it is passed by reference, never copied.
    LanguageState(const LanguageState&) = delete;
    LanguageState& operator=(const LanguageState&) = delete;

    // The table with languageIndex 0, 1 or 2; English for any other index.
    const LanguageTable& Table(int languageIndex) const;

    // Start-up part of building the language menu, without the menu: marks every table
    // available and picks each table's font. fontInstalled tells whether a font face exists.
    // Font choice 3 or 4 names the entry holding the font; 0 means "Arial Unicode MS", and when
    // that is missing too the table's own character set is used for whatever font stays.
    void PrepareTables(const std::function<bool(std::u16string_view fontName)>& fontInstalled);
    void SetTableAvailable(int languageIndex, bool available);

    int languageSetting() const { return languageSetting_; }
    void setLanguageSetting(int value) { languageSetting_ = value; }
    const LanguageTable* systemLanguageTable() const { return systemLanguageTable_; }
    const LanguageTable* currentLanguageTable() const { return currentLanguageTable_; }
    int languageFontChoice(int languageIndex) const;
    uint8_t languageCharset(int languageIndex) const;
    const std::string& systemLocale() const { return systemLocale_; }
    void setSystemLocale(std::string locale) { systemLocale_ = std::move(locale); }

    // The current table's text: "[???]" for a negative index, "[<index>]" for one beyond the
    // table, empty when there is no current table.
    std::u16string LanguageText(int index) const;

    // "EN" when english is set; otherwise "EN", "ZH-CN" or "ZH-TW" by the current table.
    std::string LanguageCode(bool english) const;

    // The system table from the locale, then the current table from languageSetting: 0, 1, 2
    // pick that table, anything else follows the system table when it is available, else English.
    void ChooseLanguageTable();

    // Reads [Setting] Language of config_main.ini in configFolder (missing file or key → −1, a
    // missing key is written back as −1; a value other than 0, 1, 2 counts as −1).
    void ReadLanguageSetting(const std::filesystem::path& configFolder);
    // Stores languageSetting; false when the file cannot be written.
    bool WriteLanguageSetting(const std::filesystem::path& configFolder) const;

    // The model part of the language menu's handler: nothing when index equals languageSetting
    // (false); otherwise stores it in languageSetting, chooses the tables and returns true. The
    // caller then applies fonts and texts and calls WriteLanguageSetting.
    bool ChangeLanguageSetting(int index);

    // The font for the current table ("Arial Unicode MS" for choice 0) and its character set.
    std::u16string LanguageFontName() const;
    uint8_t LanguageFontCharset() const;

  private:
    std::array<LanguageTable, kLanguageTableCount> tables_;
    std::array<int, kLanguageTableCount> languageFontChoice_{};
    std::array<uint8_t, kLanguageTableCount> languageCharset_{kDefaultCharset, kDefaultCharset,
                                                              kDefaultCharset};
    int languageSetting_ = -1;
    const LanguageTable* systemLanguageTable_ = nullptr;
    const LanguageTable* currentLanguageTable_ = nullptr;
    std::string systemLocale_;
};

}  // namespace kt57
