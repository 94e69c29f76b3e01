#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace kt57::platform {

// A repeating timer owned by whoever created it. Its handler runs on the loop's thread, from
// ProcessMessages(). Destroying the timer stops it.
class Timer {
  public:
    virtual ~Timer() = default;

    virtual void SetInterval(uint32_t ms) = 0;
    virtual uint32_t Interval() const = 0;
    virtual void SetHandler(std::function<void()> handler) = 0;
    // Starts (or restarts) the timer: the first tick comes one interval from now.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
    // The VCL-style switch: SetEnabled(true) starts a stopped timer, false stops it.
    void SetEnabled(bool on) {
        if (on && !IsRunning()) Start();
        if (!on) Stop();
    }
};

// The program's message loop. Everything of the device link runs on the loop's thread; waits
// pump the loop through ProcessMessages() so handlers keep running while a command is outstanding.
class EventLoop {
  public:
    virtual ~EventLoop() = default;

    // Milliseconds of the loop's clock; 32-bit and wrapping, like a system tick count.
    virtual uint32_t TickCount() const = 0;

    // Runs what is pending once: posted functions, due timers, delayed posts. The virtual-time
    // loop also moves its clock forward, so a wait loop that keeps calling this always ends.
    virtual void ProcessMessages() = 0;

    // Runs what is ready now and returns: never waits and never moves the virtual clock. For a
    // loop that must let handlers run between transfers without adding idle time to each one.
    virtual void ProcessPendingMessages() = 0;

    // The loop's wait: runs what is ready; when nothing was, blocks until something is posted, a
    // timer or delayed post falls due, or maxWaitMs have passed, whichever comes first, and runs
    // what became ready. Returns at once when the loop is terminating. The virtual-time loop
    // moves its clock to the first of these instead of blocking. Wait loops call it with the time
    // left to their own deadline, so they sleep instead of testing the clock again and again.
    virtual void WaitForMessages(uint32_t maxWaitMs) = 0;

    // Spends ms inside a blocking call without running anything, as a synchronous transfer does:
    // a real loop's thread sleeps, the virtual-time loop moves its clock.
    virtual void PassTime(uint32_t ms) = 0;

    // Thread-safe: queues fn to run on the loop's thread from a later ProcessMessages().
    virtual void Post(std::function<void()> fn) = 0;

    // Thread-safe: like Post, but not before delayMs milliseconds of the loop's clock have passed.
    virtual void PostDelayed(uint32_t delayMs, std::function<void()> fn) = 0;

    virtual std::unique_ptr<Timer> CreateTimer() = 0;

    // Set once the application has begun to shut down; every wait ends when it is set.
    virtual bool IsTerminating() const = 0;
    virtual void Terminate() = 0;
};

}  // namespace kt57::platform
