#include "skin/SkinIni.h"

#include <algorithm>
#include <cctype>

#include "skin/SkinImageLoader.h"

namespace kt57::gui {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::optional<SkinIni> SkinIni::Load(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) return std::nullopt;
    return Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

SkinIni SkinIni::Parse(std::string_view text) {
    SkinIni ini;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Section* current = nullptr;
    while (!text.empty()) {
        const size_t eol = text.find_first_of("\r\n");
        std::string_view line = Trim(text.substr(0, eol));
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            const std::string_view name =
                Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
            ini.sections_.push_back(Section{std::string(name), {}});
            current = &ini.sections_.back();
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || !current) continue;
        std::string_view value = Trim(line.substr(eq + 1));
        // Like the system INI reader: one pair of matching quotes around a value is removed.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        current->entries.emplace_back(std::string(Trim(line.substr(0, eq))), std::string(value));
    }
    return ini;
}

const SkinIni::Section* SkinIni::Find(std::string_view section) const {
    for (const Section& s : sections_) {
        if (SameText(s.name, section)) return &s;
    }
    return nullptr;
}

bool SkinIni::HasSection(std::string_view section) const {
    return Find(section) != nullptr;
}

std::string SkinIni::Value(std::string_view section, std::string_view key) const {
    const Section* s = Find(section);
    if (!s) return {};
    for (const auto& [k, v] : s->entries) {
        if (SameText(k, key)) return v;
    }
    return {};
}

std::vector<std::string> SkinIni::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    if (const Section* s = Find(section)) {
        for (const auto& entry : s->entries) keys.push_back(entry.first);
    }
    return keys;
}

}  // namespace kt57::gui
