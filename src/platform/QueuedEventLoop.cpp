/*
 * Runs queued functions on the thread that pumps the loop, posted ones ahead of those scheduled
 * for a time. A round takes what is ready out of both queues under the lock, then runs it
 * unlocked. Timers use the same schedule: each tick is a one-shot function that queues the next.
 * When nothing is ready, the virtual loop moves its own clock, while the headless one blocks until
 * it is woken or time runs out on the steady clock.
 */
#include "platform/QueuedEventLoop.h"

#include <chrono>
#include <thread>

namespace kt57::platform {

class QueuedTimer : public Timer {
  public:
    explicit QueuedTimer(QueuedEventLoop& loop) : loop_(loop), state_(std::make_shared<State>()) {}
    // Stopping matters even though the state is about to go: a handler that destroys its timer
    // still keeps the state alive, and a tick run from inside that handler must find it stopped.
    ~QueuedTimer() override { Stop(); }

    void SetInterval(uint32_t ms) override {
        state_->interval = ms;
        if (state_->running) Start();
    }
    uint32_t Interval() const override { return state_->interval; }
    void SetHandler(std::function<void()> handler) override {
        state_->handler = std::move(handler);
    }
    void Start() override {
        state_->running = true;
        // Makes a tick queued earlier do nothing, since it carries the old number; otherwise a
        // restart would leave two chains of ticks running.
        ++state_->generation;
        Arm(loop_.NowMs() + Step());
    }
    void Stop() override {
        state_->running = false;
        ++state_->generation;
    }
    bool IsRunning() const override { return state_->running; }

  private:
    struct State {
        uint32_t interval = 1000;
        bool running = false;
        uint64_t generation = 0;
        std::function<void()> handler;
    };

    uint64_t Step() const { return state_->interval == 0 ? 1 : state_->interval; }

    void Arm(uint64_t due) {
        std::weak_ptr<State> weak = state_;
        const uint64_t generation = state_->generation;
        QueuedEventLoop* loop = &loop_;
        std::weak_ptr<bool> alive = loop_.alive_;
        loop_.Schedule(due, [weak, generation, loop, alive, due, this] {
            auto state = weak.lock();
            if (!state || alive.expired() || !state->running || state->generation != generation)
                return;
            // Re-arm first, so a handler that stops or restarts the timer wins.
            const uint64_t next = std::max(due + Step(), loop->NowMs() + 1);
            // Ticks keep their grid when slightly late: with interval 10, one due at 100 that runs
            // at 103 is followed by 110. One that runs at 125 is followed by 126, so missed ticks
            // are dropped, not made up in a burst.
            Arm(next);
            if (state->handler) {
                auto handler = state->handler;  // the handler may replace itself
                handler();
            }
        });
    }

    QueuedEventLoop& loop_;
    std::shared_ptr<State> state_;
};

QueuedEventLoop::QueuedEventLoop() : alive_(std::make_shared<bool>(true)) {}

QueuedEventLoop::~QueuedEventLoop() = default;

void QueuedEventLoop::Post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(fn));
    }
    wake_.notify_all();
}

void QueuedEventLoop::PostDelayed(uint32_t delayMs, std::function<void()> fn) {
    Schedule(NowMs() + delayMs, std::move(fn));
}

void QueuedEventLoop::Schedule(uint64_t due, std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        // The sequence number keeps keys distinct and lets functions due in the same millisecond
        // run in the order they were scheduled.
        scheduled_.emplace(Key{due, sequence_++}, std::move(fn));
    }
    wake_.notify_all();
}

std::unique_ptr<Timer> QueuedEventLoop::CreateTimer() {
    return std::make_unique<QueuedTimer>(*this);
}

void QueuedEventLoop::Terminate() {
    {
        // Set under the lock, so a waiter that has just found it unset is already waiting.
        std::lock_guard lock(mutex_);
        terminating_ = true;
    }
    wake_.notify_all();
}

bool QueuedEventLoop::NextDue(uint64_t& due) const {
    std::lock_guard lock(mutex_);
    if (scheduled_.empty()) return false;
    due = scheduled_.begin()->first.first;
    return true;
}

