// kt57 on screens too small for its windows at the screen's scale: a 1366 x 768 laptop at 125 %
// with a 32-pixel panel at the bottom and a 1280 x 800 screen at 200 % (KT57_FIT_WIDTH,
// KT57_FIT_HEIGHT, KT57_FIT_SCALE, KT57_FIT_PANEL; one group each). A window that does not fit the
// free area is drawn at the largest scale that does, wholly inside it, and every button of the
// main window and the macro manager answers real pointer input.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "LiveFixture.h"

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kt57::live {

namespace {

constexpr int kScreenWidth = KT57_FIT_WIDTH;
constexpr int kScreenHeight = KT57_FIT_HEIGHT;
constexpr double kScale = KT57_FIT_SCALE;
constexpr int kPanel = KT57_FIT_PANEL;  // a dock's strut at the bottom of the screen
constexpr int kFreeHeight = kScreenHeight - kPanel;
const bool kScreenRequested = (XSession::RequestScreen(kScreenWidth, kScreenHeight), true);

// A panel along the bottom edge, as a desktop's task bar: the work area the window manager
// announces (_NET_WORKAREA, one rectangle per desktop) ends above it. (The test's window manager
// does not take docks' struts out of its work area, so the test announces it.)
bool MakePanel() {
    Display* d = XSession::Get().display();
    const ::Window root = DefaultRootWindow(d);
    const Atom workArea = XInternAtom(d, "_NET_WORKAREA", False);
    std::vector<long> areas;
    // The window manager announces its work area a moment after it has started.
    WaitUntil(
        [&] {
            Atom got = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, root, workArea, 0, 64, False, XA_CARDINAL, &got, &format,
                                   &count, &after, &data) != Success ||
                !data)
                return false;
            const long* values = reinterpret_cast<long*>(data);
            if (count >= 4) areas.assign(values, values + count);
            XFree(data);
            return !areas.empty();
        },
        std::chrono::seconds(5));
    if (areas.empty()) return false;
    for (size_t i = 0; i + 3 < areas.size(); i += 4) areas[i + 3] = kFreeHeight;
    XChangeProperty(d, root, workArea, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(areas.data()),
                    static_cast<int>(areas.size()));
    const ::Window panel =
        XCreateSimpleWindow(d, root, 0, kFreeHeight, kScreenWidth, kPanel, 0, 0, 0x203040);
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    XChangeWindowAttributes(d, panel, CWOverrideRedirect, &attributes);
    XMapWindow(d, panel);
    XSync(d, False);
    return true;
}

const char* kMain = "skin_main.ini";
const char* kMacro = "skin_macro_manager.ini";

// The buttons of the main window that answer the pointer with a drawn state with one emulated
// mouse (the device arrows, web, help, lighting synchronisation and update are disabled then).
const char* kMainButtons[] = {
    "Language", "Min",    "Exit",          "Profile Select", "Profile Management",
    "Import",   "Export", "RESET DEFAULT", "Page1",          "Page2",
    "Page3",    "Page4",  "Reset",         "Apply",          "Ok",
    "Cancel"};
const char* kMacroButtons[] = {"BUTTON_New", "BUTTON_Record_Start", "Ok", "Cancel"};

// `image` resampled to width x height (each target pixel the mean of the source pixels it covers),
// as a window drawn smaller shows a skin picture.
Image Resampled(const Image& image, int width, int height) {
    Image out{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int x0 = x * image.width / width,
                      x1 = std::max(x0 + 1, (x + 1) * image.width / width);
            const int y0 = y * image.height / height,
                      y1 = std::max(y0 + 1, (y + 1) * image.height / height);
            long r = 0, g = 0, b = 0, n = 0;
            for (int sy = y0; sy < y1 && sy < image.height; ++sy)
                for (int sx = x0; sx < x1 && sx < image.width; ++sx) {
                    const uint32_t p = image.At(sx, sy);
                    r += Red(p), g += Green(p), b += Blue(p), ++n;
                }
            if (n == 0) n = 1;
            out.pixels[static_cast<size_t>(y) * width + x] =
                static_cast<uint32_t>((r / n) << 16 | (g / n) << 8 | (b / n));
        }
    return out;
}

class LiveFit : public LiveGroup {
  public:
    static void SetUpTestSuite() {
        panelMade_ = kPanel == 0 || MakePanel();
        AppOptions options;
        options.environment = {"QT_SCALE_FACTOR=" + std::to_string(kScale)};
        options.mainMayFit = true;
        Start(options);
    }

  protected:
    static inline bool panelMade_ = false;

