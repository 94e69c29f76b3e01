/*
 * Imitates a desktop's window watcher by keeping a handler and calling it directly from Emit,
 * without passing through the event loop. On platforms other than Linux and Windows it also
 * supplies the system functions, with a watcher that never starts.
 */
#include "platform/os/fake/FakeForegroundWindow.h"

#include "platform/EventLoop.h"
#include "platform/Log.h"

namespace kt57::platform {

// Counts refused attempts too. A refusal leaves the handler and running state of an earlier
// successful Start as they were.
bool FakeForegroundWindowWatcher::Start(Handler handler) {
    ++starts;
    if (!available) return false;
    handler_ = std::move(handler);
    running_ = true;
    return true;
}

void FakeForegroundWindowWatcher::Stop() {
    ++stops;
    running_ = false;
    // Dropping the handler also releases whatever it captured.
    handler_ = nullptr;
}

bool FakeForegroundWindowWatcher::Emit(const ForegroundWindowEvent& event) {
    if (!running_ || !handler_) return false;
    handler_(event);
    return true;
}

#if !defined(__linux__) && !defined(_WIN32)
namespace {
// Desktops without a watcher of ours: nothing is ever reported.
class NoForegroundWindowWatcher : public ForegroundWindowWatcher {
  public:
    explicit NoForegroundWindowWatcher(Log& log) : log_(log) {}
    bool Start(Handler) override {
        // Repeated Start calls keep failing, but only the first one writes to the log.
        if (!logged_) log_.Write("profile switching: this desktop reports no window changes");
        logged_ = true;
        return false;
    }
    void Stop() override {}
    bool IsRunning() const override { return false; }

  private:
    Log& log_;
    bool logged_ = false;
};
}  // namespace

std::string ProgramPathOfProcess(int64_t) {
    return {};
}

std::unique_ptr<ForegroundWindowWatcher> CreateSystemForegroundWindowWatcher(EventLoop&, Log& log) {
    return std::make_unique<NoForegroundWindowWatcher>(log);
}
#endif

}  // namespace kt57::platform
