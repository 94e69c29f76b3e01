/*
 * Wraps the general INI reader for skins, adding the removal of quotes and turning a missing value
 * into an empty string.
 */
#include "skin/SkinIni.h"

#include "support/Utf8Path.h"

namespace kt57::gui {

std::optional<SkinIni> SkinIni::Load(const std::string& path) {
    std::optional<IniFile> ini = IniFile::Load(PathFromUtf8(path));
    if (!ini) return std::nullopt;
    return SkinIni(std::move(*ini));
}

SkinIni SkinIni::Parse(std::string_view text) {
    return SkinIni(IniFile::Parse(text));
}

std::string SkinIni::Value(std::string_view section, std::string_view key) const {
    std::optional<std::string> value = ini_.GetValue(section, key);
    if (!value) return {};
    // Like the system INI reader: one pair of matching quotes around a value is removed.
    if (value->size() >= 2 && (value->front() == '"' || value->front() == '\'') &&
        value->back() == value->front()) {
        // A 10-character "over.jpg" with its quotes gives the 8 characters between them. A lone
        // quote fails the size test and stays, as do quotes that differ.
        return value->substr(1, value->size() - 2);
    }
    return *value;
}

// Value gives the same answer for each repeat of a key listed here.
std::vector<std::string> SkinIni::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    for (auto& entry : ini_.Entries(section)) keys.push_back(std::move(entry.first));
    return keys;
}

}  // namespace kt57::gui
