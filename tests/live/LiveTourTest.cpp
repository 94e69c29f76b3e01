// The live tour: every window the screenshot tour renders, opened live from the element a user
// clicks, grabbed from the X server and compared with the tour's offscreen picture of it.
#include <signal.h>
#include <filesystem>

#include "LiveFixture.h"
#include "TempFolder.h"

namespace kt57::live {

namespace {

namespace fs = std::filesystem;

// A part of a window whose content differs between the two runs for a stated reason.
struct Exclusion {
    const char* element;  // an element of the window's skin, or nullptr for `area`
    Rect area;
    const char* reason;
};

struct TourWindow {
    const char* picture;  // the tour's PNG, without ".png"
    const char* ini;
    std::function<void(LiveGroup&, LiveApp&)> open;  // empty: not reachable live
    std::vector<Exclusion> exclusions;
    const char* unreachable = nullptr;
    const char* close = "Cancel";  // the element that ends it again (main pages: none)
    bool olderMouse = false;       // opened live on a mouse whose firmware is older
};

void ClickOn(const Rect& r) {
    XSession::Get().ClickElement(r);
}

void AssignmentMenuItem(LiveApp& app, int itemsDown) {
    app.ShowPage(3);
    ClickOn(app.PageElement("skin_assignment.ini", "Btn8"));
    if (!app.WaitForPopup()) return;
    for (int i = 0; i < itemsDown; ++i) XSession::Get().Key("Down");
    XSession::Get().Key("Return");
}

std::function<void(LiveGroup&, LiveApp&)> Page(int index) {
    return [index](LiveGroup&, LiveApp& app) { app.ShowPage(index); };
}

// What differs on every page of the main window: the tour runs on a fresh emulated mouse with
// its own configuration folder, the live copy on another, and only the live one is hovered.
const std::vector<Exclusion> kMainCommon = {
    {nullptr,
     {380 + 500, 118 + 14, 170, 34},
     "the page's LED simulation row follows the lighting effect's phase"},
};

const std::vector<TourWindow>& Windows() {
    static const std::vector<TourWindow> windows = {
        {"skin_main-1", "skin_main.ini", Page(0), kMainCommon, nullptr, nullptr},
        {"skin_main-2", "skin_main.ini", Page(1), kMainCommon, nullptr, nullptr},
        {"skin_main-3", "skin_main.ini", Page(2), kMainCommon, nullptr, nullptr},
        {"skin_main-4", "skin_main.ini", Page(3), kMainCommon, nullptr, nullptr},
        {"skin_message",
         "skin_message.ini",
         [](LiveGroup&, LiveApp& app) { ClickOn(app.MainElement("RESET DEFAULT")); },
         {{"Caption Message", {}, "the tour shows an example question, the live box asks to reset"},
          {"Caption Message1", {}, "the second line belongs to the question asked"},
          {"Caption Title", {}, "the title belongs to the question asked"}}},
        {"skin_message_hint",
         "skin_message_hint.ini",
         {},
         {},
         "no element opens the notice box without a failure to report"},
        {"skin_macro_manager",
         "skin_macro_manager.ini",
         [](LiveGroup&, LiveApp& app) { AssignmentMenuItem(app, 1); },
         {{"BUTTON_List_MacroName", {}, "the tour's scratch library and the live one differ"},
          {"Macro_Select", {}, "shows the selected macro of the library"},
          {"Edit_Macro_Name", {}, "a native field; the live one has the focus and a caret"}}},
        {"skin_macro_manager-recorded",
         "skin_macro_manager.ini",
         {},
         {},
         "the tour fills its example macro through the editor, not through recorded input"},
        {"skin_macro_manager-insert",
         "skin_macro_manager.ini",
         {},
         {},
         "shows the tour's example macro with the insert page open"},
        {"skin_select_macro",
         "skin_select_macro.ini",
         {},
         {},
         "the assignment menu does not offer the macro selection on the KT57"},
        // The assignment modes open on the button's own (live) entry, the tour on examples.
        {"skin_fire_button",
         "skin_fire_button.ini",
         [](LiveGroup&, LiveApp& app) { AssignmentMenuItem(app, 16); },
         {{"btn", {}, "the tour's example fires the right button, live the entry's own button"},
          {"speed", {}, "example speed 30 ms against the entry's"},
          {"times", {}, "example ten times against the entry's"}}},
        {"skin_fire_keyboard",
         "skin_fire_keyboard.ini",
         [](LiveGroup&, LiveApp& app) { AssignmentMenuItem(app, 17); },
         {{"btn", {}, "the tour's example fires F5, live the entry's own key"},
          {"speed", {}, "example speed 50 ms against the entry's"},
          {"times", {}, "example repeat mode against the entry's"}}},
        {"skin_shortcut",
         "skin_shortcut.ini",
         [](LiveGroup&, LiveApp& app) { AssignmentMenuItem(app, 18); },
         {{"None", {}, "the tour's example is Ctrl+Shift+A, live the entry has no combination"},
          {"Ctrl", {}, "as above"},
          {"Shift", {}, "as above"},
          {"Alt", {}, "as above"},
          {"Win+", {}, "as above"},
          {"Single Key", {}, "the example's key A"}}},
        {"skin_color_choice",
         "skin_color_choice.ini",
         [](LiveGroup&, LiveApp& app) {
             app.ShowPage(1);
             ClickOn(app.PageElement("skin_dpi.ini", "DPI1 Color"));
         },
         {{"current color", {}, "the tour opens on an example colour, live on the stage's colour"},
          {"color_select", {}, "the colour plane's cross stands at the colour shown"},
          {"color_select_bar", {}, "the brightness bar follows the colour shown"},
          {"red", {}, "channel sliders follow the colour"},
          {"green", {}, "channel sliders follow the colour"},
          {"blue", {}, "channel sliders follow the colour"},
          {"red_edit", {}, "channel values follow the colour"},
          {"green_edit", {}, "channel values follow the colour"},
          {"blue_edit", {}, "channel values follow the colour"},
          {"rgb_edit", {}, "the hexadecimal value follows the colour"},
          {"standard color", {}, "the tour opens in custom mode with the cells disabled the same"},
          {"custom color", {}, "as above"}}},
        {"skin_colorEx_choice",
         "skin_colorEx_choice.ini",
         {},
         {},
         "no element of the KT57's windows opens the extended colour chooser"},
        {"skin_profile_manager",
         "skin_profile_manager.ini",
         [](LiveGroup&, LiveApp& app) { ClickOn(app.MainElement("Profile Management")); },
         {{"Profile1",
           {},
           "the tour names the profiles Office, Shooter …; live they are PROFILE1 …"},
          {"Profile2", {}, "profile names"},
          {"Profile3", {}, "profile names"},
          {"Profile4", {}, "profile names"},
          {"Profile5", {}, "profile names"},
          {"Profile1_1", {}, "profile names"},
          {"Profile2_1", {}, "profile names"},
          {"Profile3_1", {}, "profile names"},
          {"Profile4_1", {}, "profile names"},
          {"Profile5_1", {}, "profile names"},
          {"Profile name", {}, "the selected profile's name, in a native field"},
          {"Gaming path to executeable", {}, "the tour gives profile 2 a program path"}}},
        {"skin_lanuch_program",
         "skin_lanuch_program.ini",
         [](LiveGroup&, LiveApp& app) { AssignmentMenuItem(app, 2); },
         {{"Gaming path to executeable",
           {},
           "the tour shows an example path, live the field is empty"},
          {"Hint1 Caption", {}, "hint 178: the tour leaves it out (compared on its own below)"}}},
        {"skin_send_string",
         "skin_send_string.ini",
         [](LiveGroup&, LiveApp& app) { AssignmentMenuItem(app, 3); },
         {{"Gaming path to executeable",
           {},
           "the tour shows an example text, live the field is empty"},
          {"Hint1 Caption", {}, "hint 178: the tour leaves it out (compared on its own below)"}}},
        {"skin_synchronize",
         "skin_synchronize.ini",
         {},
         {},
         "the KT57 takes no part in lighting synchronisation, so \"Light Sync\" opens nothing"},
        {"skin_update_hint",
         "skin_update_hint.ini",
         [](LiveGroup&, LiveApp& app) { ClickOn(app.MainElement("Update Tool")); },
         {{"DeviceSel1", {}, "the line names the live mouse's (older) firmware version"},
          {"Update", {}, "the tour ticks the first line, which enables Update"}},
         nullptr,
         "Cancel",
         true},
        {"skin_update_exe",
         "skin_update_exe.ini",
         {},
         {},
         "the tour pictures a download at 45 %; live the view shows only during an update"},
    };
    return windows;
}

class LiveTour : public LiveGroup {
  public:
    static void SetUpTestSuite() {
        RenderTour();
        Start({});
    }
    // The tour's pictures, rendered offscreen by the same build.
    static void RenderTour() {
        folder_ = kt57::test::MakeSocketFolder("kt57-tour-").string();
        ASSERT_FALSE(folder_.empty());
        fs::create_directories(folder_ + "/runtime");
        fs::permissions(folder_ + "/runtime", fs::perms::owner_all);
        const char* other = std::getenv("KT57_LIVE_KT57");
        const int pid = Spawn({other ? other : BinaryDir() + "/bin/kt57", "--screenshot-tour",
                               folder_ + "/tour", "--config-dir", folder_ + "/config"},
                              {"QT_QPA_PLATFORM=offscreen",
                               "XDG_RUNTIME_DIR=" + folder_ + "/runtime", "HOME=" + folder_},
                              folder_ + "/tour.log");
        int status = 0;
        if (!WaitForExit(pid, std::chrono::seconds(60), &status)) kill(pid, SIGKILL);
    }
    static void TearDownTestSuite() {
        LiveGroup::TearDownTestSuite();
        std::error_code ec;
        if (!std::getenv("KT57_LIVE_KEEP")) fs::remove_all(folder_, ec);
    }

