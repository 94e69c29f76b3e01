#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/os/ForegroundWindow.h"

namespace kt57::platform {

// The X11 watcher: a thread of its own with its own display connection listens to property
// changes of the root window and reads the window manager's client list (_NET_CLIENT_LIST: a
// window that was not in it before is new) and active window (_NET_ACTIVE_WINDOW), takes the
// window's _NET_WM_PID and the program of that process, and posts the event to the loop.
// libX11 is loaded at run time, so the program starts (and the watcher does nothing) where
// there is no X11 at all.
class X11ForegroundWindowWatcher : public ForegroundWindowWatcher {
  public:
    X11ForegroundWindowWatcher(EventLoop& loop, Log& log);
    ~X11ForegroundWindowWatcher() override;

    bool Start(Handler handler) override;
    void Stop() override;
    bool IsRunning() const override { return running_; }

  private:
    struct Api;
    void Run();
    void Report(ForegroundWindowEvent::Kind kind, unsigned long window);

    EventLoop& loop_;
    Log& log_;
    std::unique_ptr<Api> api_;
    bool loggedUnavailable_ = false;
    std::atomic<bool> running_{false};
    std::thread thread_;
    int wakePipe_[2] = {-1, -1};
    void* display_ = nullptr;
    // Shared with posted deliveries, so one that runs after Stop does nothing.
    std::shared_ptr<Handler> handler_;
};

}  // namespace kt57::platform
