#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "platform/os/ForegroundWindow.h"

namespace kt57::platform {

// Watches the desktop with WinEvent hooks on a thread of its own: EVENT_SYSTEM_FOREGROUND for a
// window that comes to the front, EVENT_OBJECT_SHOW of an unowned top-level window for one that
// appears (reported once per window). Windows of this process are skipped. The owning program is
// read from the window's process (QueryFullProcessImageNameW).
class WindowsForegroundWindowWatcher : public ForegroundWindowWatcher {
  public:
    WindowsForegroundWindowWatcher(EventLoop& loop, Log& log);
    ~WindowsForegroundWindowWatcher() override;

    bool Start(Handler handler) override;
    void Stop() override;
    bool IsRunning() const override { return running_; }

  private:
    struct Thread;
    using SharedHandler = std::shared_ptr<Handler>;

    EventLoop& loop_;
    Log& log_;
    bool running_ = false;
    SharedHandler handler_;
    std::unique_ptr<Thread> thread_;
};

}  // namespace kt57::platform
