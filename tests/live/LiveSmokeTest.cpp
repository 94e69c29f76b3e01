#include <gtest/gtest.h>

#include "LiveApp.h"

namespace kt57::live {

TEST(LiveSmoke, MainWindowMapsAndPaints) {
    LiveApp app;
    for (auto& w : app.Windows()) printf("%lx %s %d %s\n", w.id, ToString(w.rect).c_str(), w.overrideRedirect, w.name.c_str());
    SavePng(XSession::Get().Grab({0, 0, 1600, 1000}), "/tmp/lx/smoke.png");
}

}  // namespace kt57::live
