/*
 * Drives the tray's autostart item and checks the desktop entry files it leaves behind. The
 * fixture saves two environment variables, points them into the test's folder and puts them back
 * afterwards, so the real autostart folders are not touched. Each test launches a copy, triggers
 * the item, then compares its check mark with the files on disk.
 */
#include <QCoreApplication>
#include <QMenu>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "AppTestSupport.h"
#include "support/Autostart.h"
#include "support/LanguageTable.h"

namespace kt57::gui::test {
namespace {

namespace fs = std::filesystem;

// The tray's "Start with the desktop" item on private autostart folders: $XDG_CONFIG_HOME and
// $XDG_CONFIG_DIRS point into the test's folder while it runs.
class TrayAutostartTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
            // The value is copied before setenv() runs, which may invalidate the pointer. An unset
            // variable is kept as nullopt, so that it is unset again later and not left empty.
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        ::setenv("XDG_CONFIG_HOME", (Root() / "user").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (Root() / "system").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    fs::path Root() const { return dir_.path().toStdString(); }
    // The user's and the system's entry share one file name, which is what lets the first override
    // the second.
    fs::path UserEntry() const { return Root() / "user" / "autostart" / kAutostartEntryName; }
    fs::path SystemEntry() const { return Root() / "system" / "autostart" / kAutostartEntryName; }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // What the item shows when the menu opens.
    static bool Shown(AppCopy& copy) {
        // Emitting the signal stands in for opening the menu, without a popup on the screen.
        emit copy.Main().TrayMenu()->aboutToShow();
        return copy.Main().AutostartAction()->isChecked();
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(TrayAutostartTest, TheItemWritesAndRemovesTheUsersEntry) {
    AppCopy copy = Launch({});
    QAction* item = copy.Main().AutostartAction();
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isCheckable());
    EXPECT_EQ(item->text().toStdU16String(), copy.Host().LanguageText(kLanguageEntryAutostart));
    EXPECT_TRUE(copy.Main().TrayMenu()->actions().contains(item));
    EXPECT_FALSE(Shown(copy));

    item->trigger();
    EXPECT_TRUE(item->isChecked());
    const std::string text = Read(UserEntry());
    // The path is quoted as the program quotes it, and the newline makes "Hide" the last word of
    // the line.
    const std::string exec =
        "Exec=" + DesktopExecArgument(QCoreApplication::applicationFilePath().toStdString()) +
        " Hide\n";
    EXPECT_NE(text.find(exec), std::string::npos) << text;
    EXPECT_TRUE(Shown(copy));

    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(fs::exists(UserEntry()));
}

TEST_F(TrayAutostartTest, TheSystemEntryIsHiddenAndAFailureLeavesTheItemAsItIs) {
    fs::create_directories(SystemEntry().parent_path());
    std::ofstream(SystemEntry()) << "[Desktop Entry]\nType=Application\nExec=kt57 Hide\n";
    AppCopy copy = Launch({});
    QAction* item = copy.Main().AutostartAction();
    ASSERT_TRUE(Shown(copy));
    item->trigger();
    EXPECT_FALSE(item->isChecked());
    // Switching off cannot delete the system's file, so a user entry with Hidden=true masks it.
    EXPECT_NE(Read(UserEntry()).find("Hidden=true"), std::string::npos);
    EXPECT_FALSE(Shown(copy));

    // The user's entry cannot be removed (a folder of that name): the item stays off.
    fs::remove(UserEntry());
    // The inner folder matters: an empty folder could still be removed like a file.
    fs::create_directories(UserEntry() / "x");
    item->trigger();
    // Triggering a checkable action flips it before its handler runs, so after the failure it has
    // to be set back.
    EXPECT_FALSE(item->isChecked());
    EXPECT_TRUE(fs::is_directory(UserEntry()));
}

}  // namespace
}  // namespace kt57::gui::test
