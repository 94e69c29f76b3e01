#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/QueuedEventLoop.h"

namespace kt57::platform {
namespace {

TEST(VirtualEventLoop, WaitLoopEndsExactlyOnItsDeadline) {
    VirtualEventLoop loop(0xFFFFF000u);  // close to the 32-bit wrap
    const uint32_t start = loop.TickCount();
    int calls = 0;
    while (static_cast<uint32_t>(loop.TickCount() - start) < 5000) {
        loop.ProcessMessages();
        ++calls;
    }
    EXPECT_EQ(static_cast<uint32_t>(loop.TickCount() - start), 5000u);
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
        loop.Advance(5);
        EXPECT_EQ(ticks, 2);
        loop.Advance(5);
        EXPECT_EQ(ticks, 3);
    }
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
    t.join();
    EXPECT_TRUE(loop.RunUntil([&] { return ran; }, 10));
}

}  // namespace
}  // namespace kt57::platform
