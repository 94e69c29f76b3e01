/*
 * Tests how a program is found from a desktop entry, first from the text of an Exec line alone and
 * then from a window's app id. The second part builds a small tree of user entries, system entries
 * and executables in a temporary folder, and hands the lookup those folders instead of the real
 * ones.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/os/wayland/DesktopEntryProgram.h"

namespace kt57::platform {
namespace {

namespace fs = std::filesystem;

TEST(DesktopEntryTest, TheProgramOfAnExecLine) {
    // The program is the first word once quotes and backslashes are resolved. A leading env is
    // skipped together with its assignments, so "/usr/bin/env A=1 game" gives "game", and env with
    // nothing after it gives an empty result.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/games/quake -fullscreen %U", "/usr/games/quake"},
        {"quake", "quake"},
        {"  quake   %f", "quake"},
        {R"("/opt/My Game/run game" --x)", "/opt/My Game/run game"},
        {R"("/opt/a\"b" %u)", R"(/opt/a"b)"},
        {"env LANG=C SDL_VIDEODRIVER=wayland /opt/game/bin %u", "/opt/game/bin"},
        {"/usr/bin/env A=1 game", "game"},
        {"env", ""},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& [exec, program] : cases) EXPECT_EQ(ProgramOfExec(exec), program) << exec;
}

class AppIdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char templ[] = "/tmp/kt57-entries-XXXXXX";
        ASSERT_TRUE(::mkdtemp(templ));
        root_ = templ;
        fs::create_directories(root_ / "home/applications");
        fs::create_directories(root_ / "system/applications");
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "games");
        // The order is the precedence: home is searched before system. The games folder is left
        // out of path, so programs there are found only through a link or a full path.
        folders_.applications = {(root_ / "home/applications").string(),
                                 (root_ / "system/applications").string()};
        folders_.path = {(root_ / "bin").string()};
    }
    void TearDown() override { fs::remove_all(root_); }
    // Creates an executable file and returns its path with links resolved, the form the lookup
    // answers in. A plain root_ path would differ wherever the temporary folder is itself reached
    // through a link.
    std::string Program(const std::string& relative) {
        const fs::path p = root_ / relative;
        std::ofstream(p) << "#!/bin/sh\n";
        ::chmod(p.c_str(), 0755);
        return fs::canonical(p).string();
    }
    // folder is "home" or "system", and name is the app id without the .desktop ending.
    void Entry(const std::string& folder, const std::string& name, const std::string& text) {
        std::ofstream(root_ / folder / "applications" / (name + ".desktop")) << text;
    }
    fs::path root_;
    DesktopEntryFolders folders_;
};

TEST_F(AppIdTest, TheEntryOfTheAppIdNamesTheProgram) {
    const std::string quake = Program("games/quake");
    const std::string tool = Program("bin/tool");
    const std::string other = Program("bin/other");
    fs::create_symlink(quake, root_ / "bin/quake-link");
    // The user's entry comes before the system's; a group other than [Desktop Entry] is not read.
    Entry("home", "org.example.Quake",
          "[Desktop Action new]\nExec=" + other +
              "\n[Desktop Entry]\nName=Q\nExec = quake-link %U\n");
    // Both this entry and the action group above name other, so using the wrong entry or group
    // would give other instead of quake.
    Entry("system", "org.example.Quake", "[Desktop Entry]\nExec=" + other + "\n");
    Entry("system", "lowercase", "[Desktop Entry]\nExec=\"" + tool + "\"\n");
    Entry("system", "broken", "[Desktop Entry]\nExec=/nowhere/at/all\n");
    Entry("system", "noexec", "[Desktop Entry]\nName=No program\n");

    // The path-like ids would lead to real files if they were joined to a folder unchecked: the
    // one with ".." reaches the lowercase entry, and tool is an existing executable.
    const std::pair<std::string, std::string> cases[] = {
        {"org.example.Quake", quake},  // links resolved, as /proc/PID/exe gives them
        {"LowerCase", tool},           // the lower-case name's entry
        {"other", other},              // no entry: a program of that name on the path
        {"broken", ""},
        {"noexec", ""},
        {"unknown", ""},
        {"", ""},
        {"../system/applications/lowercase", ""},
        {"..", ""},
        {tool, ""},  // an app id is never a path
    };
    for (const auto& [appId, program] : cases)
        EXPECT_EQ(ProgramOfAppId(appId, folders_), program) << appId;
}

}  // namespace
}  // namespace kt57::platform
