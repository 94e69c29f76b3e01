/*
 * Puts the running copy back to its main window alone around each test, and finds, measures and
 * pictures windows for the test bodies. SetUp and TearDown both go through CloseOtherWindows,
 * because the tests of a group share the copy in app_ and a dialog left by one would block the
 * next. Windows are recognised by the size their skin gives, and waits are bounded polls of the X
 * server.
 */
#include "LiveFixture.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kt57::live {

void LiveGroup::SetUp() {
    // A fatal failure here leaves SetUp before App() is used and keeps the test body from running.
    ASSERT_TRUE(app_ && app_->Running()) << "kt57 is not running";
    CloseOtherWindows();
    ParkPointer();
}

void LiveGroup::TearDown() {
    if (app_ && app_->Running()) CloseOtherWindows();
}

// Each round closes one window, and the round that finds none left does the settling, so four
// dialogs at most can go before it. The allowance for blinking grows with the area: 1500 pixels at
// scale 1, 6000 at scale 2.
void LiveGroup::CloseOtherWindows() {
    for (int round = 0; round < 5; ++round) {
        std::vector<Window> others;
        for (auto& w : App().Windows())
            if (w.id != App().Main().id && !w.overrideRedirect) others.push_back(w);
        if (others.empty()) {
            // The main window takes input again once it is active.
            WaitUntil([] { return X().ActiveWindow() == App().Main().id; },
                      std::chrono::seconds(2));
            // The DPI page's stage lights (some 130 x 10 pixels) may go on blinking for a while.
            WaitStable(App().Main().rect, kDefaultWait, 1500 * App().scale() * App().scale());
            // A popup menu left open goes with Escape.
            for (auto& w : App().Windows())
                if (w.overrideRedirect) {
                    std::printf("  popup %lx %s left open: Escape\n", w.id,
                                ToString(w.rect).c_str());
                    X().Key("Escape");
                    break;
                }
            return;
        }
        // The dialogs are modal and take the focus: Alt+F4 reaches the topmost one.
        X().Key("F4", {"Alt_L"});
        X().Sync();
        // Windows() lists the topmost window last, the one Alt+F4 reaches.
        App().WaitWindowGone(others.back().id, std::chrono::seconds(3));
    }
}

std::optional<Window> LiveGroup::WaitForSkinWindow(const std::string& ini,
                                                   std::chrono::milliseconds timeout) {
    const SkinLayout& skin = Skin(ini);
    std::optional<Window> found;
    WaitUntil(
        [&] {
            // Cleared on each poll, so a window that has closed since the last one is not
            // returned.
            found.reset();
            for (auto& w : App().Windows())
                if (w.id != App().Main().id && !w.overrideRedirect && w.rect.width == skin.width &&
                    w.rect.height == skin.height)
                    found = w;
            return found.has_value();
        },
        timeout);
    if (!found) {
        Keep(X().Grab({0, 0, X().screenWidth(), X().screenHeight()}), "no-window-" + ini);
        for (auto& w : App().Windows())
            std::printf("  window %lx %s%s\n", w.id, ToString(w.rect).c_str(),
                        w.overrideRedirect ? " (popup)" : "");
        std::printf("  active %lx\n", X().ActiveWindow());
    }
    if (found) {
        // Drawn: the window shows its skin rather than a blank surface.
        WaitUntil([&] { return ColourCount(X().Grab(found->rect.Inset(8))) > 20; });
        WaitStable(found->rect);
    }
    return found;
}

// Gives the share of the picture's pixels that the window's shape lets through: 4 corner pixels
// out of 10000 inside give 0.0004. Without a loaded mask every pixel counts as inside.
double LiveGroup::ShapeCoverage(const Window& w, const std::string& ini) {
    const SkinLayout& skin = Skin(ini);
    const std::vector<Rect> shape = X().ShapeOf(w.id);
    std::optional<Image> mask;
    if (!skin.maskFile.empty()) mask = LoadImageFile(skin.maskFile);
    size_t inside = 0, covered = 0;
    for (int y = 0; y < w.rect.height; ++y)
        for (int x = 0; x < w.rect.width; ++x) {
            // Inside: not the mask's white outside colour (no mask: the whole window).
            if (mask && x < mask->width && y < mask->height && mask->At(x, y) == 0xFFFFFF) continue;
            ++inside;
            for (const Rect& r : shape)
                if (r.Contains(x, y)) {
                    ++covered;
                    // Overlapping rectangles must not count a pixel twice.
                    break;
                }
        }
    return inside ? static_cast<double>(covered) / inside : 0.0;
}

// The first line starting with the state and "=" whose file loads wins, whatever its section;
// otherwise the image is empty.
Image LiveGroup::StateImage(const std::string& ini, const std::string& state) {
    const SkinLayout& skin = Skin(ini);
    std::ifstream in(skin.ini);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(state + "=", 0) == 0) {
            // "Normal=a.bmp" with a trailing carriage return yields "a.bmp", looked up beside the
            // INI.
            std::string file = line.substr(state.size() + 1);
            while (!file.empty() && (file.back() == '\r' || file.back() == ' ')) file.pop_back();
            const auto folder = std::filesystem::path(skin.ini).parent_path();
            if (auto image = LoadImageFile((folder / file).string())) return *image;
        }
    return {};
}

void LiveGroup::Keep(const Image& image, const std::string& name) {
    const char* folder = std::getenv("KT57_LIVE_SHOTS");
    // Pictures are written only when the variable names a folder.
    if (!folder) return;
    std::filesystem::create_directories(folder);
    SavePng(image, std::string(folder) + "/" + name + ".png");
}

}  // namespace kt57::live
