// The INI layer: parsing, reading every key, writing values back and reading the result again;
// and the settings integers on top of it.
#include <string>

#include "FuzzSupport.h"
#include "support/IniFile.h"
#include "support/SettingsFile.h"

namespace {

using kt57::IniFile;
using kt57::fuzz::Require;

// The sections and keys a reader sees, for comparing two parses.
std::string Structure(const IniFile& ini) {
    std::string out;
    for (const auto& section : ini.SectionNames()) {
        out += "[" + section + "]\n";
        for (const auto& [key, value] : ini.Entries(section)) out += key + "=" + value + "\n";
    }
    return out;
}

// Names as the layer compares them: without surrounding blanks and tabs.
std::string_view Trimmed(std::string_view name) {
    const size_t begin = name.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    return name.substr(begin, name.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kt57;
    const std::string_view text = fuzz::TextOf(data, size);
    IniFile ini = IniFile::Parse(text);

    // Written out unchanged, the document is the same bytes and reads back the same.
    const std::string written = ini.ToText();
    Require(written == text, "an unchanged document is written back byte for byte");
    Require(Structure(IniFile::Parse(written)) == Structure(ini),
            "an unchanged document reads back the same");

    for (const auto& section : ini.SectionNames()) {
        for (const auto& key : ini.KeyNames(section))
            Require(ini.GetValue(section, key).has_value(), "every listed key has a value");
    }

    // A value written under a name taken from the input reads back as written, and the other
    // sections are untouched.
    const std::string section = text.size() > 4 ? std::string(text.substr(0, 4)) : "Setting";
    const std::string key = text.size() > 8 ? std::string(text.substr(4, 4)) : "Key";
    IniFile edited = ini;
    if (edited.SetValue(section, key, "12 34")) {
        const IniFile reread = IniFile::Parse(edited.ToText());
        const auto value = reread.GetValue(section, key);
        Require(value && *value == "12 34", "a written value reads back");
        for (const auto& other : ini.SectionNames()) {
            if (IniFile::NamesEqual(other, Trimmed(section))) continue;
            Require(reread.Entries(other) == ini.Entries(other),
                    "writing one section leaves the others alone");
        }
        IniFile removed = reread;
        Require(removed.RemoveKey(section, key) && !removed.GetValue(section, key),
                "a removed key is gone");
    }

    // The settings integers through a real file.
    const auto path = fuzz::ScratchFolder() / "settings.ini";
    fuzz::WriteBytes(path, data, size);
    const int next = ReadSettingInteger(path, "Setting", "ActiveProfile", 7) / 2 - 1;
    if (WriteSettingInteger(path, "Setting", "ActiveProfile", next))
        Require(ReadSettingInteger(path, "Setting", "ActiveProfile", 7) == next,
                "a written integer reads back");
    (void)ParseDecimalInteger(text);
    return 0;
}
