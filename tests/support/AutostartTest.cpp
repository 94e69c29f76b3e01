/*
 * Checks that autostart is switched by writing or removing one entry in the user's folder, while
 * system entries are only read and the first entry found settles the state. Most tests build fresh
 * folders with Places, plant entries in them, call SetAutostartEnabled or IsAutostartEnabled, and
 * then look at the files as well as at the answer. The first and last tests need no such folders:
 * they check how the folder list is derived from environment values and how a path is written on
 * an Exec line.
 */
#include "support/Autostart.h"

#include <gtest/gtest.h>

#include "TempFolder.h"

namespace kt57 {
namespace {

namespace fs = std::filesystem;

// A user folder and two system folders under one scratch folder.
struct Places {
    test::TempFolder root;
    AutostartPlaces places;

    // The system folders are created, but the user's folder is only named, so a test can watch it
    // being made or put something else in its place. The order of systemFolders matters: index 0
    // is searched before index 1.
    Places() {
        places.userFolder = root / "home-config" / "autostart";
        places.systemFolders = {root / "etc-local" / "autostart", root / "etc" / "autostart"};
        for (const fs::path& f : places.systemFolders) fs::create_directories(f);
    }
    fs::path User() const { return places.userFolder / kAutostartEntryName; }
    // The index is not checked; only 0 and 1 exist.
    fs::path System(size_t i) const { return places.systemFolders[i] / kAutostartEntryName; }
};

// Has neither Hidden nor X-GNOME-Autostart-enabled, so on its own it counts as switched on.
const char kSystemEntry[] =
    "[Desktop Entry]\nType=Application\nName=KT57\nExec=kt57 Hide\nNoDisplay=true\n";

TEST(AutostartTest, PlacesFollowTheBaseDirectoryRules) {
#if defined(_WIN32)
    GTEST_SKIP()
        << "the XDG base directories (\"/cfg\", ':'-separated lists) are a Linux desktop's";
#endif
    // The list splits into four items. "relative" and the empty one are dropped, and the two
    // absolute ones keep their order.
    AutostartPlaces p = AutostartPlaces::From("/cfg", "/etc/a:relative::/etc/b", "/home/u");
    EXPECT_EQ(p.userFolder, fs::path("/cfg/autostart"));
    EXPECT_EQ(p.systemFolders, (std::vector<fs::path>{"/etc/a/autostart", "/etc/b/autostart"}));

    // A relative config folder is passed over for .config under the home folder, and an empty list
    // falls back to /etc/xdg.
    p = AutostartPlaces::From("relative/cfg", "", "/home/u");
    EXPECT_EQ(p.userFolder, fs::path("/home/u/.config/autostart"));
    EXPECT_EQ(p.systemFolders, std::vector<fs::path>{"/etc/xdg/autostart"});

    // With neither a config folder nor a home, the user folder stays empty instead of becoming a
    // relative "autostart", and switching on has to fail with a message.
    p = AutostartPlaces::From("", "", "");
    EXPECT_TRUE(p.userFolder.empty());
    std::string error;
    EXPECT_FALSE(SetAutostartEnabled(p, true, "/usr/bin/kt57", &error));
    EXPECT_FALSE(error.empty());
}

TEST(AutostartTest, WithoutASystemEntryTheUserEntryIsWrittenAndRemoved) {
    Places p;
    EXPECT_FALSE(IsAutostartEnabled(p.places));
    std::string error;
    // The user's folder does not exist yet: it is made.
    ASSERT_TRUE(SetAutostartEnabled(p.places, true, "/opt/kt57/bin/kt57", &error)) << error;
    EXPECT_TRUE(IsAutostartEnabled(p.places));
    const std::string text = test::ReadText(p.User());
    // The line breaks on both sides pin the whole line, so a longer key ending in "Exec" or extra
    // arguments would not match.
    EXPECT_NE(text.find("\nExec=/opt/kt57/bin/kt57 Hide\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Hidden"), std::string::npos) << text;
    // Listing the whole folder also shows that writing left no second file behind.
    EXPECT_EQ(test::FolderListing(p.places.userFolder),
              std::vector<std::string>{kAutostartEntryName});

    // No system entry needs hiding here, so switching off deletes the file instead of writing
    // Hidden=true.
    ASSERT_TRUE(SetAutostartEnabled(p.places, false, "/opt/kt57/bin/kt57", &error)) << error;
    EXPECT_FALSE(IsAutostartEnabled(p.places));
    EXPECT_FALSE(fs::exists(p.User()));
    // Off again, with nothing to remove, is no failure.
    EXPECT_TRUE(SetAutostartEnabled(p.places, false, "/opt/kt57/bin/kt57", &error)) << error;
}

TEST(AutostartTest, ASystemEntryIsHiddenByTheUserEntryAndShownByRemovingIt) {
    Places p;
    // The entry goes into the second system folder, which shows that the search goes on past an
    // empty first one.
    test::WriteText(p.System(1), kSystemEntry);
    EXPECT_TRUE(IsAutostartEnabled(p.places));
    std::string error;
    ASSERT_TRUE(SetAutostartEnabled(p.places, false, "/usr/bin/kt57", &error)) << error;
    EXPECT_FALSE(IsAutostartEnabled(p.places));
    EXPECT_NE(test::ReadText(p.User()).find("\nHidden=true\n"), std::string::npos);
    EXPECT_EQ(test::ReadText(p.System(1)), kSystemEntry);  // the system's file is not touched

    // The system entry is enough by itself once uncovered, so switching on removes the hiding
    // entry and writes no full one.
    ASSERT_TRUE(SetAutostartEnabled(p.places, true, "/usr/bin/kt57", &error)) << error;
    EXPECT_TRUE(IsAutostartEnabled(p.places));
    EXPECT_FALSE(fs::exists(p.User()));

    // A full user entry written before the package came is replaced by the hiding one.
    test::WriteText(p.User(), AutostartEntryText("/usr/local/bin/kt57"));
    // Deleting the user entry would uncover the system's and leave autostart on, so here switching
    // off has to overwrite it.
    ASSERT_TRUE(SetAutostartEnabled(p.places, false, "/usr/bin/kt57", &error)) << error;
    EXPECT_FALSE(IsAutostartEnabled(p.places));
}

// The search order is user, first system folder, second system folder. The first file that exists
// gives the whole answer and later ones are not merged in: a plain user entry above two hidden
// system entries still means on.
TEST(AutostartTest, TheFirstEntryFoundDecides) {
    struct Case {
        const char* user;    // nullptr = no file
        const char* first;   // the first system folder's entry
        const char* second;  // the second system folder's entry
        bool enabled;
    };
    const char* hidden = "[Desktop Entry]\nName=KT57\nHidden=true\n";
    const char* gnomeOff = "[Desktop Entry]\nExec=kt57 Hide\nX-GNOME-Autostart-enabled=false\n";
    // Hidden counts only inside [Desktop Entry]; here it belongs to another group.
    const char* otherGroup = "[Desktop Action x]\nHidden=true\n[Desktop Entry]\nExec=kt57 Hide\n";
    // The last of two equal keys is the one that counts, the opposite of IniFile, which reads the
    // first.
    const char* laterKeyWins = "[Desktop Entry]\nHidden=true\nHidden=false\nExec=kt57\n";
    const Case cases[] = {
        {nullptr, nullptr, kSystemEntry, true},
        {nullptr, hidden, kSystemEntry, false},
        {nullptr, gnomeOff, nullptr, false},
        {nullptr, otherGroup, nullptr, true},
        {nullptr, laterKeyWins, nullptr, true},
        {hidden, kSystemEntry, nullptr, false},
        {kSystemEntry, hidden, hidden, true},
        {"", nullptr, nullptr, true},  // an empty entry hides nothing
    };
    for (const Case& c : cases) {
        Places p;
        fs::create_directories(p.places.userFolder);
        if (c.user) test::WriteText(p.User(), c.user);
        if (c.first) test::WriteText(p.System(0), c.first);
        if (c.second) test::WriteText(p.System(1), c.second);
        // A null const char* must not be streamed, so an absent file is printed as "-".
        EXPECT_EQ(IsAutostartEnabled(p.places), c.enabled)
            << (c.user ? c.user : "-") << " | " << (c.first ? c.first : "-") << " | "
            << (c.second ? c.second : "-");
    }
}

// Uncovering a system entry that is itself off would not switch anything on, so a full user entry
// has to be written above it. Switching off again can then simply delete that entry.
TEST(AutostartTest, SystemEntryThatIsOffGetsAFullUserEntry) {
    Places p;
    test::WriteText(p.System(0),
                    "[Desktop Entry]\nExec=kt57 Hide\nX-GNOME-Autostart-enabled=false\n");
    std::string error;
    ASSERT_TRUE(SetAutostartEnabled(p.places, true, "/usr/bin/kt57", &error)) << error;
    EXPECT_TRUE(IsAutostartEnabled(p.places));
    EXPECT_NE(test::ReadText(p.User()).find("\nExec=/usr/bin/kt57 Hide\n"), std::string::npos);
    ASSERT_TRUE(SetAutostartEnabled(p.places, false, "/usr/bin/kt57", &error)) << error;
    EXPECT_FALSE(fs::exists(p.User()));
}

TEST(AutostartTest, FailuresAreReportedAndChangeNothing) {
    {
        // Something that is no folder stands where the user's folder should be.
        Places p;
        // Only the parent is created, which leaves the folder's own path free for a plain file.
        fs::create_directories(p.places.userFolder.parent_path());
        test::WriteText(p.places.userFolder, "not a folder");
        std::string error;
        EXPECT_FALSE(SetAutostartEnabled(p.places, true, "/usr/bin/kt57", &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(test::ReadText(p.places.userFolder), "not a folder");
        EXPECT_FALSE(IsAutostartEnabled(p.places));
    }
    {
        // The entry's name is taken by a folder: neither removed nor written over.
        Places p;
        test::WriteText(p.System(0), kSystemEntry);
        // The inner folder makes the entry's folder non-empty, so a plain remove cannot delete it,
        // and a recursive one would show in the check below.
        fs::create_directories(p.User() / "inside");
        std::string error;
        EXPECT_FALSE(SetAutostartEnabled(p.places, true, "/usr/bin/kt57", &error));
        EXPECT_NE(error.find("folder"), std::string::npos) << error;
        // Cleared so that the second call has to supply a message of its own.
        error.clear();
        EXPECT_FALSE(SetAutostartEnabled(p.places, false, "/usr/bin/kt57", &error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(fs::is_directory(p.User() / "inside"));
        // An unusable user entry still hides the system's.
        EXPECT_FALSE(IsAutostartEnabled(p.places));
    }
    {
        // A path that cannot be put on an Exec line is refused, not written half-right.
        Places p;
        std::string error;
        // The line break would end the Exec line early and turn "b/kt57" into a line of its own.
        EXPECT_FALSE(SetAutostartEnabled(p.places, true, "/opt/a\nb/kt57", &error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(SetAutostartEnabled(p.places, true, "", &error));
        // The path is judged before anything is written, so not even the folder has been made.
        EXPECT_FALSE(fs::exists(p.places.userFolder));
    }
}

// Two rules apply in turn. Quoting puts a backslash before a double quote, backtick, dollar sign
// or backslash, and then the file format doubles every backslash. So a$b becomes a\$b and then
// a\\$b, and a single backslash ends up as four. The literals below look longer still because C++
// escapes them once more. A percent sign is doubled without quotes, since a single one starts a
// field code.
TEST(AutostartTest, ExecArgumentsAreQuotedAndEscapedTwice) {
    struct Case {
        std::string argument;
        // Empty means that the argument is refused, as control characters are.
        std::string written;
    };
    const Case cases[] = {
        {"/usr/bin/kt57", "/usr/bin/kt57"},
        {"/opt/Mouse Tools/kt57", "\"/opt/Mouse Tools/kt57\""},
        {"/opt/100%/kt57", "/opt/100%%/kt57"},
        {"/opt/a$b/kt57", "\"/opt/a\\\\$b/kt57\""},
        {"/opt/say \"hi\"/kt57", "\"/opt/say \\\\\"hi\\\\\"/kt57\""},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
        {"/opt/`x`", "\"/opt/\\\\`x\\\\`\""},
        {"/opt/it's", "\"/opt/it's\""},
        {"/opt/über/kt57", "/opt/über/kt57"},
        {"/opt/a\nb", ""},
        {"/opt/a\x01", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DesktopExecArgument(c.argument), c.written) << c.argument;
    }
}

}  // namespace
}  // namespace kt57