size_t QueuedEventLoop::PendingCount() const {
    std::lock_guard lock(mutex_);
    return posted_.size() + scheduled_.size();
}

bool QueuedEventLoop::RunReady() {
    std::vector<std::function<void()>> batch;
    const uint64_t now = NowMs();
    {
        std::lock_guard lock(mutex_);
        batch.swap(posted_);
        // Scheduled functions that are due, in due order; ones scheduled while these run wait
        // for the next round.
        while (!scheduled_.empty() && scheduled_.begin()->first.first <= now) {
            batch.push_back(std::move(scheduled_.begin()->second));
            scheduled_.erase(scheduled_.begin());
        }
    }
    // Runs without the lock, so a function may post or schedule more. If it pumps the loop itself,
    // that nested round does not see the rest of this batch.
    for (auto& fn : batch) fn();
    return !batch.empty();
}

void QueuedEventLoop::ProcessMessages() {
    if (!RunReady()) Idle();
}

void QueuedEventLoop::ProcessPendingMessages() {
    RunReady();
}

void QueuedEventLoop::WaitForMessages(uint32_t maxWaitMs) {
    if (RunReady() || maxWaitMs == 0 || terminating_) return;
    Block(NowMs() + maxWaitMs);
    RunReady();
}

bool QueuedEventLoop::HasReady(uint64_t nowMs) const {
    std::lock_guard lock(mutex_);
    return !posted_.empty() || (!scheduled_.empty() && scheduled_.begin()->first.first <= nowMs);
}

void QueuedEventLoop::WaitForWork(uint64_t untilMs) {
    std::unique_lock lock(mutex_);
    // Tested under the lock that Post and Schedule also take, so work queued from another thread
    // cannot slip in unseen between this test and the wait.
    if (!posted_.empty() || terminating_) return;
    uint64_t until = untilMs;
    if (!scheduled_.empty()) until = std::min(until, scheduled_.begin()->first.first);
    const uint64_t now = NowMs();
    if (until <= now) return;
    wake_.wait_for(lock, std::chrono::milliseconds(until - now));
}

void VirtualEventLoop::Idle() {
    uint64_t next = now_ + 1;
    uint64_t due = 0;
    if (NextDue(due) && due > now_ && due < next) next = due;
    now_ = next;
}

void VirtualEventLoop::Block(uint64_t untilMs) {
    if (HasReady(now_)) return;
    uint64_t next = untilMs;
    uint64_t due = 0;
    // Jumps straight to the first event: at 100, with a limit of 600 and a function due at 250,
    // the clock goes to 250.
    if (NextDue(due) && due > now_ && due < next) next = due;
    if (next > now_) now_ = next;
}

void VirtualEventLoop::Advance(uint32_t ms) {
    const uint64_t until = now_ + ms;
    while (now_ < until) ProcessMessages();
    // The loop above ends as the clock reaches the limit, so work due at that very millisecond is
    // run here.
    Drain();
}

// The predicate is tested before each round and once more at the end, so it must bear repeated
// calls. Unlike Advance, this does not drain what falls due exactly at the limit.
bool VirtualEventLoop::RunUntil(const std::function<bool()>& pred, uint32_t maxMs) {
    const uint64_t until = now_ + maxMs;
    while (!pred() && now_ < until) ProcessMessages();
    return pred();
}

void VirtualEventLoop::Drain() {
    // Bounded, so a function that keeps posting itself cannot hang a test.
    for (int i = 0; i < 1000000 && HasReady(now_); ++i) ProcessMessages();
}

uint64_t HeadlessEventLoop::NowMs() const {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void HeadlessEventLoop::Idle() {
    // Sleeps for at most a millisecond, so a caller polling ProcessMessages does not spin.
    WaitForWork(NowMs() + 1);
}

void HeadlessEventLoop::Block(uint64_t untilMs) {
    // A wake-up can come early (spuriously, or for work already taken): wait again for the rest.
    while (!IsTerminating() && !HasReady(NowMs()) && NowMs() < untilMs) WaitForWork(untilMs);
}

void HeadlessEventLoop::PassTime(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace kt57::platform
