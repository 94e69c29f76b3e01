#include "app/ConfigFolderGate.h"

#include <QCoreApplication>

#include <cstdio>

namespace kt57::gui {

namespace {

// The wait runs on the loop's clock (virtual time in tests), and each pause lets the loop and Qt
// run, so the window keeps drawing and timers keep firing while the lock is busy.
class LoopLockClock final : public LockWaitClock {
  public:
    explicit LoopLockClock(platform::EventLoop& loop) : loop_(loop), last_(loop.TickCount()) {}

    std::chrono::steady_clock::time_point Now() override {
        const uint32_t now = loop_.TickCount();
        elapsed_ += static_cast<uint32_t>(now - last_);  // the tick count wraps after 49 days
        last_ = now;
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(elapsed_));
    }

    void Pause(std::chrono::milliseconds interval) override {
        const auto ms = static_cast<uint32_t>(interval.count());
        const uint32_t start = loop_.TickCount();
        for (;;) {
            QCoreApplication::processEvents();
            const uint32_t waited = loop_.TickCount() - start;
            if (waited >= ms) return;
            // A terminating loop no longer waits: the time still has to pass for the bound.
            if (loop_.IsTerminating())
                loop_.PassTime(ms - waited);
            else
                loop_.WaitForMessages(ms - waited);
        }
    }

  private:
    platform::EventLoop& loop_;
    uint32_t last_;
    uint64_t elapsed_ = 0;
};

}  // namespace

ConfigFolderGate::ConfigFolderGate(platform::EventLoop& loop, std::filesystem::path folder)
    : loop_(loop), lock_(std::move(folder), "kt57") {}

ConfigFolderGate::~ConfigFolderGate() = default;

bool ConfigFolderGate::EnterUnlocked(const std::string& why) {
    if (!unusableTold_) {
        unusableTold_ = true;
        std::fprintf(stderr, "kt57: %s; the configuration folder is used without the lock\n",
                     why.c_str());
    }
    depth_ = 1;
    return true;
}

bool ConfigFolderGate::TryEnter() {
    if (depth_ > 0) {
        ++depth_;
        return true;
    }
    if (waiting_now_) return false;
    std::string why;
    switch (lock_.TryAcquire(&why)) {
        case ConfigFolderLock::Attempt::kAcquired:
            depth_ = 1;
            return true;
        case ConfigFolderLock::Attempt::kFailed:
            return EnterUnlocked(why);
        case ConfigFolderLock::Attempt::kBusy:
            break;
    }
    return false;
}

bool ConfigFolderGate::Enter(std::chrono::milliseconds bound, bool tell) {
    if (TryEnter()) return true;
    if (waiting_now_) return false;
    LoopLockClock clock(loop_);
    const LockWaitOptions options{bound, kPoll, &clock};
    waiting_now_ = true;
    std::string error;
    const bool held = lock_.Acquire(
        options,
        [this](const LockHolder&, const std::string& sentence) {
            if (waiting_) waiting_(sentence);
        },
        &error);
    waiting_now_ = false;
    if (waitEnded_) waitEnded_();
    if (held) {
        depth_ = 1;
        return true;
    }
    if (tell && gaveUp_) gaveUp_(error);
    return false;
}

void ConfigFolderGate::Leave() {
    if (depth_ == 0) return;
    if (--depth_ == 0) lock_.Release();
}

}  // namespace kt57::gui
