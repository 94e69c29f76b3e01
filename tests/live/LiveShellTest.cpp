// The utility as a whole on the X server: it starts, shows its main window and ends on request.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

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
    // Our child: a process that has ended but not been reaped yet is a zombie, so ask whether
    // it has exited without waiting for it.
    siginfo_t info{};
    const int rc = waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(info.si_pid, pid) << "kt57 Destroy returned while the running copy was still alive";
    app.Stop();
}

}  // namespace kt57::live
