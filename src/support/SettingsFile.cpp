/*
 * Each call loads the INI file anew and works on that copy, so edits made to the file between
 * calls are seen. A read can also write, since it fills in a missing or empty key.
 */
#include "support/SettingsFile.h"

#include <charconv>
#include <string>
#include <system_error>

#include "support/IniFile.h"

namespace kt57 {

std::optional<int> ParseDecimalInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // std::from_chars takes a minus but no plus, hence the stripping above; without this check
        // "+-5" would pass as -5.
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // "12px" parses as 12 but stops at the p, so the end must be checked too; 2147483648 fails
    // through ec where int has 32 bits.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int ReadSettingInteger(const std::filesystem::path& file, std::string_view section,
                       std::string_view key, int defaultValue) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return defaultValue;
    std::optional<IniFile> ini = IniFile::Load(file);
    if (!ini) return defaultValue;  // unreadable: keep whatever is there
    std::optional<std::string> text = ini->GetValue(section, key);
    if (!text || text->empty()) {
        // A failed save does not matter to the caller, who gets the default either way.
        if (ini->SetValue(section, key, std::to_string(defaultValue))) ini->Save(file);
        return defaultValue;
    }
    return ParseDecimalInteger(*text).value_or(defaultValue);
}

bool WriteSettingInteger(const std::filesystem::path& file, std::string_view section,
                         std::string_view key, int value) {
    std::error_code ec;
    IniFile ini;
    if (std::filesystem::exists(file, ec)) {
        std::optional<IniFile> loaded = IniFile::Load(file);
        // An existing file that cannot be read is not replaced by one holding only this key.
        if (!loaded) return false;
        ini = std::move(*loaded);
    }
    if (!ini.SetValue(section, key, std::to_string(value))) return false;
    return ini.Save(file);
}

}  // namespace kt57