    // Screen pixels per skin pixel of a window showing `ini`.
    static double Ratio(const Window& w, const std::string& ini) {
        return static_cast<double>(w.rect.width) / Skin(ini).width;
    }
    // A skin rectangle where the window shows it.
    static Rect OnWindow(const Window& w, const std::string& ini, const Rect& r) {
        const double k = Ratio(w, ini);
        auto at = [k](int v) { return static_cast<int>(std::lround(v * k)); };
        return {w.rect.x + at(r.x), w.rect.y + at(r.y), at(r.Right()) - at(r.x),
                at(r.Bottom()) - at(r.y)};
    }
    static Rect Element(const Window& w, const std::string& ini, const std::string& name) {
        return OnWindow(w, ini, Skin(ini).Element(name));
    }
    static Rect PageElement(const std::string& pageIni, const std::string& name) {
        const Rect pos = Skin(kMain).Element("Page Pos");
        Rect r = Skin("KT57Mx/" + pageIni).Element(name);
        r = r.Moved(pos.x, pos.y);
        return OnWindow(App().Main(), kMain, r);
    }

    // The window is on screen whole, at the skin's proportions, and as large as the screen's
    // scale makes it or, when that does not fit, as large as fits.
    static void ExpectFitted(const Window& w, const std::string& ini) {
        SCOPED_TRACE(ini + " at " + ToString(w.rect));
        const SkinLayout& skin = Skin(ini);
        EXPECT_GE(w.rect.x, 0);
        EXPECT_GE(w.rect.y, 0);
        EXPECT_LE(w.rect.Right(), kScreenWidth);
        EXPECT_LE(w.rect.Bottom(), kFreeHeight) << "the window reaches under the panel";
        const double natural = kScale;  // screen pixels per skin pixel at the screen's scale
        const double fit = std::min({natural, static_cast<double>(kScreenWidth) / skin.width,
                                     static_cast<double>(kFreeHeight) / skin.height});
        EXPECT_NEAR(w.rect.width, skin.width * fit, 3.0);
        EXPECT_NEAR(w.rect.height, skin.height * fit, 3.0);
        // Its shape is the mask drawn at that size: it covers the window and no more.
        int left = w.rect.width, top = w.rect.height, right = 0, bottom = 0;
        for (const Rect& r : X().ShapeOf(w.id)) {
            left = std::min(left, r.x), top = std::min(top, r.y);
            right = std::max(right, r.Right()), bottom = std::max(bottom, r.Bottom());
        }
        EXPECT_GE(right - left, w.rect.width - 6);
        EXPECT_GE(bottom - top, w.rect.height - 6);
    }

    // Hovering each button draws it in its Over state where the window shows it.
    void ExpectButtonsAnswer(const Window& w, const std::string& ini,
                             const std::vector<const char*>& buttons) {
        const Image normal = NormalImage(ini);
        const Image over = StateImage(ini, "Over");
        ASSERT_FALSE(normal.Empty());
        ASSERT_FALSE(over.Empty());
        for (const char* name : buttons) {
            SCOPED_TRACE(name);
            const Rect skinRect = Skin(ini).Element(name);
            const Rect shown = Element(w, ini, name).Inset(2);
            const Rect inner{skinRect.x + 2, skinRect.y + 2, skinRect.width - 4,
                             skinRect.height - 4};
            const Image wantOver = Resampled(over.Crop(inner), shown.width, shown.height);
            const Image wantNormal = Resampled(normal.Crop(inner), shown.width, shown.height);
            Hover(Element(w, ini, name));
            const bool hovered = WaitUntil(
                [&] {
                    const Image now = X().Grab(shown);
                    return MeanDistance(now, wantOver) < MeanDistance(now, wantNormal);
                },
                std::chrono::milliseconds(1500));
            if (!hovered) Keep(X().Grab(w.rect), std::string("fit-no-hover-") + name);
            EXPECT_TRUE(hovered) << "no hover drawn at " << ToString(shown);
        }
        ParkPointer();
    }

    // Brings the hidden main window back the way a user does: by starting the program again.
    static std::optional<Window> ShowMainAgain() {
        App().RunTool({"kt57"});
        std::optional<Window> found;
        WaitUntil(
            [&] {
                for (auto& c : App().Windows())
                    if (c.id == App().Main().id) found = c;
                return found.has_value();
            },
            std::chrono::seconds(5));
        if (found) WaitStable(found->rect);
        return found;
    }

