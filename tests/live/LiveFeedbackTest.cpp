// What the main window answers, live: the status line after a save, an export, a failed
// import and a colour file that cannot be written, where the file dialogs start, the icon hints,
// and the window's title and class. (Closing, choosing a profile and the question before an exit:
// LiveShellQuestionsTest.)
#include <filesystem>
#include <fstream>

#include "LiveFixture.h"

namespace kt57::live {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kAccent = 0x20B7FB;  // the skin's accent, as RGB
constexpr uint32_t kRed = 0xFF3C3C;

class LiveFeedback : public LiveGroup {
  protected:
    Rect Line() { return App().MainElement("Status Line"); }
    double LineShare(uint32_t colour) { return ShareNear(X().Grab(Line()), colour, 40); }
    bool LineShows(uint32_t colour) { return LineShare(colour) > 0.01; }

    // Waits for the answer on the line; then until it goes, which must be about three seconds.
    void ExpectAnswer(uint32_t colour, const std::string& what) {
        ASSERT_TRUE(WaitUntil([&] { return LineShows(colour); }, std::chrono::seconds(4)))
            << "no answer in the line after " << what;
        const auto shown = Clock::now();
        Keep(X().Grab(Line()), "status-" + what);
        ASSERT_TRUE(WaitUntil([&] { return !LineShows(colour); }, std::chrono::seconds(6)))
            << "the answer after " << what << " stays";
        const auto lasted =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - shown);
        EXPECT_GE(lasted.count(), 2300) << what;
        EXPECT_LE(lasted.count(), 4500) << what;
    }

    // Rests the pointer on an element once no hint is up (the hint window is reused, so a new
    // hint is a popup appearing again); true when a hint shows.
    bool HintShows(const Rect& element, const Rect& rest) {
        X().MoveTo(rest.x, rest.y);
        WaitUntil([&] {
            for (auto& w : App().Windows())
                if (w.overrideRedirect) return false;
            return true;
        });
        Hover(element);
        auto hint = App().WaitForPopup({}, std::chrono::seconds(4));
        if (hint) Keep(X().Grab(hint->rect), "hint-" + ToString(element));
        return hint.has_value();
    }

    // A managed window of this copy that is not in `known` (a file dialog).
    std::optional<Window> WaitForNewWindow(const std::vector<XId>& known) {
        std::optional<Window> found;
        WaitUntil([&] {
            for (auto& w : App().Windows())
                if (!w.overrideRedirect &&
                    std::find(known.begin(), known.end(), w.id) == known.end())
                    found = w;
            return found.has_value();
        });
        return found;
    }
    std::vector<XId> Known() {
        std::vector<XId> ids;
        for (auto& w : App().Windows()) ids.push_back(w.id);
        return ids;
    }
};

TEST_F(LiveFeedback, TheWindowIsCalledKt57AndCarriesTheDesktopEntrysClass) {
    auto described = X().Describe(App().Main().id);
    ASSERT_TRUE(described);
    EXPECT_EQ(described->name, "KT57");
    EXPECT_EQ(X().ClassOf(App().Main().id).second, "org.kt57project.KT57");
}

// SAVE answers in the accent colour for about three seconds.
TEST_F(LiveFeedback, SaveAnswersOnTheStatusLine) {
    EXPECT_FALSE(LineShows(kAccent)) << "the line shows something before any action";
    ClickRect(App().MainElement("Apply"));
    ParkPointer();
    ExpectAnswer(kAccent, "save");
}

// The colour chooser's OK stores the user colours; when their file cannot be written (a folder
// is in its place) the line says so in red.
TEST_F(LiveFeedback, AColourFileThatCannotBeWrittenAnswersInRed) {
    const fs::path file = fs::path(App().configDir()) / "customDefineColor.txt";
    fs::remove_all(file);
    fs::create_directories(file / "in-the-way");
    App().ShowPage(1);
    ClickRect(App().PageElement("skin_dpi.ini", "DPI1 Color"));
    auto chooser = WaitForSkinWindow("skin_color_choice.ini", std::chrono::seconds(4));
    ASSERT_TRUE(chooser) << "the colour chooser did not open";
    ClickRect(App().OnScreen(*chooser, "skin_color_choice.ini", "Ok"));
    ASSERT_TRUE(App().WaitWindowGone(chooser->id));
    ParkPointer();
    ExpectAnswer(kRed, "colour-file-not-written");
    fs::remove_all(file);
}

