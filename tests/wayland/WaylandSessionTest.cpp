/*
 * Checks two decisions drawn from plain session values: which sources of the foreground window are
 * chosen, and which Qt platform name is returned. Both tests walk a table, fill a
 * SessionEnvironment for each row and compare the answer with the expected one. The chooser learns
 * which sockets exist from a predicate passed to it, so no compositor has to run.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/os/wayland/WaylandSession.h"

namespace kt57::platform {
namespace {

TEST(WaylandSessionTest, TheSessionChoosesTheWatchers) {
    // The only paths that count as sockets here. /run/user/1/gone.sock is not among them, so the
    // stale SWAYSOCK row falls back to the toplevel list. The signature "old" has its socket only
    // under /tmp, so that row passes only if the chooser looks there besides runtimeDir.
    const std::set<std::string> sockets = {"/run/user/1/sway-ipc.sock",
                                           "/run/user/1/hypr/abc/.socket2.sock",
                                           "/tmp/hypr/old/.socket2.sock"};
    auto isSocket = [&](const std::string& p) { return sockets.count(p) > 0; };
    // The two expectations are independent: Sway with display ":1" expects both kSwayIpc and true,
    // Plasma both its script and true.
    struct Case {
        const char* what;
        SessionEnvironment session;
        ForegroundSource wayland;
        bool x11;
    };
    // All the arguments are strings, so a swapped pair still compiles; the order is type, desktop,
    // Wayland display, X11 display. The fixed runtimeDir has to match the paths in the set above.
    auto env = [](std::string type, std::string desktop, std::string wayland, std::string x11,
                  std::string sway = {}, std::string hypr = {}) {
        SessionEnvironment s;
        s.sessionType = type;
        s.currentDesktop = desktop;
        s.waylandDisplay = wayland;
        s.x11Display = x11;
        s.swaySocket = sway;
        s.hyprlandSignature = hypr;
        s.runtimeDir = "/run/user/1";
        return s;
    };
    // The session type outweighs the displays: "x11" with wayland-1 present still expects kNone.
    // With an empty type, the Wayland display alone decides.
    const Case cases[] = {
        {"X11 session", env("x11", "KDE", "", ":0"), ForegroundSource::kNone, true},
        {"X11 session with a nested compositor", env("x11", "", "wayland-1", ":0"),
         ForegroundSource::kNone, true},
        {"nothing at all", env("", "", "", ""), ForegroundSource::kNone, false},
        {"Sway with XWayland",
         env("wayland", "sway", "wayland-1", ":1", "/run/user/1/sway-ipc.sock"),
         ForegroundSource::kSwayIpc, true},
        {"a stale SWAYSOCK", env("wayland", "sway", "wayland-1", "", "/run/user/1/gone.sock"),
         ForegroundSource::kWlrToplevel, false},
        {"Hyprland", env("wayland", "Hyprland", "wayland-1", "", "", "abc"),
         ForegroundSource::kHyprland, false},
        {"an older Hyprland under /tmp", env("wayland", "Hyprland", "wayland-1", "", "", "old"),
         ForegroundSource::kHyprland, false},
        {"a signature that leaves the folder",
         env("wayland", "Hyprland", "wayland-1", "", "", "../abc"), ForegroundSource::kWlrToplevel,
         false},
        {"Plasma", env("wayland", "KDE", "wayland-0", ":0"), ForegroundSource::kKWinScript, true},
        {"GNOME as Ubuntu names it", env("wayland", "ubuntu:GNOME", "wayland-0", ":0"),
         ForegroundSource::kGnomeExtension, true},
        {"no session type but a Wayland display", env("", "", "wayland-0", ""),
         ForegroundSource::kWlrToplevel, false},
        {"another wlroots compositor", env("wayland", "river", "wayland-1", ""),
         ForegroundSource::kWlrToplevel, false},
        {"a desktop name is compared whole", env("wayland", "GNOME-Flashback-ish", "wayland-0", ""),
         ForegroundSource::kWlrToplevel, false},
    };
    for (const Case& c : cases) {
        const ForegroundChoice choice = ChooseForegroundSources(c.session, isSocket);
        EXPECT_EQ(choice.wayland, c.wayland)
            << c.what << ": " << NameOfForegroundSource(choice.wayland);
        EXPECT_EQ(choice.x11, c.x11) << c.what;
    }
}

TEST(WaylandSessionTest, WaylandSessionsRunTheWindowsThroughXWayland) {
    // A null setting means unset. An empty platform is the expected answer where the session
    // imposes none.
    struct Case {
        const char* type;
        const char* wayland;
        const char* x11;
        const char* setting;
        const char* platform;
    };
    const Case cases[] = {
        {"wayland", "wayland-0", ":0", nullptr, "xcb"},
        {"wayland", "wayland-0", ":0", "", "xcb"},
        {"", "wayland-0", ":1", nullptr, "xcb"},
        {"wayland", "wayland-0", ":0", "wayland", ""},  // the user's choice stands
        {"wayland", "wayland-0", ":0", "offscreen", ""},
        {"wayland", "wayland-0", "", nullptr, ""},  // no XWayland: Qt's own choice
        {"x11", "", ":0", nullptr, ""},
    };
    // The message prints "-" for an unset setting, which keeps it apart from the empty one.
    for (const Case& c : cases) {
        SessionEnvironment s;
        s.sessionType = c.type;
        s.waylandDisplay = c.wayland;
        s.x11Display = c.x11;
        EXPECT_EQ(QtPlatformForSession(s, c.setting), c.platform)
            << c.type << " " << c.wayland << " " << c.x11 << " " << (c.setting ? c.setting : "-");
    }
}

}  // namespace
}  // namespace kt57::platform
