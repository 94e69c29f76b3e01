/*
 * Tests the step list on its own, without library or recorder: moving, deleting and inserting
 * steps, editing delays, and which editing functions are enabled. Most tests fill the list with
 * delays whose durations serve as identities, change the selection, run one operation and read
 * back order, selection and focus. Those three have to stay in step, since the operations act on
 * the selected steps and set the selection for the next one.
 */
#include "macro/MacroStepList.h"

#include <gtest/gtest.h>

namespace kt57 {
namespace {

// A list of n delay steps whose durations are their 1-based numbers, so moves and deletes can
// be read back from the durations.
MacroStepList Numbered(int n) {
    MacroStepList list;
    for (int i = 1; i <= n; ++i) list.Append(MacroStepList::DelayStep(i));
    return list;
}

// Meant for lists that hold nothing but delay steps, since each word is read as a duration.
std::vector<int> Durations(const MacroStepList& list) {
    std::vector<int> out;
    for (const MacroStep& step : list.Steps()) out.push_back(MacroEvent{step.Word()}.DelayMs());
    return out;
}

std::vector<int> SelectedIndices(const MacroStepList& list) {
    std::vector<int> out;
    for (int i = 0; i < list.Count(); ++i) {
        if (list.IsSelected(i)) out.push_back(i);
    }
    return out;
}

TEST(MacroStepListTest, EntryValueAndText) {
    const MacroStep step = MacroStepList::DelayStep(20);
    EXPECT_EQ(step.text, u"20 ms");
    // The event word is in the upper 16 bits and the step kind in the lower ones. 0xC014 is the
    // delay mark 0xC000 plus 20.
    EXPECT_EQ(step.value, (0xC014u << 16) | kStepDelay);
}

TEST(MacroStepListTest, MovingStepsThreeToFiveUp) {
    MacroStepList list = Numbered(6);
    // Indices count from 0, so these are steps 3 to 5. The block moves up by one and step 2 ends
    // up below it.
    for (int i : {2, 3, 4}) list.SetSelected(i, true);
    list.SetFocused(3);
    ASSERT_TRUE(list.MoveSelected(-1));
    EXPECT_EQ(Durations(list), (std::vector<int>{1, 3, 4, 5, 2, 6}));
    EXPECT_EQ(SelectedIndices(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.Focused(), 2);  // the focus follows its step

    list.SelectOnly(0);
    // The enabling state and the move itself must agree that the first step cannot go up.
    EXPECT_FALSE(list.UpdateStepEditing(true, false, true).moveUp);
    EXPECT_FALSE(list.MoveSelected(-1));  // would leave the list
    EXPECT_EQ(Durations(list), (std::vector<int>{1, 3, 4, 5, 2, 6}));
}

TEST(MacroStepListTest, MovingAGappedSelectionDownAndScrolling) {
    MacroStepList list = Numbered(8);
    list.SetVisibleRows(3);
    // Indices 4 and 6 hold durations 5 and 7. Each changes places with its lower neighbour, 6 and
    // 8, so the gap in the selection is kept.
    list.SetSelected(4, true);
    list.SetSelected(6, true);
    list.SetFocused(6);
    ASSERT_TRUE(list.MoveSelected(+1));
    EXPECT_EQ(Durations(list), (std::vector<int>{1, 2, 3, 4, 6, 5, 8, 7}));
    EXPECT_EQ(SelectedIndices(list), (std::vector<int>{5, 7}));
    EXPECT_EQ(list.Focused(), 7);
    // Three rows are visible, so rows 5 to 7 show both moved steps.
    EXPECT_EQ(list.TopRow(), 5);  // the moved block is in view
    // The lower selected step is now last. That blocks the whole move, including the step that
    // still has room.
    EXPECT_FALSE(list.MoveSelected(+1));

    MacroStepList single = Numbered(1);
    single.SelectOnly(0);
    EXPECT_FALSE(single.MoveSelected(+1));
}

TEST(MacroStepListTest, DeletingStepsTwoAndFourOfFive) {
    MacroStepList list = Numbered(5);
    list.SetSelected(1, true);
    list.SetSelected(3, true);
    list.SetFocused(3);
    ASSERT_TRUE(list.DeleteSelected());
    EXPECT_EQ(Durations(list), (std::vector<int>{1, 3, 5}));
    // The selection goes to the place of the first deleted step, which now holds duration 3.
    EXPECT_EQ(SelectedIndices(list), (std::vector<int>{1}));
    EXPECT_EQ(list.Focused(), 1);

    list.SelectOnly(2);  // deleting the last step selects the new last one
    list.DeleteSelected();
    EXPECT_EQ(SelectedIndices(list), (std::vector<int>{1}));
}

TEST(MacroStepListTest, DelayTextRules) {
    struct Case {
        std::u16string text;
        int ms;
    };
    // Numbers are limited to 1 to 16383, the 14 bits left beside the 0xC000 mark. Text that is no
    // single number gives the default 10, and so does one too large to be read, such as
    // 99999999999, which is not cut to 16383.
    for (const Case& c : {Case{u"0", 1}, Case{u"20000 ms", 16383}, Case{u"abc", 10}, Case{u"", 10},
                          Case{u"  35ms ", 35}, Case{u"-4", 1}, Case{u"99999999999", 10},
                          Case{u"16383", 16383}, Case{u"1 2", 10}}) {
        EXPECT_EQ(MacroStepList::ParseDelayText(c.text), c.ms)
            << std::string(c.text.begin(), c.text.end());
    }
}

TEST(MacroStepListTest, InPlaceDelayEdit) {
    MacroStepList list = Numbered(2);
    list.Insert(1, {u"A", StepValue(0x0004, kStepKeyDown)});
    EXPECT_FALSE(list.BeginDelayEdit(1));  // not a delay
    ASSERT_TRUE(list.BeginDelayEdit(2));
    // Returns the index of the edited step. The value is limited before it is stored, so word and
    // text both show 16383.
    EXPECT_EQ(list.FinishDelayEdit(u"20000", true), 2);
    EXPECT_EQ(list.At(2).Word(), 0xC000 | 16383);
    EXPECT_EQ(list.At(2).text, u"16383 ms");
    ASSERT_TRUE(list.BeginDelayEdit(2));
    // Cancelling also closes the edit, which is why the last call finds none open.
    EXPECT_EQ(list.FinishDelayEdit(u"5", false), 2);  // Escape keeps the stored value
    EXPECT_EQ(list.At(2).text, u"16383 ms");
    EXPECT_EQ(list.FinishDelayEdit(u"5", true), -1);  // no edit open
}

TEST(MacroStepListTest, InsertDelayBeforeAndAfter) {
    MacroStepList list = Numbered(3);
    list.SelectOnly(1);
    // Inserting before takes the selected step's own index and pushes that step down. The new
    // delay has 20 ms and becomes the selection.
    EXPECT_EQ(list.InsertDelay(false), 1);
    EXPECT_EQ(Durations(list), (std::vector<int>{1, 20, 2, 3}));
    EXPECT_EQ(SelectedIndices(list), (std::vector<int>{1}));
    list.SelectOnly(3);  // after the last step: appended
    EXPECT_EQ(list.InsertDelay(true), 4);
    EXPECT_EQ(Durations(list), (std::vector<int>{1, 20, 2, 3, 20}));

    MacroStepList full = Numbered(kMacroStepCapacity);
    full.SelectOnly(0);
    // A full list refuses with -1 and keeps its count.
    EXPECT_EQ(full.InsertDelay(true), -1);
    EXPECT_FALSE(full.Append(MacroStepList::DelayStep(1)));
    EXPECT_EQ(full.Count(), kMacroStepCapacity);
}

TEST(MacroStepListTest, EnablingRules) {
    MacroStepList list = Numbered(3);
    // The middle of three steps has a neighbour on both sides, so both moves are possible.
    list.SelectOnly(1);
    StepEditingState s = list.UpdateStepEditing(true, false, true);
    EXPECT_TRUE(s.editingPossible && s.insertDelay && s.startRecord && s.editDelay &&
                s.deleteSteps && s.moveUp && s.moveDown && s.insertPage && s.deleteAll);

    EXPECT_EQ(list.UpdateStepEditing(false, false, true), StepEditingState{});
    s = list.UpdateStepEditing(true, true, true);  // recording
    EXPECT_FALSE(s.editingPossible || s.deleteAll || s.deleteSteps);

    // The selection now includes the last step, so moving down is off while moving up still works.
    list.SetSelected(2, true);  // two selected: no single-step functions
    s = list.UpdateStepEditing(true, false, false);
    EXPECT_FALSE(s.insertDelay || s.editDelay || s.startRecord || s.insertPage || s.moveDown);
    EXPECT_TRUE(s.deleteSteps && s.moveUp);

    // At capacity whatever would add a step is off; changing and deleting remain possible.
    MacroStepList full = Numbered(kMacroStepCapacity);
    full.SelectOnly(5);
    s = full.UpdateStepEditing(true, false, true);
    EXPECT_FALSE(s.insertDelay || s.startRecord || s.insertPage);
    EXPECT_TRUE(s.editDelay && s.deleteSteps);

    // An empty list can be edited, but there is nothing to delete.
    MacroStepList empty;
    s = empty.UpdateStepEditing(true, false, true);
    EXPECT_TRUE(s.editingPossible);
    EXPECT_FALSE(s.deleteAll || s.deleteSteps);
}

TEST(MacroStepListTest, ClicksAdjustSelectionAndFocus) {
    MacroStepList list = Numbered(5);
    for (int i : {0, 1, 2}) list.SetSelected(i, true);
    list.RightClick(4);  // an unselected step: the selection becomes that step
    EXPECT_EQ(SelectedIndices(list), (std::vector<int>{4}));
    EXPECT_EQ(list.Focused(), 4);

    for (int i : {0, 1}) list.SetSelected(i, true);
    list.RightClick(1);  // already selected: the selection stays
    EXPECT_EQ(SelectedIndices(list), (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(list.Focused(), 1);

    list.ClearSelection();
    list.SetSelected(3, true);
    // The focus follows to the selected step.
    list.AfterLeftClick();
    EXPECT_EQ(list.Focused(), 3);
}

}  // namespace
}  // namespace kt57
