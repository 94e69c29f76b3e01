// kt57 on a screen scaled two times (QT_SCALE_FACTOR=2), as on a 1440p or 4K monitor at 200 %:
// the windows draw the skin's @2x images, clicks land on the elements they are over, and the
// assignment menu fits a screen that is 800 window pixels tall.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "LiveFixture.h"
#include "TempFolder.h"

namespace kt57::live {

namespace {

constexpr int kScale = 2;
// 1080 x 800 window pixels: the main window just fits, and the 20-item assignment menu (about
// 645 pixels tall) fits below no button of the assignment page.
const bool kScreenRequested = (XSession::RequestScreen(1080 * kScale, 800 * kScale), true);

class LiveScale : public LiveGroup {
  public:
    static void SetUpTestSuite() {
        AppOptions options;
        options.scale = kScale;
        Start(options);
    }

  protected:
    std::optional<Window> PopUp(const Rect& control) {
        std::vector<XId> known;
        for (auto& w : App().Windows()) known.push_back(w.id);
        ClickRect(control);
        auto menu = App().WaitForPopup(known, std::chrono::seconds(3));
        if (menu) WaitStable(menu->rect);
        return menu;
    }
};

// The picture enlarged k times, each pixel a k x k block (what drawing the 1x images at 2x would
// show).
Image Enlarged(const Image& image, int k) {
    Image out{image.width * k, image.height * k, {}};
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.pixels[static_cast<size_t>(y) * out.width + x] = image.At(x / k, y / k);
    return out;
}

// 2 x 2 blocks whose pixels differ by more than `spread` in some channel: edges inside a window
// pixel, which an enlarged 1x picture never has.
int DetailedBlocks(const Image& image, int spread) {
    int count = 0;
    for (int y = 0; y + 1 < image.height; y += 2)
        for (int x = 0; x + 1 < image.width; x += 2) {
            const uint32_t p[4] = {image.At(x, y), image.At(x + 1, y), image.At(x, y + 1),
                                   image.At(x + 1, y + 1)};
            for (int i = 1; i < 4; ++i)
                if (ColourDistance(p[0], p[i]) > spread) {
                    ++count;
                    break;
                }
        }
    return count;
}

TEST_F(LiveScale, WindowsShowTheSkinAtFullResolution) {
    ASSERT_TRUE(kScreenRequested);
    ASSERT_EQ(X().screenHeight(), 800 * kScale);
    const SkinLayout& main = Skin("skin_main.ini");
    EXPECT_EQ(App().Main().rect.width, main.width * kScale);
    EXPECT_EQ(App().Main().rect.height, main.height * kScale);

    // The device picture: no caption over it, so every pixel comes from the skin's images.
    const Rect device = main.Element("Device Image");
    const Image shown = X().Grab(App().MainElement("Device Image"));
    const Rect inWindow{device.x * kScale, device.y * kScale, device.width * kScale,
                        device.height * kScale};
    const auto hi = LoadImageFile(SkinsDir() + "/skin_main_normal@2x.jpg");
    ASSERT_TRUE(hi) << "no @2x Normal image of the main window";
    const Image large = hi->Crop(inWindow);
    const Image enlarged = Enlarged(NormalImage("skin_main.ini").Crop(device), kScale);
    Keep(shown, "scale-device-shown");
    const double toLarge = MeanDistance(shown, large);
    const double toEnlarged = MeanDistance(shown, enlarged);
    EXPECT_LT(toLarge, 3.0) << "the window does not show the @2x image";
    EXPECT_LT(toLarge * 2, toEnlarged) << "the window is nearer to the 1x image enlarged";
    EXPECT_GT(DetailedBlocks(shown, 48), 200) << "no detail finer than a window pixel";
    EXPECT_EQ(DetailedBlocks(enlarged, 0), 0);
}

TEST_F(LiveScale, ClicksLandOnTheElementUnderThePointer) {
    // The tabs are hit in window pixels: a click at the screen position of "Page4" shows the
    // assignment page, whose buttons then open the assignment menu.
    App().ShowPage(3);
    const Rect pill = App().PageElement("skin_assignment.ini", "Btn8");
    auto menu = PopUp(pill);
    ASSERT_TRUE(menu) << "no menu popped up over the assignment page";
    X().Key("Escape");
    App().WaitWindowGone(menu->id, std::chrono::seconds(2));
}

// Fault: the assignment menu opened at the same place whichever button was clicked and ran off
// an 800-pixel screen. Now it opens beside the button it belongs to, whole.
TEST_F(LiveScale, AssignmentMenuFitsTheScreenBesideItsButton) {
    App().ShowPage(3);
    // (Not "Btn1": the only left click asks to keep it instead of opening the menu.)
    const Rect screen{0, 0, X().screenWidth(), X().screenHeight()};
    std::vector<Rect> placed;
    for (const char* button : {"Btn5", "Btn8", "Btn2"}) {
        SCOPED_TRACE(button);
        const Rect pill = App().PageElement("skin_assignment.ini", button);
        auto menu = PopUp(pill);
        ASSERT_TRUE(menu) << "no menu popped up";
        const Rect& m = menu->rect;
        Keep(X().Grab(m), std::string("scale-menu-") + button);
        EXPECT_GE(m.x, screen.x);
        EXPECT_GE(m.y, screen.y);
        EXPECT_LE(m.Right(), screen.Right()) << ToString(m);
        EXPECT_LE(m.Bottom(), screen.Bottom()) << ToString(m);
        // Beside the button, not over it: the button stays visible.
        const bool apart = m.Right() <= pill.x || m.x >= pill.Right() || m.Bottom() <= pill.y ||
                           m.y >= pill.Bottom();
        EXPECT_TRUE(apart) << "menu " << ToString(m) << " covers " << ToString(pill);
        placed.push_back(m);
        X().Key("Escape");
        App().WaitWindowGone(menu->id, std::chrono::seconds(2));
    }
    // A button of the right column opens the menu on another side than one of the left column.
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_NE(placed[0].x, placed[2].x);

    // The last item ("Button off") is there to choose: it changes the button's caption.
    const Rect pill = App().PageElement("skin_assignment.ini", "Btn8");
    const Image before = X().Grab(pill.Inset(4));
    auto menu = PopUp(pill);
    ASSERT_TRUE(menu);
    X().Key("Up");  // from no item: the last one
    X().Key("Return");
    ASSERT_TRUE(App().WaitWindowGone(menu->id, std::chrono::seconds(2)));
    EXPECT_TRUE(WaitUntil([&] {
        return DifferingShare(before, X().Grab(pill.Inset(4)), 24) > 0.02;
    })) << "choosing the last item changed nothing";
}

// The screenshot tour at scale 2 pictures every window at twice its size, the launch dialog's
// hint cut from the right place of it.
TEST_F(LiveScale, ScreenshotTourPicturesAtTheScreensScale) {
    namespace fs = std::filesystem;
    const std::string base = kt57::test::MakeSocketFolder("kt57-tour2x-").string();
    ASSERT_FALSE(base.empty());
    fs::create_directories(base + "/runtime");
    fs::permissions(base + "/runtime", fs::perms::owner_all);
    const int pid = Spawn({BinaryDir() + "/bin/kt57", "--screenshot-tour", base + "/tour",
                           "--config-dir", base + "/config"},
                          {"QT_QPA_PLATFORM=offscreen", "QT_SCALE_FACTOR=2",
                           "XDG_RUNTIME_DIR=" + base + "/runtime", "HOME=" + base},
                          base + "/tour.log");
    int status = 0;
    if (!WaitForExit(pid, std::chrono::seconds(60), &status)) kill(pid, SIGKILL);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    int windows = 0;
    for (const auto& f : fs::directory_iterator(base + "/tour")) {
        std::string stem = f.path().stem().string();
        SCOPED_TRACE(stem);
        const auto picture = LoadImageFile(f.path().string());
        ASSERT_TRUE(picture);
        if (stem == "skin_lanuch_program-hint") {
            const Rect hint = Skin("skin_lanuch_program.ini").Element("Hint1 Caption");
            EXPECT_EQ(picture->width, hint.width * kScale);
            EXPECT_EQ(picture->height, hint.height * kScale);
            continue;
        }
        if (stem.rfind("skin_main-", 0) == 0) stem = "skin_main";
        const size_t dash = stem.find('-');  // skin_macro_manager-insert: the window itself
        if (dash != std::string::npos) stem.resize(dash);
        if (!fs::exists(SkinsDir() + "/" + stem + ".ini")) continue;  // hints have no skin
        const SkinLayout& skin = Skin(stem + ".ini");
        EXPECT_EQ(picture->width, skin.width * kScale);
        EXPECT_EQ(picture->height, skin.height * kScale);
        ++windows;
    }
    EXPECT_GT(windows, 15);
    std::error_code ec;
    if (!std::getenv("KT57_LIVE_KEEP")) fs::remove_all(base, ec);
}

}  // namespace

}  // namespace kt57::live
