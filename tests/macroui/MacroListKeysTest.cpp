/*
 * Drives the step list and the name list of an open macro window with simulated clicks and key
 * presses, and compares selection, focus, scrolling and step words after each one. A test writes a
 * library, puts its actions and checks into `run`, and then calls Open, so `run` has to be
 * assigned first. `record` names the macro that the window starts with. The step model is read
 * through references, so later checks see the state after the latest key.
 */
#include <QLineEdit>
#include <QTest>

#include "MacroWindowFixture.h"
#include "macro/ui/MacroListView.h"

namespace kt57::gui::test {
namespace {

// ClickRow aims at the middle of a 16-pixel row, so row 3 is clicked at y = 56. The point is in
// viewport coordinates, so the row counts from the top of the visible part and not from the first
// step.
class MacroListKeysTest : public MacroWindowTest {
  protected:
    void ClickRow(int row, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(window->StepList()->viewport(), Qt::LeftButton, mods,
                          QPoint(100, row * 16 + 8));
    }
};

// The step list of the flat skin shows 12 rows; a page moves 11 so one row stays in view.
TEST_F(MacroListKeysTest, StepListKeysMoveSelectionAndFocusLikeAListBox) {
    std::vector<uint16_t> thirty;
    // Even indexes are presses and odd ones releases. Thirty steps in 12 visible rows force
    // scrolling, and the largest top row is 30 - 12 = 18.
    for (int i = 0; i < 30; ++i) thirty.push_back(i % 2 ? kAUp : kA);
    WriteLibrary({{u"Long", thirty}});
    MacroRecord record = Named(u"Long");
    // The state expected after the key: the focused step, both ends of the selection and the first
    // visible row. A case starts from where the one before it ended, so the order of the table
    // matters.
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int focus, first, last, top;
    };
    // End puts the focus on 29 and the top on 18. The first PageUp goes to 29 - 11 = 18 without
    // scrolling, the second to 18 - 11 = 7, which becomes the top. Shift+PageDown then reaches 18
    // with the top still 7, since rows 7 to 18 just fill the 12 visible ones. Shift+Home selects
    // back from the anchor 7 to 0.
    const Case cases[] = {
        {Qt::Key_Down, {}, 1, 1, 1, 0},
        {Qt::Key_Down, {}, 2, 2, 2, 0},
        {Qt::Key_Down, Qt::ShiftModifier, 3, 2, 3, 0},
        {Qt::Key_Down, Qt::ShiftModifier, 4, 2, 4, 0},
        {Qt::Key_Up, Qt::ShiftModifier, 3, 2, 3, 0},
        {Qt::Key_Up, Qt::ShiftModifier, 2, 2, 2, 0},
        {Qt::Key_Up, Qt::ShiftModifier, 1, 1, 2, 0},  // the range turns round its anchor
        {Qt::Key_End, {}, 29, 29, 29, 18},
        {Qt::Key_PageUp, {}, 18, 18, 18, 18},
        {Qt::Key_PageUp, {}, 7, 7, 7, 7},
        {Qt::Key_PageDown, Qt::ShiftModifier, 18, 7, 18, 7},
        {Qt::Key_Home, Qt::ShiftModifier, 0, 0, 7, 0},
        {Qt::Key_Home, {}, 0, 0, 0, 0},
        {Qt::Key_Up, {}, 0, 0, 0, 0},  // stays on the first row
        {Qt::Key_PageDown, {}, 11, 11, 11, 0},
        {Qt::Key_Down, {}, 12, 12, 12, 1},  // scrolls to keep the focus in view
    };
    run = [&](TFormSetup& w) {
        MacroListView* list = w.StepList();
        // The click gives the list the keyboard focus and puts selection and anchor on row 0, the
        // starting point of the first case.
        ClickRow(0);
        ASSERT_TRUE(list->hasFocus());
        // The page steps and top rows in the table hold for 12 visible rows, so another height
        // ends the test here instead of failing case by case.
        ASSERT_EQ(list->VisibleRows(), 12);
        const MacroStepList& steps = w.Editor().Steps();
        int i = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(i++);
            QTest::keyClick(list, c.key, c.mods);
            EXPECT_EQ(steps.Focused(), c.focus);
            EXPECT_EQ(steps.FirstSelected(), c.first);
            EXPECT_EQ(steps.LastSelected(), c.last);
            // The selection has to be one block without holes: from 2 to 4 it counts 3.
            EXPECT_EQ(steps.SelectedCount(), c.last - c.first + 1);
            EXPECT_EQ(list->TopRow(), c.top);
            // The view and the step model both report a top row, and the two must agree after each
            // key.
            EXPECT_EQ(steps.TopRow(), c.top);
            // The step-editing elements follow the new selection.
            EXPECT_EQ(w.Skin()->IsEnabled(u"Macro_Item_Up"), c.first != 0);
            EXPECT_EQ(w.Skin()->IsEnabled(u"Macro_Item_Down"), c.last != 29);
            // A delay can be inserted while exactly one step is selected; a range disables the
            // element.
            EXPECT_EQ(w.Skin()->IsEnabled(u"Insert_Delay"), c.first == c.last);
        }
        EXPECT_EQ(Words(), thirty);  // moving around changes no step
    };
    Open(kModeMacroManager, record);
}