  protected:
    static std::string Picture(const std::string& name) {
        return folder_ + "/tour/" + name + ".png";
    }

    // Share of the compared pixels that differ; pixels outside the window's outline and the
    // excluded parts are not compared.
    double Compare(const TourWindow& t, const Image& live, const Image& tour) {
        const SkinLayout& skin = Skin(t.ini);
        std::optional<Image> mask;
        if (!skin.maskFile.empty()) mask = LoadImageFile(skin.maskFile);
        std::vector<Rect> excluded;
        for (const Exclusion& e : t.exclusions)
            excluded.push_back(e.element ? skin.Element(e.element).Inset(-2) : e.area);
        size_t compared = 0, differing = 0;
        Image diff = live;
        for (int y = 0; y < live.height; ++y)
            for (int x = 0; x < live.width; ++x) {
                if (mask && mask->At(x, y) == 0xFFFFFF) continue;
                bool skip = false;
                for (const Rect& r : excluded) skip = skip || r.Contains(x, y);
                if (skip) continue;
                ++compared;
                // Text is drawn by another platform plug-in (glyph rasterising may differ by a
                // few levels at its edges); JPEG state images decode the same.
                const bool same = ColourDistance(live.At(x, y), tour.At(x, y)) <= 64;
                if (!same) ++differing;
                diff.pixels[static_cast<size_t>(y) * live.width + x] = same ? 0 : 0xFF00FF;
            }
        Keep(diff, std::string("tour-diff-") + t.picture);
        return compared ? static_cast<double>(differing) / compared : 1.0;
    }

