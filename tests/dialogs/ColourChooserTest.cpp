/*
 * Tests the user colour file on its own and then the colour dialog that uses it. Show and
 * ChooseColour run the dialog while env.script plays the user, and the script ends by clicking Ok
 * or Cancel. Results come back through the request or colour passed in, the previews collected on
 * the way and the colour file on disk. Colours are integers with red in the low byte; the file
 * writes that integer as it is, while the hex box shows red first, so 0x0180FF reads FF8001 there.
 */
#include <QTest>

#include <cstdio>
#include <fstream>
#include <span>
#include <sstream>

#include "../support/HostileFiles.h"
#include "DialogTestSupport.h"
#include "dialogs/UserColours.h"

namespace kt57::gui::test {
namespace {

// Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an empty
// string, which then fails the comparison in the caller.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts lines from 0. Past the end the result is empty if the text ends with a newline; otherwise
// it is the last line again, because getline leaves the string alone once the stream is at its
// end.
std::string Line(const std::string& text, int n) {
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i <= n; ++i) std::getline(in, line);
    return line;
}

// A line counts by its position as well as its letter: the first belongs to slot A, the second to
// B. A line that does not fit leaves the default of its slot and does not disturb the next one.
TEST(UserColoursTest, LoadTakesOnlyLinesOfTheirOwnSlot) {
    TempFolder dir;
    struct Case {
        std::string firstLine;
        uint32_t slotA;
    } cases[] = {
        {"ColorB=00FF00", 0x0000FF},  // wrong letter: A keeps its default red
        {"ColorA=123456", 0x123456},
        {"ColorA=12345G", 0x012345},  // the number ends at the first non-hex digit
        {"ColorA=", 0x0000FF},
        {"ColorA=FFFFFFFF", 0x0000FF},  // −1 is an empty slot: default
        {"colora=123456", 0x0000FF},
    };
    for (const auto& c : cases) {
        // The first line ends in CRLF and the second in LF, so both line ends are covered in each
        // case.
        WriteText(dir.File("c.txt"), c.firstLine + "\r\nColorB=ABCDEF\n");
        UserColours colours;
        colours.LoadUserColours(dir.File("c.txt"));
        EXPECT_EQ(colours.UserColour(0), c.slotA) << c.firstLine;
        EXPECT_EQ(colours.UserColour(1), 0xABCDEFu) << c.firstLine;
        EXPECT_EQ(colours.UserColour(2), 0x00FFFFu) << c.firstLine;  // no line: default
    }
    // A huge file (its first line a valid one) is no file of ours: defaults, and never read whole.
    const std::filesystem::path huge = dir.File("huge.txt");
    WriteText(huge.string(), "ColorA=123456\n");
    // Growing the file keeps its valid first line, so a default in slot A shows that the file was
    // turned down as a whole and not for its content.
    std::filesystem::resize_file(huge, kt57::test::kHugeFileSize);
    // The peak never falls, so it is taken just before loading; the difference is then what the
    // load added.
    const long peak = kt57::test::PeakResidentMiB();
    UserColours colours;
    colours.LoadUserColours(huge);
    EXPECT_EQ(colours.UserColour(0), 0x0000FFu);
    EXPECT_LT(kt57::test::PeakResidentMiB() - peak, kt57::test::kBoundedReadMiB);
}

TEST(UserColoursTest, SavedFileIsCanonicalAndReadsBack) {
    TempFolder dir;
    UserColours colours;
    colours.SetUserColour(2, 0x123456);
    ASSERT_TRUE(colours.SaveUserColours(dir.File("c.txt")));
    const std::string text = ReadText(dir.File("c.txt"));
    EXPECT_EQ(Line(text, 0), "ColorA=0000FF");
    EXPECT_EQ(Line(text, 2), "ColorC=123456");
    EXPECT_EQ(Line(text, 15), "ColorP=000000");
    UserColours again;
    again.LoadUserColours(dir.File("c.txt"));
    for (int i = 0; i < kUserColourSlots; ++i)
        EXPECT_EQ(again.UserColour(i), colours.UserColour(i));
}

class ColourChooserTest : public DialogFixture {
  protected:
    void SetUp() override {
        std::vector<std::string> names = {"Caption Title", "standard color",
                                          "custom color",  "red",
                                          "green",         "blue",
                                          "red_caption",   "green_caption",
                                          "blue_caption",  "red_edit",
                                          "green_edit",    "blue_edit",
                                          "rgb_edit",      "current color",
                                          "AppendToUser",  "Ok",
                                          "Cancel",        "Exit"};
        for (int i = 0; i < 9; ++i) names.push_back("UserDef" + std::to_string(i + 1));
        // Standard cells are named by row and column with eight to a row, so the last, i = 28, is
        // "[3][4]".
        for (int i = 0; i < 29; ++i)
            names.push_back("[" + std::to_string(i / 8) + "][" + std::to_string(i % 8) + "]");
        WriteGridSkin(skins, "skin_color_choice.ini", names);
        colourFile = config.File("customDefineColor.txt");
    }
    // Returns 1 for Ok and 2 for Cancel. The previews are not cleared between calls, so a test
    // that shows the dialog twice finds both runs in the list.
    int Show(ColourRequest& request) {
        return form.ShowColourDialog([this](const ColourRequest& r) { previews.push_back(r); },
                                     "skin_color_choice.ini", request, colourFile);
    }
    std::string colourFile;
    std::vector<ColourRequest> previews;
};

TEST_F(ColourChooserTest, CtrlClickStoresTheColourInTheCellAndOnlyOkWritesTheFile) {
    ColourRequest request;
    request.customMode = 1;
    request.colour = 0x123456;
    // Stays set for both dialogs below, so either click on UserDef3 stores the current colour in
    // the cell instead of taking the cell's colour.
    env.ctrl = true;
    env.script = [&] {
        Click(u"UserDef3");
        EXPECT_TRUE(Checked(u"UserDef3"));
        Click(u"Cancel");
    };
    // The colour stored in the cell is dropped with Cancel, and the request still holds 0x123456
    // for the second run.
    EXPECT_EQ(Show(request), 2);
    EXPECT_FALSE(std::filesystem::exists(colourFile));
    EXPECT_FALSE(host.ModalWindowOpen());

    env.script = [&] {
        Click(u"UserDef3");
        Click(u"Ok");
    };
    EXPECT_EQ(Show(request), 1);
    EXPECT_EQ(Line(ReadText(colourFile), 2), "ColorC=123456");
    EXPECT_EQ(Line(ReadText(colourFile), 0), "ColorA=0000FF");
}

// The edit, the slider, the hex caption and the request have to agree after each keystroke that
// changes the channel. "300" is cut to 255, so red goes from 0x10 to 0xFF and the caption reads
// FF0000.
TEST_F(ColourChooserTest, ChannelEditClampsAndClearsToZero) {
    ColourRequest request;
    request.customMode = 1;
    request.colour = 0x000010;
    env.script = [&] {
        QLineEdit* red = form.ChannelEdit(0);
        ASSERT_TRUE(red->isVisible());
        red->selectAll();
        QTest::keyClicks(red, "300");
        EXPECT_EQ(red->text(), "255");
        EXPECT_EQ(form.Request().colour & 0xFF, 255u);
        EXPECT_EQ(form.Skin()->FindElement(u"red")->position, 255);
        EXPECT_EQ(form.Skin()->FindElement(u"rgb_edit")->caption, u"FF0000");
        red->selectAll();
        QTest::keyClick(red, Qt::Key_Backspace);
        // An emptied edit shows 0 instead of staying blank, so the channel always has a value to
        // store.
        EXPECT_EQ(red->text(), "0");
        EXPECT_EQ(form.Request().colour & 0xFF, 0u);
        Click(u"Ok");
    };
    EXPECT_EQ(Show(request), 1);
    EXPECT_EQ(request.colour, 0u);
    ASSERT_FALSE(previews.empty());
}

// The two modes enable opposite sets of controls: standard cells in one, sliders in the other.
// Cell [1][3] returns index 1 * 8 + 3 = 11.
TEST_F(ColourChooserTest, StandardCellReturnsItsIndexAndItsColour) {
    ColourRequest request;
    request.customMode = 1;
    request.colour = 0x445566;
    env.script = [&] {
        EXPECT_FALSE(Enabled(u"[1][3]"));
        Click(u"standard color");
        EXPECT_TRUE(Enabled(u"[1][3]"));
        EXPECT_FALSE(Enabled(u"red"));
        // The checked cell's colour is the current colour from the moment the mode changes.
        EXPECT_EQ(form.Skin()->FindElement(u"current color")->colour, 0x0000FFu);
        Click(u"[1][3]");
        // The caption has red first and the request has red in the low byte, so BFFF80 here is
        // 0x80FFBF below.
        EXPECT_EQ(form.Skin()->FindElement(u"rgb_edit")->caption, u"BFFF80");
        Click(u"Ok");
    };
    EXPECT_EQ(Show(request), 1);
    EXPECT_EQ(request.customMode, 0);
    EXPECT_EQ(request.standardIndex, 11);
    EXPECT_EQ(request.colour, 0x80FFBFu);  // light chartreuse, red in the low byte
    ASSERT_FALSE(previews.empty());
    EXPECT_EQ(previews.back().colour, 0x80FFBFu);
}

TEST_F(ColourChooserTest, StandardCellChangesTheColourOfAnRgbCaller) {
    // The DPI page keeps only red, green and blue.
    uint32_t colour = 0x445566;
    // The caller passes a bare colour and has no place for a cell index, so the cell's own colour
    // has to come back: [2][6] is cell 22, with 0x80 in the blue byte.
    env.script = [&] {
        Click(u"standard color");
        Click(u"[2][6]");
        Click(u"Ok");
    };
    EXPECT_TRUE(form.ChooseColour(nullptr, colour, 0, nullptr));
    EXPECT_EQ(colour, 0x800000u);  // navy
}

TEST_F(ColourChooserTest, SpecialNinthCell) {
    ColourRequest request;
    request.customMode = 1;
    request.colour = 0x0000FF;
    request.specialCellEnabled = 1;
    env.script = [&] {
        EXPECT_TRUE(Checked(u"UserDef1"));  // red is slot A
        // The ninth cell stands for no colour of its own. The controls that edit or store a colour
        // are switched off, but the request's colour stays 0x0000FF beside specialCellChosen.
        Click(u"UserDef9");
        EXPECT_FALSE(Enabled(u"AppendToUser"));
        EXPECT_EQ(form.Skin()->FindElement(u"current color")->colour, kNoColour);
        EXPECT_FALSE(form.ChannelEdit(0)->isEnabled());
        Click(u"Ok");
    };
    EXPECT_EQ(Show(request), 1);
    EXPECT_EQ(request.specialCellChosen, 1);
    EXPECT_EQ(request.colour, 0x0000FFu);

    // Runs on the same request, so the dialog opens with the ninth cell checked. Picking an
    // ordinary cell clears the flag again and brings that slot's colour.
    env.script = [&] {
        EXPECT_TRUE(Checked(u"UserDef9"));
        Click(u"UserDef4");
        EXPECT_TRUE(Enabled(u"AppendToUser"));
        Click(u"Ok");
    };
    EXPECT_EQ(Show(request), 1);
    EXPECT_EQ(request.specialCellChosen, 0);
    EXPECT_EQ(request.colour, 0x00FF00u);
}

TEST_F(ColourChooserTest, CancelPreviewsTheOpeningRequestAndChooseColourReportsOnlyChanges) {
    uint32_t colour = 0x0000FF;
    env.script = [&] {
        Click(u"UserDef5");
        Click(u"Cancel");
    };
    std::vector<ColourRequest> seen;
    auto preview = [&](const ColourRequest& r) { seen.push_back(r); };
    EXPECT_FALSE(form.ChooseColour(preview, colour, 7, nullptr));
    EXPECT_EQ(colour, 0x0000FFu);
    // One preview comes from the click on UserDef5 and a last one from Cancel, which puts the
    // caller's display back.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back().colour, 0x0000FFu);  // back to what it was
    EXPECT_EQ(seen.back().target, 7);

    // The return value tells whether the colour changed, not which button closed the dialog, so Ok
    // without a change is false.
    env.script = [&] { Click(u"Ok"); };
    EXPECT_FALSE(form.ChooseColour(preview, colour, 0, nullptr));  // unchanged

    env.script = [&] {
        Click(u"UserDef5");
        Click(u"Ok");
    };
    EXPECT_TRUE(form.ChooseColour(preview, colour, 0, nullptr));
    EXPECT_EQ(colour, 0xFF0000u);
}

// Timeline: the changes come at 0 and 60, nothing is previewed by 120, and one preview is there by
// 170. The delay after the last change is thus more than 60 and at most 110, and a timer not
// restarted by the second change would have fired by 120.
TEST_F(ColourChooserTest, PanelChangesAreShownAtOnceAndPreviewedAfterTheyStop) {
    ColourRequest request;
    request.customMode = 1;
    request.colour = 0x000000;
    env.script = [&] {
        const size_t before = previews.size();
        // 0x204060 has 0x20 = 32 in its high byte. The edit follows at once, only the preview
        // waits.
        form.PanelColourChanged(0x204060);
        EXPECT_EQ(form.ChannelEdit(2)->text(), "32");  // blue is the high byte
        EXPECT_EQ(previews.size(), before);
        skinHost.loop.Advance(60);
        form.PanelColourChanged(0x204080);
        skinHost.loop.Advance(60);
        EXPECT_EQ(previews.size(), before);  // restarted by the second change
        skinHost.loop.Advance(50);
        ASSERT_EQ(previews.size(), before + 1);
        EXPECT_EQ(previews.back().colour, 0x204080u);
        EXPECT_FALSE(form.PreviewTimerRunning());
        Click(u"Ok");
    };
    EXPECT_EQ(Show(request), 1);
    EXPECT_EQ(request.colour, 0x204080u);
}

// A colour picked elsewhere than in the user cells leaves the cell of the previous colour (checked
// because it held the colour the chooser opened with): "+" then no longer overwrites that preset
// for good. Every shown slot holds a colour (an empty one reads as its default), so "+" has
// nowhere to put a colour no slot holds; a slot that holds the picked colour is checked instead.
TEST_F(ColourChooserTest, APickedColourUnchecksTheCellOfThePreviousOne) {
    // Each entry changes the colour in another way from the opening red 0x0000FF. The slider adds
    // blue 0x80 to it, giving 0x8000FF; the typed "20c0e0" is red first and becomes 0xE0C020; cell
    // [2][5] is index 2 * 8 + 5 = 21.
    const struct {
        const char* what;
        std::function<void()> pick;
        uint32_t colour;
    } picks[] = {
        {"colour plane", [&] { form.PanelColourChanged(0x204060); }, 0x204060},
        {"slider",
         [&] {
             // The position is set first and the element's event sent after it, so that the form's
             // handler finds the new value.
             form.Skin()->SetTrackBarPosition(u"blue", 0x80);
             form.Skin()->FireEvent(u"blue");
         },
         0x8000FF},
        {"hex box",
         [&] {
             form.HexEdit()->setFocus();
             form.HexEdit()->selectAll();
             QTest::keyClicks(form.HexEdit(), "20c0e0");
         },
         0xE0C020},
        {"standard cell",
         [&] {
             Click(u"standard color");
             Click(u"[2][5]");
         },
         kStandardColours[21]},
    };
    for (const auto& p : picks) {
        SCOPED_TRACE(p.what);
        // Every pass ends with Ok and writes the file, so it is removed to let the next pass start
        // from the default slots.
        std::filesystem::remove(colourFile);
        ColourRequest request;
        request.customMode = 1;
        request.colour = 0x0000FF;  // slot A's red
        env.script = [&] {
            EXPECT_TRUE(Checked(u"UserDef1"));
            EXPECT_TRUE(Enabled(u"AppendToUser"));
            p.pick();
            EXPECT_EQ(form.Request().colour, p.colour);
            EXPECT_FALSE(Checked(u"UserDef1"));
            EXPECT_FALSE(Enabled(u"AppendToUser"));
            // Sent past the mouse handling, so the disabled state does not stop it; the file check
            // after Ok shows that slot A was left alone.
            form.Skin()->FireEvent(u"AppendToUser");  // even one that slips through
            // Picking a colour a slot holds checks that slot, and "+" may store it there again.
            form.HexEdit()->setFocus();
            form.HexEdit()->selectAll();
            QTest::keyClicks(form.HexEdit(), "00FF00");  // slot D's green
            EXPECT_TRUE(Checked(u"UserDef4"));
            EXPECT_TRUE(Enabled(u"AppendToUser"));
            Click(u"Ok");
        };
        // Ok writes the slots, so the file shows whether the "+" event changed the preset in slot
        // A.
        EXPECT_EQ(Show(request), 1);
        const std::string text = ReadText(colourFile);
        EXPECT_EQ(Line(text, 0), "ColorA=0000FF") << "the preset was overwritten";
        EXPECT_EQ(Line(text, 3), "ColorD=00FF00");
    }
}

// The hex box takes a typed colour: six hex digits make it the free colour (in either mode),
// fewer leave the colour as it is; what it shows follows the other controls.
TEST_F(ColourChooserTest, HexBoxTakesATypedColour) {
    ColourRequest request;
    request.customMode = 0;
    request.standardIndex = 3;
    request.colour = 0x123456;
    env.script = [&] {
        QLineEdit* hex = form.HexEdit();
        ASSERT_TRUE(hex->isVisible());
        EXPECT_TRUE(hex->isEnabled());
        // The bytes of 0x123456 in red-first order: 56, 34, 12.
        EXPECT_EQ(hex->text(), "563412");
        hex->setFocus();
        hex->selectAll();
        QTest::keyClicks(hex, "ff80");
        EXPECT_EQ(form.Request().colour, 0x123456u);  // not a colour yet
        // The only hex digit among these is the 0, so the text grows from "ff80" to "ff800", five
        // digits and still no colour.
        QTest::keyClicks(hex, "zz0q");                // not hex digits: refused
        EXPECT_EQ(hex->text(), "ff800");
        EXPECT_EQ(form.Request().colour, 0x123456u);
        // The sixth digit completes ff8001, which is 0x0180FF as a request colour, and moves the
        // dialog from the standard to the custom mode.
        QTest::keyClicks(hex, "1");
        EXPECT_EQ(form.Request().colour, 0x0180FFu);
        EXPECT_EQ(form.Request().customMode, 1);
        EXPECT_TRUE(Checked(u"custom color"));
        EXPECT_EQ(form.ChannelEdit(0)->text(), "255");
        EXPECT_EQ(form.Skin()->FindElement(u"current color")->colour, 0x0180FFu);
        ASSERT_FALSE(previews.empty());
        EXPECT_EQ(previews.back().colour, 0x0180FFu);
        form.ChannelEdit(2)->setFocus();
        form.ChannelEdit(2)->selectAll();
        // Blue is typed in decimal: 16 is 0x10, so the hex box changes its last pair and reads
        // FF8010.
        QTest::keyClicks(form.ChannelEdit(2), "16");
        EXPECT_EQ(hex->text(), "FF8010");
        Click(u"Ok");
    };
    EXPECT_EQ(Show(request), 1);
    EXPECT_EQ(request.colour, 0x1080FFu);
}

// A DPI stage colour asks for a colour only: the speed, brightness, time and direction controls
// are not shown. A caller that asks for them gets them. Each channel's number shows once.
TEST_F(ColourChooserTest, OnlyTheControlsTheCallerAsksForAreShown) {
    // Replaces the skin written in SetUp. This one has the speed, brightness, time and direction
    // controls, and an edit for red and blue but none for green, which the checks on the captions'
    // numbers rely on.
    WriteGridSkin(skins, "skin_color_choice.ini",
                  {"Caption Title",
                   "custom color",
                   "red",
                   "red_caption",
                   "red_edit",
                   "green",
                   "green_caption",
                   "blue",
                   "blue_caption",
                   "blue_edit",
                   "Color Preview R Caption",
                   "Ok",
                   "Cancel",
                   "Light Speed Caption",
                   "Light Speed TrackBar",
                   "Light Bright Caption",
                   "Light Bright TrackBar",
                   "Play Time Caption",
                   "Play Time Caption1",
                   "Play Time UpDownBox",
                   "Play Time Edit",
                   "Direction Caption",
                   "Direction Right",
                   "Direction Left"});
    const std::u16string speed[] = {u"Light Speed Caption", u"Light Speed TrackBar"};
    const std::u16string bright[] = {u"Light Bright Caption", u"Light Bright TrackBar"};
    const std::u16string time[] = {u"Play Time Caption", u"Play Time Caption1",
                                   u"Play Time UpDownBox", u"Play Time Edit"};
    const std::u16string direction[] = {u"Direction Caption", u"Direction Right",
                                        u"Direction Left"};
    // Returns whether the group is shown, and fails if its elements disagree, so that one caption
    // left behind is noticed even where the other controls are right.
    auto visible = [&](std::span<const std::u16string> names) {
        bool all = true, none = true;
        for (const auto& n : names) {
            const bool v = form.Skin()->FindElement(n)->visible;
            all = all && v;
            none = none && !v;
        }
        EXPECT_TRUE(all || none) << "a group is half shown";
        return all;
    };
    const struct {
        const char* what;
        bool speed, bright, time, direction;
    } cases[] = {{"DPI stage colour", false, false, false, false},
                 {"speed and time", true, false, true, false},
                 {"brightness and direction", false, true, false, true}};
    // The requests differ in the four switches only. The three cases turn every group on once and
    // off at least once, so neither a group that is always shown nor one that never is would pass.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ColourRequest request;
        request.customMode = 1;
        request.speedEnabled = c.speed;
        request.speedMax = 4;
        request.brightnessEnabled = c.bright;
        request.brightnessMax = 4;
        request.playTimeEnabled = c.time;
        request.playTimeMax = 60;
        request.directionShown = c.direction;
        env.script = [&] {
            EXPECT_EQ(visible(speed), c.speed);
            EXPECT_EQ(visible(bright), c.bright);
            EXPECT_EQ(visible(time), c.time);
            EXPECT_EQ(form.PlayTimeEdit()->isVisible(), c.time);
            EXPECT_EQ(visible(direction), c.direction);
            // The row is named, and its number is shown by the edit only where there is one.
            EXPECT_EQ(form.Skin()->FindElement(u"Color Preview R Caption")->caption, u"R:");
            EXPECT_FALSE(form.Skin()->FindElement(u"red_caption")->showNumber);
            EXPECT_TRUE(form.Skin()->FindElement(u"green_caption")->showNumber);  // no edit
            Click(u"Cancel");
        };
        EXPECT_EQ(Show(request), 2);
    }
}

TEST_F(ColourChooserTest, MissingSkinEndsWithTwoAndUncounts) {
    ColourRequest request;
    // Without a skin the caller gets the same 2 as for Cancel, and the window must not stay
    // counted as open, since no dialog ran that could undo the count later.
    EXPECT_EQ(form.ShowColourDialog({}, "missing.ini", request, colourFile), 2);
    EXPECT_FALSE(host.ModalWindowOpen());
}

}  // namespace
}  // namespace kt57::gui::test
