#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kt57 {

// Integers of the INI settings files (config_main.ini, Config_KT57Mx.ini), written in decimal.

// Reads an integer. A file that does not exist gives defaultValue and is not created. A key that
// is missing or empty in an existing file gives defaultValue, which is also written back under the
// key so the file shows the value in use. Text that is not a decimal integer in the range of int
// gives defaultValue (and the text is left as it is). A file that exists but cannot be used (no
// regular file, unreadable, larger than IniFile::kMaxFileSize) gives defaultValue and is left as
// it is; *problem (when given) then holds one sentence that says why, and is empty otherwise.
int ReadSettingInteger(const std::filesystem::path& file, std::string_view section,
                       std::string_view key, int defaultValue, std::string* problem = nullptr);

// Writes value in decimal (minus sign for negative values, no leading zeros) under section and
// key, creating the file when it does not exist; everything else in the file is kept. False when
// the file cannot be read or written (the old file is then unchanged); *error says why.
bool WriteSettingInteger(const std::filesystem::path& file, std::string_view section,
                         std::string_view key, int value, std::string* error = nullptr);

// Strict decimal parse used by ReadSettingInteger: optional sign, digits only, within int.
std::optional<int> ParseDecimalInteger(std::string_view text);

}  // namespace kt57
