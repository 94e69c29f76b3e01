#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kt57 {

// Separates the folders of a list such as $XDG_DATA_DIRS: ';' on Windows, where ':' follows the
// drive letter, ':' elsewhere.
#ifdef _WIN32
inline constexpr char kPathListSeparator = ';';
#else
inline constexpr char kPathListSeparator = ':';
#endif

// What the folder rules look at, gathered once so that tests can give their own values.
struct FolderEnvironment {
    std::filesystem::path executableFolder;  // folder of the running program; may be empty
    std::string xdgConfigHome;               // $XDG_CONFIG_HOME
    std::string xdgDataHome;                 // $XDG_DATA_HOME
    std::string xdgDataDirs;                 // $XDG_DATA_DIRS, kPathListSeparator-separated
    std::string home;                        // $HOME
    std::string appData;                     // %APPDATA% (Windows only)

    // The values of this process; executableFolder is passed in (see ExecutableFolder()).
    static FolderEnvironment FromProcess(std::filesystem::path executableFolder);
};

// The folder of the running executable, or an empty path when the system does not say.
std::filesystem::path ExecutableFolder();

// True when path is a folder in which a file can be created (checked by creating and removing a
// probe file, which also catches read-only mounts and access lists).
bool IsWritableFolder(const std::filesystem::path& path);

// The configuration folder:
//  1. overrideFolder when not empty (--config-dir), created when missing;
//  2. "config" beside the executable when that folder exists and is writable (portable use);
//  3. the user's configuration folder, "kt57" under $XDG_CONFIG_HOME (when absolute) or
//     ~/.config (on Windows under %APPDATA%), created when missing.
// std::nullopt when the chosen folder cannot be created or is not a folder; *error says why.
std::optional<std::filesystem::path> ResolveConfigFolder(
    const std::filesystem::path& overrideFolder, const FolderEnvironment& environment,
    std::string* error = nullptr);

// The skins folder: "skins" beside the executable when it exists (the build tree and portable
// copies); otherwise the first existing "kt57/skins" of an installed copy: <exe>/../share,
// $XDG_DATA_HOME (~/.local/share), then each folder of $XDG_DATA_DIRS (/usr/local/share,
// /usr/share). When none exists, "skins" beside the executable, so that loading fails there as
// for a missing skin.
std::filesystem::path ResolveSkinsFolder(const FolderEnvironment& environment);

}  // namespace kt57
