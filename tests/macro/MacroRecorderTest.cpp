/*
 * Feeds key events to MacroRecorder and checks the steps it produces. Accepted events become steps
 * in the editor's list, with delays taken from a virtual clock that moves only through PassTime,
 * and stopping commits the list to the selected library slot. The tests therefore compare two
 * places: the list while recording and the slot afterwards. They also cover where steps are
 * inserted, the step limit, the capture field, switching the keyboard hook on and off, and giving
 * a macro back after a cancelled recording.
 */
#include "macro/MacroRecorder.h"

#include <gtest/gtest.h>

#include "MacroTestSupport.h"
#include "platform/QueuedEventLoop.h"

namespace kt57 {
namespace {

using test::AddMacro;
using test::MakeMacro;

// Scan codes of the keys the tests press (plain variant).
constexpr uint32_t kScanA = 0x1E;
constexpr uint32_t kScanB = 0x30;
constexpr uint32_t kScanKana = 0x72;  // key code 0x90

// The declaration order matters: library needs folder, editor needs library and keys, and recorder
// needs editor and loop. The hook callback writes to hookCalls, so that is declared before
// recorder too.
class MacroRecorderTest : public ::testing::Test {
  protected:
    test::TempFolder folder;
    test::TestKeys keys;
    platform::VirtualEventLoop loop;
    MacroLibrary library{folder.path()};
    MacroEditor editor{library, keys.names};
    std::vector<bool> hookCalls;
    MacroRecorder recorder{editor, loop, [this](bool on) { hookCalls.push_back(on); }};
    // First the window is active, then no capture field has the focus. The capture test varies
    // both values.
    const KeyEventContext active{true, false};

