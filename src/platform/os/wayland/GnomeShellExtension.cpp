#include "platform/os/wayland/GnomeShellExtension.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "DesktopBridgeFiles.h"

namespace kt57::platform {

std::string UserGnomeShellExtensionsFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && *dataHome == '/') return std::string(dataHome) + "/gnome-shell/extensions";
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/')
        return std::string(home) + "/.local/share/gnome-shell/extensions";
    return {};
}

bool InstallGnomeShellExtension(const std::string& extensionsFolder, std::string& why) {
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
    const std::pair<const char*, const char*> files[] = {
        {"metadata.json", bridge_files::k_gnome_shell_metadata_json},
        {"extension.js", bridge_files::k_gnome_shell_extension_js},
        {"bridge.js", bridge_files::k_gnome_shell_bridge_js},
    };
    for (const auto& [name, text] : files) {
        const fs::path target = folder / name;
        const fs::path temporary = folder / (std::string(".") + name + ".new");
        {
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
