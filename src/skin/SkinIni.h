#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kt57::gui {

// A read-only INI file with the reading rules skins rely on: section and key names compare
// without regard to case, values are trimmed, and the keys of a section come in file order.
class SkinIni {
  public:
    static std::optional<SkinIni> Load(const std::string& path);
    static SkinIni Parse(std::string_view text);

    // The value of the first line with that key in the first section of that name; "" if none.
    std::string Value(std::string_view section, std::string_view key) const;
    bool HasSection(std::string_view section) const;
    // Every key of the section in file order (repeats included).
    std::vector<std::string> Keys(std::string_view section) const;

  private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    const Section* Find(std::string_view section) const;
    std::vector<Section> sections_;
};

}  // namespace kt57::gui
