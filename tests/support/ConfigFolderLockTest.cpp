/*
 * Exercises ConfigFolderLock with several lock objects on one temporary folder, so that one can
 * hold the lock while another tries, waits or reads who holds it. The waiting cases pass a
 * VirtualClock to Acquire; its Pause advances the time at once and runs a callback that can
 * release or hand over the lock, so a wait of seconds takes no real time and gives exact pause
 * counts. Other cases put something unusable in the place of the lock file. Outside Windows, a
 * forked child holds the lock, to show exclusion between processes and what happens when the
 * holder is killed.
 */
#include "support/ConfigFolderLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "TempFolder.h"

namespace kt57 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One 64-bit type on both platforms, so the pid can go into LockHolder's braces and into the
// expected messages alike.
int64_t OwnPid() {
#if defined(_WIN32)
    return static_cast<int64_t>(::_getpid());
#else
    return static_cast<int64_t>(::getpid());
#endif
}

// Virtual time: a pause only moves the clock on, and may run what "the other program" does
// at that moment.
class VirtualClock final : public LockWaitClock {
  public:
    std::chrono::steady_clock::time_point Now() override { return now_; }
    void Pause(std::chrono::milliseconds interval) override {
        // The time moves before the callback runs, so the callback sees this pause included: in
        // the sixth pause of 250ms it gets 1500ms.
        now_ += interval;
        pauses.push_back(interval);
        if (onPause) onPause(now_ - start_);
    }
    std::chrono::steady_clock::duration Elapsed() const { return now_ - start_; }

    std::vector<std::chrono::milliseconds> pauses;
    std::function<void(std::chrono::steady_clock::duration)> onPause;

  private:
    // Both start at the clock's epoch, so Elapsed() is zero until the first Pause; only now_
    // moves.
    std::chrono::steady_clock::time_point start_{};
    std::chrono::steady_clock::time_point now_{};
};

struct Notice {
    LockHolder holder;
    std::string sentence;
};

TEST(ConfigFolderLockTest, OneHolderAtATimeAndTheHolderIsNamed) {
    test::TempFolder folder;
    {
        ConfigFolderLock utility(folder.path(), "kt57");
        ConfigFolderLock cli(folder.path(), "kt57ctl");
        std::string error;
        ASSERT_EQ(utility.TryAcquire(&error), ConfigFolderLock::Attempt::kAcquired) << error;
        EXPECT_EQ(utility.TryAcquire(), ConfigFolderLock::Attempt::kAcquired);  // already held
        EXPECT_EQ(cli.TryAcquire(), ConfigFolderLock::Attempt::kBusy);
        EXPECT_FALSE(cli.Held());
        // Read through an object that does not have the lock. Both locks live in this process, so
        // only the name tells the holders apart.
        EXPECT_EQ(cli.Holder(), (LockHolder{OwnPid(), "kt57"}));

        // A moved lock stays held; the emptied object holds nothing.
        ConfigFolderLock moved = std::move(utility);
        EXPECT_TRUE(moved.Held());
        EXPECT_EQ(cli.TryAcquire(), ConfigFolderLock::Attempt::kBusy);
        moved.Release();
        EXPECT_EQ(cli.Holder(), std::nullopt);  // emptied on release
        ASSERT_EQ(cli.TryAcquire(), ConfigFolderLock::Attempt::kAcquired);
        EXPECT_EQ(cli.Holder(), (LockHolder{OwnPid(), "kt57ctl"}));
    }
    // Given up by the destructor; the file stays.
    ConfigFolderLock again(folder.path(), "kt57");
    EXPECT_EQ(again.TryAcquire(), ConfigFolderLock::Attempt::kAcquired);
    EXPECT_EQ(test::FolderListing(folder.path()), std::vector<std::string>{"kt57.lock"});
}

TEST(ConfigFolderLockTest, AWaiterSaysWhatItWaitsForAndGetsTheLockWhenItIsFree) {
    test::TempFolder folder;
    ConfigFolderLock other(folder.path(), "kt57ctl");
    ASSERT_EQ(other.TryAcquire(), ConfigFolderLock::Attempt::kAcquired);

    VirtualClock clock;
    clock.onPause = [&](auto elapsed) {
        // The sixth pause reaches 6 x 250ms = 1500ms and frees the lock; the waiter's next attempt
        // gets it, so no seventh pause follows.
        if (elapsed >= 1500ms) other.Release();  // the other program finishes
    };
    std::vector<Notice> notices;
    ConfigFolderLock waiter(folder.path(), "kt57");
    std::string error;
    ASSERT_TRUE(waiter.Acquire(
        {10s, 250ms, &clock},
        [&](const LockHolder& h, const std::string& s) {
            notices.push_back({h, s});
        },
        &error))
        << error;
    EXPECT_TRUE(waiter.Held());
    EXPECT_EQ(clock.Elapsed(), 1500ms);
    EXPECT_EQ(clock.pauses, std::vector<std::chrono::milliseconds>(6, 250ms));
    // Told once: the holder did not change while it waited.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].holder, (LockHolder{OwnPid(), "kt57ctl"}));
    EXPECT_EQ(notices[0].sentence, "Waiting for another KT57 program (kt57ctl, pid " +
                                       std::to_string(OwnPid()) +
                                       ") to finish with the mouse and the settings in " +
                                       folder.path().string() + " …");
}

