/*
 * Both tests start a LiveApp and hold no expectation of their own: they print its windows and save
 * screen pictures under /tmp/lx for a person to look at, the second after playing a script from
 * KT57_EXPLORE.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "LiveApp.h"

namespace kt57::live {

TEST(LiveSmoke, MainWindowMapsAndPaints) {
    LiveApp app;
    for (auto& w : app.Windows()) printf("%lx %s %d %s\n", w.id, ToString(w.rect).c_str(), w.overrideRedirect, w.name.c_str());
    SavePng(XSession::Get().Grab({0, 0, 1600, 1000}), "/tmp/lx/smoke.png");
}

}  // namespace kt57::live
namespace kt57::live {
TEST(LiveSmoke, Explore) {
    LiveApp app;
    const char* steps = std::getenv("KT57_EXPLORE");
    // script: c:x,y  k:key  s:name  w  (click, key, shot, wait stable)
    std::string s = steps ? steps : "";
    size_t pos = 0;
    // Steps are split at semicolons: in "c:10,20;w" the first ends at 7, so pos becomes 8; "w"
    // then ends at the size, 9, and pos 10 stops the loop. An unset variable runs no step.
    while (pos < s.size()) {
        size_t end = s.find(';', pos);
        if (end == std::string::npos) end = s.size();
        std::string cmd = s.substr(pos, end - pos);
        pos = end + 1;
        auto& x = XSession::Get();
        // Offsets count from the main window's top left corner, not the screen's.
        if (cmd[0] == 'c') { int a, b; sscanf(cmd.c_str() + 2, "%d,%d", &a, &b); x.Click(app.Main().rect.x + a, app.Main().rect.y + b); }
        if (cmd[0] == 'm') { int a, b; sscanf(cmd.c_str() + 2, "%d,%d", &a, &b); x.MoveTo(app.Main().rect.x + a, app.Main().rect.y + b); }
        if (cmd[0] == 'k') x.Key(cmd.substr(2));
        if (cmd[0] == 'e') x.ClickElement(app.MainElement("Profile Management"));
        if (cmd[0] == 'p') x.MoveTo(1598, 998);
        if (cmd[0] == 'a') x.Key("F4", {"Alt_L"});
        if (cmd[0] == 'w') WaitStable({0, 0, 1600, 1000});
        if (cmd[0] == 's') { WaitStable({0, 0, 1600, 1000}); SavePng(x.Grab({0, 0, 1600, 1000}), "/tmp/lx/" + cmd.substr(2) + ".png");
            for (auto& w : app.Windows()) printf("%lx %s %d %s\n", w.id, ToString(w.rect).c_str(), w.overrideRedirect, w.name.c_str()); }
    }
}
}  // namespace kt57::live
