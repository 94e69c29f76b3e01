#pragma once

#include <functional>
#include <string>

namespace kt57::platform {

// What the session says about the desktop, from the environment.
struct SessionEnvironment {
    std::string sessionType;        // XDG_SESSION_TYPE
    std::string currentDesktop;     // XDG_CURRENT_DESKTOP (a colon-separated list)
    std::string waylandDisplay;     // WAYLAND_DISPLAY
    std::string x11Display;         // DISPLAY
    std::string swaySocket;         // SWAYSOCK, else I3SOCK
    std::string hyprlandSignature;  // HYPRLAND_INSTANCE_SIGNATURE
    std::string runtimeDir;         // XDG_RUNTIME_DIR
    static SessionEnvironment FromProcess();

    bool IsWayland() const;
    // Whether XDG_CURRENT_DESKTOP names desktop (without regard to case).
    bool DesktopIs(const std::string& desktop) const;
};

// Where the program in front is learned.
enum class ForegroundSource {
    kNone,
    kSwayIpc,         // Sway / i3-compatible IPC socket
    kHyprland,        // Hyprland's event socket
    kWlrToplevel,     // wlr-foreign-toplevel-management
    kKWinScript,      // a KWin script calling our D-Bus object
    kGnomeExtension,  // our GNOME Shell extension calling our D-Bus object
};

struct ForegroundChoice {
    ForegroundSource wayland = ForegroundSource::kNone;
    // X11 windows (an X11 session, or XWayland beside a Wayland one) through the X11 watcher.
    bool x11 = false;
};

// The choice for this session. isSocket says whether a path is a socket one can connect to
// (the IPC sockets named in the environment may be left over from an earlier session).
ForegroundChoice ChooseForegroundSources(const SessionEnvironment& session,
                                         const std::function<bool(const std::string&)>& isSocket);

const char* NameOfForegroundSource(ForegroundSource source);

// The Qt platform the utility asks for in this session: "xcb" (XWayland) in a Wayland session
// that has an X display, since the skinned windows place themselves beside the main window and
// cut their shapes, which Wayland does not let a client do for its top-level windows; empty to
// leave Qt's choice (an X11 session, no XWayland, or the user named a platform in
// QT_QPA_PLATFORM, e.g. "wayland" for native windows).
std::string QtPlatformForSession(const SessionEnvironment& session, const char* qtPlatformSetting);

// Sets QT_QPA_PLATFORM to QtPlatformForSession's choice before Qt starts.
void ChooseQtPlatformForSession();

}  // namespace kt57::platform
