// The utility as a whole on the X server: it starts, shows its main window and ends on request.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "LiveApp.h"

namespace kt57::live {

TEST(LiveShell, MainWindowMapsWithItsShapeAndPaints) {
    LiveApp app;
    const SkinLayout& skin = Skin("skin_main.ini");
    EXPECT_EQ(app.Main().rect.width, skin.width);
    EXPECT_EQ(app.Main().rect.height, skin.height);
    // Painted: the window area shows the skin, many colours rather than one.
    EXPECT_GT(ColourCount(XSession::Get().Grab(app.Main().rect.Inset(20))), 50);
    // Cut to its rounded outline, not left a plain rectangle nor cut to nothing.
    const auto shape = XSession::Get().ShapeOf(app.Main().id);
    long area = 0;
    for (const Rect& r : shape) area += static_cast<long>(r.width) * r.height;
    const long full = static_cast<long>(skin.width) * skin.height;
    EXPECT_GT(area, full * 95 / 100);
    EXPECT_LT(area, full);
}

// Fault: "kt57 Destroy" returned as soon as the lock was free while the running copy's process
// still lived for up to 2 s; it must return only after that process has ended.
TEST(LiveShell, DestroyReturnsOnlyAfterTheRunningCopyHasEnded) {
    LiveApp app;
    const int pid = app.pid();
    ASSERT_EQ(app.RunTool({"kt57", "Destroy"}), 0);
    // Our child, not reaped yet: once it has exited it stays a zombie. Its main thread turns
    // zombie when the process exits; the kernel may still be tearing down its other threads
    // for a moment, and only then does waitid() report it. Either counts as ended; a process
    // still running (any state but a zombie's) does not.
    auto state = [pid] {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(in, text);
        const size_t close = text.rfind(')');
        return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
    };
    siginfo_t info{};
    const int rc = waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT);
    ASSERT_EQ(rc, 0);
    const bool reapable = info.si_pid == pid;
    const char shown = state();
    EXPECT_TRUE(reapable || shown == 'Z')
        << "kt57 Destroy returned while the running copy was still alive (state " << shown << ")";
    app.Stop();
}

}  // namespace kt57::live
