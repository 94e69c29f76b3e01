// Balloon hints and multi-line captions, on a mouse whose firmware is older than the built-in
// image (so the update tool has something to list).
#include "LiveFixture.h"
#include "LiveMenuInk.h"

namespace kt57::live {

namespace {

class LiveHints : public LiveGroup {
  public:
    static void SetUpTestSuite() {
        AppOptions options;
        options.firmware = "0x0499";
        Start(options);
    }

  protected:
    // Lines of text in a picture: bands of ink (the reader of menu rows serves here too).
    static size_t TextLines(const Image& picture) {
        size_t n = 0;
        for (const MenuRow& r : ReadMenuRows(picture))
            if (r.bottom - r.top >= 6 && r.textRight - r.textLeft >= 10) ++n;  // not a border
        return n;
    }
};

// Fault: the update tool's hint was sized for one line, so the list of updates below
// "Version update" was cut off.
TEST_F(LiveHints, UpdateToolHintShowsEveryLine) {
    std::vector<XId> known;
    for (auto& w : App().Windows()) known.push_back(w.id);
    Keep(X().Grab(App().MainElement("Update Tool").Inset(-4)), "update-tool");
    Hover(App().MainElement("Update Tool"));
    auto hint = App().WaitForPopup(known, std::chrono::seconds(4));
    ASSERT_TRUE(hint) << "no hint over \"Update Tool\"";
    const Image picture = WaitStable(hint->rect);
    Keep(picture, "update-tool-hint");
    // "Version update" and at least the one mouse to update.
    EXPECT_GE(TextLines(picture), 2u) << "hint " << ToString(hint->rect);
    ParkPointer();
}

// Fault: hint 178 of the launch and text dialogs ("This feature requires …") was elided to one
// line; it needs two at the dialogs' width.
TEST_F(LiveHints, LaunchAndTextDialogHintShowsWhole) {
    for (auto [ini, down] :
         {std::pair{"skin_lanuch_program.ini", 2}, {"skin_send_string.ini", 3}}) {
        SCOPED_TRACE(ini);
        App().ShowPage(3);
        ClickRect(App().PageElement("skin_assignment.ini", "Btn8"));
        ASSERT_TRUE(App().WaitForPopup());
        for (int i = 0; i < down; ++i) X().Key("Down");
        X().Key("Return");
        auto w = WaitForSkinWindow(ini);
        ASSERT_TRUE(w);
        ParkPointer();
        const Image hint = X().Grab(App().OnScreen(*w, ini, "Hint1 Caption"));
        Keep(hint, std::string("hint-178-") + ini);
        EXPECT_GE(TextLines(hint), 2u);
        CloseOtherWindows();
    }
}

// Once seen live: after the colour chooser's OK, the update tool, its CLOSE and the main
// window's close button, the utility died with a segfault inside QtCore. The copy must live on
// and show its window again when started a second time.
TEST_F(LiveHints, ColourChooserThenUpdateWindowThenCloseKeepsTheProgramAlive) {
    App().ShowPage(1);
    ClickRect(App().PageElement("skin_dpi.ini", "DPI1 Color"));
    auto chooser = WaitForSkinWindow("skin_color_choice.ini");
    ASSERT_TRUE(chooser);
    ClickRect(App().OnScreen(*chooser, "skin_color_choice.ini", "Ok"));
    ASSERT_TRUE(App().WaitWindowGone(chooser->id, std::chrono::seconds(3)))
        << "the colour chooser did not end on Ok";
    ClickRect(App().MainElement("Update Tool"));
    auto update = WaitForSkinWindow("skin_update_hint.ini");
    ASSERT_TRUE(update) << "the update window did not open";
    ClickRect(App().OnScreen(*update, "skin_update_hint.ini", "Close"));
    ASSERT_TRUE(App().WaitWindowGone(update->id, std::chrono::seconds(3)));
    ClickRect(App().MainElement("Exit"));
    ASSERT_TRUE(App().WaitWindowGone(App().Main().id, std::chrono::seconds(3)));
    EXPECT_TRUE(App().Running()) << "the utility ended";
    // A second start brings the running copy's window back.
    EXPECT_EQ(App().RunTool({"kt57"}), 0);
    const SkinLayout& main = Skin("skin_main.ini");
    auto shown = App().WaitForWindow(main.width, main.height);
    ASSERT_TRUE(shown) << "the main window did not come back";
    App().Main() = *shown;
    EXPECT_TRUE(App().Running());
}

}  // namespace

}  // namespace kt57::live
