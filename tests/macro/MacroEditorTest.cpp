/*
 * Checks that changes made through a MacroEditor reach the MacroLibrary beneath it. A test adds a
 * record, selects it so that its event words become steps, changes steps, repetition or name
 * through the editor, and then reads the library's slot. Repetition settings reach the slot with
 * Commit(), while step edits store themselves. Tests also write to the library's current macro
 * directly, to set up states for the editor to handle.
 */
#include "macro/MacroEditor.h"

#include <gtest/gtest.h>

#include "MacroTestSupport.h"

namespace kt57 {
namespace {

using test::AddMacro;
using test::MakeMacro;

class MacroEditorTest : public ::testing::Test {
  protected:
    // These members are built top down, so the folder exists before the library takes its path,
    // and destroyed in reverse, so the editor goes before the library and keys it was given.
    test::TempFolder folder;
    test::TestKeys keys;
    MacroLibrary library{folder.path()};
    MacroEditor editor{library, keys.names};

    void Open(const MacroRecord& record) {
        AddMacro(library, record);
        editor.SelectMacro(library.Count() - 1);
    }
    std::vector<std::u16string> Texts() const {
        std::vector<std::u16string> out;
        for (const MacroStep& step : editor.Steps().Steps()) out.push_back(step.text);
        return out;
    }
};

TEST_F(MacroEditorTest, RebuildShowsStepsAndDropsUnknownWords) {
    // Of these 11 words 7 become steps. 0x00FF, 0x2003, 0x8004 and 0x3004 are dropped, which moves
    // the last word, 0x4004, from index 10 to 6.
    MacroRecord m = MakeMacro(u"Mix", {0x00E0, 0xC014, 0x2001, 0x6001, 0x40E0, 0x10CD, 0x00FF,
                                       0x2003, 0x8004, 0x3004, 0x4004});
    m.recordFlags = 0;  // a delay step switches delay recording on
    Open(m);
    EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"L-CTRL", u"20 ms", u"Left", u"Left",
                                                    u"L-CTRL", u"Play/Pause", u"A"}));
    std::vector<uint32_t> kinds;
    for (const MacroStep& s : editor.Steps().Steps()) kinds.push_back(s.Kind());
    EXPECT_EQ(kinds, (std::vector<uint32_t>{kStepKeyDown, kStepDelay, kStepMouseDown, kStepMouseUp,
                                            kStepKeyUp, kStepKeyDown, kStepKeyUp}));
    EXPECT_EQ(library.CurrentMacro().recordFlags & kRecordDelays, kRecordDelays);

    // The next commit removes the dropped words from the record.
    ASSERT_TRUE(editor.Commit());
    EXPECT_EQ(library.Slot(0)->assignment.eventCount, 7);
    EXPECT_EQ(library.Slot(0)->assignment.Event(6), 0x4004);
}

TEST_F(MacroEditorTest, CommitFollowsTheRepetitionMode) {
    Open(MakeMacro(u"Run", {0x0004, 0x4004}));
    editor.SetRepeatText(u"3");
    editor.SetRepeatMode(MacroEditor::RepeatMode::kTimes);
    ASSERT_TRUE(editor.Commit());
    EXPECT_EQ(library.Slot(0)->assignment.repeatCount, 3);
    EXPECT_EQ(library.Slot(0)->assignment.type, 0x08);

    // Until-press sets the 0x80 bit, turning type 0x08 into 0x88, and keeps the count of 3;
    // until-release, further down, clears the bit and stores a count of 0.
    editor.SetRepeatMode(MacroEditor::RepeatMode::kUntilPress);
    ASSERT_TRUE(editor.Commit());
    EXPECT_EQ(library.Slot(0)->assignment.type, 0x88);
    EXPECT_EQ(library.Slot(0)->assignment.repeatCount, 3);
    EXPECT_EQ(library.Slot(0)->repeatUntilPressMode, 1);

    editor.SetRepeatMode(MacroEditor::RepeatMode::kUntilRelease);
    ASSERT_TRUE(editor.Commit());
    EXPECT_EQ(library.Slot(0)->assignment.type, 0x08);
    EXPECT_EQ(library.Slot(0)->assignment.repeatCount, 0);

    // A record with no mode byte set (a factory entry) is committed as until-release.
    library.CurrentMacro().repeatUntilReleaseMode = 0;
    // Selects the mode whose byte the next line clears, so that no mode is left set. The count of
    // 5 shows that the commit overwrites it with 0.
    editor.SetRepeatMode(MacroEditor::RepeatMode::kTimes);
    library.CurrentMacro().repeatTimesMode = 0;
    library.CurrentMacro().assignment.repeatCount = 5;
    ASSERT_TRUE(editor.Commit());
    EXPECT_EQ(library.Slot(0)->assignment.repeatCount, 0);

    editor.SetRepeatText(u"x");  // not a number: 1
    editor.SetRepeatMode(MacroEditor::RepeatMode::kTimes);
    ASSERT_TRUE(editor.Commit());
    EXPECT_EQ(library.Slot(0)->repeatValue, 1);
    EXPECT_EQ(library.Slot(0)->assignment.repeatCount, 1);
}

