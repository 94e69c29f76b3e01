/*
 * Reads and writes integer settings in INI files inside a temporary folder and compares the whole
 * file text afterwards, so damage to a neighbouring line fails a test just as a wrong number does.
 * Reading can change the file: if it exists but the key is absent or blank, the default is stored,
 * while a present but unusable value gives the default and stays as it is. Each test makes its own
 * folder, so no state passes between them.
 */
#include "support/SettingsFile.h"

#include <gtest/gtest.h>

#include "TempFolder.h"

namespace kt57 {
namespace {

using test::ReadText;
using test::WriteText;

TEST(SettingsFileTest, MissingKeyInExistingFileWritesTheDefaultBack) {
    test::TempFolder folder;
    const auto file = folder / "config_main.ini";
    WriteText(file, "; kept\n[Setting]\nOther=4\n");
    // The result is -1 with or without the write-back, so only the text read next proves that the
    // key was added, after Other and inside its section.
    EXPECT_EQ(ReadSettingInteger(file, "Setting", "Language", -1), -1);
    EXPECT_EQ(ReadText(file), "; kept\n[Setting]\nOther=4\nLanguage=-1\n");

    // An empty value counts as missing; the key is filled in place.
    WriteText(file, "[Setting]\nLanguage=   \nOther=4\n");
    EXPECT_EQ(ReadSettingInteger(file, "Setting", "Language", 2), 2);
    EXPECT_EQ(ReadText(file), "[Setting]\nLanguage=2\nOther=4\n");

    // A file without the section gets the section.
    WriteText(file, "");
    EXPECT_EQ(ReadSettingInteger(file, "Setting", "Language", -1), -1);
    EXPECT_EQ(ReadText(file), "[Setting]\nLanguage=-1\n");
}

TEST(SettingsFileTest, MissingFileGivesTheDefaultAndStaysMissing) {
    test::TempFolder folder;
    const auto file = folder / "config_main.ini";
    EXPECT_EQ(ReadSettingInteger(file, "Setting", "Language", -1), -1);
    // Here the parent folder is absent too. The empty listing below shows that neither the file
    // nor the folder "no" was made.
    EXPECT_EQ(ReadSettingInteger(folder / "no" / "such.ini", "Setting", "Language", 7), 7);
    EXPECT_TRUE(test::FolderListing(folder.path()).empty());
}

TEST(SettingsFileTest, WrittenValueReadsBackAsDecimalText) {
    test::TempFolder folder;
    const auto file = folder / "Config_KT57Mx.ini";
    ASSERT_TRUE(WriteSettingInteger(file, "Setting", "ActiveProfile", 3));
    EXPECT_EQ(ReadText(file), "[Setting]\nActiveProfile=3\n");
    // Section and key are found regardless of case. If they were not, the default 0 would come
    // back instead of 3.
    EXPECT_EQ(ReadSettingInteger(file, "setting", "activeprofile", 0), 3);

    // The smallest int is written as a subtraction because 2147483648 does not fit a 32-bit int,
    // so negating that literal would give a wider type.
    ASSERT_TRUE(WriteSettingInteger(file, "Setting", "ActiveProfile", -2147483647 - 1));
    EXPECT_EQ(ReadText(file), "[Setting]\nActiveProfile=-2147483648\n");
    EXPECT_EQ(ReadSettingInteger(file, "Setting", "ActiveProfile", 0), -2147483647 - 1);

    // Other keys and comments survive a write.
    WriteText(file, "[Setting]\n; remember\nActiveProfile=1\nFoo=bar\n");
    ASSERT_TRUE(WriteSettingInteger(file, "Setting", "ActiveProfile", 4));
    EXPECT_EQ(ReadText(file), "[Setting]\n; remember\nActiveProfile=4\nFoo=bar\n");
    EXPECT_EQ(test::FolderListing(folder.path()), std::vector<std::string>{"Config_KT57Mx.ini"});
}

TEST(SettingsFileTest, StoredTextIsReadAsStrictDecimal) {
    test::TempFolder folder;
    const auto file = folder / "config_main.ini";
    // No row stores 42, so getting 42 means the text was rejected. Outer blanks, one sign directly
    // before the digits and leading zeros are accepted; 2147483648, one above the largest int, is
    // rejected rather than wrapped or clamped.
    struct Case {
        const char* text;
        int expected;  // default is 42
    } cases[] = {
        {"12", 12},
        {"  -5 ", -5},
        {"+4", 4},
        {"007", 7},
        {"abc", 42},
        {"12abc", 42},
        {"0x10", 42},
        {"1.5", 42},
        {"- 3", 42},
        {"+-3", 42},
        {"2147483647", 2147483647},
        {"2147483648", 42},
        {"-99999999999", 42},
    };
    for (const Case& c : cases) {
        const std::string content = std::string("[Setting]\nLanguage=") + c.text + "\n";
        WriteText(file, content);
        EXPECT_EQ(ReadSettingInteger(file, "Setting", "Language", 42), c.expected) << c.text;
        EXPECT_EQ(ReadText(file), content) << "a present value is never rewritten: " << c.text;
    }
}

TEST(SettingsFileTest, WriteFailsWithoutTouchingAnything) {
    test::TempFolder folder;
    EXPECT_FALSE(WriteSettingInteger(folder / "missing" / "a.ini", "Setting", "Language", 1));
    // A folder where the file should be is not replaced.
    std::filesystem::create_directory(folder / "taken.ini");
    EXPECT_FALSE(WriteSettingInteger(folder / "taken.ini", "Setting", "Language", 1));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken.ini"));
    // Names that would forge further lines are refused rather than written.
    const auto file = folder / "c.ini";
    WriteText(file, "[Setting]\n");
    // Written as given, this key would turn into two lines, "Language=1" and "X=1".
    EXPECT_FALSE(WriteSettingInteger(file, "Setting", "Language=1\nX", 1));
    EXPECT_EQ(ReadText(file), "[Setting]\n");
    EXPECT_EQ(test::FolderListing(folder.path()), (std::vector<std::string>{"c.ini", "taken.ini"}));
}

}  // namespace
}  // namespace kt57