TEST(ConfigFolderLockTest, AWaiterGivesUpAfterTheBoundWithOneSentence) {
    test::TempFolder folder;
    ConfigFolderLock other(folder.path(), "kt57");
    ASSERT_EQ(other.TryAcquire(), ConfigFolderLock::Attempt::kAcquired);
    ConfigFolderLock third(folder.path(), "kt57ctl");

    VirtualClock clock;
    int notices = 0;
    bool handed = false;
    clock.onPause = [&](auto elapsed) {
        // The holder hands over to a third program midway: the waiter says so anew.
        if (elapsed >= 1000ms && !handed) {
            // Pauses end at 400, 800 and 1200ms, so the handover falls in the third, and the flag
            // keeps it to that one. The release has to come first, or the third lock would find
            // the folder busy.
            handed = true;
            other.Release();
            ASSERT_EQ(third.TryAcquire(), ConfigFolderLock::Attempt::kAcquired);
        }
    };
    ConfigFolderLock waiter(folder.path(), "kt57ctl");
    std::string error;
    EXPECT_FALSE(waiter.Acquire(
        {2s, 400ms, &clock}, [&](const LockHolder&, const std::string&) { ++notices; }, &error));
    EXPECT_FALSE(waiter.Held());
    EXPECT_EQ(clock.Elapsed(), 2s);  // never past the bound: the last pause is shortened
    EXPECT_EQ(clock.pauses,
              (std::vector<std::chrono::milliseconds>{400ms, 400ms, 400ms, 400ms, 400ms}));
    // One for the first holder, kt57, and one after the handover to kt57ctl. The pid is the same
    // both times, so a changed name is enough for a new notice.
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(error, "Gave up after 2 seconds: another KT57 program (kt57ctl, pid " +
                         std::to_string(OwnPid()) +
                         ") is still using the mouse and the settings in " +
                         folder.path().string() + "; try again when it has finished.");
    third.Release();
    // A bound of zero still allows an attempt, so a free lock is gained.
    EXPECT_TRUE(waiter.Acquire({0ms, 1ms, &clock}, {}, &error)) << error;
}

TEST(ConfigFolderLockTest, ALockFileThatCannotBeUsedIsRefusedWithASentence) {
    test::TempFolder folder;
    std::string error;
    ConfigFolderLock missing(folder / "no-such-folder", "kt57ctl");
    // The lock does not create its folder: a missing one makes Acquire return false with an error
    // text.
    EXPECT_FALSE(missing.Acquire({1s, 100ms, nullptr}, {}, &error));
    EXPECT_NE(error.find("Cannot lock the configuration folder"), std::string::npos) << error;

    fs::create_directory(folder / "kt57.lock");
    ConfigFolderLock onFolder(folder.path(), "kt57ctl");
    // A directory in the lock file's place gives kFailed rather than kBusy, since no other holder
    // is involved. It is removed afterwards because the next cases need the same name.
    EXPECT_EQ(onFolder.TryAcquire(&error), ConfigFolderLock::Attempt::kFailed);
    EXPECT_FALSE(error.empty());
    fs::remove(folder / "kt57.lock");

#if !defined(_WIN32)
    // A planted link is never followed: the file it names is neither made nor emptied.
    test::WriteText(folder / "victim", "keep");
    fs::create_symlink(folder / "victim", folder / "kt57.lock");
    ConfigFolderLock onLink(folder.path(), "kt57ctl");
    EXPECT_EQ(onLink.TryAcquire(&error), ConfigFolderLock::Attempt::kFailed);
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_EQ(test::ReadText(folder / "victim"), "keep");
    fs::remove(folder / "kt57.lock");

    // Opening a FIFO for reading or writing alone normally blocks until the other end is opened,
    // which nobody does here, so a plain blocking open would hang the test.
    ASSERT_EQ(::mkfifo((folder / "kt57.lock").c_str(), 0600), 0);
    ConfigFolderLock onFifo(folder.path(), "kt57ctl");
    EXPECT_EQ(onFifo.TryAcquire(&error), ConfigFolderLock::Attempt::kFailed);
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
#endif
}

#if !defined(_WIN32)

// Another process holds the lock; once it is killed, the system has dropped the lock.
TEST(ConfigFolderLockTest, AnotherProcessExcludesUsUntilItEndsEvenWhenKilled) {
    test::TempFolder folder;
    int ready[2];
    // The child reports through this pipe once it has tried the lock, so the parent cannot get
    // there first.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ConfigFolderLock held(folder.path(), "kt57ctl");
        const char ok = held.TryAcquire() == ConfigFolderLock::Attempt::kAcquired ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        for (;;) ::pause();  // holds it until killed
    }
    ::close(ready[1]);
    char ok = 0;
    // The parent has closed its own write end, so if the child dies before writing, read returns 0
    // and the assertion fails instead of blocking forever.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(ok, '1');

    ConfigFolderLock lock(folder.path(), "kt57");
    std::string error;
    VirtualClock clock;
    EXPECT_FALSE(lock.Acquire({3s, 1s, &clock}, {}, &error));
    EXPECT_EQ(clock.pauses.size(), 3u);
    EXPECT_NE(error.find("(kt57ctl, pid " + std::to_string(child) + ")"), std::string::npos)
        << error;

    ::kill(child, SIGKILL);
    int status = 0;
    // kill only sends the signal; waiting for the child makes sure it has ended before the lock is
    // tried again.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(lock.TryAcquire(&error), ConfigFolderLock::Attempt::kAcquired) << error;
    // The killed child had no chance to empty its record, so the new holder must replace it.
    EXPECT_EQ(lock.Holder(), (LockHolder{OwnPid(), "kt57"}));
}

#endif

}  // namespace
}  // namespace kt57
