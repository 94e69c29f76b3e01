#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/EventLoop.h"

namespace kt57::gui {

// The program's message loop on Qt. It must be created on the GUI thread, after the
// QCoreApplication: posted functions run there, from Qt's own event dispatch or from
// ProcessMessages() inside a wait loop.
class QtEventLoop : public platform::EventLoop {
  public:
    QtEventLoop();
    ~QtEventLoop() override;

    uint32_t TickCount() const override;
    void ProcessMessages() override;
    void ProcessPendingMessages() override;
    void WaitForMessages(uint32_t maxWaitMs) override;
    void PassTime(uint32_t ms) override;
    void Post(std::function<void()> fn) override;
    void PostDelayed(uint32_t delayMs, std::function<void()> fn) override;
    std::unique_ptr<platform::Timer> CreateTimer() override;
    bool IsTerminating() const override { return terminating_.load(); }
    void Terminate() override;

  private:
    // Lives on the GUI thread; queued invocations on it are how other threads reach that thread.
    // Deleting it with the loop drops whatever is still queued.
    std::unique_ptr<QObject> context_;
    QElapsedTimer clock_;
    std::atomic<bool> terminating_{false};
};

}  // namespace kt57::gui
