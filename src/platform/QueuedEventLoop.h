#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/EventLoop.h"

namespace kt57::platform {

// The queue both non-Qt loops share: posted functions, delayed functions and timers, run in due
// order. Subclasses supply the clock and what happens when nothing is ready.
class QueuedEventLoop : public EventLoop {
  public:
    QueuedEventLoop();
    ~QueuedEventLoop() override;

    uint32_t TickCount() const override { return static_cast<uint32_t>(NowMs()); }
    void ProcessMessages() override;
    void ProcessPendingMessages() override;
    void WaitForMessages(uint32_t maxWaitMs) override;
    void Post(std::function<void()> fn) override;
    void PostDelayed(uint32_t delayMs, std::function<void()> fn) override;
    std::unique_ptr<Timer> CreateTimer() override;
    bool IsTerminating() const override { return terminating_.load(); }
    void Terminate() override;

    // Time of the earliest scheduled function, if any.
    bool NextDue(uint64_t& due) const;
    // Number of functions queued or scheduled (timers included).
    size_t PendingCount() const;

  protected:
    // Milliseconds since an arbitrary start; never goes backwards.
    virtual uint64_t NowMs() const = 0;
    // Called by ProcessMessages() when nothing was ready to run.
    virtual void Idle() = 0;
    // Called by WaitForMessages() when nothing was ready: returns once something is ready or the
    // clock has reached untilMs.
    virtual void Block(uint64_t untilMs) = 0;

    // Blocks until something is posted, something scheduled falls due, or untilMs is reached.
    void WaitForWork(uint64_t untilMs);
    // Whether a posted function waits or a scheduled one is due at nowMs.
    bool HasReady(uint64_t nowMs) const;

  private:
    using Key = std::pair<uint64_t, uint64_t>;  // due time, sequence

    void Schedule(uint64_t due, std::function<void()> fn);
    bool RunReady();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::function<void()>> posted_;
    std::map<Key, std::function<void()>> scheduled_;
    uint64_t sequence_ = 0;
    std::atomic<bool> terminating_{false};
    std::shared_ptr<bool> alive_;

    friend class QueuedTimer;
};

// Test loop on virtual time. ProcessMessages() runs what is ready; when nothing is, the clock
// moves one millisecond (or less, to the next scheduled function), so wait loops end exactly on
// their deadline and nothing ever sleeps. A posted function that posts itself again forever
// keeps the clock standing: don't do that.
class VirtualEventLoop : public QueuedEventLoop {
  public:
    explicit VirtualEventLoop(uint32_t startTick = 1000) : now_(startTick) {}

    // Runs the loop until the clock has moved ms milliseconds forward.
    void Advance(uint32_t ms);
    // Runs the loop until pred() holds or maxMs have passed; returns pred().
    bool RunUntil(const std::function<bool()>& pred, uint32_t maxMs);
    // Runs everything that is ready now without moving the clock.
    void Drain();

    // Moves the clock forward without running anything, as a blocking call would.
    void PassTime(uint32_t ms) override { now_ += ms; }

    uint64_t VirtualNow() const { return now_; }

  protected:
    uint64_t NowMs() const override { return now_; }
    void Idle() override;
    void Block(uint64_t untilMs) override;

  private:
    // Atomic: PostDelayed reads the clock and may be called from any thread.
    std::atomic<uint64_t> now_;
};

// Loop for the command-line tool: the steady clock, and a short sleep on a condition variable
// while nothing is ready, so a wait loop does not spin a core.
class HeadlessEventLoop : public QueuedEventLoop {
  public:
    void PassTime(uint32_t ms) override;

  protected:
    uint64_t NowMs() const override;
    void Idle() override;
    void Block(uint64_t untilMs) override;
};

}  // namespace kt57::platform