    void SetUp() override {
        // Recording needs a selected macro, so each test starts with an empty one in slot 0.
        AddMacro(library, MakeMacro(u"Run", {}));
        editor.SelectMacro(0);
    }
    KeyEventOutcome Press(uint32_t scan) { return recorder.MacroKeyEvent(0, scan, 0, active); }
    KeyEventOutcome Release(uint32_t scan) {
        return recorder.MacroKeyEvent(0, scan, kHookFlagReleased, active);
    }
    std::vector<uint16_t> Words() const { return editor.Steps().Words(); }
    // Reads the library's copy, which can lag behind Words() until the recording is committed.
    std::vector<uint16_t> Stored() const {
        const AssignmentCode& code = library.Slot(0)->assignment;
        std::vector<uint16_t> out;
        for (size_t i = 0; i < code.eventCount; ++i) out.push_back(code.Event(i));
        return out;
    }
};

TEST_F(MacroRecorderTest, HeldKeyGivesOnePressOneDelayOneRelease) {
    ASSERT_TRUE(recorder.ToggleFromRecordButton());
    EXPECT_TRUE(Press(kScanA).withhold);
    // 60 repeats of 33 ms make 1980 ms, and the 20 ms after them bring the single recorded delay
    // to exactly 2000. A repeat must not restart the time measurement.
    for (int i = 0; i < 60; ++i) {  // auto-repeat while held: withheld, not recorded
        loop.PassTime(33);
        const KeyEventOutcome repeat = Press(kScanA);
        EXPECT_FALSE(repeat.accepted);
        EXPECT_TRUE(repeat.withhold);
    }
    loop.PassTime(20);
    Release(kScanA);
    EXPECT_EQ(Words(), (std::vector<uint16_t>{0x0004, 0xC000 | 2000, 0x4004}));
    EXPECT_EQ(editor.Steps().At(0).text, u"A");

    ASSERT_TRUE(recorder.ToggleFromRecordButton());  // stop: committed
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_EQ(Stored(), Words());
    EXPECT_EQ(hookCalls, (std::vector<bool>{true, false}));
}

TEST_F(MacroRecorderTest, LongPausesAreCappedAt5000) {
    recorder.ToggleFromRecordButton();
    Press(kScanA);
    loop.PassTime(12000);
    Press(kScanB);
    EXPECT_EQ(Words(), (std::vector<uint16_t>{0x0004, 0xC000 | 5000, 0x0005}));
}

TEST_F(MacroRecorderTest, DelayModes) {
    struct Case {
        uint8_t flags;
        int32_t fixed;
        std::vector<uint16_t> words;
    };
    // Bit 0x01 turns delays on and bit 0x02 replaces the measured time with the fixed one. A fixed
    // delay of 0 is raised to 1 ms.
    for (const Case& c :
         {Case{0x00, 20, {0x0004, 0x4004, 0x0005}},                  // without delay
          Case{0x03, 50, {0x0004, 0xC032, 0x4004, 0xC032, 0x0005}},  // fixed 50 ms
          Case{0x03, 0, {0x0004, 0xC001, 0x4004, 0xC001, 0x0005}},   // fixed, not positive
          Case{0x01, 20, {0x0004, 0xC000 | 300, 0x4004, 0xC000 | 700, 0x0005}}}) {
        library.CurrentMacro().recordFlags = c.flags;
        library.CurrentMacro().SetFixedDelay(c.fixed);
        // Position -1 means no insertion point, so each case starts with a new list and not behind
        // the steps of the case before.
        recorder.SetInsertPosition(-1);
        recorder.StartStopRecording(true);
        Press(kScanA);
        loop.PassTime(300);
        Release(kScanA);
        loop.PassTime(700);
        Press(kScanB);
        EXPECT_EQ(Words(), c.words) << "flags " << int(c.flags);
        recorder.StartStopRecording(false);
    }
}

TEST_F(MacroRecorderTest, PressOnlyKeyTwice) {
    recorder.ToggleFromRecordButton();
    // The test sends no release for this key. The recorder adds one itself after 10 ms (0xC00A),
    // so the second press counts as a new one and not as auto-repeat. The 400 ms are the pause
    // between the presses.
    Press(kScanKana);
    loop.PassTime(400);
    Press(kScanKana);
    EXPECT_EQ(Words(), (std::vector<uint16_t>{0x0090, 0xC00A, 0x4090, 0xC000 | 400, 0x0090, 0xC00A,
                                              0x4090}));
}

TEST_F(MacroRecorderTest, RecordButtonReplacesTheContent) {
    library.CurrentMacro() = MakeMacro(u"Run", {0x0006, 0x4006});
    library.StoreCurrentMacro(0);
    editor.SelectMacro(0);
    recorder.ToggleFromRecordButton();
    // The old steps go when recording starts, not when the first key arrives.
    EXPECT_TRUE(editor.Steps().Empty());
    Press(kScanA);
    recorder.ToggleFromRecordButton();
    EXPECT_EQ(Stored(), (std::vector<uint16_t>{0x0004}));
}

TEST_F(MacroRecorderTest, RecordAfterAStepInsertsThere) {
    library.CurrentMacro() = MakeMacro(u"Run", {0x0006, 0x0007, 0x0008, 0x0009, 0x000A});
    library.StoreCurrentMacro(0);
    editor.SelectMacro(0);
    // Bit 0x01 is set and 0x02 is not, so the measured 50 ms appear as 0xC032.
    library.CurrentMacro().recordFlags = 0x05;
    editor.Steps().SelectOnly(2);
    recorder.ToggleFromStepMenu(/*after=*/true);
    // After step 2 means position 3. Press, delay and release then take 3, 4 and 5, and the last
    // of these is selected. No delay goes before the first inserted step.
    EXPECT_EQ(recorder.InsertPosition(), 3);
    Press(kScanA);
    loop.PassTime(50);
    Release(kScanA);
    EXPECT_EQ(editor.Steps().FirstSelected(), 5);  // the inserted step is selected
    recorder.ToggleFromStepMenu(true);             // stop
    EXPECT_EQ(Stored(), (std::vector<uint16_t>{0x0006, 0x0007, 0x0008, 0x0004, 0xC032, 0x4004,
                                               0x0009, 0x000A}));
    EXPECT_EQ(editor.Steps().SelectedCount(), 1);
}

TEST_F(MacroRecorderTest, RecordingStopsAtTheStepLimit) {
    // Without delays each key event gives exactly one step, which makes the limit easy to count.
    library.CurrentMacro().recordFlags = 0x00;
    recorder.ToggleFromRecordButton();
    // Alternating press/release of A: every event is accepted, one step each.
    for (int i = 0; i < 124; ++i) {
        const KeyEventOutcome outcome = i % 2 == 0 ? Press(kScanA) : Release(kScanA);
        ASSERT_FALSE(outcome.stoppedRecording) << i;
    }
    // The 125th step is still accepted and ends the recording, and the full list is committed
    // without a call to stop.
    EXPECT_TRUE(Press(kScanA).stoppedRecording);
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_EQ(editor.Steps().Count(), 125);
    EXPECT_EQ(Stored().size(), 125u);

    // A list already full refuses further steps.
    EXPECT_FALSE(recorder.InsertStep(MacroStepList::DelayStep(5), true));
}

TEST_F(MacroRecorderTest, NotRecordingWithoutASelectedMacro) {
    editor.SelectMacro(-1);
    EXPECT_FALSE(recorder.ToggleFromRecordButton());
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_FALSE(Press(kScanA).withhold);
}

TEST_F(MacroRecorderTest, UnnamedMacroIsNamedWhenRecordingStarts) {
    // Only an empty name is replaced. The new one has to reach both the slot and the working copy,
    // or storing that copy would bring back the empty name.
    library.SetSlotName(0, u"", true);
    recorder.ToggleFromRecordButton();
    EXPECT_EQ(library.NameAt(0), u"New-00001");
    EXPECT_EQ(library.CurrentMacro().Name(), u"New-00001");
}

TEST_F(MacroRecorderTest, CaptureFieldTakesPressesOnly) {
    const KeyEventContext capture{true, true};
    KeyEventOutcome out = recorder.MacroKeyEvent(0, kScanA, 0, capture);
    EXPECT_TRUE(out.withhold && out.captured);
    EXPECT_EQ(out.captureName, u"A");
    EXPECT_EQ(out.captureWord, 0x0004);
    // The release is withheld like its press but gives no capture result.
    out = recorder.MacroKeyEvent(0, kScanA, kHookFlagReleased, capture);
    EXPECT_TRUE(out.withhold);
    EXPECT_FALSE(out.captured);
    // Not the active window: nothing is withheld.
    EXPECT_FALSE(recorder.MacroKeyEvent(0, kScanB, 0, {false, true}).withhold);
    // A plain injected key has no code: ignored.
    EXPECT_FALSE(recorder.MacroKeyEvent(0, kScanB, 0x10, capture).accepted);
}

TEST_F(MacroRecorderTest, HookFollowsTheApplicationActivation) {
    recorder.ToggleFromRecordButton();
    // Losing activation switches the hook off while the recording still wants it, so activation
    // can switch it on again.
    recorder.ApplicationActivated(false);
    recorder.ApplicationActivated(true);
    EXPECT_EQ(hookCalls, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(recorder.HookWish());
}

}  // namespace
}  // namespace kt57

namespace kt57 {
namespace {

TEST_F(MacroRecorderTest, CancelledInsertRecordingGivesBackTheMacro) {
    library.CurrentMacro() = MakeMacro(u"Run", {0x0006, 0x0007, 0x0008, 0x0009, 0x000A});
    library.StoreCurrentMacro(0);
    editor.SelectMacro(0);
    editor.Steps().SelectOnly(1);
    const MacroRecord before = library.CurrentMacro();

    // The backup has to be taken before recording starts, and after the selection is made, because
    // the selection is restored with it.
    editor.TakeBackup();
    recorder.SetInsertRecording(true);
    recorder.ToggleFromStepMenu(/*after=*/true);
    Press(kScanA);
    Press(kScanB);
    recorder.StartStopRecording(false);
    // Five steps plus two presses. No time passes between the presses, and no delay step appears.
    ASSERT_EQ(editor.Steps().Count(), 7);
    // Stopping has already written the new steps to the library, so restoring the editor's list
    // alone would not be enough.
    EXPECT_EQ(library.Slot(0)->assignment.eventCount, 7);

    ASSERT_TRUE(editor.RestoreBackup());
    EXPECT_EQ(library.CurrentMacro(), before);
    EXPECT_EQ(*library.Slot(0), before);  // the library copy is given back as well
    EXPECT_EQ(editor.Steps().Count(), 5);
    EXPECT_EQ(editor.Steps().FirstSelected(), 1);
    EXPECT_EQ(editor.Steps().SelectedCount(), 1);
    // A backup can be used once; a second restore has nothing to give back.
    EXPECT_FALSE(editor.RestoreBackup());
}

}  // namespace
}  // namespace kt57
