#include "support/IniFile.h"

#include "support/AtomicFile.h"
#include "support/Utf8Path.h"

namespace kt57 {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The result is a view into text, so it must not outlive the characters passed in.
std::string_view Trim(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

// Folding never changes the length, so unequal sizes settle it at once. Bytes of non-ASCII letters
// must match exactly.
bool IniFile::NamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

IniFile::Line IniFile::ParseLine(std::string raw) {
    Line line;
    std::string_view text = Trim(raw);
    if (!text.empty() && text.front() == '[') {
        // "[name]" — text after the bracket is ignored; a header without the closing bracket
        // still opens a section, as the classic reader does.
        std::string_view inner = text.substr(1);
        size_t close = inner.find(']');
        if (close != std::string_view::npos) inner = inner.substr(0, close);
        line.kind = LineKind::kSection;
        line.name = std::string(Trim(inner));
    } else if (!text.empty() && text.front() != ';' && text.front() != '#') {
        // Only the first '=' splits, so "a = b=c" gives the name "a" and the value "b=c". A line
        // with nothing before the '=' stays kOther.
        size_t eq = text.find('=');
        if (eq != std::string_view::npos) {
            std::string_view name = Trim(text.substr(0, eq));
            if (!name.empty()) {
                line.kind = LineKind::kKey;
                line.name = std::string(name);
                line.value = std::string(Trim(text.substr(eq + 1)));
            }
        }
    }
    // raw is moved last because text and the views cut from it point into its buffer; name and
    // value have been copied by now.
    line.raw = std::move(raw);
    return line;
}

IniFile::Line IniFile::NewLine(std::string raw) const {
    Line line = ParseLine(std::move(raw));
    line.ending = newline_;
    return line;
}

void IniFile::EndLastLine() {
    if (lines_.empty()) return;
    std::string& ending = lines_.back().ending;
    // A last line that ends in a carriage return only gets the line feed that completes it.
    if (ending.empty())
        ending = newline_;
    else if (ending == "\r")
        ending = "\r\n";
}

IniFile IniFile::Parse(std::string_view text) {
    IniFile ini;
    if (text.substr(0, kBom.size()) == kBom) {
        ini.bom_ = true;
        text.remove_prefix(kBom.size());
    }
    size_t firstBreak = text.find('\n');
    if (firstBreak != std::string_view::npos && firstBreak > 0 && text[firstBreak - 1] == '\r') {
        ini.newline_ = "\r\n";
    }
    // Each line keeps the bytes that ended it, so lines that are not written come back as they
    // were, whatever mix of endings (or stray carriage returns) the file holds.
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const bool lineFeed = end != std::string_view::npos;
        if (!lineFeed) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        std::string_view ending = lineFeed ? "\n" : "";
        if (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
            ending = lineFeed ? "\r\n" : "\r";
        }
        Line line = ParseLine(std::string(raw));
        line.ending = std::string(ending);
        ini.lines_.push_back(std::move(line));
        pos = end + 1;
    }
    return ini;
}

std::optional<IniFile> IniFile::Load(const std::filesystem::path& path, FileReadStatus* status,
                                     std::string* problem) {
    const FileRead read = ReadRegularFile(path, kMaxFileSize);
    if (status) *status = read.status;
    if (problem) problem->clear();
    if (read.status != FileReadStatus::kRead) {
        if (problem && read.status != FileReadStatus::kMissing) {
            *problem = Utf8FromPath(path) + " " + FileReadProblem(read, kMaxFileSize);
            if (read.status == FileReadStatus::kTooLarge)
                *problem += ", too large for a settings file";
            *problem += "; it was not read.";
        }
        return std::nullopt;
    }
    return Parse(
        std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()));
}

size_t IniFile::FindSection(std::string_view section) const {
    std::string_view wanted = Trim(section);
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == LineKind::kSection && NamesEqual(lines_[i].name, wanted)) return i;
    }
    return std::string::npos;
}

size_t IniFile::SectionEnd(size_t header) const {
    // header must be a real index: npos plus one would wrap to 0, which is why callers test for
    // npos first. The last section ends at lines_.size().
    size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != LineKind::kSection) ++i;
    return i;
}

