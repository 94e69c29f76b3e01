/*
 * Decides where the settings live and where the skins are read from. The environment is gathered
 * once into a FolderEnvironment, and both resolvers work from that value and from what they find
 * on disk, taking the first candidate that fits. The settings folder is created when missing,
 * except for the portable one, while the skins folder is merely searched for. File-system queries
 * use the error_code overloads, so a failed query counts as "not there" instead of throwing.
 */
#include "support/ConfigFolder.h"

#include <fstream>
#include <random>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "support/EnvironmentVariable.h"
#include "support/Utf8Path.h"

namespace kt57 {

namespace fs = std::filesystem;

namespace {

// Creates folder (and its parents) when missing; false with *error when that fails or when
// something other than a folder is in the way.
bool EnsureFolder(const fs::path& folder, std::string* error) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    // Looked at before creating, so that a file in the way gets its own message rather than a
    // system error text.
    if (fs::exists(folder, ec)) {
        if (error) *error = Utf8FromPath(folder) + " exists and is not a folder";
        return false;
    }
    fs::create_directories(folder, ec);
    std::error_code again;
    // The second look has its own code so that ec keeps the reason the creation failed.
    if (ec || !fs::is_directory(folder, again)) {
        if (!ec) ec = again;
        if (error)
            *error = "cannot create the folder " + Utf8FromPath(folder) + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace

FolderEnvironment FolderEnvironment::FromProcess(fs::path executableFolder) {
    FolderEnvironment environment;
    environment.executableFolder = std::move(executableFolder);
    environment.xdgConfigHome = EnvironmentVariable("XDG_CONFIG_HOME");
    environment.xdgDataHome = EnvironmentVariable("XDG_DATA_HOME");
    environment.xdgDataDirs = EnvironmentVariable("XDG_DATA_DIRS");
    environment.home = EnvironmentVariable("HOME");
#ifdef _WIN32
    environment.appData = EnvironmentVariable("APPDATA");
    // HOME wins where it is set; USERPROFILE fills the gap, so the fallbacks based on home work on
    // Windows too.
    if (environment.home.empty()) environment.home = EnvironmentVariable("USERPROFILE");
#endif
    return environment;
}

fs::path ExecutableFolder() {
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A path that does not fit is cut and reported with the full buffer size, so such a length is
    // refused as well as 0.
    if (length == 0 || length >= buffer.size()) return {};
    buffer.resize(length);
    return fs::path(buffer).parent_path();
#else
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path();
#endif
}

bool IsWritableFolder(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) return false;
    std::random_device device;
    fs::path probe = path / (".kt57-write-probe-" + std::to_string(device()));
    // An existing file of that name is left alone: opening it below would empty it, and the
    // cleanup would delete it.
    if (fs::exists(probe, ec)) return false;
    bool ok = false;
    {
        // The inner block closes the stream before the removal, because Windows does not remove a
        // file that is still open this way.
        std::ofstream out(probe, std::ios::binary);
        ok = static_cast<bool>(out);
    }
    fs::remove(probe, ec);
    return ok;
}

std::optional<fs::path> ResolveConfigFolder(const fs::path& overrideFolder,
                                            const FolderEnvironment& environment,
                                            std::string* error) {
    if (!overrideFolder.empty()) {
        if (!EnsureFolder(overrideFolder, error)) return std::nullopt;
        return overrideFolder;
    }
    if (!environment.executableFolder.empty()) {
        fs::path portable = environment.executableFolder / "config";
        // A missing "config" fails this test and is not created, so portable use has to be set up
        // by making the folder.
        if (IsWritableFolder(portable)) return portable;
    }
    fs::path user;
#ifdef _WIN32
    if (!environment.appData.empty()) user = PathFromUtf8(environment.appData) / "kt57";
#endif
    // A relative $XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
    if (user.empty() && !environment.xdgConfigHome.empty() &&
        PathFromUtf8(environment.xdgConfigHome).is_absolute()) {
        user = PathFromUtf8(environment.xdgConfigHome) / "kt57";
    }
    if (user.empty() && !environment.home.empty()) {
        user = PathFromUtf8(environment.home) / ".config" / "kt57";
    }
    if (user.empty()) {
#ifdef _WIN32
        if (error) *error = "no configuration folder: APPDATA is not set";
#else
        if (error) *error = "no configuration folder: neither XDG_CONFIG_HOME nor HOME is set";
#endif
        return std::nullopt;
    }
    if (!EnsureFolder(user, error)) return std::nullopt;
    return user;
}

fs::path ResolveSkinsFolder(const FolderEnvironment& environment) {
    std::error_code ec;
    fs::path beside = environment.executableFolder / "skins";
    // With an empty executableFolder, beside is the relative path "skins"; the check keeps one in
    // the current directory from being picked here.
    if (!environment.executableFolder.empty() && fs::is_directory(beside, ec)) return beside;

    std::vector<fs::path> candidates;
    if (!environment.executableFolder.empty()) {
        // The program's folder may come with a trailing separator ("/usr/bin/"), whose
        // parent_path() is the folder itself.
        fs::path program = environment.executableFolder;
        if (!program.has_filename()) program = program.parent_path();
        // For /usr/bin this gives /usr/share, and so /usr/share/kt57/skins in the search below.
        candidates.push_back(program.parent_path() / "share");
    }
    if (!environment.xdgDataHome.empty() && PathFromUtf8(environment.xdgDataHome).is_absolute()) {
        candidates.push_back(PathFromUtf8(environment.xdgDataHome));
    } else if (!environment.home.empty()) {
        candidates.push_back(PathFromUtf8(environment.home) / ".local" / "share");
    }
    std::string dirs = environment.xdgDataDirs;
#ifndef _WIN32
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
#endif
    size_t pos = 0;
    // With "/a:/b" (size 5) pos goes 0, 3, 6 and yields "/a" and "/b". An empty list makes one
    // pass whose empty entry is dropped as not absolute.
    while (pos <= dirs.size()) {
        size_t end = dirs.find(kPathListSeparator, pos);
        if (end == std::string::npos) end = dirs.size();
        fs::path dir = PathFromUtf8(std::string_view(dirs).substr(pos, end - pos));
        if (dir.is_absolute()) candidates.push_back(dir);
        pos = end + 1;
    }
    for (const fs::path& base : candidates) {
        fs::path skins = base / "kt57" / "skins";
        if (fs::is_directory(skins, ec)) return skins;
    }
    return beside;
}

}  // namespace kt57