// Export starts in the documents folder (never beside the live profile files) and says it is
// done; Import starts where that export went and says in red that a broken file was refused.
TEST_F(LiveFeedback, FileDialogsStartInTheDocumentsThenWhereTheLastProfileWent) {
    const std::string documents = App().folder() + "/Documents";
    fs::create_directories(documents);
    std::ofstream(documents + "/broken.KT57Mx") << "no profile";

    auto known = Known();
    ClickRect(App().MainElement("Export"));
    auto dialog = WaitForNewWindow(known);
    ASSERT_TRUE(dialog) << "no file dialog on Export";
    X().Key("Return");  // the proposed name, in the folder the dialog starts in
    ASSERT_TRUE(App().WaitWindowGone(dialog->id));
    ParkPointer();
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(documents + "/PROFILE1.KT57Mx"); }))
        << "the export did not go into the documents folder";
    ExpectAnswer(kAccent, "export");

    known = Known();
    ClickRect(App().MainElement("Import"));
    dialog = WaitForNewWindow(known);
    ASSERT_TRUE(dialog) << "no file dialog on Import";
    // A bare name: it is found only in the folder the dialog starts in.
    X().Type("broken.KT57Mx");
    X().Key("Return");
    ASSERT_TRUE(App().WaitWindowGone(dialog->id));
    ParkPointer();
    ExpectAnswer(kRed, "import-refused");
}

// The icon-only buttons and the lighting preview show a hint when the pointer rests on them.
TEST_F(LiveFeedback, IconButtonsAndTheLightingPreviewHaveHints) {
    struct Place {
        const char* ini;  // empty: the main window
        const char* element;
    };
    App().ShowPage(0);
    // ("Help" and "Web" are not shown: there is no help and no website to open.)
    for (const Place p :
         {Place{"", "Min"}, Place{"", "Exit"}, Place{"skin_performance.ini", "Led Sim3"}}) {
        SCOPED_TRACE(p.element);
        const Rect element =
            *p.ini ? App().PageElement(p.ini, p.element) : App().MainElement(p.element);
        EXPECT_TRUE(HintShows(element, {X().screenWidth() - 2, X().screenHeight() - 2, 1, 1}))
            << "no hint";
    }
    ParkPointer();

    // The macro window's tools, "●" (record) among them.
    App().ShowPage(3);
    ClickRect(App().PageElement("skin_assignment.ini", "Btn8"));
    ASSERT_TRUE(App().WaitForPopup()) << "the assignment menu did not open";
    X().Key("Down");
    X().Key("Return");
    auto macro = WaitForSkinWindow("skin_macro_manager.ini");
    ASSERT_TRUE(macro) << "the macro manager did not open";
    for (const char* tool : {"BUTTON_Record_Start", "BUTTON_New", "BUTTON_ImportMacro"}) {
        SCOPED_TRACE(tool);
        EXPECT_TRUE(HintShows(App().OnScreen(*macro, "skin_macro_manager.ini", tool),
                              {macro->rect.x + 600, macro->rect.y + 580, 1, 1}))
            << "no hint";
    }
    X().MoveTo(macro->rect.x + 600, macro->rect.y + 580);
    for (int i = 0; i < 3 && App().WindowOfSize(macro->rect.width, macro->rect.height); ++i) {
        ClickRect(App().OnScreen(*macro, "skin_macro_manager.ini", "Cancel"));
        App().WaitWindowGone(macro->id, std::chrono::seconds(2));
    }
}

}  // namespace

}  // namespace kt57::live
