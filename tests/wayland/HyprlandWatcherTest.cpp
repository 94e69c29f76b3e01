/*
 * Checks HyprlandForegroundWindowWatcher against a fake Hyprland made of two Unix sockets in a
 * temporary folder. The test writes event lines to one socket, while a thread answers requests on
 * the other from a table; the test then compares the reported windows and the commands asked.
 * Answers have to be in the table before the events that need them are sent. Accept follows the
 * watcher's Start and comes before Send, since it yields the connection Send writes to.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "HeadlessCompositor.h"
#include "platform/Log.h"
#include "platform/QueuedEventLoop.h"
#include "platform/os/wayland/HyprlandForegroundWindow.h"

namespace kt57::platform {
namespace {

int Listen(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
    // Once listening, the kernel queues up to the backlog, so a connect succeeds before accept is
    // called. That lets a test run the watcher's Start and then Accept one after the other on the
    // same thread.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Hyprland as its sockets show it: an event socket the test writes lines to, and a request
// socket that answers each command from a table (and notes the commands).
class FakeHyprland {
  public:
    explicit FakeHyprland(const std::string& folder) {
        std::filesystem::create_directories(folder);
        sockets.events = folder + ".socket2.sock";
        sockets.requests = folder + ".socket.sock";
        events_ = Listen(sockets.events);
        requests_ = Listen(sockets.requests);
        // Started last, in the body: Serve reads requests_, and the mutex and tables declared
        // after server_ are built by now.
        server_ = std::thread([this] { Serve(); });
    }
    // The shutdown makes the accept4 blocked in Serve fail, which ends the thread. Descriptors are
    // closed only after the join, so the thread cannot be left using a number that has been given
    // to another file.
    ~FakeHyprland() {
        ::shutdown(requests_, SHUT_RDWR);
        server_.join();
        for (int fd : {events_, requests_, client_})
            if (fd >= 0) ::close(fd);
    }
    void Answer(const std::string& command, const std::string& reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_[command] = reply;
    }
    std::vector<std::string> Commands() {
        std::lock_guard<std::mutex> lock(mutex_);
        return commands_;
    }
    // Waits for the watcher's connection to the event socket.
    bool Accept() {
        client_ = ::accept4(events_, nullptr, nullptr, SOCK_CLOEXEC);
        return client_ >= 0;
    }
    void Send(const std::string& text) {
        ASSERT_EQ(::write(client_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    HyprlandForegroundWindowWatcher::Sockets sockets;

  private:
    void Serve() {
        for (;;) {
            const int c = ::accept4(requests_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            char buffer[256];
            const ssize_t n = ::read(c, buffer, sizeof(buffer));
            std::string reply;
            if (n > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                commands_.emplace_back(buffer, static_cast<size_t>(n));
                // A command without an entry gets an empty reply, and closing the connection after
                // the write marks the end of it.
                reply = replies_[commands_.back()];
            }
            [[maybe_unused]] auto w = ::write(c, reply.data(), reply.size());
            ::close(c);
        }
    }
    int events_ = -1, requests_ = -1, client_ = -1;
    std::thread server_;
    std::mutex mutex_;
    std::map<std::string, std::string> replies_;
    std::vector<std::string> commands_;
};

class HyprlandWatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char templ[] = "/tmp/kt57-hypr-XXXXXX";
        ASSERT_TRUE(::mkdtemp(templ));
        runtime_ = templ;
    }
    // A FakeHyprland is a local of the test body, so its thread and sockets are gone before the
    // folder is removed.
    void TearDown() override { std::filesystem::remove_all(runtime_); }
    std::string runtime_;
};

TEST_F(HyprlandWatcherTest, TheSocketsAreFoundOnlyForASafeSignature) {
    FakeHyprland hypr(runtime_ + "/hypr/sig_123/");
    const auto found = HyprlandForegroundWindowWatcher::FindSockets(runtime_, "sig_123");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->events, hypr.sockets.events);
    EXPECT_EQ(found->requests, hypr.sockets.requests);
    // Joined to the path unchecked, "../hypr/sig_123" would lead to the very sockets made above,
    // so its refusal shows that the signature itself is examined and not just whether the files
    // exist.
    for (const char* bad : {"", ".", "..", "../hypr/sig_123", "sig_123/", "missing"})
        EXPECT_FALSE(HyprlandForegroundWindowWatcher::FindSockets(runtime_, bad)) << bad;
}

TEST_F(HyprlandWatcherTest, ThePidOfTheWindowComesFromTheRequestSocket) {
    FakeHyprland hypr(runtime_ + "/hypr/sig/");
    const int64_t self = ::getpid();
    const std::string me = std::to_string(self);
    hypr.Answer("j/activewindow", R"({"address":"0x55d0aa","class":"foot","pid":)" + me + "}");
    // The table writes 0x55D0BB where the event says 55d0bb, so a match must ignore both the
    // prefix and the case. The entry for 0xdead is found but has text as its pid, and must give no
    // event. The test's own pid is used so that the program path can be compared with
    // /proc/self/exe.
    hypr.Answer("j/clients", R"([{"address":"0x1","pid":1},{"address":"0x55D0BB","pid":)" + me +
                                 R"(},{"address":"0xdead","pid":"x"}])");
    HeadlessEventLoop loop;
    MemoryLog log;
    HyprlandForegroundWindowWatcher watcher(loop, log, hypr.sockets);
    std::vector<ForegroundWindowEvent> got;
    ASSERT_TRUE(watcher.Start([&](const ForegroundWindowEvent& e) { got.push_back(e); }));
    ASSERT_TRUE(hypr.Accept());

    // Events that name no window of the table, or are not the ones followed, give nothing;
    // lines may arrive in pieces.
    hypr.Send("workspace>>2\nactivewindow>>foot,~\nactivewindowv2>>,\n");
    hypr.Send("openwindow>>dead,1,x,y\nactivewindowv2>>feed\n");
    hypr.Send("openwindow>>55d0bb,2,fo");
    hypr.Send("ot,title with >> in it\nactivewindowv2>>55d0aa\n");
    ASSERT_TRUE(test::PollUntil([&] { return got.size() >= 2; }, std::chrono::seconds(10),
                                [&] { loop.WaitForMessages(20); }));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, ForegroundWindowEvent::Kind::kCreated);
    EXPECT_EQ(got[1].kind, ForegroundWindowEvent::Kind::kActivated);
    for (const auto& e : got) {
        EXPECT_EQ(e.processId, self);
        EXPECT_EQ(e.programPath, std::filesystem::read_symlink("/proc/self/exe").string());
    }
    // The first pair comes from dead and feed, which lead to no event, the second from 55d0bb and
    // 55d0aa, which do. The workspace line, the plain activewindow line and the activewindowv2
    // line with no address must ask nothing.
    EXPECT_EQ(hypr.Commands(), (std::vector<std::string>{"j/clients", "j/activewindow", "j/clients",
                                                         "j/activewindow"}));
    watcher.Stop();
    EXPECT_FALSE(watcher.IsRunning());
}

TEST_F(HyprlandWatcherTest, NoEventSocketMeansNoWatchingAndOneMessage) {
    HeadlessEventLoop loop;
    MemoryLog log;
    HyprlandForegroundWindowWatcher watcher(
        loop, log, {runtime_ + "/none/.socket2.sock", runtime_ + "/none/.socket.sock"});
    EXPECT_FALSE(watcher.Start([](const ForegroundWindowEvent&) {}));
    // A second failed Start must not log again: the count below stays 1 after two tries.
    EXPECT_FALSE(watcher.Start([](const ForegroundWindowEvent&) {}));
    EXPECT_FALSE(watcher.IsRunning());
    EXPECT_EQ(log.Count("profile switching is off"), 1u);
}

}  // namespace
}  // namespace kt57::platform
