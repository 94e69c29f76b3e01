#pragma once

#include "platform/os/ForegroundWindow.h"

namespace kt57::platform {

// A watcher the test drives: Emit delivers an event to the handler at once while it runs.
class FakeForegroundWindowWatcher : public ForegroundWindowWatcher {
  public:
    bool available = true;  // false: Start fails, as on a desktop that offers nothing
    int starts = 0;
    int stops = 0;

    bool Start(Handler handler) override;
    void Stop() override;
    bool IsRunning() const override { return running_; }
    // False when the watcher is not running (then the event goes nowhere).
    bool Emit(const ForegroundWindowEvent& event);

  private:
    Handler handler_;
    bool running_ = false;
};

}  // namespace kt57::platform
