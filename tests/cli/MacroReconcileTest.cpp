// Macro entries of profiles against macro.orb in kt57ctl runs: `macro` routed through the
// command word, `profile import` relinking, and the reconciliation of what `read` adopts.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "CliTestSupport.h"
#include "TempFolder.h"
#include "TestMacros.h"
#include "cli/Kt57Ctl.h"
#include "macro/MacroLibrary.h"
#include "macro/MacroRecord.h"
#include "mouse/AssignmentCode.h"
#include "mouse/ProfileFiles.h"
#include "platform/QueuedEventLoop.h"

namespace kt57 {
namespace {

namespace fs = std::filesystem;
using test::MakeMacro;

using Result = test::CliResult;
using test::ReadAll;

// The shortcut Ctrl + A as the macro window writes it: four modifier words, then the key; the
// editor bytes that tell the chosen modifiers are not set.
AssignmentEntry CtrlA() {
    MacroRecord record{};
    record.assignment = *AssignmentTemplate(kTemplateHotKey);
    const uint16_t words[5] = {0x0100, 0, 0, 0, 0x0004};
    for (size_t i = 0; i < 5; ++i) record.assignment.SetEvent(i, words[i]);
    record.assignment.eventCount = 5;
    return record.ToEntry();
}

const std::initializer_list<uint16_t> kRunEvents = {0x00E0, 0xC014, 0x2001, 0x6001, 0x40E0};
const std::initializer_list<uint16_t> kJumpEvents = {0x002C, 0xC00A, 0x402C};
const std::initializer_list<uint16_t> kOtherRunEvents = {0x0004, 0x4004};

class MacroReconcileTest : public ::testing::Test {
  protected:
    test::TempFolder folder;
    fs::path config = folder / "config";
    std::string state = (folder / "state.json").string();

    void SetUp() override { fs::create_directories(config); }

    Result Run(std::vector<std::string> args) {
        cli::CliHooks hooks;
        hooks.makeLoop = [] { return std::make_unique<platform::VirtualEventLoop>(); };
        hooks.attachEmulator = cli::DefaultCliHooks().attachEmulator;
        args.insert(args.begin(), {"--config-dir", config.string()});
        std::ostringstream out, err;
        const int status = cli::RunKt57Ctl(args, out, err, hooks);
        return {status, out.str(), err.str()};
    }

    void WriteLibrary(std::initializer_list<MacroRecord> macros) {
        MacroLibrary library(config);
        for (const MacroRecord& m : macros) {
            const int index = library.NewMacro(m.Name());
            library.CurrentMacro() = m;
            ASSERT_TRUE(library.StoreCurrentMacro(index));
        }
        ASSERT_TRUE(library.Save());
    }
    MacroLibrary Library() const {
        MacroLibrary library(config);
        library.Load(false);
        return library;
    }

