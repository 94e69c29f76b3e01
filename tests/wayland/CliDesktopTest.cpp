/*
 * Runs the command-line entry point in-process against a throwaway XDG data folder and compares
 * what lands on disk with the packaged extension. A table pairs arguments and typed input with the
 * expected exit code and with whether extension.js should exist afterwards. The rows share one
 * data folder, so each round starts by clearing what an earlier one installed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "HeadlessCompositor.h"
#include "cli/Kt57Ctl.h"
#include "platform/os/wayland/GnomeShellExtension.h"

namespace kt57::cli {
namespace {

namespace fs = std::filesystem;

TEST(CliDesktopTest, TheGnomeExtensionIsInstalledOnlyWithConsent) {
    char templ[] = "/tmp/kt57-cli-desktop-XXXXXX";
    ASSERT_TRUE(::mkdtemp(templ));
    // mkdtemp has filled in the X's in place by now, so this is the real folder name.
    const std::string data = templ;
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const fs::path installed = fs::path(data) / "gnome-shell/extensions" /
                               platform::kGnomeShellExtensionUuid / "extension.js";
    // The command installs the format of the GNOME Shell on this machine: a module for 45 and
    // later (or when none answers), the older format for 43 and 44.
    const int shell = platform::InstalledGnomeShellVersion();
    // For example, 44 selects legacy/extension.js, while 46, or 0 for no version, selects
    // extension.js.
    const std::string expected = std::string(KT57_PACKAGING_DIR "/gnome-shell/") +
                                 (shell > 0 && shell < 45 ? "legacy/extension.js" : "extension.js");
    struct Case {
        std::vector<std::string> args;
        const char* input;
        int exit;
        bool installed;
    };
    const Case cases[] = {
        {{"desktop"}, "", kExitUsage, false},
        {{"desktop", "install-gnome-extension", "--force"}, "", kExitUsage, false},
        {{"desktop", "install-gnome-extension"}, "", kExitDeviceFailed, false},  // no answer
        {{"desktop", "install-gnome-extension"}, "no\n", kExitDeviceFailed, false},
        {{"desktop", "install-gnome-extension"}, "yes\n", kExitOk, true},
        {{"desktop", "install-gnome-extension", "--yes"}, "", kExitOk, true},
    };
    for (const Case& c : cases) {
        // Without this the file left by the "yes" row would make the --yes row pass even if it
        // installed nothing.
        fs::remove_all(fs::path(data) / "gnome-shell");
        std::istringstream in(c.input);
        std::ostringstream out, err;
        EXPECT_EQ(RunKt57Ctl(c.args, out, err, DefaultCliHooks(), CliTerminal{&in, false}), c.exit)
            << c.input << err.str();
        EXPECT_EQ(fs::exists(installed), c.installed) << c.input << err.str();
        if (c.installed) {
            EXPECT_NE(out.str().find("gnome-extensions enable"), std::string::npos);
            EXPECT_EQ(test::ReadWholeFile(installed.string()), test::ReadWholeFile(expected))
                << "GNOME Shell " << shell;
        }
    }
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(data);
}

}  // namespace
}  // namespace kt57::cli
