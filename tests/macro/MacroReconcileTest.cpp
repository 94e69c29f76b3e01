#include <gtest/gtest.h>

#include "MacroTestSupport.h"
#include "macro/MacroAssignments.h"
#include "mouse/AssignmentEditing.h"
#include "mouse/MouseStorage.h"
#include "mouse/ProfileFiles.h"

namespace kt57 {
namespace {

using test::AddMacro;
using test::MakeMacro;

// Reports whatever state the test has set and counts the refreshes, so a test can tell a dropped
// request from one carried out.
class RecordingWindow : public MacroWindowRefresh {
  public:
    State state = State::kClosed;
    int refreshes = 0;
    State RefreshState() const override { return state; }
    void CarryOutRefresh() override { ++refreshes; }
};

class MacroReconcileTest : public ::testing::Test {
  protected:
    test::TempFolder folder;
    test::TestKeys keys;
    MacroLibrary library{folder.path()};
    RecordingWindow window;

    // The library gets the window's address, so a test can change window.state at any time and the
    // next request sees it.
    void SetUp() override { library.SetRefreshTarget(&window); }

    // The library as a fresh program run would read it from the file.
    MacroLibrary Reloaded() const {
        MacroLibrary other(folder.path());
        // Loading with false keeps this check from creating or replacing the file it is meant to
        // look at.
        other.Load(false);
        return other;
    }
};

// A macro as the mouse gives it back: only the device part is meaningful.
MacroRecord FromMouse(std::initializer_list<uint16_t> events, uint8_t repeatCount,
                      bool untilPress) {
    // Starts from zeros and not from DefaultMacro, so the name and editor bytes hold nothing
    // useful until the library fills them in.
    MacroRecord record{};
    // The until-press mode is the bit 0x80 on top of type 0x08; it travels in the device part.
    record.assignment.type = untilPress ? 0x88 : 0x08;
    record.assignment.repeatCount = repeatCount;
    size_t i = 0;
    for (uint16_t word : events) record.assignment.SetEvent(i++, word);
    // SetEvent does not raise the count, and events beyond the count are ignored, so it has to be
    // set here.
    record.assignment.eventCount = static_cast<uint8_t>(events.size());
    return record;
}

TEST_F(MacroReconcileTest, MouseMacroMatchingLibraryEventsTakesItsName) {
    MacroRecord run = MakeMacro(u"Run", {0x0004, 0xC014, 0x4004});
    run.assignment.repeatCount = 1;
    AddMacro(library, run);
    // Reconciling reloads the library from its file, so a macro that was just added in memory has
    // to be saved first.
    ASSERT_TRUE(library.Save());

    // Repeat count and mode differ from the library's macro on purpose: the events alone decide
    // the match.
    MacroRecord read = FromMouse({0x0004, 0xC014, 0x4004}, 0, true);
    // The name and record flags are filled with rubbish to show that they are overwritten and not
    // merged.
    read.SetName(u"garbage");
    read.recordFlags = 0xFF;
    library.RefreshMacroAssignment(read);
    EXPECT_EQ(read.Name(), u"Run");
    EXPECT_EQ(read.recordFlags, 0x05);
    EXPECT_EQ(read.FixedDelay(), 20);
    // The device's repeat count of 0 is shown as 1 in the editor.
    EXPECT_EQ(read.repeatValue, 1);
    EXPECT_EQ(read.repeatUntilPressMode, 1);
    EXPECT_EQ(read.repeatTimesMode + read.repeatUntilReleaseMode, 0);
    EXPECT_EQ(Reloaded().Count(), 1);  // nothing added
    EXPECT_EQ(window.refreshes, 0);    // window closed: the request is dropped
}

// The mode byte derived from the device part.
TEST_F(MacroReconcileTest, EditorBytesRebuiltFromTheDevicePart) {
    struct Case {
        uint8_t repeatCount;
        bool untilPress;
        uint8_t repeatValue, times, press, release;
    };
    // The until-press bit comes first: count 4 with the bit gives press mode with value 4. Without
    // it, a count of 3 gives times mode with value 3, and a count of 0 gives until-release mode
    // with value 1.
    for (const Case& c :
         {Case{3, false, 3, 1, 0, 0}, Case{0, false, 1, 0, 0, 1}, Case{4, true, 4, 0, 1, 0}}) {
        MacroRecord read = FromMouse({0x0004}, c.repeatCount, c.untilPress);
        read.noModifier = 1;  // bytes 41 … 45 are not the mouse's business and stay
        library.RefreshMacroAssignment(read);
        EXPECT_EQ(read.repeatValue, c.repeatValue);
        EXPECT_EQ(read.repeatTimesMode, c.times);
        EXPECT_EQ(read.repeatUntilPressMode, c.press);
        EXPECT_EQ(read.repeatUntilReleaseMode, c.release);
        EXPECT_EQ(read.noModifier, 1);
    }
}

TEST_F(MacroReconcileTest, UnknownMouseMacroIsAddedUnderTheNextFreeNumber) {
    // Takes number 0 under other events, so the search for a free number has to go on to 1.
    AddMacro(library, MakeMacro(u"[00000]", {0x0005}));
    ASSERT_TRUE(library.Save());
    window.state = MacroWindowRefresh::State::kVisible;

    MacroRecord read = FromMouse({0x0006, 0x4006}, 2, false);
    // No slot holds these events, so the macro is added, saved and named in one call, and the
    // visible window is refreshed at once.
    library.RefreshMacroAssignment(read);
    EXPECT_EQ(read.Name(), u"[00001]");
    EXPECT_EQ(window.refreshes, 1);

    const MacroLibrary saved = Reloaded();
    ASSERT_EQ(saved.Count(), 2);
    EXPECT_EQ(saved.NameAt(1), u"[00001]");
    // The device part is stored as it was read, the repeat count of 2 included.
    EXPECT_EQ(saved.Slot(1)->assignment, read.assignment);
    EXPECT_EQ(saved.Slot(1)->repeatTimesMode, 1);  // default editor bytes in the library copy

    MacroRecord empty = FromMouse({}, 1, false);
    library.RefreshMacroAssignment(empty);  // no events: untouched
    EXPECT_EQ(empty, FromMouse({}, 1, false));
}

TEST_F(MacroReconcileTest, FullLibraryGivesNoName) {
    for (int i = 0; i < kMacroLibraryCapacity; ++i) {
        // The events run from 1 up to the capacity, so each slot differs and 0x0200 below (512)
        // matches none of them.
        AddMacro(library, MakeMacro(u"", {static_cast<uint16_t>(i + 1)}));
    }
    ASSERT_TRUE(library.Save());
    MacroRecord read = FromMouse({0x0200}, 1, false);
    library.RefreshMacroAssignment(read);
    // Without a free slot the record gets no name, and the saved library keeps its count.
    EXPECT_EQ(read.Name(), u"");
    EXPECT_EQ(Reloaded().Count(), kMacroLibraryCapacity);
}

TEST_F(MacroReconcileTest, ProfileMacroDifferingFromTheLibrarysIsRenamed) {
    AddMacro(library, MakeMacro(u"Run", {0x0004}));
    ASSERT_TRUE(library.Save());

    // The name is taken by a macro with other events, so this one needs a suffix. The repeat mode
    // is changed from the default to show that it reaches the library.
    MacroRecord imported = MakeMacro(u"Run", {0x0005, 0x4005});
    imported.repeatUntilReleaseMode = 1;
    imported.repeatTimesMode = 0;
    library.RelinkMacroAssignment(imported);
    EXPECT_EQ(imported.Name(), u"Run#1");
    MacroLibrary saved = Reloaded();
    ASSERT_EQ(saved.Count(), 2);
    // Unlike a macro from the mouse, a profile's macro brings its own editor bytes, and these are
    // stored with it.
    EXPECT_EQ(*saved.Slot(1), imported);  // the library copy equals the record

    // Importing the same profile again finds Run#1 by its events.
    MacroRecord again = MakeMacro(u"Run", {0x0005, 0x4005});
    library.RelinkMacroAssignment(again);
    EXPECT_EQ(again.Name(), u"Run#1");
    EXPECT_EQ(Reloaded().Count(), 2);

    // Same name and same events: nothing changes.
    MacroRecord same = MakeMacro(u"Run", {0x0004});
    library.RelinkMacroAssignment(same);
    EXPECT_EQ(same.Name(), u"Run");
    EXPECT_EQ(Reloaded().Count(), 2);
}

TEST_F(MacroReconcileTest, LaterMacroWithTheSameEventsIsTakenFirst) {
    AddMacro(library, MakeMacro(u"Run", {0x0004}));
    AddMacro(library, MakeMacro(u"Run#1", {0x0007}));
    AddMacro(library, MakeMacro(u"Sprint", {0x0005}));
    ASSERT_TRUE(library.Save());
    MacroRecord imported = MakeMacro(u"Run", {0x0005});
    // The names are tried in turn: Run holds 0x0004, Run#1 holds 0x0007 and Run#2 is free, so the
    // macro is added there. Sprint has the same events but is not reached.
    library.RelinkMacroAssignment(imported);
    EXPECT_EQ(imported.Name(), u"Run#2");  // the first free suffix comes before Sprint
    EXPECT_EQ(Reloaded().Count(), 4);

    // A candidate that names the matching macro ends the search on it.
    MacroRecord second = MakeMacro(u"Run", {0x0007});
    // Run differs, but Run#1 holds 0x0007 as well, so the record takes that name and nothing is
    // added.
    library.RelinkMacroAssignment(second);
    EXPECT_EQ(second.Name(), u"Run#1");
    EXPECT_EQ(Reloaded().Count(), 4);
}

TEST_F(MacroReconcileTest, UnknownProfileMacroIsAddedAndLongNamesAreCut) {
    MacroRecord imported = MakeMacro(u"Fresh", {0x0009});
    // The name is free, so the macro is added to the empty library under it, without a suffix.
    library.RelinkMacroAssignment(imported);
    EXPECT_EQ(imported.Name(), u"Fresh");
    EXPECT_EQ(Reloaded().FindMacroByName(u"Fresh"), 0);

    AddMacro(library, MakeMacro(u"ABCDEFGHIJKLMNO", {0x0004}));
    ASSERT_TRUE(library.Save());
    MacroRecord longName = MakeMacro(u"ABCDEFGHIJKLMNO", {0x0005});
    // The suffix has to fit into the 15 characters: "#1" takes two, so the name is cut to its
    // first 13 letters.
    library.RelinkMacroAssignment(longName);
    EXPECT_EQ(longName.Name(), u"ABCDEFGHIJKLM#1");
}

TEST_F(MacroReconcileTest, RefreshRequestsFollowTheWindowState) {
    window.state = MacroWindowRefresh::State::kPreparing;
    // Two requests while the window is being prepared leave one refresh pending;
    // RunPendingRefreshes carries it out and forgets it.
    library.RequestWindowRefresh();
    library.RequestWindowRefresh();
    EXPECT_EQ(window.refreshes, 0);
    library.RunPendingRefreshes();
    EXPECT_EQ(window.refreshes, 1);  // carried out once
    library.RunPendingRefreshes();
    EXPECT_EQ(window.refreshes, 1);

    window.state = MacroWindowRefresh::State::kClosed;
    // A request to a closed window is not kept for later, so the run that follows has nothing to
    // do.
    library.RequestWindowRefresh();
    library.RunPendingRefreshes();
    EXPECT_EQ(window.refreshes, 1);  // dropped

    window.state = MacroWindowRefresh::State::kVisible;
    library.RequestWindowRefresh();
    EXPECT_EQ(window.refreshes, 2);
}

TEST(MacroComboTest, ModifiersRebuiltFromEvents) {
    // Events 0 to 3 stand for the four modifiers, with 0 for one that is not held, and event 4 is
    // the key.
    MacroRecord combo = MakeMacro(u"", {0x0100, 0, 0x0400, 0, 0x0004});
    combo.assignment.type = kKindKeyCombination;
    combo.noModifier = 1;
    // A stale flag: event 1 is 0, so the rebuild has to clear it as well as set flags 0 and 2.
    combo.modifierFlags[1] = 1;
    RefreshComboAssignment(combo);
    EXPECT_EQ(combo.noModifier, 0);
    EXPECT_EQ(combo.modifierFlags[0], 1);
    EXPECT_EQ(combo.modifierFlags[1], 0);
    EXPECT_EQ(combo.modifierFlags[2], 1);
    EXPECT_EQ(combo.modifierFlags[3], 0);

    MacroRecord shortOne = MakeMacro(u"", {0x0100, 0x0004});
    shortOne.noModifier = 1;
    // This record has two events and was not given the combination type, so it comes back
    // unchanged.
    RefreshComboAssignment(shortOne);
    EXPECT_EQ(shortOne.noModifier, 1);
}

TEST(MacroDisplayTextTest, LabelsOfTheDialogKinds) {
    test::TestKeys keys;
    // Any index other than these three gives "?", so a label taken from the wrong text would show.
    const LanguageTextFn language = [](int index) {
        return index == 102   ? u"LB Click"
               : index == 103 ? u"RB Click"
               : index == 104 ? u"MB Click"
                              : u"?";
    };
    MacroRecord combo = MakeMacro(u"", {0x0100, 0x0200, 0, 0, 0x0004});
    combo.modifierFlags[0] = combo.modifierFlags[1] = 1;
    // The modifier flags stay set in this copy; noModifier outranks them and leaves the bare key
    // name "A".
    MacroRecord noneCombo = combo;
    noneCombo.noModifier = 1;
    // The key event is 0, so the label must end after "Win" without a trailing plus sign.
    MacroRecord modifiersOnly = MakeMacro(u"", {0x0100, 0, 0, 0x0800, 0});
    modifiersOnly.modifierFlags[0] = modifiersOnly.modifierFlags[3] = 1;
    MacroRecord rightFire = MakeMacro(u"", {0x2002, 0xC00A, 0x6002, 0xC00A});
    // A fire button without events falls back to the left button's label.
    MacroRecord emptyFire = MakeMacro(u"", {});
    MacroRecord keyFire = MakeMacro(u"", {0x10CD, 0xC00A, 0x50CD, 0xC00A});  // consumer key
    MacroRecord named = MakeMacro(u"Run", {0x0004});

    // Holds a pointer to a record above, so the records must outlive the loop.
    struct Case {
        int mode;
        const MacroRecord* record;
        std::u16string text;
    };
    for (const Case& c :
         {Case{kModeShortcut, &combo, u"Ctrl+Shift+A"}, Case{kModeShortcut, &noneCombo, u"A"},
          Case{kModeShortcut, &modifiersOnly, u"Ctrl+Win"},
          Case{kModeFireButton, &rightFire, u"RB Click"},
          Case{kModeFireButton, &emptyFire, u"LB Click"},
          Case{kModeFireKey, &keyFire, u"Play/Pause"}, Case{kModeMacroSelect, &named, u"Run"},
          Case{kModeMacroManager, &named, u"Run"}}) {
        EXPECT_EQ(MacroDisplayText(c.mode, *c.record, keys.names, language), c.text)
            << "mode " << c.mode;
    }
}

// The mouse model's AssignmentText asks the macro side for these labels.
TEST_F(MacroReconcileTest, AssignmentTextUsesTheMacroLabels) {
    auto storage = std::make_unique<MouseStorage>();
    // The language function knows no text but "?", so "Run" can come only from the macro's name.
    MacroAssignments assignments(library, keys.names, [](int) { return u"?"; });
    // A reference into the storage: assigning to it puts the macro where AssignmentText reads it.
    AssignmentEntry& entry = *storage->EntryAt(0, 0);
    entry = MakeMacro(u"Run", {0x0004}).ToEntry();
    EXPECT_EQ(AssignmentText(
                  *storage, 0, [](int) { return u"?"; }, &assignments, 0),
              u"Run");
}

TEST_F(MacroReconcileTest, ReconcileEntriesOfAProfile) {
    AddMacro(library, MakeMacro(u"Run", {0x0004}));
    ASSERT_TRUE(library.Save());
    // The language function is left empty because reconciling needs no labels.
    MacroAssignments assignments(library, keys.names, {});
    AssignmentEntry entries[3];
    entries[0] = FromMouse({0x0004}, 1, false).ToEntry();
    MacroRecord combo = MakeMacro(u"", {0x0100, 0, 0, 0, 0x0004});
    combo.assignment.type = kKindKeyCombination;
    entries[1] = combo.ToEntry();
    entries[2] = MakeMacro(u"Run", {0x0009}).ToEntry();

    // The count of 2 leaves the third entry to the import call below. Macros and key combinations
    // may be mixed: the first is given its library name, the second has its modifier flags
    // rebuilt.
    assignments.ReconcileAfterRead(entries, 2);
    EXPECT_EQ(MacroRecord::FromEntry(entries[0]).Name(), u"Run");
    EXPECT_EQ(MacroRecord::FromEntry(entries[1]).modifierFlags[0], 1);

    // The library's Run holds 0x0004 and this one 0x0009, so the import rule for names applies and
    // adds a suffix.
    assignments.ReconcileAfterImport(entries + 2, 1);
    EXPECT_EQ(MacroRecord::FromEntry(entries[2]).Name(), u"Run#1");
}

// A profile import relinks its macros through the macro side.
TEST_F(MacroReconcileTest, ProfileImportRelinksMacros) {
    AddMacro(library, MakeMacro(u"Run", {0x0004}));
    ASSERT_TRUE(library.Save());
    auto storage = std::make_unique<MouseStorage>();
    ProfileFiles files(*storage, folder.path());
    // The reset has to come before the macro is put in, or it would overwrite the entry.
    storage->FactoryReset(-1);  // a profile is only exported with its Left Click
    *storage->EntryAt(2, 0) = MakeMacro(u"Run", {0x0005}).ToEntry();
    const auto exported = folder.path() / "game.KT57Mx";
    ASSERT_TRUE(files.ExportProfile(0, exported));

    MacroAssignments assignments(library, keys.names, {});
    // Exported from profile 0 and imported into profile 1, so the relinked macro is looked up with
    // 1 as the second index.
    ASSERT_TRUE(files.ImportProfile(1, exported, &assignments));
    EXPECT_EQ(MacroRecord::FromEntry(*storage->EntryAt(2, 1)).Name(), u"Run#1");
    // Found in slot 1 of a fresh load, so the import has added the macro behind Run and saved the
    // library too.
    EXPECT_EQ(Reloaded().FindMacroByName(u"Run#1"), 1);
}

}  // namespace
}  // namespace kt57
