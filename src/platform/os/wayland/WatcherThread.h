#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/os/ForegroundWindow.h"

namespace kt57::platform {

// The common part of the watchers that listen to a compositor on a thread of their own: start
// and stop, the wake-up pipe that ends the thread, and delivery of events on the loop's thread
// (a delivery already posted when Stop runs does nothing). A subclass opens its connection in
// Open (on the caller's thread, so Start can say whether there is anything to watch), listens in
// Listen until the wake-up descriptor becomes readable, and closes in Close. Subclasses call
// Stop() in their destructor.
class WatcherThread : public ForegroundWindowWatcher {
  public:
    WatcherThread(EventLoop& loop, Log& log);
    ~WatcherThread() override;

    bool Start(Handler handler) final;
    void Stop() final;
    bool IsRunning() const final { return running_; }

  protected:
    // False with the reason when there is nothing to watch.
    virtual bool Open(std::string& why) = 0;
    // Runs on the thread; returns when wakeFd is readable or the connection ended.
    virtual void Listen(int wakeFd) = 0;
    virtual void Close() = 0;

    // Any thread: the event, with the program read from the process when only the pid is given.
    void Report(ForegroundWindowEvent event);
    // Said once per watcher.
    void SayOnce(const std::string& message);

    Log& log_;

  private:
    EventLoop& loop_;
    std::atomic<bool> running_{false};
    std::atomic<bool> said_{false};
    std::thread thread_;
    int wakePipe_[2] = {-1, -1};
    std::shared_ptr<Handler> handler_;
};

// Waits until fd is readable or wakeFd is; true for fd. timeoutMs < 0 waits without end.
bool WaitReadable(int fd, int wakeFd, int timeoutMs = -1);

// A connected AF_UNIX stream socket, or -1.
int ConnectUnixSocket(const std::string& path);

}  // namespace kt57::platform
