/*
 * Runs the `macro` command in process against a library saved in a temporary config folder, then
 * checks exit status, output text, JSON and the bytes left on disk. The fixture saves a library of
 * two macros before a test body starts, and `Dispatch` hands the arguments to `RunMacroCommand`.
 * Results go back through `out` and `err`, while `Library()` loads macro.orb anew, so a change
 * counts only once the command has saved it. Failure tests compare macro.orb byte for byte with a
 * copy taken before the commands ran.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliCommandFixture.h"
#include "TestMacros.h"
#include "cli/CliContext.h"
#include "cli/MacroCommands.h"
#include "cli/TextColumns.h"
#include "macro/MacroExchangeFile.h"
#include "macro/MacroLibrary.h"

namespace kt57::cli {
namespace {

namespace fs = std::filesystem;

using kt57::test::MakeMacro;
using test::ReadBytes;

// The starting library holds "Run" at index 0 with five events and "Empty" at index 1 with none.
// Tests rely on that order and on "Empty" having nothing to export.
class MacroCommandTest : public test::CliCommandFixture {
  protected:
    void SetUp() override {
        CliCommandFixture::SetUp();
        // A failed ASSERT in the base `SetUp` returns only from that function, so without this
        // check the code below would go on with a half-prepared fixture.
        if (HasFatalFailure()) return;
        fs::create_directories(config);
        MacroLibrary library(config);
        // In "Run", 0x4000 turns a press into its release: 0x00E0 and 0x40E0 are Ctrl down and up,
        // 0x2001 and 0x6001 the left button. 0xC014 is a pause whose low part is the milliseconds,
        // 0x14 = 20.
        for (const MacroRecord& m : {MakeMacro(u"Run", {0x00E0, 0xC014, 0x2001, 0x6001, 0x40E0}),
                                     MakeMacro(u"Empty", {})}) {
            // `NewMacro` makes the slot and gives its index; the events get there through
            // `CurrentMacro()` and `StoreCurrentMacro(index)`. Nothing is on disk before `Save()`.
            const int index = library.NewMacro(m.Name());
            library.CurrentMacro() = m;
            library.StoreCurrentMacro(index);
        }
        ASSERT_TRUE(library.Save());
    }
    int Dispatch(const CliContext& ctx, const std::vector<std::string>& args) override {
        return RunMacroCommand(ctx, args);
    }
    // Reads the fixture's own `config` folder, even when a test has pointed `options.configDir`
    // elsewhere.
    MacroLibrary Library() const {
        MacroLibrary library(config);
        library.Load(false);
        return library;
    }
};

TEST_F(MacroCommandTest, ListAndShow) {
    ASSERT_EQ(Run({"list"}), kExitOk);
    EXPECT_NE(out.str().find("Run"), std::string::npos);
    EXPECT_NE(out.str().find("Empty"), std::string::npos);

    ASSERT_EQ(Run({"show", "Run"}), kExitOk);
    const std::string text = out.str();
    // Key names come from the system: the keyboard layout's names on Windows, the built-in
    // table's (or the X keymap's) elsewhere.
#if defined(_WIN32)
    const std::string ctrl = "Ctrl";
#else
    const std::string ctrl = "L-CTRL";
#endif
    const auto a = text.find(ctrl + " down");
    const auto b = text.find("20 ms");
    const auto c = text.find("Left down");
    const auto d = text.find("Left up");
    const auto e = text.find(ctrl + " up");
    // Checking `e` alone is enough: `npos` is the largest `size_t`, so if one of the earlier texts
    // were missing, the chain of `<` below would fail.
    ASSERT_NE(e, std::string::npos) << text;
    EXPECT_TRUE(a < b && b < c && c < d && d < e) << text;

    // The second argument switches to JSON output. `parse` accepts a single document only, so
    // `out` must hold nothing but this run's output.
    ASSERT_EQ(Run({"show", "Run"}, true), kExitOk);
    const auto doc = nlohmann::json::parse(out.str());
    EXPECT_EQ(doc["name"], "Run");
    // The size is asserted first because the lines below index into the array.
    ASSERT_EQ(doc["steps"].size(), 5u);
    EXPECT_EQ(doc["steps"][1]["text"], "20 ms");
    EXPECT_EQ(doc["steps"][2]["word"], "0x2001");
    EXPECT_EQ(doc["repeatMode"], "times");

    ASSERT_EQ(Run({"list"}, true), kExitOk);
    EXPECT_EQ(nlohmann::json::parse(out.str())["macros"][1]["name"], "Empty");
}

TEST_F(MacroCommandTest, ExportImportAndDelete) {
    const fs::path file = root / "run.macro";
    ASSERT_EQ(Run({"export", "Run", "--out", file.string()}), kExitOk) << err.str();
    ASSERT_TRUE(ReadMacroFile(file).has_value());
    // The older form without --out writes the same file.
    const fs::path plain = root / "plain.macro";
    ASSERT_EQ(Run({"export", "Run", plain.string()}), kExitOk);
    EXPECT_EQ(ReadBytes(plain), ReadBytes(file));

    // The name "Run" is taken, so the import is stored as "Run#1" in a new slot at the end, and
    // the macro already there keeps its name.
    ASSERT_EQ(Run({"import", file.string()}, true), kExitOk);
    EXPECT_EQ(nlohmann::json::parse(out.str())["imported"], "Run#1");
    MacroLibrary library = Library();
    ASSERT_EQ(library.Count(), 3);
    EXPECT_EQ(library.Slot(2)->assignment, library.Slot(0)->assignment);

    // The name must match whole: "Run" goes and "Run#1" stays. The count falls from 3 to 2 and
    // "Empty" moves up from index 1 to 0.
    ASSERT_EQ(Run({"delete", "Run"}), kExitOk);
    library = Library();
    ASSERT_EQ(library.Count(), 2);
    EXPECT_EQ(library.NameAt(0), u"Empty");
}

TEST_F(MacroCommandTest, JsonOutputSurvivesPathsAndNamesThatAreNoUtf8) {
    // A folder named in Latin-1, a file name with a stray byte, and a name typed in Latin-1 that
    // reads as the library's "Caf\uFFFD".
#if defined(_WIN32)
    GTEST_SKIP() << "Windows file names are UTF-16: a name cannot hold a byte that is no UTF-8";
#endif
    // The byte 0xE9 is é in Latin-1, but alone it is no valid UTF-8 sequence.
    const fs::path odd = root / "caf\xe9";
    fs::create_directories(odd);
    {
        MacroLibrary library(odd);
        const int index = library.NewMacro(u"Caf\uFFFD");
        library.CurrentMacro() = MakeMacro(u"Caf\uFFFD", {0x0004});
        library.StoreCurrentMacro(index);
        ASSERT_TRUE(library.Save());
    }
    // From here the commands work on the odd folder's library, which holds one macro, and no
    // longer on the fixture's.
    options.configDir = odd.string();
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character expected in place of the
    // stray byte.
    const std::string replaced = "caf\xEF\xBF\xBD";
    const fs::path file = odd / "run\xff.macro";

    ASSERT_EQ(Run({"list"}, true), kExitOk);
    // `parse` throws on bytes that are not UTF-8, so it checks the encoding of the whole output
    // before the path is searched.
    EXPECT_NE(nlohmann::json::parse(out.str())["file"].get<std::string>().find(replaced),
              std::string::npos);
    ASSERT_EQ(Run({"export", "Caf\uFFFD", file.string()}, true), kExitOk);
    EXPECT_NE(nlohmann::json::parse(out.str())["file"].get<std::string>().find("run\xEF\xBF\xBD"),
              std::string::npos);
    // Only the printed path is altered; the file itself lies under the name with the raw byte.
    EXPECT_TRUE(ReadMacroFile(file).has_value());
    ASSERT_EQ(Run({"delete", "Caf\xe9"}, true), kExitOk);
    EXPECT_EQ(nlohmann::json::parse(out.str())["deleted"], "Caf\uFFFD");
    EXPECT_EQ(Library().Count(), 2);  // the fixture's library is untouched
}

TEST_F(MacroCommandTest, ListStaysAlignedForNamesInAnyScript) {
    {
        MacroLibrary library(config);
        // `Save` writes the whole library, so the two macros already stored must be loaded before
        // three more are added.
        ASSERT_TRUE(library.Load());
        // These names differ in bytes, characters and columns: the four Chinese characters take 12
        // bytes but 8 columns, and the accent U+0301 takes no column of its own.
        for (const std::u16string name : {u"Caf\u00E9", u"\u4E2D\u6587\u540D\u5B57", u"e\u0301e"}) {
            const int index = library.NewMacro(name);
            library.CurrentMacro() = MakeMacro(name, {0x0004, 0x4004});
            library.StoreCurrentMacro(index);
        }
        ASSERT_TRUE(library.Save());
    }
    ASSERT_EQ(Run({"list"}), kExitOk) << err.str();
    std::istringstream lines(out.str());
    std::vector<size_t> columns;
    for (std::string line; std::getline(lines, line);) {
        // The steps column: after the name, where the first digit after two blanks is.
        const size_t steps = line.find_first_of("0123456789S", line.find("  ", 2) + 2);
        ASSERT_NE(steps, std::string::npos) << line;
        columns.push_back(DisplayColumns(line.substr(0, steps)));
    }
    // One heading and five macros: two from the fixture and three added here.
    ASSERT_EQ(columns.size(), 6u) << out.str();
    for (size_t c : columns) EXPECT_EQ(c, columns[0]) << out.str();
}

// Covers bad files, absent macros, unwritable targets and wrong usage, with one loop checking that
// they share the same form of message.
TEST_F(MacroCommandTest, FailuresWriteNothing) {
    const auto before = ReadBytes(config / "macro.orb");
    const fs::path bad = root / "bad.macro";
    {
        auto bytes = MacroFileImage(MakeMacro(u"X", {0x0004}));
        std::vector<uint8_t> longer(bytes.begin(), bytes.end());
        longer.push_back(0);  // 303 bytes
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a command reads it.
        std::ofstream(bad, std::ios::binary)
            .write(reinterpret_cast<const char*>(longer.data()),
                   static_cast<std::streamsize>(longer.size()));
    }
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    for (const Case& c :
         {Case{{"import", bad.string()}, kExitBadInput},
          Case{{"import", (root / "missing.macro").string()}, kExitBadInput},
          // A macro that is not there, or has nothing to export, is a failure, not a usage error.
          Case{{"show", "Nope"}, kExitDeviceFailed}, Case{{"delete", "Nope"}, kExitDeviceFailed},
          Case{{"export", "Empty", (root / "e.macro").string()}, kExitDeviceFailed},
          Case{{"export", "Nope", "--out", (root / "e.macro").string()}, kExitDeviceFailed},
          Case{{"export", "Run", (root / "no" / "dir.macro").string()}, kExitDeviceFailed},
          Case{{"export", "Run", "--out"}, kExitUsage},
          Case{{"export", "Run", "--to", (root / "e.macro").string()}, kExitUsage},
          Case{{"frobnicate"}, kExitUsage}, Case{{"show"}, kExitUsage}, Case{{}, kExitUsage}}) {
        // The last case has no arguments at all, so `args[0]` may be read only after the `empty()`
        // check.
        EXPECT_EQ(Run(c.args), c.status) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_FALSE(err.str().empty());
        // One sentence with the command's prefix.
        EXPECT_EQ(err.str().rfind("kt57ctl macro: ", 0), 0u) << err.str();
        EXPECT_TRUE(err.str().ends_with(".\n")) << err.str();
        EXPECT_TRUE(out.str().empty());
    }
    EXPECT_EQ(ReadBytes(config / "macro.orb"), before);
    // Three of the cases above name e.macro as their target, and none may leave even an empty file
    // there.
    EXPECT_FALSE(fs::exists(root / "e.macro"));
}

TEST_F(MacroCommandTest, DamagedLibraryIsReportedAndKept) {
    auto bytes = ReadBytes(config / "macro.orb");
    // XOR with 0xFF flips all eight bits, so the byte differs whatever it held before.
    bytes[500] ^= 0xFF;
    std::ofstream(config / "macro.orb", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(Run({"list"}), kExitBadInput);
    EXPECT_NE(err.str().find("macro.orb"), std::string::npos);
    EXPECT_EQ(Run({"delete", "Run"}), kExitBadInput);
    // The comparison is with the damaged bytes: neither command may repair, replace or empty the
    // file.
    EXPECT_EQ(ReadBytes(config / "macro.orb"), bytes);
}

#if !defined(_WIN32)
// A library that cannot be read (a link loop, a folder in its place) is told as unreadable, not
// as damaged, by every command, which then changes nothing; none of them aborts.
TEST_F(MacroCommandTest, UnreadableLibraryIsToldAndLeftAlone) {
    fs::remove(config / "macro.orb");
    // The relative target is looked up in the link's own folder, so opening the link leads back to
    // it until the system gives up.
    fs::create_symlink("macro.orb", config / "macro.orb");  // a link to itself
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list"}, {"delete", "Run"}, {"show", "Run"}}) {
        err.str("");
        EXPECT_EQ(Run(args), kExitBadInput) << args[0];
        EXPECT_NE(err.str().find("cannot be read"), std::string::npos) << err.str();
        EXPECT_EQ(err.str().find("damaged"), std::string::npos) << err.str();
    }
    // `symlink_status` looks at the link itself; a check that follows links would run into the
    // loop.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(config / "macro.orb")));
}
#endif

TEST_F(MacroCommandTest, MissingLibraryIsEmptyAndImportCreatesIt) {
    fs::remove(config / "macro.orb");
    ASSERT_EQ(Run({"list"}), kExitOk);
    // Listing treats a missing library as empty and must not create it; only the import below
    // writes the file.
    EXPECT_FALSE(fs::exists(config / "macro.orb"));
    const fs::path file = root / "x.macro";
    ASSERT_TRUE(WriteMacroFile(file, MakeMacro(u"X", {0x0004})));
    ASSERT_EQ(Run({"import", file.string()}), kExitOk);
    EXPECT_EQ(Library().NameAt(0), u"X");
}

}  // namespace
}  // namespace kt57::cli
