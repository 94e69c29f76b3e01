// The macro manager on an X server: hover, recording, the insert page, and a library that cannot
// be saved.
#include <filesystem>

#include "LiveFixture.h"

namespace kt57::live {

namespace {

const char* kMacro = "skin_macro_manager.ini";

class LiveMacro : public LiveGroup {
  protected:
    void SetUp() override {
        LiveGroup::SetUp();
        // "Macro manager" is the assignment menu's first item.
        App().ShowPage(3);
        ClickRect(App().PageElement("skin_assignment.ini", "Btn8"));
        ASSERT_TRUE(App().WaitForPopup()) << "the assignment menu did not open";
        X().Key("Down");
        X().Key("Return");
        auto w = WaitForSkinWindow(kMacro);
        ASSERT_TRUE(w) << "the macro manager did not open";
        window_ = *w;
    }

    // Alt+F4 does not end the macro manager (it stays modal while hidden), so its Cancel does.
    void TearDown() override {
        if (App().WindowOfSize(window_.rect.width, window_.rect.height)) {
            X().Key("Escape");  // a popup menu or a recording still running
            for (int i = 0; i < 3; ++i) {
                Click("Cancel");
                if (App().WaitWindowGone(window_.id, std::chrono::seconds(2))) break;
            }
        }
        LiveGroup::TearDown();
    }

    Rect At(const std::string& element) { return App().OnScreen(window_, kMacro, element); }
    void Click(const std::string& element) { ClickRect(At(element)); }
    // Parks the pointer inside the window where no element is.
    void Rest() { X().MoveTo(window_.rect.x + 600, window_.rect.y + 580); }
    bool LooksLike(const char* state, const std::string& element) {
        const Image shown = X().Grab(At(element));
        const Rect r = Skin(kMacro).Element(element);
        return MeanDistance(shown, StateImage(kMacro, state).Crop(r)) <
               MeanDistance(shown, StateImage(kMacro, "Normal").Crop(r));
    }
    // "Ok" is disabled exactly while a recording runs (and while the insert page is open).
    bool OkDisabled() { return LooksLike("Disable", "Ok"); }

    // Starts a recording; the first click after a new macro may only end the renaming of its
    // name, which is not what these tests look at.
    bool StartRecording() {
        for (int i = 0; i < 3; ++i) {
            X().ClickElement(At("BUTTON_Record_Start"));
            if (WaitUntil([&] { return OkDisabled(); }, std::chrono::milliseconds(700))) {
                Rest();
                return true;
            }
        }
        Keep(X().Grab(window_.rect), "recording-not-started");
        return false;
    }

    // Ends a recording however many clicks on the stop icon it takes (up to three).
    bool StopRecording() {
        for (int i = 0; i < 3 && OkDisabled(); ++i) {
            const Rect r = At("BUTTON_Record_Stop");
            X().ClickElement(r);
            WaitUntil([&] { return !OkDisabled(); }, std::chrono::milliseconds(500));
        }
        Rest();
        const bool stopped = WaitUntil([&] { return !OkDisabled(); }, std::chrono::seconds(1));
        if (!stopped) Keep(X().Grab(window_.rect), "recording-not-stopped");
        return stopped;
    }

    // Types a name and adds the macro with "+"; the list then shows it.
    void NewMacro(const std::string& name) {
        const Rect field = At("Edit_Macro_Name");
        const Rect list = At("BUTTON_List_MacroName");
        const Image emptyList = X().Grab(list);
        Image shown = X().Grab(field);
        ClickRect(field);
        WaitUntil([&] { return CountDiffering(shown, X().Grab(field), 40) > 0; },
                  std::chrono::seconds(1));  // the caret
        shown = X().Grab(field);
        X().Type(name);
        WaitUntil([&] { return CountDiffering(shown, X().Grab(field), 40) > 20; },
                  std::chrono::seconds(2));
        Click("BUTTON_New");
        ASSERT_TRUE(WaitUntil([&] { return CountDiffering(emptyList, X().Grab(list), 40) > 20; },
                              std::chrono::seconds(3)))
            << "no macro was added";
        // The new macro's name is being edited; a click on a free spot of the window ends that,
        // as a user's click elsewhere does.
        Rest();
        X().Press(1);
        X().Release(1);
        WaitStable(window_.rect);
    }

