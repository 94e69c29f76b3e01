#include "platform/qt/QtEventLoop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdint>

namespace kt57::gui {

namespace {

class QtTimer : public platform::Timer {
  public:
    QtTimer() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (handler_) handler_();
        });
    }

    void SetInterval(uint32_t ms) override { timer_.setInterval(static_cast<int>(ms)); }
    uint32_t Interval() const override { return static_cast<uint32_t>(timer_.interval()); }
    void SetHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
    void Start() override { timer_.start(); }
    void Stop() override { timer_.stop(); }
    bool IsRunning() const override { return timer_.isActive(); }

  private:
    QTimer timer_;
    std::function<void()> handler_;
};

}  // namespace

QtEventLoop::QtEventLoop() : context_(std::make_unique<QObject>()) {
    clock_.start();
}

QtEventLoop::~QtEventLoop() = default;

uint32_t QtEventLoop::TickCount() const {
    return static_cast<uint32_t>(static_cast<uint64_t>(clock_.elapsed()));
}

void QtEventLoop::ProcessMessages() {
    // Every wait of the program (transfer gaps, replies, acknowledgements) is a loop around this
    // call. When nothing was pending, the rest of the time slice goes to whoever else can run
    // (the X server, the decoding worker) instead of to testing the clock again at once.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    if (!dispatcher->processEvents(QEventLoop::AllEvents)) QThread::yieldCurrentThread();
}

// processEvents without WaitForMoreEvents never blocks, so both forms are the same on Qt.
void QtEventLoop::ProcessPendingMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtEventLoop::WaitForMessages(uint32_t maxWaitMs) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    if (dispatcher->processEvents(QEventLoop::AllEvents) || maxWaitMs == 0 || IsTerminating())
        return;
    // The dispatcher's blocking wait ends at the next event of any source: a posted function, a
    // HID report or device change delivered through Post, a timer, window input. The precise
    // single-shot timer is the deadline; it goes with this frame, so a nested wait keeps its own.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.start(static_cast<int>(std::min<uint32_t>(maxWaitMs, INT32_MAX)));
    dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void QtEventLoop::PassTime(uint32_t ms) {
    QThread::msleep(ms);
}

void QtEventLoop::Terminate() {
    terminating_.store(true);
    // A wait in progress on the GUI thread ends now rather than at its deadline.
    if (QAbstractEventDispatcher* dispatcher =
            QAbstractEventDispatcher::instance(context_->thread()))
        dispatcher->wakeUp();
}

void QtEventLoop::Post(std::function<void()> fn) {
    // A queued invocation is thread-safe and runs on the thread of context_ (the GUI thread).
    QMetaObject::invokeMethod(
        context_.get(), [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

void QtEventLoop::PostDelayed(uint32_t delayMs, std::function<void()> fn) {
    // The single-shot timer has to be created on the GUI thread; hop there first.
    QObject* context = context_.get();
    QMetaObject::invokeMethod(
        context,
        [context, delayMs, fn = std::move(fn)]() mutable {
            QTimer::singleShot(static_cast<int>(delayMs), Qt::PreciseTimer, context,
                               [fn = std::move(fn)] { fn(); });
        },
        Qt::QueuedConnection);
}

std::unique_ptr<platform::Timer> QtEventLoop::CreateTimer() {
    return std::make_unique<QtTimer>();
}

}  // namespace kt57::gui
