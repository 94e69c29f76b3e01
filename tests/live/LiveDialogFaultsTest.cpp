// The dialogs and pages as a user meets them on an X server with a window manager: that each one
// explains itself and does what its keys and controls promise.
#include <thread>

#include "LiveFixture.h"

namespace kt57::live {

namespace {

constexpr uint32_t kAccent = 0x20B7FB;  // the skin's accent, as RGB
const char* kColourChooser = "skin_color_choice.ini";
const char* kProfileManager = "skin_profile_manager.ini";
const char* kShortcut = "skin_shortcut.ini";

void AssignmentMenuItem(LiveApp& app, int itemsDown) {
    app.ShowPage(3);
    XSession::Get().ClickElement(app.PageElement("skin_assignment.ini", "Btn8"));
    if (!app.WaitForPopup()) return;
    for (int i = 0; i < itemsDown; ++i) XSession::Get().Key("Down");
    XSession::Get().Key("Return");
}

class LiveDialogFaults : public LiveGroup {
  protected:
    // Opens a dialog the way a user does, clicking again when a click right after the last
    // dialog closed was not taken.
    std::optional<Window> Open(const char* ini, const std::function<void()>& open) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            open();
            if (auto w = WaitForSkinWindow(ini, std::chrono::seconds(3))) return w;
            CloseOtherWindows();
        }
        return std::nullopt;
    }
    std::optional<Window> OpenColourChooser() {
        return Open(kColourChooser, [&] {
            App().ShowPage(1);
            ClickRect(App().PageElement("skin_dpi.ini", "DPI1 Color"));
        });
    }
    // Ends a dialog with its Cancel and waits until it is gone.
    void Cancel(const Window& w, const char* ini) {
        ClickRect(App().OnScreen(w, ini, "Cancel"));
        EXPECT_TRUE(App().WaitWindowGone(w.id, std::chrono::seconds(3)));
    }
    // True while the window stays up for `span`.
    bool StaysUp(const Window& w,
                 std::chrono::milliseconds span = std::chrono::milliseconds(1200)) {
        return !App().WaitWindowGone(w.id, span);
    }
    // The part of an element's on-screen rectangle, rows `top` … `top + rows` of it.
    static Rect Rows(const Rect& r, int top, int rows) { return {r.x, r.y + top, r.width, rows}; }
};

// Fault: Enter or Escape in the profile manager's name field closed the manager (as OK or
// Cancel) once the text was stored or when nothing had been typed.
TEST_F(LiveDialogFaults, ProfileManagerFieldsKeepEnterAndEscape) {
    auto w = Open(kProfileManager, [&] { ClickRect(App().MainElement("Profile Management")); });
    ASSERT_TRUE(w) << "the profile manager did not open";
    for (const char* key : {"Return", "Escape", "Return"}) {
        SCOPED_TRACE(key);
        X().Key(key);
        EXPECT_TRUE(StaysUp(*w)) << key << " in the name field closed the manager";
        if (HasFailure()) return;
    }
    Cancel(*w, kProfileManager);
}

// Fault: the key-combination dialog opened with its key field unfocused and drawn over its box,
// so nothing showed where the key goes and typing a key did nothing until the user clicked.
TEST_F(LiveDialogFaults, CombinationKeyShowsItsFieldAndTakesTheFirstKeyTyped) {
    auto w = Open(kShortcut, [&] { AssignmentMenuItem(App(), 18); });
    ASSERT_TRUE(w) << "the key-combination dialog did not open";
    ParkPointer();
    const Rect field = App().OnScreen(*w, kShortcut, "Single Key");
    const Image before = WaitStable(field);
    // The box the skin draws for the field shows: its top and bottom edges are the skin's.
    const Rect local = Skin(kShortcut).Element("Single Key");
    const Image skin = NormalImage(kShortcut);
    for (int top : {0, local.height - 3}) {
        const Image shown = X().Grab(Rows(field, top, 3));
        const Image drawn = skin.Crop(Rows(local, top, 3));
        EXPECT_LE(CountDiffering(drawn, shown, 40), local.width / 10)
            << "the field's box is covered (rows from " << top << ")";
    }
    X().Key("q");
    EXPECT_TRUE(WaitUntil([&] { return CountDiffering(before, X().Grab(field), 40) > 10; },
                          std::chrono::seconds(3)))
        << "the key typed right after opening did not show in the field";
    if (HasFailure()) Keep(X().Grab(w->rect), "shortcut-after-key");
    Cancel(*w, kShortcut);
}

// Fault: the colour chooser opened for a DPI stage colour showed speed, brightness, time and
// direction controls that a stage colour does not have.
TEST_F(LiveDialogFaults, StageColourChooserShowsOnlyColourControls) {
    auto w = OpenColourChooser();
    ASSERT_TRUE(w) << "the colour chooser did not open";
    ParkPointer();
    WaitStable(w->rect);
    const Image hidden = StateImage(kColourChooser, "Hide");
    for (const char* element : {"Light Speed TrackBar", "Light Bright TrackBar",
                                "Play Time UpDownBox", "Direction Right", "Direction Caption"}) {
        SCOPED_TRACE(element);
        const Rect local = Skin(kColourChooser).Element(element);
        const Image shown = X().Grab(App().OnScreen(*w, kColourChooser, element));
        EXPECT_LE(DifferingShare(hidden.Crop(local), shown, 40), 0.03)
            << element << " is drawn for a stage colour";
    }
    if (HasFailure()) Keep(X().Grab(w->rect), "stage-colour-chooser");
    Cancel(*w, kColourChooser);
}

