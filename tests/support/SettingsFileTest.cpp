#include "support/SettingsFile.h"

#include <functional>

#include <gtest/gtest.h>

#include "HostileFiles.h"
#include "TempFolder.h"
#include "support/IniFile.h"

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

// A settings file is read up to a bound: a larger one (a huge file costs no more than the bound)
// or one that cannot be read gives the default, is said to be unusable in one sentence and is
// never written over, neither by the write-back of a missing key nor by a write.
TEST(SettingsFileTest, AFileTooLargeOrUnreadableIsLeftAloneWithASentence) {
    test::TempFolder folder;
    const auto file = folder / "Config_KT57Mx.ini";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* says;
    };
    const std::string tooLarge =
        "[Setting]\nActiveProfile=3\n;" + std::string(IniFile::kMaxFileSize, 'x') + "\n";
    std::vector<Case> cases = {
        {"one byte over the bound", [&] { WriteText(file, tooLarge); }, "larger than 1 MiB"},
        {"a huge sparse file", [&] { test::MakeSparseFile(file, test::kHugeFileSize); },
         "larger than 1 MiB"},
    };
#if !defined(_WIN32)
    cases.push_back({"a FIFO", [&] { test::MakeFifo(file); }, "not a regular file"});
    cases.push_back({"a link loop",
                     [&] {
                         std::filesystem::create_symlink(folder / "loop", file);
                         std::filesystem::create_symlink(file, folder / "loop");
                     },
                     "cannot be read"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const auto before = std::filesystem::symlink_status(file).type();
        const long peak = test::PeakResidentMiB();
        std::string problem;
        EXPECT_EQ(ReadSettingInteger(file, "Setting", "ActiveProfile", 0, &problem), 0);
        EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
        EXPECT_EQ(ReadSettingInteger(file, "Setting", "Other", 7), 7);  // no write-back
        std::string error;
        EXPECT_FALSE(WriteSettingInteger(file, "Setting", "ActiveProfile", 1, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_LT(test::PeakResidentMiB() - peak, test::kBoundedReadMiB);
        EXPECT_EQ(std::filesystem::symlink_status(file).type(), before);
        if (std::string(c.name) == "one byte over the bound") {
            EXPECT_EQ(ReadText(file), tooLarge);
        }
        std::error_code ec;
        std::filesystem::remove(file, ec);
        std::filesystem::remove(folder / "loop", ec);
    }
    // The bound itself is still read.
    WriteText(file, "[Setting]\nActiveProfile=4\n;" + std::string(IniFile::kMaxFileSize - 27, 'x'));
    ASSERT_EQ(std::filesystem::file_size(file), IniFile::kMaxFileSize);
    std::string problem = "stale";
    EXPECT_EQ(ReadSettingInteger(file, "Setting", "ActiveProfile", 0, &problem), 4);
    EXPECT_EQ(problem, "");
}

}  // namespace
}  // namespace kt57
