/*
 * Reads the desktop's environment variables into one value and derives two choices from it: where
 * to learn the program in front, and which Qt platform to ask for. The choosing functions work on
 * the values passed in, with the socket test handed in as a function; only FromProcess and
 * ChooseQtPlatformForSession touch the process environment.
 */
#include "platform/os/wayland/WaylandSession.h"

#include <cstdlib>

namespace kt57::platform {

namespace {
// An unset variable and an empty one both come back as empty text, so the choices below treat them
// alike.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only A to Z are folded, by hand, so the result does not depend on the locale.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}
}  // namespace

SessionEnvironment SessionEnvironment::FromProcess() {
    SessionEnvironment s;
    s.sessionType = Env("XDG_SESSION_TYPE");
    s.currentDesktop = Env("XDG_CURRENT_DESKTOP");
    s.waylandDisplay = Env("WAYLAND_DISPLAY");
    s.x11Display = Env("DISPLAY");
    s.swaySocket = Env("SWAYSOCK");
    if (s.swaySocket.empty()) s.swaySocket = Env("I3SOCK");
    s.hyprlandSignature = Env("HYPRLAND_INSTANCE_SIGNATURE");
    s.runtimeDir = Env("XDG_RUNTIME_DIR");
    return s;
}

bool SessionEnvironment::IsWayland() const {
    // A session that says it is X11 is, even with a nested Wayland display about.
    if (SameText(sessionType, "x11")) return false;
    // Without a usable session type, a named Wayland display is enough.
    return SameText(sessionType, "wayland") || !waylandDisplay.empty();
}

bool SessionEnvironment::DesktopIs(const std::string& desktop) const {
    size_t start = 0;
    // For "ubuntu:GNOME" the passes compare characters 0 to 6 and 7 to 12; start then becomes 13,
    // past the size of 12, and the loop ends. Whole entries are compared, so "GNOME" does not
    // match "GNOME-Classic".
    while (start <= currentDesktop.size()) {
        size_t end = currentDesktop.find(':', start);
        if (end == std::string::npos) end = currentDesktop.size();
        if (SameText(currentDesktop.substr(start, end - start), desktop)) return true;
        start = end + 1;
    }
    return false;
}

ForegroundChoice ChooseForegroundSources(const SessionEnvironment& s,
                                         const std::function<bool(const std::string&)>& isSocket) {
    ForegroundChoice choice;
    choice.x11 = !s.x11Display.empty();
    if (!s.IsWayland()) return choice;
    const std::string& sig = s.hyprlandSignature;
    // The signature becomes one folder name in a path, so a slash, "." or ".." is refused: each
    // would lead out of the hypr folder. The runtime folder is tried before /tmp.
    const bool hyprSocket =
        !sig.empty() && sig.find('/') == std::string::npos && sig != "." && sig != ".." &&
        ((!s.runtimeDir.empty() && isSocket(s.runtimeDir + "/hypr/" + sig + "/.socket2.sock")) ||
         isSocket("/tmp/hypr/" + sig + "/.socket2.sock"));
    // A live socket outranks the desktop's name. A stale Sway path fails isSocket and falls
    // through to the next test; the wlroots list is what remains when nothing else matches.
    if (!s.swaySocket.empty() && isSocket(s.swaySocket))
        choice.wayland = ForegroundSource::kSwayIpc;
    else if (hyprSocket)
        choice.wayland = ForegroundSource::kHyprland;
    else if (s.DesktopIs("KDE"))
        choice.wayland = ForegroundSource::kKWinScript;
    else if (s.DesktopIs("GNOME"))
        choice.wayland = ForegroundSource::kGnomeExtension;
    else
        choice.wayland = ForegroundSource::kWlrToplevel;
    return choice;
}

std::string QtPlatformForSession(const SessionEnvironment& session, const char* qtPlatformSetting) {
    if (qtPlatformSetting != nullptr && *qtPlatformSetting != 0) return {};
    if (!session.IsWayland() || session.x11Display.empty()) return {};
    return "xcb";
}

void ChooseQtPlatformForSession() {
    const std::string platform =
        QtPlatformForSession(SessionEnvironment::FromProcess(), std::getenv("QT_QPA_PLATFORM"));
    // The choice is empty whenever the variable already has text, so the overwrite can replace
    // only an empty value.
    if (!platform.empty()) ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
}

const char* NameOfForegroundSource(ForegroundSource source) {
    switch (source) {
        case ForegroundSource::kNone:
            return "none";
        case ForegroundSource::kSwayIpc:
            return "Sway IPC";
        case ForegroundSource::kHyprland:
            return "Hyprland events";
        case ForegroundSource::kWlrToplevel:
            return "wlroots toplevel list";
        case ForegroundSource::kKWinScript:
            return "KWin script";
        case ForegroundSource::kGnomeExtension:
            return "GNOME Shell extension";
    }
    return "none";
}

}  // namespace kt57::platform
