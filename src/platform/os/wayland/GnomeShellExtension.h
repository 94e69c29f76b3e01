#pragma once

#include <string>

namespace kt57::platform {

// The GNOME Shell extension that reports the window in front (see DesktopBridgeWatcher).
inline constexpr const char* kGnomeShellExtensionUuid = "kt57@kt57project.org";

// The user's extensions folder: $XDG_DATA_HOME (else ~/.local/share) + "/gnome-shell/extensions".
std::string UserGnomeShellExtensionsFolder();

// The major version of the GNOME Shell installed ("gnome-shell --version"); 0 when none answers.
int InstalledGnomeShellVersion();

// Writes the extension's files into extensionsFolder/UUID/ (each through a temporary file, so a
// failure leaves any earlier copy whole): for GNOME Shell 45 and later as a module, for 43 and
// 44 (shellVersion below 45, but not 0 = unknown) in the older format. False with the reason
// when a file cannot be written.
bool InstallGnomeShellExtension(const std::string& extensionsFolder, std::string& why,
                                int shellVersion = 0);

}  // namespace kt57::platform