    // Factory profile `profile` with these entries, written to `path` (a default file or not).
    void WriteProfile(const fs::path& path, int profile,
                      const std::vector<std::pair<int, AssignmentEntry>>& entries) {
        auto storage = std::make_unique<MouseStorage>();
        ProfileRecord& record = storage->profiles[static_cast<size_t>(profile)];
        record = FactoryProfile(profile);
        for (const auto& [index, entry] : entries) record.Entry(index) = entry;
        storage->UpdateDerivedData();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(&record), ProfileRecord::kSize);
    }
    std::unique_ptr<ProfileRecord> ReadProfile(int profile) const {
        auto record = std::make_unique<ProfileRecord>();
        const fs::path path = config / ("Default" + std::to_string(profile + 1) + ".KT57Mx");
        EXPECT_EQ(ReadProfileFile(path, *record).status, ProfileFileStatus::kValid) << path;
        return record;
    }
};

TEST_F(MacroReconcileTest, MacroCommandWordIsRouted) {
    WriteLibrary({MakeMacro(u"Run", kRunEvents)});
    Result r = Run({"macro", "list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Run"), std::string::npos);
    r = Run({"--json", "macro", "show", "Run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"steps\""), std::string::npos);
    EXPECT_EQ(Run({"macro"}).status, 2);
    EXPECT_EQ(Run({"macro", "show", "Nope"}).status, 1);
    EXPECT_NE(Run({"help"}).out.find("  macro list [--names] | show NAME"), std::string::npos);
}

TEST_F(MacroReconcileTest, ImportedMacrosAreRelinkedWithTheLibrary) {
    WriteLibrary({MakeMacro(u"Run", kRunEvents)});
    const fs::path file = folder / "game.KT57Mx";
    // "Jump" is unknown to the library; this "Run" differs from the library's.
    WriteProfile(file, 1,
                 {{2, MakeMacro(u"Jump", kJumpEvents).ToEntry()},
                  {3, MakeMacro(u"Run", kOtherRunEvents).ToEntry()},
                  {4, MakeMacro(u"Run", kRunEvents).ToEntry()}});
    const Result r = Run({"profile", "import", "2", file.string()});
    ASSERT_EQ(r.status, 0) << r.err;

    const MacroLibrary library = Library();
    ASSERT_EQ(library.Count(), 3);
    EXPECT_EQ(library.NameAt(0), u"Run");
    EXPECT_EQ(library.NameAt(1), u"Jump");
    EXPECT_EQ(library.NameAt(2), u"Run#1");
    EXPECT_EQ(library.FindMacroByEvents(MakeMacro(u"", kJumpEvents).assignment, 0), 1);
    EXPECT_EQ(library.FindMacroByEvents(MakeMacro(u"", kOtherRunEvents).assignment, 0), 2);
    const auto imported = ReadProfile(1);
    EXPECT_EQ(MacroRecord::FromEntry(imported->Entry(2)).Name(), u"Jump");
    EXPECT_EQ(MacroRecord::FromEntry(imported->Entry(3)).Name(), u"Run#1");
    EXPECT_EQ(MacroRecord::FromEntry(imported->Entry(4)).Name(), u"Run");
}

TEST_F(MacroReconcileTest, DamagedLibraryRefusesTheImportAndIsKept) {
    test::WriteText(config / "macro.orb", "not a macro library");
    const fs::path file = folder / "game.KT57Mx";
    WriteProfile(file, 1, {{2, MakeMacro(u"Jump", kJumpEvents).ToEntry()}});
    const Result r = Run({"profile", "import", "2", file.string()});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("macro.orb"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(config / "macro.orb"), "not a macro library");
    EXPECT_FALSE(fs::exists(config / "Default2.KT57Mx"));
}

// Puts the entries into the emulated mouse through `apply --force` of profile 0, then forgets the
// program's copy of the profile, so the next attachment adopts them from the mouse.
class MouseMacroTest : public MacroReconcileTest {
  protected:
    void SetUp() override {
        MacroReconcileTest::SetUp();
        WriteProfile(config / "Default1.KT57Mx", 0,
                     {{2, MakeMacro(u"Mine", kRunEvents).ToEntry()},
                      {3, MakeMacro(u"Jump", kJumpEvents).ToEntry()},
                      {12, CtrlA()}});
        const Result r = Run({"--emulate=" + state, "apply", "--profile", "1", "--force"});
        ASSERT_EQ(r.status, 0) << r.err;
        fs::remove(config / "Default1.KT57Mx");
        fs::remove(config / "macro.orb");
    }
};

TEST_F(MouseMacroTest, ReadNamesKnownMacrosAndAddsUnknownOnes) {
    WriteLibrary({MakeMacro(u"Other", {0x0005, 0x4005}), MakeMacro(u"Run", kRunEvents)});
    const Result r = Run({"--emulate=" + state, "read"});
    ASSERT_EQ(r.status, 0) << r.err;

    const auto adopted = ReadProfile(0);
    // The mouse keeps no names: the library's macro with the same events names the entry.
    EXPECT_EQ(MacroRecord::FromEntry(adopted->Entry(2)).Name(), u"Run");
    // One the library does not have is added to macro.orb under the first free "[nnnnn]".
    EXPECT_EQ(MacroRecord::FromEntry(adopted->Entry(3)).Name(), u"[00000]");
    const MacroLibrary library = Library();
    ASSERT_EQ(library.Count(), 3);
    EXPECT_EQ(library.NameAt(2), u"[00000]");
    EXPECT_EQ(library.FindMacroByEvents(MakeMacro(u"", kJumpEvents).assignment, 0), 2);
    // The shortcut's modifier choices are rebuilt from its events.
    const MacroRecord shortcut = MacroRecord::FromEntry(adopted->Entry(12));
    EXPECT_EQ(shortcut.modifierFlags[0], 1);
    EXPECT_EQ(shortcut.modifierFlags[1], 0);
    EXPECT_EQ(shortcut.noModifier, 0);
}

TEST_F(MouseMacroTest, DamagedLibraryIsLeftAloneByRead) {
    test::WriteText(config / "macro.orb", "not a macro library");
    const Result r = Run({"--emulate=" + state, "read"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("macro.orb is damaged"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(config / "macro.orb"), "not a macro library");
    EXPECT_EQ(MacroRecord::FromEntry(ReadProfile(0)->Entry(3)).Name(), u"");
}

}  // namespace
}  // namespace kt57
