#pragma once

#include <string>

namespace kt57::platform {

// The GNOME Shell extension that reports the window in front (see DesktopBridgeWatcher).
inline constexpr const char* kGnomeShellExtensionUuid = "kt57@kt57project.org";

// The user's extensions folder: $XDG_DATA_HOME (else ~/.local/share) + "/gnome-shell/extensions".
std::string UserGnomeShellExtensionsFolder();

// Writes the extension's files into extensionsFolder/UUID/ (each through a temporary file, so a
// failure leaves any earlier copy whole). False with the reason when a file cannot be written.
bool InstallGnomeShellExtension(const std::string& extensionsFolder, std::string& why);

}  // namespace kt57::platform
