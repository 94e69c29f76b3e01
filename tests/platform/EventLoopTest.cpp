/*
 * Exercises two event loops: one whose clock moves only as the test drives it, and one that really
 * sleeps. The virtual-clock tests can therefore demand exact tick values and call counts, while
 * the real-clock ones start threads, measure elapsed and processor time, and accept bounds. In
 * both, handlers change locals captured by reference, and the test reads them after it has pumped
 * the loop.
 */
#if defined(_WIN32)
#include <windows.h>
#endif
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/QueuedEventLoop.h"

namespace kt57::platform {
namespace {

TEST(VirtualEventLoop, WaitLoopEndsExactlyOnItsDeadline) {
    // The wrap is 4096 ticks away, so the 5000-tick wait crosses it and the counter ends at 904.
    // The unsigned difference from start still comes out as 5000.
    VirtualEventLoop loop(0xFFFFF000u);  // close to the 32-bit wrap
    const uint32_t start = loop.TickCount();
    int calls = 0;
    while (static_cast<uint32_t>(loop.TickCount() - start) < 5000) {
        loop.ProcessMessages();
        ++calls;
    }
    EXPECT_EQ(static_cast<uint32_t>(loop.TickCount() - start), 5000u);
    // One idle ProcessMessages call moves the clock by one tick; a larger step could carry the
    // wait past its deadline.
    EXPECT_EQ(calls, 5000);
}

TEST(VirtualEventLoop, TimersDelayedPostsAndPostsRunInOrder) {
    VirtualEventLoop loop(0);
    std::vector<std::string> seen;
    auto timer = loop.CreateTimer();
    timer->SetInterval(70);
    timer->SetHandler([&] { seen.push_back("tick@" + std::to_string(loop.TickCount())); });
    timer->Start();
    loop.PostDelayed(100, [&] { seen.push_back("delayed@" + std::to_string(loop.TickCount())); });
    loop.Post([&] { seen.push_back("posted@" + std::to_string(loop.TickCount())); });
    // Due time decides the order, not the order of the calls above: the post is due at 0 although
    // it was queued last. The next tick would come at 210, inside the second Advance, so Stop has
    // to cancel it.
    loop.Advance(150);
    timer->Stop();
    loop.Advance(500);
    EXPECT_EQ(seen, (std::vector<std::string>{"posted@0", "tick@70", "delayed@100", "tick@140"}));
}

TEST(VirtualEventLoop, DestroyedOrRestartedTimerDoesNotFireStaleTicks) {
    VirtualEventLoop loop(0);
    int ticks = 0;
    {
        auto timer = loop.CreateTimer();
        timer->SetInterval(10);
        timer->SetHandler([&] { ++ticks; });
        timer->Start();
        loop.Advance(25);
        EXPECT_EQ(ticks, 2);
        timer->Start();  // restart: next tick 10 ms from now, the old schedule is void
        // This brings the clock to 30, where the old schedule had its third tick; the restarted
        // timer is first due at 35.
        loop.Advance(5);
        EXPECT_EQ(ticks, 2);
        loop.Advance(5);
        EXPECT_EQ(ticks, 3);
    }
    // The timer was destroyed with a tick still ahead at 45, which must not reach its handler.
    loop.Advance(100);
    EXPECT_EQ(ticks, 3);
}

TEST(VirtualEventLoop, PendingMessagesRunWithoutMovingTheClock) {
    VirtualEventLoop loop(0);
    int posted = 0, delayed = 0;
    loop.Post([&] { ++posted; });
    loop.PostDelayed(3, [&] { ++delayed; });
    loop.ProcessPendingMessages();
    loop.ProcessPendingMessages();  // nothing ready: returns at once, the clock stands
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(delayed, 0);
    EXPECT_EQ(loop.TickCount(), 0u);
    loop.Advance(3);
    EXPECT_EQ(delayed, 1);
}

TEST(VirtualEventLoop, PostFromAnotherThreadRunsOnTheLoop) {
    VirtualEventLoop loop(0);
    bool ran = false;
    std::thread t([&] { loop.Post([&] { ran = true; }); });
    // Joining first means the handler is already queued when RunUntil starts, so the test does not
    // depend on thread timing.
    t.join();
    EXPECT_TRUE(loop.RunUntil([&] { return ran; }, 10));
}

TEST(VirtualEventLoop, WaitMovesTheClockToTheFirstOfNextEventAndDeadline) {
    VirtualEventLoop loop(0);
    int delayed = 0, posted = 0;
    loop.PostDelayed(30, [&] { ++delayed; });
    loop.WaitForMessages(100);  // the delayed post comes first
    EXPECT_EQ(loop.TickCount(), 30u);
    EXPECT_EQ(delayed, 1);
    loop.WaitForMessages(100);  // nothing scheduled: the whole wait
    EXPECT_EQ(loop.TickCount(), 130u);
    loop.Post([&] { ++posted; });
    loop.WaitForMessages(100);  // something ready: it runs, the clock stands
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(loop.TickCount(), 130u);
    loop.WaitForMessages(0);
    EXPECT_EQ(loop.TickCount(), 130u);
    loop.PassTime(7);  // a blocking call: time passes, nothing runs
    EXPECT_EQ(loop.TickCount(), 137u);
    loop.Terminate();
    loop.WaitForMessages(100);
    EXPECT_EQ(loop.TickCount(), 137u);
}

// The headless loop on the real clock: its wait sleeps until the next event or the deadline.
class HeadlessWait : public ::testing::Test {
  protected:
    using Clock = std::chrono::steady_clock;
    static double Ms(Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    }
    // Processor time of this process (std::clock is wall time on Windows).
    static double CpuMs() {
#if defined(_WIN32)
        FILETIME created, exited, kernel, user;
        if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
        // The high half must be widened to 64 bits before the shift, or its bits would be lost.
        auto ticks = [](FILETIME t) {
            return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
        };
        return (ticks(kernel) + ticks(user)) / 10000.0;  // 100 ns units
#else
        // Multiplying by 1000.0 first makes the whole expression floating point, so fractions of a
        // millisecond survive the division.
        return 1000.0 * std::clock() / CLOCKS_PER_SEC;
#endif
    }
    HeadlessEventLoop loop;
};

TEST_F(HeadlessWait, EndsAtAPostFromAnotherThreadOrAtTermination) {
    bool ran = false;
    const auto start = Clock::now();
    std::thread poster([&] { loop.Post([&] { ran = true; }); });
    // The post may arrive before or during a wait, and a wait may end without having run it, hence
    // the loop; the count keeps a lost post from hanging the test.
    for (int i = 0; i < 100 && !ran; ++i) loop.WaitForMessages(10000);
    poster.join();
    EXPECT_TRUE(ran);
    // Half of one full wait: sleeping through the wake-up would take 10000 ms and fail here.
    EXPECT_LT(Ms(Clock::now() - start), 5000.0);

    const auto again = Clock::now();
    std::thread stopper([&] { loop.Terminate(); });
    while (!loop.IsTerminating()) loop.WaitForMessages(10000);
    stopper.join();
    loop.WaitForMessages(10000);  // terminating: returns at once
    EXPECT_LT(Ms(Clock::now() - again), 5000.0);
}

TEST_F(HeadlessWait, SleepsUntilTheDelayedPostOrTheDeadline) {
    int delayed = 0;
    loop.PostDelayed(20, [&] { ++delayed; });
    const auto start = Clock::now();
    const double cpu = CpuMs();
    loop.WaitForMessages(10000);
    EXPECT_EQ(delayed, 1);
    const double waited = Ms(Clock::now() - start);
    // The start is read after PostDelayed, so the measured span can fall slightly short of 20 ms.
    EXPECT_GE(waited, 19.0);
    EXPECT_LT(waited, 5000.0);

    const uint32_t tick = loop.TickCount();
    loop.WaitForMessages(20);
    EXPECT_GE(loop.TickCount() - tick, 20u);
    // Asleep, not spinning: far less processor time than time waited.
    EXPECT_LT(CpuMs() - cpu, 0.5 * Ms(Clock::now() - start));
}

}  // namespace
}  // namespace kt57::platform
