#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kt57 {

// The name of the utility's desktop entries: in share/applications, in the system's autostart
// folder (/etc/xdg/autostart, installed with the package) and in the user's autostart folder.
inline constexpr char kAutostartEntryName[] = "org.kt57project.KT57.desktop";

// Where the desktop looks for entries to start at login (the XDG autostart rules): the user's
// folder first, then each system folder in order; the first entry of a name found wins.
struct AutostartPlaces {
    std::filesystem::path userFolder;                  // $XDG_CONFIG_HOME/autostart
    std::vector<std::filesystem::path> systemFolders;  // each of $XDG_CONFIG_DIRS + /autostart

    // From the variables' values: a relative or empty $XDG_CONFIG_HOME means ~/.config, an empty
    // $XDG_CONFIG_DIRS means /etc/xdg, and relative entries of it are skipped. userFolder stays
    // empty when neither an absolute $XDG_CONFIG_HOME nor $HOME is given.
    static AutostartPlaces From(const std::string& xdgConfigHome, const std::string& xdgConfigDirs,
                                const std::string& home);
    static AutostartPlaces FromProcess();
};

// True when the desktop starts the utility at login: the entry that wins exists, is a readable
// regular file and says neither Hidden=true nor X-GNOME-Autostart-enabled=false.
bool IsAutostartEnabled(const AutostartPlaces& places);

// Turns starting at login on or off with the fewest files in the user's folder:
//  on:  the user's entry is removed when a system entry then starts the utility; otherwise a
//       full entry that starts `executable Hide` is written;
//  off: the user's entry is removed when no system entry would start the utility; otherwise an
//       entry with Hidden=true is written over it, which hides the system one.
// Entries are written atomically (the folder is created when missing). false, with *error
// saying why, when a file cannot be written or removed; the state is then what it was.
bool SetAutostartEnabled(const AutostartPlaces& places, bool enabled,
                         const std::filesystem::path& executable, std::string* error = nullptr);

// The text of the full entry the user's folder gets.
std::string AutostartEntryText(const std::filesystem::path& executable);

// One argument of an Exec line, quoted and escaped as the desktop entry rules want when it has
// characters the rules reserve (and "%" doubled); empty when the argument cannot be written
// there (a line break or another control character).
std::string DesktopExecArgument(const std::string& argument);

}  // namespace kt57