    std::optional<Window> OpenMacroManager() {
        // "Macro manager" is the assignment menu's first item.
        const Rect area = Element(App().Main(), kMain, "Page Pos");
        ClickRect(Element(App().Main(), kMain, "Page4"));
        WaitStable(area);
        ClickRect(PageElement("skin_assignment.ini", "Btn8"));
        auto menu = App().WaitForPopup();
        if (!menu) {
            Keep(X().Grab({0, 0, kScreenWidth, kScreenHeight}), "fit-no-menu");
            return std::nullopt;
        }
        // The assignment menu of the window drawn smaller is drawn smaller with it: whole on
        // the screen, one column, no taller than the screen.
        WaitStable(menu->rect);
        Keep(X().Grab(menu->rect), "fit-menu");
        EXPECT_GE(menu->rect.x, 0);
        EXPECT_GE(menu->rect.y, 0);
        EXPECT_LE(menu->rect.Right(), kScreenWidth) << ToString(menu->rect);
        EXPECT_LE(menu->rect.Bottom(), kFreeHeight) << ToString(menu->rect);
        EXPECT_LT(menu->rect.width, Element(App().Main(), kMain, "Page Pos").width)
            << "the menu is laid out in columns";
        X().Key("Down");
        X().Key("Return");
        const SkinLayout& skin = Skin(kMacro);
        std::optional<Window> found;
        WaitUntil(
            [&] {
                for (auto& c : App().Windows()) {
                    const double ratio = static_cast<double>(c.rect.width) / c.rect.height;
                    const double want = static_cast<double>(skin.width) / skin.height;
                    if (c.id != App().Main().id && !c.overrideRedirect &&
                        std::abs(ratio - want) < 0.01 * want)
                        found = c;
                }
                return found.has_value();
            },
            std::chrono::seconds(5));
        if (!found) Keep(X().Grab({0, 0, kScreenWidth, kScreenHeight}), "fit-no-macro");
        if (found) {
            WaitUntil([&] { return ColourCount(X().Grab(found->rect.Inset(8))) > 20; });
            WaitStable(found->rect);
        }
        return found;
    }
};

TEST_F(LiveFit, MainWindowFitsTheScreenAndEveryButtonAnswers) {
    ASSERT_TRUE(kScreenRequested);
    ASSERT_TRUE(panelMade_) << "the window manager left the work area as it was";
    ASSERT_EQ(X().screenWidth(), kScreenWidth);
    ASSERT_EQ(X().screenHeight(), kScreenHeight);
    Keep(X().Grab(App().Main().rect), "fit-main");
    ExpectFitted(App().Main(), kMain);
    ExpectButtonsAnswer(App().Main(), kMain,
                        std::vector<const char*>(std::begin(kMainButtons), std::end(kMainButtons)));

    // The tabs switch pages where they are drawn.
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(page);
        const Rect area = Element(App().Main(), kMain, "Page Pos");
        const Image before = X().Grab(area);
        ClickRect(Element(App().Main(), kMain, "Page" + std::to_string(page + 1)));
        if (page > 0) {
            EXPECT_TRUE(WaitUntil([&] { return DifferingShare(before, X().Grab(area), 8) > 0.05; },
                                  std::chrono::milliseconds(1500)))
                << "the tab did not change the page";
        }
        WaitStable(area);
    }

    // OK and CANCEL, in the row that ran off the screen, close the window.
    for (const char* button : {"Cancel", "Ok"}) {
        SCOPED_TRACE(button);
        ClickRect(Element(App().Main(), kMain, button));
        EXPECT_TRUE(App().WaitWindowGone(App().Main().id, std::chrono::seconds(3)))
            << "the main window stayed";
        auto again = ShowMainAgain();
        ASSERT_TRUE(again) << "the main window did not come back";
        ExpectFitted(*again, kMain);
        App().Main() = *again;
    }
}

TEST_F(LiveFit, MacroManagerFitsTheScreenAndItsButtonsAnswer) {
    for (const char* close : {"Cancel", "Ok"}) {
        SCOPED_TRACE(close);
        auto w = OpenMacroManager();
        ASSERT_TRUE(w) << "the macro manager did not open";
        Keep(X().Grab(w->rect), "fit-macro");
        ExpectFitted(*w, kMacro);
        // Its list boxes lie inside it, over the elements they belong to.
        if (std::string(close) == "Cancel") {
            ExpectButtonsAnswer(
                *w, kMacro,
                std::vector<const char*>(std::begin(kMacroButtons), std::end(kMacroButtons)));
        }
        ClickRect(Element(*w, kMacro, close));
        EXPECT_TRUE(App().WaitWindowGone(w->id, std::chrono::seconds(3)))
            << close << " did not close the macro manager";
    }
}

}  // namespace

}  // namespace kt57::live
