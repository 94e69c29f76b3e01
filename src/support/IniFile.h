#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/AtomicFile.h"

namespace kt57 {

// An INI document that behaves like the classic Windows profile-string functions, so settings
// and skin files written for those functions read the same here:
//  - section and key names match without regard to (ASCII) case;
//  - names and values are trimmed of blanks and tabs;
//  - when a section or key occurs more than once, the first occurrence is the one read and written;
//  - every other line (comments, blank lines, text outside any section, lines without '=') is kept
//    byte for byte when a value is written, line ending included, and so is a UTF-8 BOM; lines
//    the program adds take the ending of the file's first line.
// Text is handled as bytes (UTF-8 in practice); only ASCII letters fold case.
class IniFile {
  public:
    IniFile() = default;

    // Parses text. Never fails: lines that are not sections or key lines are kept as they are.
    static IniFile Parse(std::string_view text);

    // Loads a file of at most kMaxFileSize bytes; std::nullopt when it does not exist, is no
    // regular file, is larger or cannot be read. *status (when given) tells which; *problem
    // (when given) is then one sentence that says so, and empty when the file was loaded or is
    // missing.
    static std::optional<IniFile> Load(const std::filesystem::path& path,
                                       FileReadStatus* status = nullptr,
                                       std::string* problem = nullptr);

    // The largest INI file read. The program's own settings files hold a few short keys (well
    // under 1 KiB) and a skin's definition file some kilobytes (all skins together about
    // 100 KiB), so 1 MiB leaves a wide margin, while a file of gigabytes (made by mistake or
    // on purpose) costs a bounded read of 1 MiB and a parse of a few milliseconds instead of
    // minutes and gigabytes of memory.
    static constexpr size_t kMaxFileSize = 1024 * 1024;

    // The trimmed value of the first key of that name in the first section of that name.
    std::optional<std::string> GetValue(std::string_view section, std::string_view key) const;

    // Replaces the value of the first matching key in place, or adds the key after the last key
    // line of the first matching section, or appends a new section with the key. Names are
    // trimmed. Refused (false, nothing changed) when a name is empty or a name or the value
    // holds a line break, or the key holds '=' or starts like a comment or section: written out,
    // such text would read back as different keys or sections.
    bool SetValue(std::string_view section, std::string_view key, std::string_view value);

    // Removes every line of the key in the first matching section; false when there was none.
    bool RemoveKey(std::string_view section, std::string_view key);

    bool HasSection(std::string_view section) const;

    // Section names in file order, each once (first spelling).
    std::vector<std::string> SectionNames() const;

    // The key names of the first matching section in file order, each once (first spelling).
    std::vector<std::string> KeyNames(std::string_view section) const;

    // Every key line of the first matching section in file order, duplicates included, as
    // (trimmed key, trimmed value).
    std::vector<std::pair<std::string, std::string>> Entries(std::string_view section) const;

    // The document as text, ready to be written back.
    std::string ToText() const;

    // Writes the document through a temporary file that is renamed over path.
    bool Save(const std::filesystem::path& path, std::string* error = nullptr) const;

    // Case-insensitive ASCII comparison as used for section and key names.
    static bool NamesEqual(std::string_view a, std::string_view b);

  private:
    enum class LineKind { kOther, kSection, kKey };
    struct Line {
        std::string raw;     // the line as it stood, without its line ending
        std::string ending;  // the bytes that ended it: "\r\n", "\n", a last "\r", or none
        LineKind kind = LineKind::kOther;
        std::string name;   // trimmed section or key name
        std::string value;  // trimmed value of a key line
    };

    static Line ParseLine(std::string raw);
    // A new line, ended in the document's style.
    Line NewLine(std::string raw) const;
    // Gives the last line a line ending before a line is added after it.
    void EndLastLine();
    // Index of the first section header of that name, or npos.
    size_t FindSection(std::string_view section) const;
    // One past the last line of the section that starts at header index.
    size_t SectionEnd(size_t header) const;

    std::vector<Line> lines_;
    std::string newline_ = "\n";
    bool bom_ = false;
};

}  // namespace kt57
