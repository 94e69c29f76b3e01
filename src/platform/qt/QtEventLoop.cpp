#include "platform/qt/QtEventLoop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QMetaObject>
#include <QTimer>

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

QtEventLoop::QtEventLoop() : context_(std::make_unique<QObject>()) { clock_.start(); }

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

std::unique_ptr<platform::Timer> QtEventLoop::CreateTimer() { return std::make_unique<QtTimer>(); }

}  // namespace kt57::gui
