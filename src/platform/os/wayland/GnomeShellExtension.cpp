/*
 * Installs the GNOME Shell extension for one user and answers what an install needs to know: where
 * that user's extensions live and which major version of the shell is present. The three functions
 * share no state. The folder and version found by the first two fit the parameters of
 * InstallGnomeShellExtension, which picks the file set for that version and writes it out.
 */
#include "platform/os/wayland/GnomeShellExtension.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "DesktopBridgeFiles.h"

extern char** environ;

namespace kt57::platform {

std::string UserGnomeShellExtensionsFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative value is passed over in favour of HOME. The empty result when neither fits is
    // what InstallGnomeShellExtension reports as having no home folder.
    if (dataHome != nullptr && *dataHome == '/')
        return std::string(dataHome) + "/gnome-shell/extensions";
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/')
        return std::string(home) + "/.local/share/gnome-shell/extensions";
    return {};
}

int InstalledGnomeShellVersion() {
    int out[2];
    // Both ends close on exec; the child keeps only the copy that dup2 places on its standard
    // output.
    if (::pipe2(out, O_CLOEXEC) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("gnome-shell"), const_cast<char*>("--version"), nullptr};
    pid_t pid = -1;
    const int r = posix_spawnp(&pid, "gnome-shell", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    if (r == 0) {
        char chunk[256];
        ssize_t n = 0;
        // The loop ends when the child closes its output. That works because the parent has
        // already closed its own write end, which would otherwise hold the pipe open for ever.
        while (text.size() < 4096 && (n = ::read(out[0], chunk, sizeof(chunk))) > 0)
            text.append(chunk, static_cast<size_t>(n));
        // Collects the child so it does not stay a zombie. The pid is valid only when the spawn
        // succeeded.
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::close(out[0]);
    // "GNOME Shell 43.9"
    const size_t digit = text.find_first_of("0123456789");
    // atoi stops at the dot, so the example gives 43.
    return digit == std::string::npos ? 0 : std::atoi(text.c_str() + digit);
}

bool InstallGnomeShellExtension(const std::string& extensionsFolder, std::string& why,
                                int shellVersion) {
    namespace fs = std::filesystem;
    if (extensionsFolder.empty()) {
        why = "there is no home folder to install the extension into";
        return false;
    }
    const fs::path folder = fs::path(extensionsFolder) / kGnomeShellExtensionUuid;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        why = "the folder " + folder.string() + " cannot be made: " + ec.message();
        return false;
    }
    // 43 and 44 take the older format; 0 for unknown goes with 45 and later.
    const bool older = shellVersion > 0 && shellVersion < 45;
    const std::pair<const char*, const char*> files[] = {
        {"metadata.json", older ? bridge_files::k_gnome_shell_legacy_metadata_json
                                : bridge_files::k_gnome_shell_metadata_json},
        {"extension.js", older ? bridge_files::k_gnome_shell_legacy_extension_js
                               : bridge_files::k_gnome_shell_extension_js},
        {"bridge.js", older ? bridge_files::k_gnome_shell_legacy_bridge_js
                            : bridge_files::k_gnome_shell_bridge_js},
    };
    for (const auto& [name, text] : files) {
        const fs::path target = folder / name;
        // The temporary file sits beside its target because a rename replaces the old file in one
        // step only within one file system.
        const fs::path temporary = folder / (std::string(".") + name + ".new");
        {
            // The inner scope closes the stream before the rename, and the flush brings a write
            // error, such as a full disk, to light in time for the check.
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << text;
            out.flush();
            if (!out) {
                fs::remove(temporary, ec);
                why = "the file " + target.string() + " cannot be written";
                return false;
            }
        }
        fs::rename(temporary, target, ec);
        if (ec) {
            fs::remove(temporary, ec);
            why = "the file " + target.string() + " cannot be written";
            return false;
        }
    }
    return true;
}

}  // namespace kt57::platform
