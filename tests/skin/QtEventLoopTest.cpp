#include <gtest/gtest.h>

#include <QThread>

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

}  // namespace
}  // namespace kt57::gui
