#include <memory>
#include <utility>
#include <vector>

#include "platform/os/ForegroundWindow.h"

namespace kt57::platform {

namespace {
class CombinedForegroundWindowWatcher : public ForegroundWindowWatcher {
  public:
    explicit CombinedForegroundWindowWatcher(
        std::vector<std::unique_ptr<ForegroundWindowWatcher>> w)
        : watchers_(std::move(w)) {}
    bool Start(Handler handler) override {
        bool any = false;
        for (auto& w : watchers_) any = w->Start(handler) || any;
        return any;
    }
    void Stop() override {
        for (auto& w : watchers_) w->Stop();
    }
    bool IsRunning() const override {
        for (const auto& w : watchers_)
            if (w->IsRunning()) return true;
        return false;
    }

  private:
    std::vector<std::unique_ptr<ForegroundWindowWatcher>> watchers_;
};
}  // namespace

std::unique_ptr<ForegroundWindowWatcher> CombineForegroundWindowWatchers(
    std::vector<std::unique_ptr<ForegroundWindowWatcher>> watchers) {
    return std::make_unique<CombinedForegroundWindowWatcher>(std::move(watchers));
}

}  // namespace kt57::platform
