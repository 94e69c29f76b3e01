/*
 * Checks which folders the resolvers choose, by building a small directory tree in a temporary
 * folder and describing it through a FolderEnvironment. The fixture's tests add candidates or
 * change env_ step by step, and later expectations depend on what earlier steps left on disk, so
 * the order matters. The remaining tests look at the real executable folder and at UTF-8 names
 * carried through paths and the file system.
 */
#include "support/ConfigFolder.h"

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "support/Utf8Path.h"

namespace kt57 {
namespace {

namespace fs = std::filesystem;

class ConfigFolderTest : public ::testing::Test {
  protected:
    ConfigFolderTest() {
        fs::create_directories(root_ / "app" / "bin");
        fs::create_directories(root_ / "home");
        env_.executableFolder = root_ / "app" / "bin";
        env_.home = (root_ / "home").string();
        // Names a folder that does not exist, so the search of the data folders finds nothing
        // until a test creates something there.
        env_.xdgDataDirs = (root_ / "nothing").string();
    }
    test::TempFolder root_;
    FolderEnvironment env_;
};

TEST_F(ConfigFolderTest, PicksOverrideThenPortableThenUserFolder) {
    // Nothing portable: the user folder under $HOME, created on the way.
    EXPECT_EQ(ResolveConfigFolder({}, env_), root_.path() / "home" / ".config" / "kt57");
    EXPECT_TRUE(fs::is_directory(root_.path() / "home" / ".config" / "kt57"));

    env_.xdgConfigHome = (root_ / "xdg").string();
    EXPECT_EQ(ResolveConfigFolder({}, env_), root_.path() / "xdg" / "kt57");
    env_.xdgConfigHome = "relative/xdg";  // not a valid base folder: ignored
    EXPECT_EQ(ResolveConfigFolder({}, env_), root_.path() / "home" / ".config" / "kt57");

    // A file called "config" beside the program is not a portable folder; a folder is.
    test::WriteText(env_.executableFolder / "config", "");
    EXPECT_EQ(ResolveConfigFolder({}, env_), root_.path() / "home" / ".config" / "kt57");
    fs::remove(env_.executableFolder / "config");
    fs::create_directory(env_.executableFolder / "config");
    EXPECT_EQ(ResolveConfigFolder({}, env_), env_.executableFolder / "config");
    EXPECT_TRUE(test::FolderListing(env_.executableFolder / "config").empty()) << "probe removed";

    // --config-dir wins over both and is created.
    EXPECT_EQ(ResolveConfigFolder(root_ / "given" / "cfg", env_), root_.path() / "given" / "cfg");
    EXPECT_TRUE(fs::is_directory(root_.path() / "given" / "cfg"));
}

TEST_F(ConfigFolderTest, ReportsFoldersThatCannotBeUsed) {
    std::string error;
    test::WriteText(root_ / "file", "x");
    // A given folder that cannot be used is an error: there is no fallback to the user folder,
    // although env_ has a usable home.
    EXPECT_FALSE(ResolveConfigFolder(root_ / "file", env_, &error).has_value());
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;

    // With no override, home or other base folder set, nothing is left to choose from. The old
    // message is cleared so that the searches below can only match the new one.
    FolderEnvironment bare;
    error.clear();
    EXPECT_FALSE(ResolveConfigFolder({}, bare, &error).has_value());
    // Named by what the system looks at.
#ifdef _WIN32
    EXPECT_NE(error.find("APPDATA"), std::string::npos) << error;
    EXPECT_EQ(error.find("XDG"), std::string::npos) << error;
#else
    EXPECT_NE(error.find("XDG_CONFIG_HOME"), std::string::npos) << error;
#endif
}

TEST_F(ConfigFolderTest, SkinsBesideTheProgramOrInTheDataFolders) {
    // Candidates are created from the lowest priority to the highest and the earlier ones stay, so
    // each new result shows that it wins over those before it.
    const fs::path beside = env_.executableFolder / "skins";
    EXPECT_EQ(ResolveSkinsFolder(env_), beside);  // nothing anywhere: the portable place

    const fs::path system = root_ / "usr" / "share";
    // The first entry does not exist and the second is relative; both are passed over and the
    // third is used.
    env_.xdgDataDirs = (root_ / "nothing").string() + kPathListSeparator + "relative" +
                       kPathListSeparator + system.string();
    fs::create_directories(system / "kt57" / "skins");
    EXPECT_EQ(ResolveSkinsFolder(env_), system / "kt57" / "skins");

    fs::create_directories(root_ / "home" / ".local" / "share" / "kt57" / "skins");
    EXPECT_EQ(ResolveSkinsFolder(env_), root_.path() / "home" / ".local/share/kt57/skins");

    fs::create_directories(root_ / "app" / "share" / "kt57" / "skins");
    // Found from the parent of the executable folder: app/bin leads to app/share.
    EXPECT_EQ(ResolveSkinsFolder(env_), root_.path() / "app" / "share/kt57/skins");
    // The utility passes its folder with a trailing separator.
    FolderEnvironment slashed = env_;
    // For a path, the parent of "app/bin/" is "app/bin", not "app". Without allowing for that, the
    // search would look in app/bin/share and miss the folder.
    slashed.executableFolder = env_.executableFolder.string() + "/";
    EXPECT_EQ(ResolveSkinsFolder(slashed), root_.path() / "app" / "share/kt57/skins");

    fs::create_directory(beside);
    EXPECT_EQ(ResolveSkinsFolder(env_), beside);
}

TEST(ExecutableFolderTest, IsTheFolderOfThisTest) {
    const fs::path folder = ExecutableFolder();
    ASSERT_FALSE(folder.empty());
#if defined(_WIN32)
    EXPECT_TRUE(fs::exists(folder / "test_support.exe"));
#else
    // Holds only while the test binary keeps this name.
    EXPECT_TRUE(fs::exists(folder / "test_support"));
#endif
}

// A name outside Latin-1 given as UTF-8 names that file, and reads back as the same text.
TEST(Utf8PathTest, NamesOutsideLatin1SurviveTheTripThroughAFile) {
    test::TempFolder root;
    const std::string name = "D\xE6\x97\xA5 \xC3\xA9";  // "D日 é"
    const fs::path folder = root.path() / PathFromUtf8(name);
    ASSERT_TRUE(fs::create_directory(folder));
    std::vector<std::string> listed;
    for (const auto& entry : fs::directory_iterator(root.path()))
        listed.push_back(Utf8FromPath(entry.path().filename()));
    // The name is compared as the file system lists it, not as the path was built.
    EXPECT_EQ(listed, std::vector<std::string>{name});
    EXPECT_EQ(Utf8FromPath(PathFromUtf8(name)), name);
    // The environment is empty, so the result can only come from the override.
    const auto resolved = ResolveConfigFolder(PathFromUtf8(Utf8FromPath(folder)), {});
    ASSERT_TRUE(resolved.has_value());
    // Compares the folders on disk, so a different spelling of the same path would still pass.
    EXPECT_TRUE(fs::equivalent(*resolved, folder));
}

}  // namespace
}  // namespace kt57