    Window window_;
};

// Fault: hovering the playback panel repainted "Page Insert Option" (a frame that is not to be
// drawn) from its Over and Normal images, wiping every caption and radio mark there.
TEST_F(LiveMacro, HoverOverThePlaybackPanelKeepsItsCaptionsAndMarks) {
    NewMacro("Hover");
    const Rect panel = At("Page Insert Option");
    Rest();
    const Image before = WaitStable(panel);
    for (const char* e : {"BUTTON_LoopTimes", "Caption Edit Times", "BUTTON_Delay_OFF",
                          "Caption Delay Off", "Record Before", "Caption Record After"}) {
        const Rect r = At(e);
        X().MoveTo(r.CentreX(), r.CentreY());
        WaitStable(panel);
    }
    Rest();
    const Image after = WaitStable(panel);
    Keep(before, "playback-before");
    Keep(after, "playback-after");
    EXPECT_LT(DifferingShare(before, after, 40), 0.005)
        << "the panel looks different after the pointer went over it";
}

// Fault: STOP needed two clicks while recording: the first only moved the focus to the name
// field. Both stop controls are tried: the START button (captioned STOP while recording) and
// the stop icon.
TEST_F(LiveMacro, OneClickOnStopEndsTheRecording) {
    NewMacro("Stop");
    for (const char* stop : {"BUTTON_Start_Record", "BUTTON_Record_Stop"}) {
        SCOPED_TRACE(stop);
        ASSERT_TRUE(StartRecording()) << "the recording did not start";
        X().Key("a");
        Click(stop);
        Rest();
        EXPECT_TRUE(WaitUntil([&] { return !OkDisabled(); }, std::chrono::seconds(2)))
            << "one click on " << stop << " did not end the recording";
        // Whatever the outcome, end it before the next round.
        ASSERT_TRUE(StopRecording());
    }
}

// Fault: with the insert page open the main page's "Ok" and the step list stayed enabled; the
// rest of the main page is disabled while the page is open.
TEST_F(LiveMacro, InsertPageDisablesOkAndTheStepList) {
    NewMacro("Insert");
    // Two steps, recorded.
    ASSERT_TRUE(StartRecording()) << "the recording did not start";
    X().Key("b");
    ASSERT_TRUE(StopRecording()) << "the recording did not end";
    // Select the first step and open the insert page as "Macro_Item_Insert" does.
    Click("BUTTON_List_key_sequence_ex_Key");
    const Image panelBefore = X().Grab(At("Page Insert Option"));
    auto pageOpen = [&] {
        return DifferingShare(panelBefore, X().Grab(At("Page Insert Option")), 40) > 0.08;
    };
    for (int i = 0; i < 3 && !pageOpen(); ++i) {
        X().ClickElement(At("Macro_Item_Insert"));
        WaitUntil(pageOpen, std::chrono::milliseconds(700));
    }
    Rest();
    if (!pageOpen()) Keep(X().Grab(window_.rect), "insert-page-not-open");
    ASSERT_TRUE(pageOpen()) << "the insert page did not open";
    WaitStable(window_.rect);
    const Image list = X().Grab(At("BUTTON_List_key_sequence_ex"));
    EXPECT_TRUE(OkDisabled()) << "\"Ok\" stays enabled under the open insert page";
    // A click on "Ok" does nothing while the page is open.
    Click("Ok");
    Rest();
    EXPECT_FALSE(App().WaitWindowGone(window_.id, std::chrono::milliseconds(800)))
        << "\"Ok\" closed the window under the open insert page";
    // The step list takes no click: its selection stays.
    const Rect second = At("BUTTON_List_key_sequence_ex_Key").Moved(0, 24);
    ClickRect(second);
    Rest();
    EXPECT_LT(DifferingShare(list, WaitStable(At("BUTTON_List_key_sequence_ex")), 24), 0.01)
        << "the step list took a click under the open insert page";
}

// Fault: the main page's "Insert Mode Select" opened the insert page with no step selected; it
// follows the rule of "Macro_Item_Insert" (a step must be selected).
TEST_F(LiveMacro, InsertModeSelectOpensNoInsertPageWithoutASelectedStep) {
    NewMacro("Empty");
    const Rect panel = At("Page Insert Option");
    Rest();
    const Image before = WaitStable(panel);
    Click("Insert Mode Select");
    if (auto menu = App().WaitForPopup({}, std::chrono::seconds(2))) {
        X().Key("Down");
        X().Key("Return");
        App().WaitWindowGone(menu->id, std::chrono::seconds(2));
    }
    Rest();
    const Image after = WaitStable(panel);
    Keep(after, "insert-mode-select-no-step");
    EXPECT_LT(DifferingShare(before, after, 40), 0.08) << "the insert page opened with no step";
}

// OK with a library file that cannot be written (a folder in its place) tells so in a notice over
// the window; the notice's "Ok" ends it and the manager closes.
TEST_F(LiveMacro, OkWithALibraryThatCannotBeSavedShowsANotice) {
    namespace fs = std::filesystem;
    const fs::path file = fs::path(App().configDir()) / "macro.orb";
    fs::remove_all(file);
    fs::create_directories(file / "in-the-way");
    NewMacro("Unsaved");
    Click("Ok");
    auto notice = WaitForSkinWindow("skin_message_hint.ini", std::chrono::seconds(4));
    ASSERT_TRUE(notice) << "no notice that the macros were not saved";
    Keep(X().Grab(notice->rect), "macros-not-saved");
    ClickRect(App().OnScreen(*notice, "skin_message_hint.ini", "Ok"));
    EXPECT_TRUE(App().WaitWindowGone(notice->id));
    EXPECT_TRUE(App().WaitWindowGone(window_.id)) << "the manager stayed after the notice";
    fs::remove_all(file);
}

}  // namespace

}  // namespace kt57::live
