// The editing window's dialogs as a user meets them on an X server with a window manager.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>

#include "LiveFixture.h"

namespace kt57::live {

namespace {

struct DialogCase {
    const char* what;
    const char* ini;
    // How a user opens it; empty when nothing on the KT57 opens it.
    std::function<void(LiveGroup&, LiveApp&)> open;
    const char* unreachable = nullptr;
};

void OpenFromAssignmentMenu(LiveApp& app, int itemsDown) {
    app.ShowPage(3);
    const Rect button = app.PageElement("skin_assignment.ini", "Btn8");
    XSession::Get().ClickElement(button);
    ASSERT_TRUE(app.WaitForPopup()) << "the assignment menu did not open";
    for (int i = 0; i < itemsDown; ++i) XSession::Get().Key("Down");
    XSession::Get().Key("Return");
}

const std::vector<DialogCase>& Dialogs() {
    static const std::vector<DialogCase> cases = {
        {"colour chooser (DPI stage colour)", "skin_color_choice.ini",
         [](LiveGroup&, LiveApp& app) {
             app.ShowPage(1);
             const Rect r = app.PageElement("skin_dpi.ini", "DPI1 Color");
             XSession::Get().ClickElement(r);
         }},
        {"extended colour chooser",
         "skin_colorEx_choice.ini",
         {},
         "no element of the KT57's windows opens the extended colour chooser"},
        {"profile manager", "skin_profile_manager.ini",
         [](LiveGroup&, LiveApp& app) {
             const Rect r = app.MainElement("Profile Management");
             XSession::Get().ClickElement(r);
         }},
        // The assignment menu lists "Macro management", "Launch program", "Text" first.
        {"launch dialog", "skin_lanuch_program.ini",
         [](LiveGroup&, LiveApp& app) { OpenFromAssignmentMenu(app, 2); }},
        {"text dialog", "skin_send_string.ini",
         [](LiveGroup&, LiveApp& app) { OpenFromAssignmentMenu(app, 3); }},
        {"lighting synchronisation",
         "skin_synchronize.ini",
         {},
         "the KT57 takes no part in lighting synchronisation, so \"Light Sync\" opens nothing"},
    };
    return cases;
}

class LiveDialogs : public LiveGroup {
  protected:
    std::optional<Window> Open(const DialogCase& c) {
        // A click on "Profile Management" right after the manager was closed is sometimes not
        // taken (seen on today's code, a second or more after the close); a user clicks again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            c.open(*this, App());
            if (auto w = WaitForSkinWindow(c.ini, std::chrono::seconds(3))) return w;
            CloseOtherWindows();
        }
        return std::nullopt;
    }
};

// Fault: the editing window's dialogs map with a shape of only their four corner pixels
// (the outside colour of the mask was taken as black), so they are invisible and, being modal,
// freeze the program; a click on their buttons goes to the main window underneath.
TEST_F(LiveDialogs, EveryDialogMapsWithAShapeCoveringItsPictureAndTakesClicks) {
    for (const DialogCase& c : Dialogs()) {
        SCOPED_TRACE(c.what);
        if (!c.open) {
            std::printf("skipped %s: %s\n", c.what, c.unreachable);
            continue;
        }
        auto w = Open(c);
        ASSERT_TRUE(w) << c.what << " did not map";
        EXPECT_GE(ShapeCoverage(*w, c.ini), 0.99) << "the shape leaves what it draws invisible";
        // A click on its Cancel ends it.
        ClickRect(App().OnScreen(*w, c.ini, "Cancel"));
        EXPECT_TRUE(App().WaitWindowGone(w->id, std::chrono::seconds(3)))
            << c.what << " did not react to a click on Cancel";
        CloseOtherWindows();
    }
}

// Fault: no dialog reacts to Escape (its Cancel/Exit) or Enter (its default button, "Ok").
// The profile manager opens with the focus in its name field, whose keys they are: there they
// store or restore the name and never end the manager (LiveDialogFaults).
TEST_F(LiveDialogs, EscapeAndEnterEndEveryDialog) {
    for (const char* key : {"Escape", "Return"}) {
        for (const DialogCase& c : Dialogs()) {
            if (!c.open || std::string(c.ini) == "skin_profile_manager.ini") continue;
            SCOPED_TRACE(std::string(c.what) + ", " + key);
            auto w = Open(c);
            ASSERT_TRUE(w) << c.what << " did not map";
            if (std::string(c.ini) == "skin_lanuch_program.ini" ||
                std::string(c.ini) == "skin_send_string.ini") {
                // Something to confirm in the field.
                ClickRect(App().OnScreen(*w, c.ini, "Gaming path to executeable"));
                X().Type("/bin/true");
            }
            X().Key(key);
            EXPECT_TRUE(App().WaitWindowGone(w->id, std::chrono::seconds(3)))
                << key << " did not end the " << c.what;
            CloseOtherWindows();
        }
    }
}

// Fault: the profile manager opens centred over the main window instead of at the rectangle the
// main window gives (its own rectangle moved right by the right edge of "Profile Management").
TEST_F(LiveDialogs, ProfileManagerOpensBesideTheProfileColumn) {
    auto w = Open(Dialogs()[2]);
    ASSERT_TRUE(w);
    const Rect element = Skin("skin_main.ini").Element("Profile Management");
    const Rect main = App().Main().rect;
    int x = main.x + element.Right();
    int y = main.y;
    x = std::min(x, X().screenWidth() - w->rect.width);
    y = std::min(y, X().screenHeight() - w->rect.height);
    EXPECT_EQ(w->rect.x, x) << "at " << ToString(w->rect);
    EXPECT_EQ(w->rect.y, y) << "at " << ToString(w->rect);
}

// Fault: the profile manager's close button ("Exit") draws the caption "CANCEL" elided over its
// cross; a close button that small shows its glyph only.
TEST_F(LiveDialogs, ProfileManagerCloseButtonShowsOnlyItsGlyph) {
    const char* ini = "skin_profile_manager.ini";
    auto w = Open(Dialogs()[2]);
    ASSERT_TRUE(w);
    const Rect exit = Skin(ini).Element("Exit");
    const Image shown = X().Grab(exit.Moved(w->rect.x, w->rect.y));
    const Image skin = NormalImage(ini).Crop(exit);
    Keep(shown, "profile-manager-exit");
    // JPEG noise stays well below this; a caption over the cross does not.
    EXPECT_LE(CountDiffering(skin, shown, 48), 4) << "something is drawn over the cross";
}

// Fault: a standard colour cell of the colour chooser does nothing when the chooser was opened
// from the DPI page: the page takes only the RGB colour, and a cell set only its index.
TEST_F(LiveDialogs, StandardColourCellChangesTheStageColour) {
    const char* ini = "skin_color_choice.ini";
    // The stage's present colour, read before the chooser can cover its swatch.
    App().ShowPage(1);
    const Rect swatch = App().PageElement("skin_dpi.ini", "DPI1 Color").Inset(8);
    const Image beforeSwatch = WaitStable(swatch);
    const uint32_t before = beforeSwatch.At(beforeSwatch.width / 2, beforeSwatch.height / 2);
    auto w = Open(Dialogs()[0]);
    ASSERT_TRUE(w);
    ClickRect(App().OnScreen(*w, ini, "standard color"));
    ParkPointer();
    // The cells are read once the chooser has finished drawing them.
    const Image shown = WaitStable(w->rect);
    // A cell whose colour differs from the stage's present one.
    std::optional<uint32_t> chosen;
    for (const char* cell : {"[0][0]", "[1][3]", "[2][5]"}) {
        const Rect r = Skin(ini).textRects.at(cell);
        const uint32_t colour = shown.At(r.CentreX(), r.CentreY());
        if (ColourDistance(colour, before) > 60) {
            ClickRect(r.Moved(w->rect.x, w->rect.y));
            chosen = colour;
            break;
        }
    }
    ASSERT_TRUE(chosen) << "no standard cell differs from the stage's colour";
    ClickRect(App().OnScreen(*w, ini, "Ok"));
    ASSERT_TRUE(App().WaitWindowGone(w->id));
    ParkPointer();
    EXPECT_TRUE(WaitUntil([&] {
        const Image now = X().Grab(swatch);
        return ColourDistance(now.At(now.width / 2, now.height / 2), *chosen) <= 24;
    })) << "the stage colour did not become the cell's colour";
    if (HasFailure()) {
        Keep(shown, "standard-cells");
        Keep(X().Grab(App().Main().rect), "standard-cell-after");
    }
}

// Fault: while the colour chooser ran, the main window still took clicks (a click there could
// open another dialog inside the chooser's modal run, on the same dialog). The chooser lies
// over the middle of the main window; the part of "Page4" beside it is clicked.
TEST_F(LiveDialogs, AnOpenDialogKeepsTheMainWindowFromTakingClicks) {
    auto w = Open(Dialogs()[0]);
    ASSERT_TRUE(w);
    const Rect main = App().Main().rect;
    const Rect tab = App().MainElement("Page4");
    const int left = std::max(tab.x, w->rect.Right()) + 4;
    ASSERT_LT(left + 4, tab.Right()) << "the chooser covers \"Page4\"";
    // What the main window shows beside the chooser.
    const Rect beside{w->rect.Right(), main.y, main.Right() - w->rect.Right(), main.height};
    ParkPointer();
    const Image before = WaitStable(beside);
    X().MoveTo(left, tab.CentreY());
    X().Press(1);
    X().Release(1);
    ParkPointer();
    EXPECT_FALSE(WaitUntil([&] { return CountDiffering(before, X().Grab(beside), 40) > 200; },
                           std::chrono::milliseconds(1500)))
        << "the main window took a click while the colour chooser was open";
    if (HasFailure()) Keep(X().Grab(main), "main-under-chooser");
    // The chooser is still there and answers its own Cancel.
    ClickRect(App().OnScreen(*w, "skin_color_choice.ini", "Cancel"));
    EXPECT_TRUE(App().WaitWindowGone(w->id, std::chrono::seconds(3)));
}

// Fault: "kt57 Destroy" that arrived while a dialog's modal run (inside the DPI page's handler)
// was on the stack freed the pages under it. The copy must end cleanly, with status 0.
TEST_F(LiveDialogs, DestroyWhileADialogRunsEndsTheCopyCleanly) {
    // Edits the cases before left in memory would be asked about before the exit: dropped.
    ClickRect(App().MainElement("Reset"));
    ParkPointer();
    WaitStable(App().Main().rect, kDefaultWait, 1500);
    auto w = Open(Dialogs()[0]);
    ASSERT_TRUE(w);
    const int pid = App().pid();
    EXPECT_EQ(App().RunTool({"kt57", "Destroy"}), 0);
    // Asked without reaping it: the group's copy still reaps its own process.
    siginfo_t info{};
    const bool ended = WaitUntil(
        [&] {
            info = {};
            return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid == pid;
        },
        std::chrono::seconds(12));
    EXPECT_TRUE(ended) << "the copy did not end";
    if (ended) {
        EXPECT_EQ(info.si_code, CLD_EXITED) << "the copy died by signal " << info.si_status;
        EXPECT_EQ(info.si_status, 0);
    }
    Start({});  // the group's next cases get a running copy again
}

// Fault: the browse dialogs of the launch dialog and the profile manager filtered on
// "EXE (*.exe)" only, so no Linux program could be picked. The dialog opens in kt57's working
// folder; a program without an extension put there must show up in its list.
TEST_F(LiveDialogs, BrowseDialogsListLinuxPrograms) {
    namespace fs = std::filesystem;
    const fs::path work = App().workDir();
    fs::remove(work / "runme");
    { std::ofstream(work / "decoy.exe") << "MZ"; }
    for (const DialogCase* c : {&Dialogs()[3], &Dialogs()[2]}) {
        SCOPED_TRACE(c->what);
        // The browse dialog's picture with the folder's contents, before and after a program
        // appears in it. The dialog lists the folder in the background: with a picture to
        // compare with, it waits (bounded) until the list differs from it by a row.
        auto browse = [&](const char* shot,
                          const std::optional<Image>& unlike) -> std::optional<Image> {
            auto w = Open(*c);
            if (!w) return std::nullopt;
            std::vector<XId> known;
            for (auto& v : App().Windows()) known.push_back(v.id);
            ClickRect(App().OnScreen(*w, c->ini, "browser"));
            std::optional<Window> files;
            WaitUntil([&] {
                for (auto& v : App().Windows())
                    if (std::find(known.begin(), known.end(), v.id) == known.end() &&
                        !v.overrideRedirect && v.rect.width > 200)
                        files = v;
                return files.has_value();
            });
            if (!files) return std::nullopt;
            ParkPointer();
            Image picture = WaitStable(files->rect);
            if (unlike && unlike->width == picture.width && unlike->height == picture.height) {
                WaitUntil(
                    [&] {
                        picture = X().Grab(files->rect);
                        return CountDiffering(*unlike, picture, 40) > 100;
                    },
                    std::chrono::seconds(4));
            }
            Keep(picture, std::string("browse-") + shot);
            X().Key("Escape");
            App().WaitWindowGone(files->id, std::chrono::seconds(3));
            CloseOtherWindows();
            return picture;
        };
        const auto without = browse("without-program", std::nullopt);
        ASSERT_TRUE(without) << "no file dialog opened from \"browser\"";
        { std::ofstream(work / "runme") << "#!/bin/sh\n"; }
        fs::permissions(work / "runme", fs::perms::owner_all);
        const auto with = browse("with-program", without);
        fs::remove(work / "runme");
        ASSERT_TRUE(with);
        ASSERT_EQ(with->width, without->width);
        // A row for the program: a few hundred pixels of its name and icon.
        EXPECT_GT(CountDiffering(*without, *with, 40), 100)
            << "the program does not show in the browse dialog's list";
    }
}

}  // namespace

}  // namespace kt57::live
