#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/IniFile.h"

namespace kt57::gui {

// A skin's INI file, read-only, on the program's one INI reader (IniFile: names compare without
// regard to case, values are trimmed, the first of repeated sections and keys counts) with the
// one rule skins add: a value in one pair of matching quotes is read without them.
class SkinIni {
  public:
    static std::optional<SkinIni> Load(const std::string& path);
    static SkinIni Parse(std::string_view text);

    // The value of the first line with that key in the first section of that name; "" if none.
    std::string Value(std::string_view section, std::string_view key) const;
    bool HasSection(std::string_view section) const { return ini_.HasSection(section); }
    // Every key of the section in file order (repeats included).
    std::vector<std::string> Keys(std::string_view section) const;

  private:
    explicit SkinIni(IniFile ini) : ini_(std::move(ini)) {}
    IniFile ini_;
};

}  // namespace kt57::gui