    // Runs the windows of one kind: the editing window's dialogs, or all others.
    void RunTour(bool olderMouse, bool editingDialogs);

    static inline std::string folder_;
};

// The update tool opens its window only when some mouse has older firmware.
class LiveTourOlderMouse : public LiveTour {
  public:
    static void SetUpTestSuite() {
        RenderTour();
        AppOptions options;
        options.firmware = "0x0499";
        Start(options);
    }
};

bool IsEditingDialog(const std::string& ini) {
    return ini == "skin_color_choice.ini" || ini == "skin_colorEx_choice.ini" ||
           ini == "skin_profile_manager.ini" || ini == "skin_lanuch_program.ini" ||
           ini == "skin_send_string.ini" || ini == "skin_synchronize.ini";
}

TEST_F(LiveTour, MainMacroAndMessageWindowsLookLiveAsTheTourPicturesThem) {
    RunTour(false, false);
}
TEST_F(LiveTour, EditingDialogsLookLiveAsTheTourPicturesThem) {
    RunTour(false, true);
}
TEST_F(LiveTourOlderMouse, UpdateWindowLooksLiveAsTheTourPicturesIt) {
    RunTour(true, false);
}

void LiveTour::RunTour(bool olderMouse, bool editingDialogs) {
    for (const TourWindow& t : Windows()) {
        if (t.olderMouse != olderMouse || IsEditingDialog(t.ini) != editingDialogs) continue;
        SCOPED_TRACE(t.picture);
        const auto tour = LoadImageFile(Picture(t.picture));
        if (!t.open) {
            std::printf("not compared: %s: %s\n", t.picture, t.unreachable);
            continue;
        }
        ASSERT_TRUE(tour) << "the screenshot tour wrote no " << t.picture << ".png";
        t.open(*this, App());
        std::optional<Window> w;
        if (std::string(t.ini) == "skin_main.ini") {
            ParkPointer();
            WaitStable(App().MainElement("Page Pos"));
            w = App().Main();
        } else {
            w = WaitForSkinWindow(t.ini);
        }
        ASSERT_TRUE(w) << t.picture << " did not open live";
        ParkPointer();
        const Image live = WaitStable(w->rect);
        Keep(live, std::string("tour-live-") + t.picture);
        // Same size.
        EXPECT_EQ(w->rect.width, tour->width);
        EXPECT_EQ(w->rect.height, tour->height);
        // The shape covers what the window draws.
        EXPECT_GE(ShapeCoverage(*w, t.ini), 0.99) << "the window's shape hides what it draws";
        if (w->rect.width == tour->width && w->rect.height == tour->height) {
            EXPECT_LT(Compare(t, live, *tour), 0.01)
                << "the live window differs from the tour's picture (see tour-diff-" << t.picture
                << ".png under KT57_LIVE_SHOTS)";
        }
        if (t.close) {
            const Rect r = App().OnScreen(*w, t.ini, t.close);
            ClickOn(r);
            if (!App().WaitWindowGone(w->id, std::chrono::seconds(2))) CloseOtherWindows();
        }
    }
}

// Hint 178 of the launch and text dialogs, live against the tour's picture of it where the tour
// has one.
TEST_F(LiveTour, LaunchAndTextHintAgreesWithTheTour) {
    for (auto [ini, down] : {std::pair{"skin_lanuch_program", 2}, {"skin_send_string", 3}}) {
        SCOPED_TRACE(ini);
        // The tour pictures the hint alone as "<dialog>-hint.png".
        const std::string picture = Picture(std::string(ini) + "-hint");
        if (!fs::exists(picture)) {
            std::printf("not compared: hint 178 of %s: the screenshot tour has no picture of it\n",
                        ini);
            continue;
        }
        const auto tour = LoadImageFile(picture);
        ASSERT_TRUE(tour);
        AssignmentMenuItem(App(), down);
        const std::string skinIni = std::string(ini) + ".ini";
        auto w = WaitForSkinWindow(skinIni);
        ASSERT_TRUE(w);
        ParkPointer();
        const Rect hint = Skin(skinIni).Element("Hint1 Caption");
        const Image live = WaitStable(w->rect).Crop(hint);
        // The picture is the whole dialog or the hint alone.
        const Image expected = tour->width == w->rect.width ? tour->Crop(hint) : *tour;
        Keep(live, std::string("tour-live-") + ini + "-hint");
        ASSERT_EQ(live.width, expected.width);
        ASSERT_EQ(live.height, expected.height);
        EXPECT_LT(DifferingShare(live, expected, 64), 0.01);
        ClickOn(App().OnScreen(*w, skinIni, "Cancel"));
        if (!App().WaitWindowGone(w->id, std::chrono::seconds(2))) CloseOtherWindows();
    }
}

// The update tool's hint against the tour's picture of it: the same size, and the same
// "Version update" line at its top. Below it the list names the mouse with its firmware
// versions: the tour's mouse has the built-in firmware, the live one an older one, so that part
// differs by right and is left out.
TEST_F(LiveTourOlderMouse, UpdateToolHintAgreesWithTheTour) {
    const auto tour = LoadImageFile(Picture("hint_update_tool"));
    ASSERT_TRUE(tour) << "the screenshot tour wrote no hint_update_tool.png";
    std::vector<XId> known;
    for (auto& w : App().Windows()) known.push_back(w.id);
    const Rect tool = App().MainElement("Update Tool");
    XSession::Get().MoveTo(tool.CentreX(), tool.CentreY());
    auto hint = App().WaitForPopup(known, std::chrono::seconds(4));
    ASSERT_TRUE(hint) << "no hint over \"Update Tool\"";
    const Image live = WaitStable(hint->rect);
    Keep(live, "tour-live-hint_update_tool");
    ParkPointer();
    ASSERT_EQ(live.width, tour->width);
    ASSERT_EQ(live.height, tour->height);
    const Rect header{0, 0, live.width, live.height / 3};
    EXPECT_LT(DifferingShare(live.Crop(header), tour->Crop(header), 64), 0.01);
}

}  // namespace

}  // namespace kt57::live
