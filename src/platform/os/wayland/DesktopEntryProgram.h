#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kt57::platform {

// Where the desktop's application entries are looked for: $XDG_DATA_HOME (else ~/.local/share)
// first, then each of $XDG_DATA_DIRS (else /usr/local/share:/usr/share), each with
// "/applications"; and the folders of $PATH.
struct DesktopEntryFolders {
    std::vector<std::string> applications;
    std::vector<std::string> path;
    static DesktopEntryFolders FromProcess();
};

// The program of an "Exec" value: its first word (quotes as the desktop entry format has them),
// past an "env VAR=VALUE ..." prefix. Empty when there is none.
std::string ProgramOfExec(std::string_view exec);

// The full path of the program a compositor's app id stands for, as "/proc/PID/exe" would give
// it (links resolved): the "Exec" of the entry "APPID.desktop" (as given, then in lower case),
// else a program of that name on the path. Empty when neither is found. An app id that could
// leave the folders ('/', "..") names nothing.
std::string ProgramOfAppId(std::string_view appId, const DesktopEntryFolders& folders);

}  // namespace kt57::platform
