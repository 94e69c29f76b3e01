/*
 * Picks one file's release notes out of a list of lines by its bracketed section and its language
 * tag, and compares the joined text exactly.
 */
#include <gtest/gtest.h>

#include "update/ui/ReleaseNotes.h"

namespace kt57::gui {
namespace {

TEST(ReleaseNotes, SectionLanguageAndParagraphs) {
    // The `<EN>` tag ending in `\r` and the words after a closing bracket must not stop a match,
    // and two empty lines come out as one blank line.
    const std::vector<std::u16string> notes = {
        u"[Valtrix KT57 1.0.0.1 Setup.exe]",
        u"<EN>",
        u"Other item",
        u"[QZ-VNB-PX4417Y-210713-1.00-0500-3260.hex] firmware",
        u"<EN>\r",
        u"Faster DPI switching",
        u"and a fix",
        u"",
        u"",
        u"Second paragraph",
        u"<ZH-CN>",
        u"\u66f4\u5feb",
        u"[Next]",
        u"<ZH-TW>",
        u"not this section",
    };
    // Named without brackets. `Next` has only a `<ZH-TW>` part, so asking it for EN gives nothing:
    // the fallback leads to English alone.
    const std::u16string fw = u"QZ-VNB-PX4417Y-210713-1.00-0500-3260.hex";
    const struct {
        std::u16string file;
        std::string language;
        std::u16string expected;
    } cases[] = {
        {fw, "EN", u"Faster DPI switching\nand a fix\n\nSecond paragraph"},
        {fw, "ZH-CN", u"\u66f4\u5feb"},
        // No notes in this language: the English ones.
        {fw, "ZH-TW", u"Faster DPI switching\nand a fix\n\nSecond paragraph"},
        {u"Valtrix KT57 1.0.0.1 Setup.exe", "EN", u"Other item"},
        {u"Next", "EN", u""},
        {u"missing.hex", "EN", u""},
        {u"", "EN", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(ReleaseNotesOf(notes, c.file, c.language), c.expected);
    }
}

}  // namespace
}  // namespace kt57::gui