TEST_F(MacroEditorTest, CommitFailsWithoutSelection) {
    AddMacro(library, MakeMacro(u"Run", {0x0004}));
    editor.SelectMacro(-1);
    EXPECT_FALSE(editor.Commit());
    EXPECT_EQ(library.Slot(0)->assignment.eventCount, 1);
}

TEST_F(MacroEditorTest, OkCommitNamesAndSaves) {
    AddMacro(library, MakeMacro(u"", {0x0004}));
    editor.SelectMacro(0);
    // The name is still empty here; the reload below shows that the generated one is also in the
    // file.
    ASSERT_TRUE(editor.Commit());
    ASSERT_TRUE(editor.SaveLibrary());
    EXPECT_EQ(library.CurrentMacro().Name(), u"New-00001");
    MacroLibrary saved(folder.path());
    ASSERT_TRUE(saved.Load(false));
    EXPECT_EQ(saved.NameAt(0), u"New-00001");
}

TEST_F(MacroEditorTest, StepEditsAreCommitted) {
    Open(MakeMacro(u"Run", {0x0004, 0xC014, 0x4004, 0xC00A, 0x0005}));
    MacroStepList& steps = editor.Steps();
    // Steps 1 and 3 are the two delays, so 0x0004, 0x4004, 0x0005 remain.
    steps.SetSelected(1, true);
    steps.SetSelected(3, true);
    steps.SetFocused(3);
    ASSERT_TRUE(editor.DeleteSelectedSteps());
    EXPECT_EQ(library.Slot(0)->assignment.eventCount, 3);
    EXPECT_EQ(library.Slot(0)->assignment.Event(1), 0x4004);

    steps.SelectOnly(2);
    // Moves the selected 0x0005 one place up, giving 0x0004, 0x0005, 0x4004. The slot changes
    // without a call to Commit().
    ASSERT_TRUE(editor.MoveSteps(-1));
    EXPECT_EQ(library.Slot(0)->assignment.Event(1), 0x0005);

    // The new delay opens for editing at index 2, ahead of 0x4004. Its entry of 0 ms is raised to
    // 1 ms, stored as 0xC001.
    const int delay = editor.InsertDelay(true);
    ASSERT_EQ(delay, 2);
    EXPECT_EQ(steps.DelayEditIndex(), 2);
    ASSERT_TRUE(editor.FinishDelayEdit(u"0 ms", true));
    EXPECT_EQ(library.Slot(0)->assignment.Event(2), 0xC001);

    ASSERT_TRUE(editor.DeleteAllSteps());
    EXPECT_EQ(library.Slot(0)->assignment.eventCount, 0);
    EXPECT_EQ(library.Slot(0)->Name(), u"Run");
}

}  // namespace
}  // namespace kt57

namespace kt57 {
namespace {

class MacroEditorLibraryTest : public MacroEditorTest {};

TEST_F(MacroEditorLibraryTest, NewMacroFromTheNameField) {
    AddMacro(library, MakeMacro(u"Run", {0x0004}));
    EXPECT_EQ(editor.NewMacroFromName(u"Walk"), 1);
    EXPECT_EQ(library.NameAt(1), u"Walk");
    EXPECT_EQ(editor.NewMacroFromName(u"Run"), 2);  // a taken name gives an unnamed macro
    EXPECT_EQ(library.NameAt(2), u"");
    EXPECT_EQ(editor.NewMacroFromName(u"Jog"), 2);  // … which is reused next
    EXPECT_EQ(library.NameAt(2), u"Jog");
    EXPECT_EQ(library.Selected(), 2);
    EXPECT_EQ(library.Count(), 3);
}

TEST_F(MacroEditorLibraryTest, CopyTakesTheFirstFreeCopyName) {
    Open(MakeMacro(u"Run", {0x0004, 0x4004}));
    // Occupies the first candidate name, so the copy has to go on to Copy-00001, behind both
    // macros in slot 2.
    AddMacro(library, MakeMacro(u"Copy-00000", {}));
    editor.SelectMacro(0);
    ASSERT_EQ(editor.CopyMacro(), 2);
    EXPECT_EQ(library.NameAt(2), u"Copy-00001");
    EXPECT_EQ(library.Slot(2)->assignment, library.Slot(0)->assignment);
    EXPECT_EQ(editor.Steps().Count(), 2);
}

TEST_F(MacroEditorLibraryTest, ReselectByNameAfterAReload) {
    Open(MakeMacro(u"Run", {0x0004}));
    AddMacro(library, MakeMacro(u"Walk", {0x0005}));
    ASSERT_TRUE(library.Save());
    // Renames the current macro alone, not its slot. The lookup goes by that name and so finds
    // slot 1, whose 0x0005 shows as B.
    library.CurrentMacro().SetName(u"Walk");
    EXPECT_EQ(editor.ReselectByName(true), 1);
    EXPECT_EQ(editor.Steps().At(0).text, u"B");
    library.CurrentMacro().SetName(u"Gone");
    // A name that no slot has leaves the default macro as current and no steps.
    EXPECT_EQ(editor.ReselectByName(false), -1);
    EXPECT_EQ(library.CurrentMacro(), DefaultMacro());
    EXPECT_TRUE(editor.Steps().Empty());
}

}  // namespace
}  // namespace kt57
