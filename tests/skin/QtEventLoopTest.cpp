/*
 * Checks an event loop built on Qt: work posted from other threads runs on the thread that pumps
 * the loop, timers keep their state, and waiting sleeps instead of spinning. The wait is judged by
 * real elapsed time and by the processor time used.
 */
#include <gtest/gtest.h>

#include <QThread>

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/qt/QtEventLoop.h"

namespace kt57::gui {
namespace {

TEST(QtEventLoop, PostsFromOtherThreadsRunOnTheGuiThread) {
    QtEventLoop loop;
    QThread* ranOn = nullptr;
    int runs = 0;
    std::thread worker([&] {
        loop.Post([&] {
            ranOn = QThread::currentThread();
            ++runs;
        });
    });
    // Joined first, so the post is surely queued and the 0 below is not a matter of timing.
    worker.join();
    EXPECT_EQ(runs, 0);  // nothing runs before the loop is pumped
    loop.ProcessMessages();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ranOn, QThread::currentThread());
}

TEST(QtEventLoop, TimersAndTermination) {
    QtEventLoop loop;
    auto timer = loop.CreateTimer();
    timer->SetInterval(250);
    EXPECT_FALSE(timer->IsRunning());
    timer->SetEnabled(true);
    EXPECT_TRUE(timer->IsRunning());
    EXPECT_EQ(timer->Interval(), 250u);
    timer->Stop();
    EXPECT_FALSE(timer->IsRunning());
    const uint32_t t0 = loop.TickCount();
    EXPECT_GE(loop.TickCount(), t0);
    EXPECT_FALSE(loop.IsTerminating());
    loop.Terminate();
    EXPECT_TRUE(loop.IsTerminating());
}

// The wait sleeps in the dispatcher: a post from another thread, a delayed post or the deadline
// ends it, and it costs next to no processor time.
TEST(QtEventLoop, WaitSleepsUntilAnEventOrTheDeadline) {
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    const auto cpuMs = [] { return 1000.0 * std::clock() / CLOCKS_PER_SEC; };
    QtEventLoop loop;
    // Clears events left from before, which could end the first wait early.
    loop.ProcessPendingMessages();

    bool ran = false;
    const auto start = Clock::now();
    const double cpu = cpuMs();
    std::thread worker([&] { loop.Post([&] { ran = true; }); });
    // Other events may end a wait too, hence the loop. A post that fails to wake it costs 10 s and
    // breaks the 5 s limit.
    for (int i = 0; i < 100 && !ran; ++i) loop.WaitForMessages(10000);
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_LT(ms(Clock::now() - start), 5000.0);

    int delayed = 0;
    loop.PostDelayed(20, [&] { ++delayed; });
    const auto before = Clock::now();
    for (int i = 0; i < 100 && delayed == 0; ++i) loop.WaitForMessages(10000);
    EXPECT_EQ(delayed, 1);
    EXPECT_GE(ms(Clock::now() - before), 19.0);

    const uint32_t tick = loop.TickCount();
    loop.WaitForMessages(20);
    // One millisecond of tolerance for rounding.
    EXPECT_GE(loop.TickCount() - tick, 19u);
    // A busy wait would use nearly as much processor time as real time.
    EXPECT_LT(cpuMs() - cpu, 0.5 * ms(Clock::now() - start));

    const auto stop = Clock::now();
    std::thread stopper([&] { loop.Terminate(); });
    while (!loop.IsTerminating()) loop.WaitForMessages(10000);
    stopper.join();
    EXPECT_LT(ms(Clock::now() - stop), 5000.0);
}

}  // namespace
}  // namespace kt57::gui
