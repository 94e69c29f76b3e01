/*
 * Checks that single macros survive the trip to a file of their own and back into a library.
 * WriteMacroFile and ReadMacroFile handle the bare record, 300 bytes plus a 16-bit check word,
 * while ImportMacro and ExportMacro add the library's rules on names, selection and capacity. Most
 * tests write a file, import it and inspect the slot; a refused import returns -1 and leaves the
 * count as it was.
 */
#include "macro/MacroExchangeFile.h"

#include <gtest/gtest.h>

#include "../support/HostileFiles.h"
#include "MacroTestSupport.h"
#include "support/Checksum.h"

namespace kt57 {
namespace {

using test::AddMacro;
using test::MakeMacro;

class MacroExchangeFileTest : public ::testing::Test {
  protected:
    test::TempFolder folder;
    // The subfolder keeps the library's own file apart from the exchange files the tests write.
    MacroLibrary library{folder.path() / "config"};

    std::filesystem::path Path(const char* name) const { return folder.path() / name; }
    // Uses EXPECT because a failing ASSERT returns without a value and so fits void functions
    // alone; after a failed write the path still comes back.
    std::filesystem::path Write(const char* name, const MacroRecord& record) {
        EXPECT_TRUE(WriteMacroFile(Path(name), record));
        return Path(name);
    }
};

TEST_F(MacroExchangeFileTest, FileLayoutAndRoundTrip) {
    MacroRecord run = MakeMacro(u"Run", {0x0004, 0xC014, 0x4004});
    run.repeatUntilPressMode = 1;
    const auto path = Write("run.macro", run);
    const auto bytes = test::ReadBytes(path);
    ASSERT_EQ(bytes.size(), 302u);
    EXPECT_EQ(std::memcmp(bytes.data(), run.Bytes(), 300), 0);
    EXPECT_EQ(LoadLE16(bytes.data() + 300),
              AdditiveChecksum16(bytes.data(), 300, kMacroFileChecksumStart));
    const auto back = ReadMacroFile(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, run);
}

TEST_F(MacroExchangeFileTest, InvalidFilesAreRejected) {
    const auto good = test::ReadBytes(Write("good.macro", MakeMacro(u"Run", {0x0004})));
    std::vector<uint8_t> longer = good;  // correct check word over its first 300 bytes
    longer.push_back(0);
    std::vector<uint8_t> damaged = good;
    // Flipping this bit changes the byte sum by 64, so the check word, left as it was, no longer
    // matches.
    damaged[10] ^= 0x40;
    std::vector<uint8_t> shorter(good.begin(), good.end() - 1);
    for (const auto& [label, bytes] :
         {std::pair{"303 bytes", longer}, {"damaged", damaged}, {"301 bytes", shorter}}) {
        SCOPED_TRACE(label);
        test::WriteBytes(Path("bad.macro"), bytes);
        EXPECT_FALSE(ReadMacroFile(Path("bad.macro")).has_value());
        EXPECT_EQ(ImportMacro(library, Path("bad.macro")), -1);
        EXPECT_EQ(library.Count(), 0);
    }
    EXPECT_FALSE(ReadMacroFile(Path("missing.macro")).has_value());
}

TEST_F(MacroExchangeFileTest, HugeFilesAndFifosAreRefusedWithoutBeingRead) {
    // The library has not been saved, so its folder must exist before a file can be placed there.
    std::filesystem::create_directories(library.FilePath().parent_path());
    test::MakeSparseFile(Path("huge.macro"), test::kHugeFileSize);
    test::MakeSparseFile(library.FilePath(), test::kHugeFileSize);
    if (test::kHaveFifos) test::MakeFifo(Path("fifo.macro"));
    // A peak does not fall again, so comparing it with the later reading also exposes a large
    // buffer that was freed in between.
    const long peak = test::PeakResidentMiB();
    EXPECT_FALSE(ReadMacroFile(Path("huge.macro")).has_value());
    if (test::kHaveFifos) {
        // Opening a FIFO that has no writer blocks by default, so a reader that did not look at
        // the file type first would hang here.
        EXPECT_FALSE(ReadMacroFile(Path("fifo.macro")).has_value());
    }
    EXPECT_FALSE(library.Load(/*rewriteDamaged=*/false));
    EXPECT_LT(test::PeakResidentMiB() - peak, test::kBoundedReadMiB);
    EXPECT_EQ(library.Count(), 0);
}

TEST_F(MacroExchangeFileTest, ImportNamesAroundExistingMacros) {
    AddMacro(library, MakeMacro(u"Run", {0x0004}));
    AddMacro(library, MakeMacro(u"Run#1", {0x0005}));
    const int target = ImportMacro(library, Write("run.macro", MakeMacro(u"Run", {0x0006})));
    ASSERT_EQ(target, 2);
    EXPECT_EQ(library.NameAt(2), u"Run#2");
    EXPECT_EQ(library.Selected(), 2);
    EXPECT_EQ(library.Slot(2)->assignment.Event(0), 0x0006);

    AddMacro(library, MakeMacro(u"ABCDEFGHIJKLMNO", {0x0004}));
    AddMacro(library, MakeMacro(u"ABCDEFGHIJKLM#1", {0x0004}));
    // Names hold 15 characters, so the base is cut to 13 to make room for the suffix, and #1 is
    // already taken.
    ImportMacro(library, Write("long.macro", MakeMacro(u"ABCDEFGHIJKLMNO", {0x0007})));
    EXPECT_EQ(library.NameAt(5), u"ABCDEFGHIJKLM#2");
}

TEST_F(MacroExchangeFileTest, ImportKeepsTheEditorSettings) {
    MacroRecord inFile = MakeMacro(u"Run", {0x0004});
    inFile.repeatUntilPressMode = 1;
    inFile.repeatTimesMode = 0;
    inFile.recordFlags = 0x00;
    inFile.repeatValue = 9;
    const auto path = Write("run.macro", inFile);

    MacroRecord& editor = library.CurrentMacro();
    editor = DefaultMacro();
    editor.repeatValue = 4;
    editor.recordFlags = 0x03;
    const int target = ImportMacro(library, path);  // empty library: one macro, the file's name
    ASSERT_EQ(target, 0);
    const MacroRecord& slot = *library.Slot(0);
    // Name and assignment come from the file. The modes, repeat value 4 and record flags 0x03 come
    // from the current macro, in place of the file's 9 and 0x00.
    EXPECT_EQ(slot.Name(), u"Run");
    EXPECT_EQ(slot.repeatValue, 4);
    EXPECT_EQ(slot.recordFlags, 0x03);
    EXPECT_EQ(slot.repeatTimesMode, 1);
    EXPECT_EQ(slot.repeatUntilPressMode, 0);
    EXPECT_EQ(slot.assignment, inFile.assignment);
}

TEST_F(MacroExchangeFileTest, ImportFillsAnUnnamedMacroAndNamesTheRest) {
    AddMacro(library, MakeMacro(u"A", {0x0004}));
    AddMacro(library, MakeMacro(u"", {0x0005}));
    AddMacro(library, MakeMacro(u"", {0x0006}));
    // Fills slot 1, the first unnamed one, instead of adding a fourth macro, and gives the other
    // unnamed slot a number.
    const int target = ImportMacro(library, Write("x.macro", MakeMacro(u"X", {0x0007})));
    EXPECT_EQ(target, 1);
    EXPECT_EQ(library.Count(), 3);
    EXPECT_EQ(library.NameAt(1), u"X");
    EXPECT_EQ(library.NameAt(2), u"New-00001");
}

TEST_F(MacroExchangeFileTest, ImportIntoAFullLibraryIsNotStarted) {
    for (int i = 0; i < kMacroLibraryCapacity; ++i) library.NewMacro(u"m");
    EXPECT_EQ(ImportMacro(library, Write("x.macro", MakeMacro(u"X", {0x0007}))), -1);
    EXPECT_EQ(library.Count(), kMacroLibraryCapacity);
}

TEST_F(MacroExchangeFileTest, ExportNeedsANamedSelectedMacroWithSteps) {
    AddMacro(library, MakeMacro(u"Run", {0x0004}));
    EXPECT_FALSE(ExportMacro(library, 1, Path("a.macro")));  // nothing selected
    library.SelectMacro(0);
    // The step count is the caller's argument: 0 is refused although the stored macro has one
    // event.
    EXPECT_FALSE(ExportMacro(library, 0, Path("a.macro")));  // no steps
    ASSERT_TRUE(ExportMacro(library, 1, Path("a.macro")));
    EXPECT_EQ(ReadMacroFile(Path("a.macro"))->Name(), u"Run");
    EXPECT_FALSE(ExportMacro(library, 1, folder.path() / "no-such-folder" / "a.macro"));
}

}  // namespace
}  // namespace kt57