// Fault: the colour chooser's hex box looked like a field but took no input.
TEST_F(LiveDialogFaults, ColourChooserHexBoxTakesATypedColour) {
    auto w = OpenColourChooser();
    ASSERT_TRUE(w) << "the colour chooser did not open";
    ClickRect(App().OnScreen(*w, kColourChooser, "rgb_edit"));
    X().Key("a", {"Control_L"});
    X().Type("00ff00");
    ParkPointer();
    const Rect swatch = App().OnScreen(*w, kColourChooser, "current color").Inset(12);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const Image now = X().Grab(swatch);
            return ColourDistance(now.At(now.width / 2, now.height / 2), 0x00FF00) <= 24;
        },
        std::chrono::seconds(3)))
        << "the typed colour did not become the current colour";
    if (HasFailure()) Keep(X().Grab(w->rect), "hex-box");
    Cancel(*w, kColourChooser);
}

// Fault: the current DPI stage's enabled box refused to be unchecked without a word.
TEST_F(LiveDialogFaults, CurrentDpiStageSaysWhyItStaysOn) {
    App().ShowPage(1);
    ClickRect(App().PageElement("skin_dpi.ini", "DPI1 Mode"));  // stage 1 is the current one
    ParkPointer();
    WaitUntil([&] {
        for (auto& v : App().Windows())
            if (v.overrideRedirect) return false;
        return true;
    });
    std::vector<XId> before;
    for (auto& v : App().Windows()) before.push_back(v.id);
    ClickRect(App().PageElement("skin_dpi.ini", "DPI1 Enable"));
    auto hint = App().WaitForPopup(before, std::chrono::seconds(3));
    EXPECT_TRUE(hint) << "no word on why the current stage stays on";
    if (hint) Keep(X().Grab(hint->rect), "current-stage-hint");
    ParkPointer();
}

// Fault: the double-click and pointer-speed sliders showed no numbers.
TEST_F(LiveDialogFaults, PerformanceSlidersShowTheirValues) {
    App().ShowPage(0);
    ParkPointer();
    for (const char* element : {"Click Value Caption", "Cursor Speed Value Caption"}) {
        SCOPED_TRACE(element);
        const Rect r = App().PageElement("skin_performance.ini", element);
        EXPECT_TRUE(WaitUntil([&] { return ShareNear(X().Grab(r), kAccent, 60) > 0.02; },
                              std::chrono::seconds(3)))
            << "no value beside the slider";
        if (HasFailure()) Keep(X().Grab(r), std::string("value-") + element);
    }
}

// Fault: after a language change the profile chooser still read "PROFILE1" in the old language.
TEST_F(LiveDialogFaults, ProfileChooserFollowsALanguageChange) {
    const Rect chooser = App().MainElement("Profile Select");
    auto choose = [&](int itemsDown) {
        ClickRect(App().MainElement("Language"));
        ASSERT_TRUE(App().WaitForPopup()) << "the language menu did not open";
        for (int i = 0; i < itemsDown; ++i) X().Key("Down");
        X().Key("Return");
    };
    ParkPointer();
    const Image english = WaitStable(chooser);
    choose(2);  // Simplified Chinese
    ParkPointer();
    const bool changed =
        WaitUntil([&] { return CountDiffering(english, X().Grab(chooser), 40) > 20; },
                  std::chrono::seconds(3));
    if (!changed) Keep(X().Grab(App().Main().rect), "language-changed");
    choose(1);  // back to English for the group's other cases
    EXPECT_TRUE(changed) << "the profile chooser kept the old language";
    ParkPointer();
    EXPECT_TRUE(WaitUntil([&] { return CountDiffering(english, X().Grab(chooser), 40) <= 20; },
                          std::chrono::seconds(3)));
}

// Fault: Enter on the factory-reset question confirmed it: the key a user presses to get past a
// box reset the profile for good.
TEST_F(LiveDialogFaults, EnterDoesNotConfirmTheFactoryReset) {
    const Rect line = App().MainElement("Status Line");
    auto question =
        Open("skin_message.ini", [&] { ClickRect(App().MainElement("RESET DEFAULT")); });
    ASSERT_TRUE(question) << "the reset question did not open";
    X().Key("Return");
    EXPECT_TRUE(App().WaitWindowGone(question->id, std::chrono::seconds(3)))
        << "Enter did not answer the question";
    // A reset answers on the status line ("Factory settings restored"); none may come.
    EXPECT_FALSE(WaitUntil([&] { return ShareNear(X().Grab(line), kAccent, 40) > 0.01; },
                           std::chrono::milliseconds(1500)))
        << "Enter reset the profile";
}

// Fault: the main window's help and website buttons did nothing: there is neither here.
TEST_F(LiveDialogFaults, NoHelpOrWebsiteButtons) {
    ParkPointer();
    const Image hidden = StateImage("skin_main.ini", "Hide");
    for (const char* element : {"Help", "Web"}) {
        SCOPED_TRACE(element);
        const Rect local = Skin("skin_main.ini").Element(element);
        const Image shown = X().Grab(App().MainElement(element));
        EXPECT_LE(DifferingShare(hidden.Crop(local), shown, 40), 0.05) << element << " is shown";
        if (HasFailure()) Keep(shown, std::string("title-") + element);
    }
}

}  // namespace

}  // namespace kt57::live