bool IniFile::HasSection(std::string_view section) const {
    return FindSection(section) != std::string::npos;
}

std::optional<std::string> IniFile::GetValue(std::string_view section, std::string_view key) const {
    size_t header = FindSection(section);
    // Later sections of the same name are not searched, even when the first one lacks the key.
    if (header == std::string::npos) return std::nullopt;
    std::string_view wanted = Trim(key);
    size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        if (lines_[i].kind == LineKind::kKey && NamesEqual(lines_[i].name, wanted)) {
            return lines_[i].value;
        }
    }
    return std::nullopt;
}

bool IniFile::SetValue(std::string_view section, std::string_view key, std::string_view value) {
    std::string_view sectionName = Trim(section);
    std::string_view keyName = Trim(key);
    if (sectionName.empty() || keyName.empty() || HasLineBreak(sectionName) ||
        HasLineBreak(keyName) || HasLineBreak(value) ||
        sectionName.find(']') != std::string_view::npos ||
        keyName.find('=') != std::string_view::npos || keyName.front() == ';' ||
        keyName.front() == '#' || keyName.front() == '[') {
        return false;
    }

    size_t header = FindSection(sectionName);
    if (header == std::string::npos) {
        EndLastLine();
        lines_.push_back(NewLine("[" + std::string(sectionName) + "]"));
        lines_.push_back(NewLine(std::string(keyName) + "=" + std::string(value)));
        return true;
    }

    size_t end = SectionEnd(header);
    size_t insertAt = header + 1;
    for (size_t i = header + 1; i < end; ++i) {
        if (lines_[i].kind != LineKind::kKey) continue;
        if (NamesEqual(lines_[i].name, keyName)) {
            // Keep the spelling the file already uses for the key.
            std::string ending = std::move(lines_[i].ending);
            lines_[i] = ParseLine(lines_[i].name + "=" + std::string(value));
            lines_[i].ending = std::move(ending);
            return true;
        }
        insertAt = i + 1;
    }
    if (insertAt == lines_.size()) EndLastLine();
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  NewLine(std::string(keyName) + "=" + std::string(value)));
    return true;
}

bool IniFile::RemoveKey(std::string_view section, std::string_view key) {
    size_t header = FindSection(section);
    if (header == std::string::npos) return false;
    std::string_view wanted = Trim(key);
    size_t end = SectionEnd(header);
    bool removed = false;
    // Going backwards, an erase shifts only lines already visited. With the header at 2 and end at
    // 5, it visits 4 and then 3, never the header.
    for (size_t i = end; i-- > header + 1;) {
        if (lines_[i].kind == LineKind::kKey && NamesEqual(lines_[i].name, wanted)) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        }
    }
    return removed;
}

std::vector<std::string> IniFile::SectionNames() const {
    std::vector<std::string> names;
    for (const Line& line : lines_) {
        if (line.kind != LineKind::kSection) continue;
        bool seen = false;
        // Sections that differ only in case count as one here, just as FindSection treats them.
        for (const std::string& name : names) seen = seen || NamesEqual(name, line.name);
        if (!seen) names.push_back(line.name);
    }
    return names;
}

std::vector<std::string> IniFile::KeyNames(std::string_view section) const {
    std::vector<std::string> names;
    for (auto& [name, value] : Entries(section)) {
        bool seen = false;
        for (const std::string& known : names) seen = seen || NamesEqual(known, name);
        if (!seen) names.push_back(name);
    }
    return names;
}

std::vector<std::pair<std::string, std::string>> IniFile::Entries(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> entries;
    size_t header = FindSection(section);
    // A missing section and one without keys both give an empty list; HasSection tells them apart.
    if (header == std::string::npos) return entries;
    size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        if (lines_[i].kind == LineKind::kKey) entries.emplace_back(lines_[i].name, lines_[i].value);
    }
    return entries;
}

std::string IniFile::ToText() const {
    std::string text;
    if (bom_) text += kBom;
    for (const Line& line : lines_) {
        text += line.raw;
        text += line.ending;
    }
    return text;
}

bool IniFile::Save(const std::filesystem::path& path, std::string* error) const {
    std::string text = ToText();
    return WriteFileAtomically(path, text.data(), text.size(), error);
}

}  // namespace kt57