// The first range runs from the anchor 1 to 4, and Shift+Up shortens it to 1 to 3. Moving the
// block down makes it 2 to 4 with the focus on 4. Shift+Down then selects 4 to 5 and not 2 to 5,
// because the move has put the anchor on the focus.
TEST_F(MacroListKeysTest, ShiftClickAndShiftKeysShareTheAnchor) {
    WriteLibrary({{u"M", {kA, kAUp, kB, kBUp, kA, kAUp}}});
    MacroRecord record = Named(u"M");
    run = [&](TFormSetup& w) {
        const MacroStepList& steps = w.Editor().Steps();
        ClickRow(1);
        ClickRow(3, Qt::ShiftModifier);
        ClickRow(4, Qt::ShiftModifier);  // still from row 1, not from the last click
        EXPECT_EQ(steps.FirstSelected(), 1);
        EXPECT_EQ(steps.LastSelected(), 4);
        QTest::keyClick(w.StepList(), Qt::Key_Up, Qt::ShiftModifier);
        EXPECT_EQ(steps.FirstSelected(), 1);
        EXPECT_EQ(steps.LastSelected(), 3);
        EXPECT_EQ(steps.Focused(), 3);
        // A move shifts the block and its focus; the next range starts from the focus.
        Click(u"Macro_Item_Down");
        ASSERT_EQ(steps.FirstSelected(), 2);
        ASSERT_EQ(steps.Focused(), 4);
        QTest::keyClick(w.StepList(), Qt::Key_Down, Qt::ShiftModifier);
        EXPECT_EQ(steps.FirstSelected(), 4);
        EXPECT_EQ(steps.LastSelected(), 5);
    };
    Open(kModeMacroManager, record);
}

TEST_F(MacroListKeysTest, DeleteKeyDeletesTheSelectionButNotInTheDelayEditor) {
    const std::vector<uint16_t> five = {kA, kAUp, kB, kBUp, kA};
    WriteLibrary({{u"M", five}});
    MacroRecord record = Named(u"M");
    run = [&](TFormSetup& w) {
        const MacroStepList& steps = w.Editor().Steps();
        ClickRow(1);
        // Control adds row 3 and leaves row 2 out, so Delete has to remove two separate steps:
        // indexes 1 and 3 go, and kA, kB, kA remain.
        ClickRow(3, Qt::ControlModifier);
        ASSERT_EQ(steps.SelectedCount(), 2);
        QTest::keyClick(w.StepList(), Qt::Key_Delete);
        EXPECT_EQ(Words(), (std::vector<uint16_t>{kA, kB, kA}));
        EXPECT_EQ(steps.SelectedCount(), 1);
        EXPECT_EQ(steps.FirstSelected(), 1);  // the old third step
        EXPECT_EQ(steps.Focused(), 1);
        EXPECT_EQ(library.Slot(0)->assignment.eventCount, 3);  // committed like the menu's Delete

        // In the delay editor the key edits the text.
        Click(u"Insert_Delay");
        ASSERT_TRUE(w.DelayEditor()->isVisible());
        ASSERT_TRUE(w.DelayEditor()->hasFocus());
        w.DelayEditor()->setCursorPosition(0);
        QTest::keyClick(w.DelayEditor(), Qt::Key_Delete);
        EXPECT_EQ(w.DelayEditor()->text(), QStringLiteral("0 ms"));
        // Three steps were left and Insert_Delay has already added its own, so 4 shows that the
        // Delete key took a character and no step.
        EXPECT_EQ(steps.Count(), 4);
        QTest::keyClick(w.DelayEditor(), Qt::Key_Escape);
        // Escape drops the edited text but keeps the inserted step with its 20 ms. A delay word is
        // 0xC000 combined with the milliseconds, and it stands after the selected step 1.
        EXPECT_EQ(Words(), (std::vector<uint16_t>{kA, 0xC000 | 20, kB, kA}));
    };
    Open(kModeMacroManager, record);
}

TEST_F(MacroListKeysTest, NameListKeysSelectAndLoadTheMacro) {
    WriteLibrary({{u"Run", {kA, kAUp}}, {u"Jump", {kB, kBUp}}, {u"Hop", {kA}}});
    MacroRecord record = Named(u"Run");
    struct Case {
        Qt::Key key;
        int selected;
        const char* name;
        std::vector<uint16_t> words;
    };
    // The keys run in sequence over three names. Down on the last name stays at 2, and a page is
    // longer than the list, so PageDown and PageUp end on the last and first name.
    const Case cases[] = {
        {Qt::Key_Down, 1, "Jump", {kB, kBUp}},  {Qt::Key_End, 2, "Hop", {kA}},
        {Qt::Key_Down, 2, "Hop", {kA}},         {Qt::Key_Up, 1, "Jump", {kB, kBUp}},
        {Qt::Key_Home, 0, "Run", {kA, kAUp}},   {Qt::Key_PageDown, 2, "Hop", {kA}},
        {Qt::Key_PageUp, 0, "Run", {kA, kAUp}},
    };
    run = [&](TFormSetup& w) {
        // The focus is set directly instead of by a click, so the selection is still the one that
        // the record's name "Run" gave.
        w.NameList()->setFocus();
        ASSERT_TRUE(w.NameList()->hasFocus());
        ASSERT_EQ(library.Selected(), 0);
        int i = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(i++);
            QTest::keyClick(w.NameList(), c.key);
            EXPECT_EQ(library.Selected(), c.selected);
            EXPECT_EQ(w.NameEdit()->text(), QString::fromLatin1(c.name));
            EXPECT_EQ(w.Skin()->FindElement(u"Macro_Select")->caption,
                      QString::fromLatin1(c.name).toStdU16String());
            EXPECT_EQ(Words(), c.words);
            EXPECT_TRUE(w.NameList()->hasFocus());
        }
    };
    Open(kModeMacroManager, record);
}

}  // namespace
}  // namespace kt57::gui::test
