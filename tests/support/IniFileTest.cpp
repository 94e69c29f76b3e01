#include "support/IniFile.h"

#include <gtest/gtest.h>

#include "TempFolder.h"

namespace kt57 {
namespace {

using Strings = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

const char* const kSample =
    "; settings of the utility\n"
    "stray=outside any section\n"
    "[Setting]\n"
    "  Language =  2  \n"
    "language=7\n"
    ";Hidden=5\n"
    "#Other=6\n"
    "a line without an equals sign\n"
    "Empty=\n"
    "Path = C:\\a = b\n"
    "\n"
    "[ Extra ]\n"
    "Key=first section\n"
    "[setting]\n"
    "Language=9\n"
    "Late=1\n";

TEST(IniFileTest, LookupFollowsClassicProfileRules) {
    IniFile ini = IniFile::Parse(kSample);
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> expected;
    } cases[] = {
        {"Setting", "Language", "2"},          // trimmed; the first of two duplicates wins
        {"SETTING", "LANGUAGE", "2"},          // names without regard to case
        {" Setting ", " language ", "2"},      // asked-for names are trimmed too
        {"Setting", "Empty", ""},              // present but empty
        {"Setting", "Path", "C:\\a = b"},      // only the first '=' splits
        {"Setting", "Late", std::nullopt},     // only the first section of a name is read
        {"Setting", ";Hidden", std::nullopt},  // comments are not keys
        {"Setting", "#Other", std::nullopt},
        {"Setting", "stray", std::nullopt},  // lines before the first section belong to none
        {"Extra", "key", "first section"},
        {"Missing", "Key", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ini.GetValue(c.section, c.key), c.expected) << c.section << "/" << c.key;
    }
    EXPECT_EQ(ini.SectionNames(), (Strings{"Setting", "Extra"}));
    EXPECT_EQ(ini.KeyNames("setting"), (Strings{"Language", "Empty", "Path"}));
    EXPECT_EQ(ini.Entries("Setting"),
              (Pairs{{"Language", "2"}, {"language", "7"}, {"Empty", ""}, {"Path", "C:\\a = b"}}));
    EXPECT_EQ(ini.ToText(), kSample);  // parsing alone changes nothing
}

TEST(IniFileTest, WritingAKeyKeepsEveryOtherLine) {
    IniFile ini = IniFile::Parse(kSample);
    ASSERT_TRUE(ini.SetValue("SETTING", "LANGUAGE", "0"));  // first duplicate, file's spelling
    ASSERT_TRUE(ini.SetValue("Setting", "New", "x"));       // after the section's last key line
    ASSERT_TRUE(ini.SetValue("Extra", "Key", "changed"));
    ASSERT_TRUE(ini.SetValue("Added", "One", "1"));  // new section at the end
    EXPECT_EQ(ini.ToText(),
              "; settings of the utility\n"
              "stray=outside any section\n"
              "[Setting]\n"
              "Language=0\n"
              "language=7\n"
              ";Hidden=5\n"
              "#Other=6\n"
              "a line without an equals sign\n"
              "Empty=\n"
              "Path = C:\\a = b\n"
              "New=x\n"
              "\n"
              "[ Extra ]\n"
              "Key=changed\n"
              "[setting]\n"
              "Language=9\n"
              "Late=1\n"
              "[Added]\n"
              "One=1\n");
    EXPECT_EQ(ini.GetValue("setting", "language"), "0");
    EXPECT_EQ(ini.GetValue("added", "one"), "1");
}

TEST(IniFileTest, KeepsLineEndingsBomAndMissingFinalNewline) {
    IniFile crlf = IniFile::Parse("\xEF\xBB\xBF[A]\r\nx=1\r\n");
    EXPECT_EQ(crlf.GetValue("a", "x"), "1");  // the BOM is not part of the section line
    ASSERT_TRUE(crlf.SetValue("A", "y", "2"));
    EXPECT_EQ(crlf.ToText(), "\xEF\xBB\xBF[A]\r\nx=1\r\ny=2\r\n");

    IniFile open = IniFile::Parse("[A]\nx=1");
    ASSERT_TRUE(open.SetValue("A", "x", "5"));
    EXPECT_EQ(open.ToText(), "[A]\nx=5");
    ASSERT_TRUE(open.SetValue("B", "z", "3"));
    EXPECT_EQ(open.ToText(), "[A]\nx=5\n[B]\nz=3\n");

    IniFile empty = IniFile::Parse("");
    ASSERT_TRUE(empty.SetValue("Setting", "Language", "-1"));
    EXPECT_EQ(empty.ToText(), "[Setting]\nLanguage=-1\n");
}

TEST(IniFileTest, UntouchedLinesKeepEveryByteOfTheirEndings) {
    // Text, the value written, the text expected back.
    struct Case {
        const char* text;
        const char* written;
        const char* expected;
    };
    const Case cases[] = {
        // a line with two carriage returns, in a file of line feeds and in one of CR LF
        {"[A]\nnote\r\r\nx=1\n", "2", "[A]\nnote\r\r\nx=2\n"},
        {"[A]\r\nnote\r\r\nx=1\r\n", "2", "[A]\r\nnote\r\r\nx=2\r\n"},
        // mixed endings stay mixed
        {"[A]\r\nnote\nx=1\r\n", "2", "[A]\r\nnote\nx=2\r\n"},
        // a last line that ends in a carriage return, untouched and then followed by a new key
        {"[A]\nx=1\n; end\r", "2", "[A]\nx=2\n; end\r"},
        {"[A]\nx=1\r", "2", "[A]\nx=2\r"},
    };
    for (const Case& c : cases) {
        IniFile ini = IniFile::Parse(c.text);
        EXPECT_EQ(ini.ToText(), c.text);
        ASSERT_TRUE(ini.SetValue("A", "x", c.written));
        EXPECT_EQ(ini.ToText(), c.expected) << c.text;
        EXPECT_EQ(IniFile::Parse(ini.ToText()).GetValue("A", "x"), c.written);
    }
    IniFile open = IniFile::Parse("[A]\nx=1\r");
    ASSERT_TRUE(open.SetValue("A", "y", "2"));
    EXPECT_EQ(open.ToText(), "[A]\nx=1\r\ny=2\n");
}

TEST(IniFileTest, RefusesNamesAndValuesThatWouldForgeOtherLines) {
    IniFile ini = IniFile::Parse("[A]\nx=1\n");
    const std::string before = ini.ToText();
    EXPECT_FALSE(ini.SetValue("A", "x", "1\n[Evil]\ny=2"));
    EXPECT_FALSE(ini.SetValue("A", "x", "1\rz=3"));
    EXPECT_FALSE(ini.SetValue("A", "k=v", "1"));
    EXPECT_FALSE(ini.SetValue("A", ";x", "1"));
    EXPECT_FALSE(ini.SetValue("A", "[B]", "1"));
    EXPECT_FALSE(ini.SetValue("A]x", "k", "1"));
    EXPECT_FALSE(ini.SetValue("", "k", "1"));
    EXPECT_FALSE(ini.SetValue("A", "  ", "1"));
    EXPECT_EQ(ini.ToText(), before);
}

TEST(IniFileTest, RemoveKeyDropsEveryDuplicateOfTheFirstSection) {
    IniFile ini = IniFile::Parse("[A]\nx=1\n; note\nX=2\ny=3\n[a]\nx=4\n");
    EXPECT_TRUE(ini.RemoveKey("a", "x"));
    EXPECT_EQ(ini.ToText(), "[A]\n; note\ny=3\n[a]\nx=4\n");
    EXPECT_FALSE(ini.RemoveKey("A", "x"));
}

TEST(IniFileTest, SaveAndLoadRoundTrip) {
    test::TempFolder folder;
    const auto path = folder / "settings.ini";
    EXPECT_FALSE(IniFile::Load(path).has_value());
    IniFile ini = IniFile::Parse(kSample);
    ASSERT_TRUE(ini.SetValue("Setting", "Language", "1"));
    ASSERT_TRUE(ini.Save(path));
    std::optional<IniFile> loaded = IniFile::Load(path);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->ToText(), ini.ToText());
    EXPECT_EQ(test::FolderListing(folder.path()), (Strings{"settings.ini"}));
}

}  // namespace
}  // namespace kt57
