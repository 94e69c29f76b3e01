// The desktop services of a Linux session: which watcher learns the program in front and which
// typer types texts, chosen from the session (X11, or the Wayland compositor in use).
#include <sys/stat.h>

#include <memory>
#include <vector>

#include "platform/Log.h"
#include "platform/os/ForegroundWindow.h"
#include "platform/os/TextTyping.h"
#include "platform/os/linux/X11ForegroundWindow.h"
#include "platform/os/linux/XTestTextTyping.h"
#include "platform/os/wayland/DesktopBridgeWatcher.h"
#include "platform/os/wayland/HyprlandForegroundWindow.h"
#include "platform/os/wayland/KWinFakeInputTyping.h"
#include "platform/os/wayland/SwayForegroundWindow.h"
#include "platform/os/wayland/VirtualKeyboardTyping.h"
#include "platform/os/wayland/WaylandSession.h"
#include "platform/os/wayland/WlrForegroundToplevel.h"

namespace kt57::platform {

namespace {
// Handed to ChooseForegroundSources as its test for a path. A path that does not exist, or that
// names a regular file or folder, gives false.
bool IsSocket(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Builds the watcher for one source without starting it. Null means that there is none for this
// session, either because the source is kNone or because no Hyprland sockets were found; the
// caller then falls back to X11.
std::unique_ptr<ForegroundWindowWatcher> WaylandWatcher(ForegroundSource source,
                                                        const SessionEnvironment& session,
                                                        EventLoop& loop, Log& log) {
    switch (source) {
        case ForegroundSource::kSwayIpc:
            return std::make_unique<SwayForegroundWindowWatcher>(loop, log, session.swaySocket);
        case ForegroundSource::kHyprland:
            if (auto sockets = HyprlandForegroundWindowWatcher::FindSockets(
                    session.runtimeDir, session.hyprlandSignature))
                return std::make_unique<HyprlandForegroundWindowWatcher>(loop, log, *sockets);
            return nullptr;
        case ForegroundSource::kWlrToplevel:
            return std::make_unique<WlrForegroundToplevelWatcher>(
                loop, log, session.waylandDisplay, DesktopEntryFolders::FromProcess());
        case ForegroundSource::kKWinScript:
            return std::make_unique<DesktopBridgeWatcher>(loop, log,
                                                          DesktopBridgeWatcher::Desktop::kKWin);
        case ForegroundSource::kGnomeExtension:
            return std::make_unique<DesktopBridgeWatcher>(
                loop, log, DesktopBridgeWatcher::Desktop::kGnomeShell);
        case ForegroundSource::kNone:
            break;
    }
    return nullptr;
}
}  // namespace

std::unique_ptr<ForegroundWindowWatcher> CreateSystemForegroundWindowWatcher(EventLoop& loop,
                                                                             Log& log) {
    const SessionEnvironment session = SessionEnvironment::FromProcess();
    const ForegroundChoice choice = ChooseForegroundSources(session, IsSocket);
    std::vector<std::unique_ptr<ForegroundWindowWatcher>> watchers;
    if (auto w = WaylandWatcher(choice.wayland, session, loop, log))
        watchers.push_back(std::move(w));
    if (choice.x11 || watchers.empty())
        watchers.push_back(std::make_unique<X11ForegroundWindowWatcher>(loop, log));
    if (watchers.size() == 1) return std::move(watchers.front());
    return CombineForegroundWindowWatchers(std::move(watchers));
}

// KDE has to be tested before the general Wayland case, which would match it too. Nothing is
// connected here: the two Wayland typers connect at their first text, so a missing interface shows
// up only then, as a false result from TypeText.
std::unique_ptr<TextTyping> CreateSystemTextTyping(Log& log) {
    const SessionEnvironment session = SessionEnvironment::FromProcess();
    if (session.IsWayland() && session.DesktopIs("KDE"))
        return std::make_unique<KWinFakeInputTextTyping>(log);
    if (session.IsWayland()) return std::make_unique<VirtualKeyboardTextTyping>(log);
    return std::make_unique<XTestTextTyping>(log);
}

}  // namespace kt57::platform
