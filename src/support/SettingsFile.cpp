#include "support/SettingsFile.h"

#include <charconv>
#include <string>
#include <system_error>

#include "support/AtomicFile.h"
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
                       std::string_view key, int defaultValue, std::string* problem) {
    FileReadStatus status = FileReadStatus::kUnreadable;
    std::optional<IniFile> ini = IniFile::Load(file, &status, problem);
    // Missing: the default, nothing created. Unusable: the default, the file left as it is.
    if (!ini) return defaultValue;
    std::optional<std::string> text = ini->GetValue(section, key);
    if (!text || text->empty()) {
        if (ini->SetValue(section, key, std::to_string(defaultValue))) ini->Save(file);
        return defaultValue;
    }
    return ParseDecimalInteger(*text).value_or(defaultValue);
}

bool WriteSettingInteger(const std::filesystem::path& file, std::string_view section,
                         std::string_view key, int value, std::string* error) {
    FileReadStatus status = FileReadStatus::kUnreadable;
    std::string problem;
    std::optional<IniFile> loaded = IniFile::Load(file, &status, &problem);
    // An existing file that cannot be read is not replaced by one holding only this key.
    if (!loaded && status != FileReadStatus::kMissing) {
        if (error) *error = problem;
        return false;
    }
    IniFile ini = loaded ? std::move(*loaded) : IniFile();
    if (!ini.SetValue(section, key, std::to_string(value))) {
        if (error) *error = "the setting name or value cannot be written to an INI file";
        return false;
    }
    return ini.Save(file, error);
}

}  // namespace kt57
