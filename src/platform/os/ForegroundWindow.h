#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kt57::platform {

class EventLoop;
class Log;

// A top-level window of another program that appeared or came to the front.
struct ForegroundWindowEvent {
    enum class Kind { kCreated, kActivated };
    Kind kind = Kind::kCreated;
    int64_t processId = 0;    // 0 when the desktop did not say
    std::string programPath;  // full path of the owning program; empty when it cannot be read
};

// Watches the desktop for new and activated top-level windows. Events are delivered on the
// loop's thread (through EventLoop::Post). Where the desktop offers nothing to watch, Start
// returns false, says so once in the log, and nothing is ever reported.
class ForegroundWindowWatcher {
  public:
    using Handler = std::function<void(const ForegroundWindowEvent&)>;
    virtual ~ForegroundWindowWatcher() = default;

    virtual bool Start(Handler handler) = 0;
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
};

// Several watchers feeding one handler (the compositor's for Wayland windows and the X11 one for
// XWayland windows): started and stopped together, running while any of them runs. One window
// may be reported by more than one of them; the receiver treats repeats as one.
std::unique_ptr<ForegroundWindowWatcher> CombineForegroundWindowWatchers(
    std::vector<std::unique_ptr<ForegroundWindowWatcher>> watchers);

// The full path of a process's program ("/proc/PID/exe" on Linux); empty when it cannot be read
// (the process is gone or belongs to someone else).
std::string ProgramPathOfProcess(int64_t processId);

// The watcher of this desktop: on Linux chosen from the session (X11; on Wayland the
// compositor's own — Sway/i3 IPC, Hyprland's events, the wlroots toplevel list, a KWin script
// or the GNOME Shell extension over D-Bus — beside the X11 one for XWayland windows); elsewhere
// one that does nothing.
std::unique_ptr<ForegroundWindowWatcher> CreateSystemForegroundWindowWatcher(EventLoop& loop,
                                                                             Log& log);

}  // namespace kt57::platform
