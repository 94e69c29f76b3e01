#pragma once

#include <functional>
#include <set>
#include <string>

#include "platform/os/wayland/DesktopEntryProgram.h"
#include "platform/os/wayland/WatcherThread.h"

struct wl_display;
struct wl_registry;
struct zwlr_foreign_toplevel_manager_v1;

namespace kt57::platform {

// Other wlroots compositors: the toplevel list of wlr-foreign-toplevel-management-unstable-v1.
// A toplevel is reported as created at its first "done" and as activated each time its state
// gains "activated". The protocol gives an app id and no pid, so the program is the one the app
// id's desktop entry starts (ProgramOfAppId); the event's processId stays 0.
class WlrForegroundToplevelWatcher : public WatcherThread {
  public:
    // displayName empty: $WAYLAND_DISPLAY.
    WlrForegroundToplevelWatcher(EventLoop& loop, Log& log, std::string displayName,
                                 DesktopEntryFolders folders);
    ~WlrForegroundToplevelWatcher() override;

    struct Toplevel;
    void OnDone(Toplevel& toplevel);
    void OnNew(Toplevel* toplevel);
    void OnClosed(Toplevel* toplevel);

  protected:
    bool Open(std::string& why) override;
    void Listen(int wakeFd) override;
    void Close() override;

  private:
    std::string displayName_;
    DesktopEntryFolders folders_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
    std::set<Toplevel*> toplevels_;
};

}  // namespace kt57::platform
