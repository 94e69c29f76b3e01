/*
 * Checks the user colour file and the colour dialog that edits it. Colours are held with red in
 * the low byte, and the file writes that number as it stands, while the dialog's hex caption shows
 * red first. Dialog tests put their clicks and checks into env.script, which runs while the dialog
 * is open, and then look at the result code, the request, the previews and the file. A result of 1
 * means confirmed and 2 cancelled or not opened.
 */
#include <QTest>

#include <fstream>
#include <sstream>

#include "../support/HostileFiles.h"
#include "DialogTestSupport.h"
#include "dialogs/UserColours.h"

namespace kt57::gui::test {
namespace {

// Binary mode keeps the line ends as they are in the file. A file that cannot be opened reads as
// empty text.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Line(const std::string& text, int n) {
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i <= n; ++i) std::getline(in, line);
    return line;
}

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
        // The two lines end differently, CR LF and LF, so both endings are read. In the first case
        // ColorB stands on both lines, and slot B still takes ABCDEF, because the first line
        // counts for slot A alone.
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
    std::filesystem::resize_file(huge, kt57::test::kHugeFileSize);
    // Taken before the load, so that memory used earlier does not count against it; the peak can
    // only grow.
    const long peak = kt57::test::PeakResidentMiB();
    UserColours colours;
    colours.LoadUserColours(huge);
    EXPECT_EQ(colours.UserColour(0), 0x0000FFu);
    EXPECT_LT(kt57::test::PeakResidentMiB() - peak, kt57::test::kBoundedReadMiB);
}

// Saving writes a line for the slots nobody set as well, with their defaults, so the position of a
// line matches its slot again on loading.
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
        // Cell names count from 1 and slots from 0: UserDef3 is slot 2, saved as ColorC.
        for (int i = 0; i < 9; ++i) names.push_back("UserDef" + std::to_string(i + 1));
        // Standard cells are named by row and column with eight to a row, so index 28, the last,
        // becomes [3][4].
        for (int i = 0; i < 29; ++i)
            names.push_back("[" + std::to_string(i / 8) + "][" + std::to_string(i % 8) + "]");
        WriteGridSkin(skins, "skin_color_choice.ini", names);
        // This only forms the path. No file exists until a dialog saves one, which the Cancel
        // check relies on.
        colourFile = config.File("customDefineColor.txt");
    }
    // previews collects across calls and is not cleared between them, so tests look at the last
    // entry or at a difference in size.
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
    // The dialog asks the environment whether Ctrl is held; the mouse events of Click carry no
    // modifier.
    env.ctrl = true;
    env.script = [&] {
        Click(u"UserDef3");
        EXPECT_TRUE(Checked(u"UserDef3"));
        Click(u"Cancel");
    };
    EXPECT_EQ(Show(request), 2);
    EXPECT_FALSE(std::filesystem::exists(colourFile));
    EXPECT_FALSE(host.ModalWindowOpen());

    env.script = [&] {
        // The script is replaced but the request is reused, so this second run differs from the
        // first in ending with Ok.
        Click(u"UserDef3");
        Click(u"Ok");
    };
    EXPECT_EQ(Show(request), 1);
    EXPECT_EQ(Line(ReadText(colourFile), 2), "ColorC=123456");
    EXPECT_EQ(Line(ReadText(colourFile), 0), "ColorA=0000FF");
}

TEST_F(ColourChooserTest, ChannelEditClampsAndClearsToZero) {
    ColourRequest request;
    request.customMode = 1;
    // Red is 16 while green and blue are 0, so clearing the red field must bring the whole colour
    // to 0.
    request.colour = 0x000010;
    env.script = [&] {
        QLineEdit* red = form.ChannelEdit(0);
        ASSERT_TRUE(red->isVisible());
        // With the old text selected, typing replaces it; otherwise the digits would join the 16
        // already there.
        red->selectAll();
        QTest::keyClicks(red, "300");
        EXPECT_EQ(red->text(), "255");
        EXPECT_EQ(form.Request().colour & 0xFF, 255u);
        EXPECT_EQ(form.Skin()->FindElement(u"red")->position, 255);
        // The value 0x0000FF reads FF0000 in the caption, because the caption puts red first.
        EXPECT_EQ(form.Skin()->FindElement(u"rgb_edit")->caption, u"FF0000");
        red->selectAll();
        QTest::keyClick(red, Qt::Key_Backspace);
        EXPECT_EQ(red->text(), "0");
        EXPECT_EQ(form.Request().colour & 0xFF, 0u);
        Click(u"Ok");
    };
    EXPECT_EQ(Show(request), 1);
    EXPECT_EQ(request.colour, 0u);
    ASSERT_FALSE(previews.empty());
}

