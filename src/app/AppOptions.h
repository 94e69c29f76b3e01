#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/EmulationOptions.h"

namespace kt57::gui {

// The check value in lParam of the program's own window messages (1135, 1137, 1224).
inline constexpr uint32_t kMessageCheckWord = 0x4B543537;  // "KT57"
inline constexpr uint32_t kMsgInstanceExit = 1135;         // wParam 38499, or 13929 = uninstall
inline constexpr uint32_t kMsgInstanceShow = 1137;         // wParam 38499
inline constexpr uint64_t kWordPlain = 38499;
inline constexpr uint64_t kWordUninstall = 13929;
inline constexpr const char* kSemaphoreName = "QZ KT57 Gaming Software Semaphore";
inline constexpr const char* kApplicationTitle = "Valtrix KT57";
// The main window's title, which docks and task switchers show.
inline constexpr const char* kMainWindowTitle = "KT57";
// The application id: the desktop entry's name (without ".desktop") and the window class, so
// that docks group the windows under the entry.
inline constexpr const char* kApplicationId = "org.kt57project.KT57";
inline constexpr uint32_t kDestroyWaitMs = 10000;
inline constexpr uint32_t kShowRequestPauseMs = 200;

// The command line of the utility. The words of the original program are compared exactly and
// case-sensitively; an argument that matches nothing is ignored. The options of this port come
// in the "--name VALUE" or "--name=VALUE" forms; --emulate, --emulator-log and --config-dir are
// read as kt57ctl reads them.
struct AppOptions : EmulationOptions {
    bool destroy = false;        // "Destroy"
    bool destroyDelete = false;  // "DestroyDelete" (only together with "Destroy")
    bool hide = false;           // "Hide"
    bool demo = false;           // "Demo"
    bool beta = false;           // "Beta"

    std::string screenshotTour;         // --screenshot-tour DIR
    std::vector<std::string> problems;  // options given without their value
    bool help = false;                  // --help: print the usage text and end
    bool version = false;               // --version: print the version and end
    // Words starting with "--" that name no option of the program (nor one of Qt's own, which
    // QApplication takes in that form too): the program ends with a usage error.
    std::vector<std::string> unknownOptions;

    // The running copy is to delete its configuration files when it exits.
    bool UninstallRequested() const { return destroy && destroyDelete; }
};

AppOptions ParseAppOptions(const std::vector<std::string>& args);

// The text of `kt57 --help` (ends in a newline).
std::string AppUsageText();

}  // namespace kt57::gui
