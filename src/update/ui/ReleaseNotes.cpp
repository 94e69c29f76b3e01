/*
 * Picks the release notes of one item in one language out of a text held as lines. ReleaseNotesOf
 * narrows the lines to the item's section, and LanguageNotes then looks in that range for the
 * language marker and joins the lines below it.
 */
#include "update/ui/ReleaseNotes.h"

#include "support/Utf16Field.h"

namespace kt57::gui {

namespace {

bool StartsWith(std::u16string_view line, char16_t c) {
    return !line.empty() && line.front() == c;
}

// The result is a view into the caller's line and is valid only as long as that line.
std::u16string_view Trimmed(std::u16string_view line) {
    // Notes files may come with Windows line ends.
    while (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    return line;
}

// The notes of one language within the section [begin, end), or empty.
std::u16string LanguageNotes(const std::vector<std::u16string>& notes, size_t begin, size_t end,
                             std::string_view code) {
    const std::u16string marker = u"<" + Utf8ToUtf16(code) + u">";
    for (size_t i = begin; i < end; ++i) {
        if (Trimmed(notes[i]).find(marker) == std::u16string_view::npos) continue;
        std::u16string text;
        bool paragraphBreak = false;
        for (size_t j = i + 1; j < end; ++j) {
            const std::u16string_view line = Trimmed(notes[j]);
            if (StartsWith(line, u'[') || StartsWith(line, u'<')) break;
            if (line.empty()) {
                // Empty lines before the first text are dropped, and several in a row make one
                // break: the lines A, empty, empty, B give A, two line breaks and B.
                paragraphBreak = !text.empty();
                continue;
            }
            if (!text.empty()) text += paragraphBreak ? u"\n\n" : u"\n";
            paragraphBreak = false;
            text += line;
        }
        // The first marker decides, even when no text follows it.
        return text;
    }
    return {};
}

}  // namespace

std::u16string ReleaseNotesOf(const std::vector<std::u16string>& notes,
                              std::u16string_view fileName, std::string_view languageCode) {
    if (fileName.empty()) return {};
    const std::u16string key = u"[" + std::u16string(fileName) + u"]";
    size_t begin = notes.size();
    for (size_t i = 0; i < notes.size(); ++i) {
        const std::u16string_view line = Trimmed(notes[i]);
        if (StartsWith(line, u'[') && line.find(key) != std::u16string_view::npos) {
            begin = i + 1;
            break;
        }
    }
    // This covers a missing heading and also a heading on the last line, where i + 1 equals the
    // size.
    if (begin >= notes.size()) return {};
    size_t end = begin;
    while (end < notes.size() && !StartsWith(Trimmed(notes[end]), u'[')) ++end;
    std::u16string text = LanguageNotes(notes, begin, end, languageCode);
    if (text.empty() && languageCode != "EN") text = LanguageNotes(notes, begin, end, "EN");
    return text;
}

}  // namespace kt57::gui