TEST_F(ColourChooserTest, StandardCellReturnsItsIndexAndItsColour) {
    ColourRequest request;
    request.customMode = 1;
    request.colour = 0x445566;
    env.script = [&] {
        // In custom mode the standard cells are disabled. Choosing the standard mode swaps this:
        // the cells come on and the channel sliders go off.
        EXPECT_FALSE(Enabled(u"[1][3]"));
        Click(u"standard color");
        EXPECT_TRUE(Enabled(u"[1][3]"));
        EXPECT_FALSE(Enabled(u"red"));
        // The checked cell's colour is the current colour from the moment the mode changes.
        EXPECT_EQ(form.Skin()->FindElement(u"current color")->colour, 0x0000FFu);
        Click(u"[1][3]");
        EXPECT_EQ(form.Skin()->FindElement(u"rgb_edit")->caption, u"BFFF80");
        Click(u"Ok");
    };
    EXPECT_EQ(Show(request), 1);
    EXPECT_EQ(request.customMode, 0);
    // Row 1, column 3 is 1 * 8 + 3 = 11. The caption BFFF80 and the value 0x80FFBF are the same
    // colour in opposite byte order.
    EXPECT_EQ(request.standardIndex, 11);
    EXPECT_EQ(request.colour, 0x80FFBFu);  // light chartreuse, red in the low byte
    ASSERT_FALSE(previews.empty());
    EXPECT_EQ(previews.back().colour, 0x80FFBFu);
}

TEST_F(ColourChooserTest, StandardCellChangesTheColourOfAnRgbCaller) {
    // The DPI page keeps only red, green and blue.
    uint32_t colour = 0x445566;
    env.script = [&] {
        Click(u"standard color");
        Click(u"[2][6]");
        Click(u"Ok");
    };
    // This caller receives neither mode nor cell index, so the chosen cell has to arrive through
    // the colour itself: blue 128 in the high byte.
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
        Click(u"UserDef9");
        // The ninth cell stands for no colour, so there is nothing to append or edit while it is
        // chosen.
        EXPECT_FALSE(Enabled(u"AppendToUser"));
        EXPECT_EQ(form.Skin()->FindElement(u"current color")->colour, kNoColour);
        EXPECT_FALSE(form.ChannelEdit(0)->isEnabled());
        Click(u"Ok");
    };
    EXPECT_EQ(Show(request), 1);
    EXPECT_EQ(request.specialCellChosen, 1);
    // The request keeps its earlier red; specialCellChosen alone tells the caller that the special
    // cell was taken.
    EXPECT_EQ(request.colour, 0x0000FFu);

    env.script = [&] {
        // The request still carries specialCellChosen from the first run, which is why the dialog
        // opens on the ninth cell.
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
    // Cancel has to send one more preview to undo the one shown for the clicked cell, hence at
    // least two, the last with the opening colour.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back().colour, 0x0000FFu);  // back to what it was
    // The third argument of ChooseColour travels in the request as its target, so a preview knows
    // what it applies to.
    EXPECT_EQ(seen.back().target, 7);

    env.script = [&] { Click(u"Ok"); };
    // Ok returns true only if the colour differs from the one passed in; here it is still
    // 0x0000FF.
    EXPECT_FALSE(form.ChooseColour(preview, colour, 0, nullptr));  // unchanged

    env.script = [&] {
        Click(u"UserDef5");
        Click(u"Ok");
    };
    EXPECT_TRUE(form.ChooseColour(preview, colour, 0, nullptr));
    EXPECT_EQ(colour, 0xFF0000u);
}

TEST_F(ColourChooserTest, PanelChangesAreShownAtOnceAndPreviewedAfterTheyStop) {
    ColourRequest request;
    request.customMode = 1;
    request.colour = 0x000000;
    env.script = [&] {
        const size_t before = previews.size();
        form.PanelColourChanged(0x204060);
        // 0x204060 splits into blue 0x20, green 0x40 and red 0x60, and 0x20 is 32.
        EXPECT_EQ(form.ChannelEdit(2)->text(), "32");  // blue is the high byte
        EXPECT_EQ(previews.size(), before);
        skinHost.loop.Advance(60);
        form.PanelColourChanged(0x204080);
        // By now 120 have passed since the first change but only 60 since the second. A timer that
        // was not restarted would have fired already, as the next step shows the delay to be at
        // most 110.
        skinHost.loop.Advance(60);
        EXPECT_EQ(previews.size(), before);  // restarted by the second change
        skinHost.loop.Advance(50);
        // Exactly one preview is sent for the two changes, so the first colour is dropped.
        ASSERT_EQ(previews.size(), before + 1);
        EXPECT_EQ(previews.back().colour, 0x204080u);
        EXPECT_FALSE(form.PreviewTimerRunning());
        Click(u"Ok");
    };
    EXPECT_EQ(Show(request), 1);
    EXPECT_EQ(request.colour, 0x204080u);
}

TEST_F(ColourChooserTest, MissingSkinEndsWithTwoAndUncounts) {
    ColourRequest request;
    // SetUp writes no skin of this name. The dialog gives the same result as Cancel and must not
    // leave a modal window counted as open.
    EXPECT_EQ(form.ShowColourDialog({}, "missing.ini", request, colourFile), 2);
    EXPECT_FALSE(host.ModalWindowOpen());
}

}  // namespace
}  // namespace kt57::gui::test
