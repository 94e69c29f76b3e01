/*
 * Drives a macro library that lives in memory and is mirrored in one file of fixed size, and pins
 * down both sides. Tests fill the library with AddMacro or NewMacro, save it, then open a second
 * MacroLibrary on the same folder, so what they compare has come from the disk. The raw file bytes
 * are checked or altered directly where the format or the refusal of a file matters. The later
 * tests stay in memory and follow the slots, the selected line and the current macro, which is a
 * separate working copy that selecting, creating, renaming and deleting keep in step.
 */
#include "macro/MacroLibrary.h"

#include <functional>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "MacroTestSupport.h"
#include "support/Checksum.h"

namespace kt57 {
namespace {

using test::AddMacro;
using test::MakeMacro;

// Members are built in the order of declaration, so the folder must stand before the library,
// whose initialiser takes its path.
class MacroLibraryTest : public ::testing::Test {
  protected:
    test::TempFolder folder;
    MacroLibrary library{folder.path()};

    // Reads the file from disk each time, so a test sees what was written and not what the library
    // holds in memory.
    std::vector<uint8_t> FileBytes() const { return test::ReadBytes(library.FilePath()); }
};

// The two formats share one sum and differ in the start value. The letters add up to 0x61 + 0x62 +
// 0x63 = 0x126, so 0xDD01 means a start of 0xDBDB and 0x9ABF a start of 0x9999.
TEST(MacroChecksumTest, SeedsOfTheTwoFormats) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(AdditiveChecksum16(abc, 3, kMacroLibraryChecksumStart), 0xDD01);
    EXPECT_EQ(AdditiveChecksum16(abc, 3, kMacroFileChecksumStart), 0x9ABF);
}

TEST(MacroRecordTest, DefaultsAndNameLimit) {
    MacroRecord m = DefaultMacro();
    EXPECT_EQ(m.repeatValue, 1);
    EXPECT_EQ(m.recordFlags, 0x05);
    EXPECT_EQ(m.FixedDelay(), 20);
    EXPECT_EQ(m.repeatTimesMode, 1);
    // One sum checks three flags at once: it is 0 when none of them is set.
    EXPECT_EQ(m.repeatUntilPressMode + m.repeatUntilReleaseMode + m.noModifier, 0);
    EXPECT_EQ(m.assignment.type, 8);
    EXPECT_EQ(m.assignment.subtype, 7);
    EXPECT_EQ(m.assignment.repeatCount, 1);
    EXPECT_EQ(m.assignment.eventCount, 0);

    // The name field has sixteen 16-bit units, and the last is kept for the terminating zero.
    m.SetName(u"ABCDEFGHIJKLMNO");  // 15 characters stay whole
    EXPECT_EQ(m.Name(), u"ABCDEFGHIJKLMNO");
    m.SetName(u"ABCDEFGHIJKLMNOP");  // the 16th is cut
    EXPECT_EQ(m.Name(), u"ABCDEFGHIJKLMNO");
}

TEST_F(MacroLibraryTest, SaveAndLoadRoundTrip) {
    AddMacro(library, MakeMacro(u"Run", {0x0004, 0xC014, 0x4004}));
    AddMacro(library, MakeMacro(u"Jump", {0x002C, 0x402C}));
    ASSERT_TRUE(library.Save());

    const auto bytes = FileBytes();
    // The size does not depend on the count: two macros give 30004 bytes, as does an empty
    // library. This is an ASSERT because the lines below read up to the last byte.
    ASSERT_EQ(bytes.size(), 30004u);
    EXPECT_EQ(LoadLE16(bytes.data()), 2);
    // The check word sits in the last two bytes and covers everything before it, the count
    // included.
    EXPECT_EQ(LoadLE16(bytes.data() + 30002),
              AdditiveChecksum16(bytes.data(), 30002, kMacroLibraryChecksumStart));

    MacroLibrary other(folder.path());
    EXPECT_TRUE(other.Load());
    ASSERT_EQ(other.Count(), 2);
    // Whole records are compared here, so the editor bytes must survive the file as well as the
    // name and events.
    EXPECT_EQ(*other.Slot(0), *library.Slot(0));
    EXPECT_EQ(other.NameAt(1), u"Jump");
}

TEST_F(MacroLibraryTest, LoadForcesTheSixteenthUnitToZero) {
    MacroRecord m = MakeMacro(u"ABCDEFGHIJKLMNO", {0x0004});
    // Written straight into the bytes because SetName would cut the name: unit 15 starts at byte
    // 15 * 2 = 30.
    StoreLE16(m.name.bytes + 30, u'P');  // a damaged name without its terminator
    AddMacro(library, m);
    ASSERT_TRUE(library.Save());
    MacroLibrary other(folder.path());
    ASSERT_TRUE(other.Load());
    EXPECT_EQ(LoadLE16(other.Slot(0)->name.bytes + 30), 0);
    EXPECT_EQ(other.NameAt(0), u"ABCDEFGHIJKLMNO");
}

// Files the library must not accept; each is replaced by an empty library written anew.
TEST_F(MacroLibraryTest, RejectedFilesBecomeAnEmptyLibrary) {
    AddMacro(library, MakeMacro(u"Run", {0x0004}));
    ASSERT_TRUE(library.Save());
    const std::vector<uint8_t> good = FileBytes();

    std::vector<uint8_t> overFull = good;  // 101 macros with a correct check word
    StoreLE16(overFull.data(), 101);
    // The check word is made to fit again, so the count is the one thing left to refuse.
    StoreTrailingChecksum16(overFull.data(), overFull.size(), kMacroLibraryChecksumStart);
    std::vector<uint8_t> damaged = good;
    // Flipping one bit changes the sum by 1, and the stored check word no longer matches.
    damaged[100] ^= 0x01;
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    std::vector<uint8_t> shorter(good.begin(), good.end() - 1);

    for (const auto& [label, bytes] : {std::pair{"over-full", overFull},
                                       {"damaged", damaged},
                                       {"long", longer},
                                       {"short", shorter}}) {
        SCOPED_TRACE(label);
        // Needed on every pass, since the load before it has replaced the file with an empty
        // library.
        test::WriteBytes(library.FilePath(), bytes);
        MacroLibrary other(folder.path());
        EXPECT_FALSE(other.Load());
        EXPECT_EQ(other.Count(), 0);
        EXPECT_EQ(other.LoadState(), MacroLibraryFileState::kDamaged);
        EXPECT_NE(other.LoadProblem().find("is damaged"), std::string::npos) << other.LoadProblem();
        // The refused file must already be replaced on disk by the load itself, without a call of
        // Save: full size, count 0 and a matching check word.
        const auto rewritten = FileBytes();
        ASSERT_EQ(rewritten.size(), 30004u);
        EXPECT_EQ(LoadLE16(rewritten.data()), 0);
        EXPECT_TRUE(TrailingChecksum16Matches(rewritten.data(), rewritten.size(),
                                              kMacroLibraryChecksumStart));
    }
}

TEST_F(MacroLibraryTest, MissingFileIsCreatedAndReadOnlyLoadWritesNothing) {
    MacroLibrary probe(folder.path());
    // A missing file makes both loads return false, but it is no problem to report, so the text
    // stays empty. With false as the argument nothing is created, which has to be checked before
    // the plain load below writes the file.
    EXPECT_FALSE(probe.Load(/*rewriteDamaged=*/false));
    EXPECT_EQ(probe.LoadState(), MacroLibraryFileState::kMissing);
    EXPECT_EQ(probe.LoadProblem(), "");
    EXPECT_FALSE(std::filesystem::exists(library.FilePath()));
    EXPECT_FALSE(library.Load());
    EXPECT_EQ(FileBytes().size(), 30004u);
}

// A library file that is there but cannot be read (a link loop, a FIFO, a folder) is told apart
// from a damaged one, never thrown over, never rewritten by a load, and not written over by a
// save either: what it holds is not in memory.
TEST_F(MacroLibraryTest, AnUnreadableFileIsToldApartAndNeverWrittenOver) {
    namespace fs = std::filesystem;
    // One obstacle: `make` puts it at the library's path, and `says` is the text expected in the
    // load problem and again in the error of the refused save.
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* says;
    };
    std::vector<Case> cases = {
        {"a folder", [&] { fs::create_directory(library.FilePath()); }, "not a regular file"},
    };
#if !defined(_WIN32)
    // The two links point at each other, so following either one ends in the system's link limit.
    cases.push_back({"a link loop",
                     [&] {
                         fs::create_symlink(folder / "loop", library.FilePath());
                         fs::create_symlink(library.FilePath(), folder / "loop");
                     },
                     "cannot be read: Too many levels of symbolic links"});
    // Opening a FIFO for reading normally waits for a writer, so the kind of file has to be known
    // before it is opened. A failing ASSERT leaves just the lambda, not the test.
    cases.push_back({"a FIFO", [&] { ASSERT_EQ(::mkfifo(library.FilePath().c_str(), 0600), 0); },
                     "not a regular file"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        // symlink_status looks at the link itself; following the loop would fail instead of giving
        // a type.
        const fs::file_type before = fs::symlink_status(library.FilePath()).type();
        MacroLibrary other(folder.path());
        EXPECT_FALSE(other.Load());
        EXPECT_EQ(other.LoadState(), MacroLibraryFileState::kUnreadable);
        EXPECT_NE(other.LoadProblem().find(c.says), std::string::npos) << other.LoadProblem();
        EXPECT_EQ(other.LoadProblem().find("damaged"), std::string::npos) << other.LoadProblem();
        EXPECT_EQ(fs::symlink_status(library.FilePath()).type(), before);

        // Reconciling a macro from the mouse reloads the library: the file stays as it is.
        MacroRecord fromMouse = MakeMacro(u"", {0x0004, 0x4004});
        other.RefreshMacroAssignment(fromMouse);
        std::string error;
        // Adding in memory still works; it is the save that is refused, with the same reason as
        // the load.
        test::AddMacro(other, MakeMacro(u"Run", {0x0004}));
        EXPECT_FALSE(other.Save(&error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(fs::symlink_status(library.FilePath()).type(), before);
        std::error_code ec;
        // remove_all copes with a folder, a link and a FIFO alike, and the error code keeps a
        // failure from throwing.
        fs::remove_all(library.FilePath(), ec);
        fs::remove(folder / "loop", ec);

        // Once the file is gone, or readable again, a load clears the guard.
        other.Load(false);
        EXPECT_EQ(other.LoadState(), MacroLibraryFileState::kMissing);
        EXPECT_TRUE(other.Save(&error)) << error;
        // The next case needs the path free again, since the save has just created a regular file
        // there.
        fs::remove(library.FilePath(), ec);
    }
}

// Save has to make both missing levels, since nothing here creates them beforehand.
TEST_F(MacroLibraryTest, SaveCreatesTheFolder) {
    MacroLibrary nested(folder.path() / "a" / "b");
    ASSERT_TRUE(nested.Save());
    EXPECT_TRUE(std::filesystem::exists(nested.FilePath()));
}

TEST_F(MacroLibraryTest, FindByNameAndByEvents) {
    AddMacro(library, MakeMacro(u"Run", {0x0004, 0x4004}));
    AddMacro(library, MakeMacro(u"run", {0x0005}));
    AddMacro(library, MakeMacro(u"Again", {0x0004, 0x4004}));
    EXPECT_EQ(library.FindMacroByName(u"run"), 1);  // case-sensitive
    EXPECT_EQ(library.FindMacroByName(u"Ru"), -1);

    MacroRecord probe = MakeMacro(u"", {0x0004, 0x4004});
    probe.assignment.type = 0x88;  // type, subtype and repeat count are not compared
    probe.assignment.repeatCount = 9;
    probe.assignment.SetEvent(5, 0x1234);  // beyond eventCount: ignored
    // The second argument is the slot to start from. A negative one counts as 0, a start of 1
    // skips "Run" and finds "Again" in slot 2, and 3 lies past the last slot.
    EXPECT_EQ(library.FindMacroByEvents(probe.assignment, -3), 0);
    EXPECT_EQ(library.FindMacroByEvents(probe.assignment, 1), 2);
    EXPECT_EQ(library.FindMacroByEvents(probe.assignment, 3), -1);
    probe.assignment.eventCount = 1;
    // The probe is now the single event 0x0004. Slots 0 and 2 hold two events and slot 1 holds
    // 0x0005, so a common beginning is not a match.
    EXPECT_EQ(library.FindMacroByEvents(probe.assignment, 0), -1);
}

TEST_F(MacroLibraryTest, NewMacroIsRefusedWhenFull) {
    // Equal names are accepted, and the returned index is the slot just filled.
    for (int i = 0; i < kMacroLibraryCapacity; ++i) ASSERT_EQ(library.NewMacro(u"x"), i);
    EXPECT_EQ(library.NewMacro(u"more"), -1);
    EXPECT_EQ(library.AddMacroFromRecord(u"more", DefaultMacro()), -1);
    EXPECT_EQ(library.Count(), kMacroLibraryCapacity);
}

TEST_F(MacroLibraryTest, NewMacroResetsCurrentAndStoresIt) {
    // Leftovers in the current macro must not find their way into the new one.
    library.CurrentMacro() = MakeMacro(u"old", {0x0004});
    const int index = library.NewMacro(u"Fresh");
    ASSERT_EQ(index, 0);
    MacroRecord expected = DefaultMacro();
    expected.SetName(u"Fresh");
    EXPECT_EQ(library.CurrentMacro(), expected);
    EXPECT_EQ(*library.Slot(0), expected);
}

TEST_F(MacroLibraryTest, RenameAndSetSlotName) {
    AddMacro(library, MakeMacro(u"A", {0x0004}));
    EXPECT_FALSE(library.RenameMacro(0, u""));
    EXPECT_FALSE(library.RenameMacro(1, u"B"));
    // These are 16 characters, so the exclamation mark is cut.
    EXPECT_TRUE(library.RenameMacro(0, u"Sixteen letters!"));
    EXPECT_EQ(library.NameAt(0), u"Sixteen letters");
    EXPECT_TRUE(library.SetSlotName(0, u"Slot", false));
    EXPECT_EQ(library.NameAt(0), u"Slot");
    // The rename had copied its name to the current macro; SetSlotName with false changes the slot
    // and leaves that copy alone.
    EXPECT_EQ(library.CurrentMacro().Name(), u"Sixteen letters");
}

TEST_F(MacroLibraryTest, UnnamedMacrosTakeTheLowestFreeNumber) {
    AddMacro(library, MakeMacro(u"New-00001", {}));
    AddMacro(library, MakeMacro(u"New-00003", {}));
    AddMacro(library, MakeMacro(u"", {}));
    AddMacro(library, MakeMacro(u"", {}));
    AddMacro(library, MakeMacro(u"New-00002", {}));
    library.SelectMacro(3);
    // Slot 3 is selected and the numbers 1, 2 and 3 are taken, so it becomes 4. The unnamed slot 2
    // stays as it is.
    EXPECT_TRUE(library.NameUnnamedMacros(false));  // only the selected one
    EXPECT_EQ(library.NameAt(2), u"");
    EXPECT_EQ(library.NameAt(3), u"New-00004");
    EXPECT_EQ(library.CurrentMacro().Name(), u"New-00004");

    library.SetSlotName(4, u"", false);  // New-00002 is free again
    // Slots are named in order: slot 2 gets the freed 2, then slot 4 gets 5, because 3 and 4 are
    // in use. The next call finds nothing unnamed and returns false.
    EXPECT_TRUE(library.NameUnnamedMacros(true));
    EXPECT_EQ(library.NameAt(2), u"New-00002");
    EXPECT_EQ(library.NameAt(4), u"New-00005");
    EXPECT_FALSE(library.NameUnnamedMacros(true));
}

TEST_F(MacroLibraryTest, SelectKeepsTheEditorBytes) {
    AddMacro(library, MakeMacro(u"Run", {0x0004, 0x4004}));
    // A reference to the library's own working copy, so it shows what the later SelectMacro calls
    // do to it.
    MacroRecord& current = library.CurrentMacro();
    current = DefaultMacro();
    current.repeatUntilPressMode = 1;
    current.repeatTimesMode = 0;
    current.recordFlags = 0x03;
    // Selecting copies the name and the assignment from the slot; the repeat mode and record flags
    // set above stay.
    library.SelectMacro(0);
    EXPECT_EQ(current.Name(), u"Run");
    EXPECT_EQ(current.assignment, library.Slot(0)->assignment);
    EXPECT_EQ(current.repeatUntilPressMode, 1);
    EXPECT_EQ(current.recordFlags, 0x03);

    // An index without a macro clears the selection and, unlike a valid one, resets the editor
    // bytes too.
    library.SelectMacro(5);
    EXPECT_EQ(library.Selected(), -1);
    EXPECT_EQ(current, DefaultMacro());
}

TEST_F(MacroLibraryTest, DeleteKeepsTheSelectedLineNumber) {
    for (auto name : {u"A", u"B", u"C"}) AddMacro(library, MakeMacro(name, {0x0004}));
    library.SelectMacro(1);
    EXPECT_EQ(library.DeleteMacro(1), 1);
    EXPECT_EQ(library.NameAt(1), u"C");
    EXPECT_EQ(library.CurrentMacro().Name(), u"C");
    EXPECT_EQ(library.DeleteMacro(1), 0);  // past the end: the last line
    EXPECT_EQ(library.CurrentMacro().Name(), u"A");
    EXPECT_EQ(library.DeleteMacro(0), -1);  // empty: nothing selected
    EXPECT_EQ(library.Count(), 0);
    EXPECT_EQ(library.DeleteMacro(0), -1);
}

}  // namespace
}  // namespace kt57
