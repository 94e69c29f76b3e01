/*
 * Runs the `profile` command in process and checks the profile files it writes, both as raw
 * records and through `show`. Commands count profiles and buttons from 1, while records and
 * `DefaultFile` count from 0, and buttons 4 and 5 sit on swapped blocks. Entries 0 to 7 of a
 * record are the normal layer, and the same block plus 8 is its FN layer. Tests of refused
 * commands compare file bytes before and after. A second fixture adds a macro library for
 * functions that refer to macros by name.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliCommandFixture.h"
#include "CliTestSupport.h"
#include "TestMacros.h"
#include "cli/CliContext.h"
#include "cli/ProfileCommands.h"
#include "cli/TextColumns.h"
#include "macro/MacroLibrary.h"
#include "mouse/AssignmentCode.h"
#include "mouse/AssignmentEditing.h"
#include "mouse/MouseStorage.h"
#include "mouse/ProfileRecord.h"

namespace kt57::cli {
namespace {

namespace fs = std::filesystem;

using test::ReadBytes;

// Replaces the whole file. The stream closes on return, so a command run afterwards sees all the
// bytes.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Loads the file as a raw copy of the record and returns null if the size is not exactly `kSize`.
// Callers must check for null before use. The checksum is not examined here, so tests that care
// about it call `ChecksumMatches` themselves.
std::unique_ptr<ProfileRecord> ReadRecord(const fs::path& path) {
    const auto bytes = ReadBytes(path);
    if (bytes.size() != ProfileRecord::kSize) return nullptr;
    auto record = std::make_unique<ProfileRecord>();
    std::memcpy(record.get(), bytes.data(), bytes.size());
    return record;
}

// Sends the arguments to `RunProfileCommand`. It creates no profile files, so the first `set` on a
// profile starts from the factory settings.
class ProfileCommandTest : public test::CliCommandFixture {
  protected:
    int Dispatch(const CliContext& ctx, const std::vector<std::string>& args) override {
        return RunProfileCommand(ctx, args);
    }

    // Takes the index from 0 and names the file from 1: `DefaultFile(0)` is Default1.KT57Mx, the
    // file of `set 1`.
    fs::path DefaultFile(int profile) const {
        return config / ("Default" + std::to_string(profile + 1) + ".KT57Mx");
    }
};

TEST_F(ProfileCommandTest, FactoryFileShowsAllItsSettings) {
    const fs::path file = root / "p3.KT57Mx";
    // The factory record is written to a file outside the config folder, so the checks below
    // depend on no stored profile.
    ASSERT_EQ(Run({"factory", "3", "--out", file.string()}), kExitOk) << err.str();
    auto record = ReadRecord(file);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->ChecksumMatches());

    ASSERT_EQ(Run({"show", file.string()}, true), kExitOk) << err.str();
    const auto json = nlohmann::json::parse(out.str());
    EXPECT_EQ(json.at("checksumValid"), true);
    EXPECT_EQ(json.at("profile"), nullptr);  // a file of its own belongs to no profile
    EXPECT_EQ(json.at("name"), "PROFILE3");
    EXPECT_EQ(json.at("reportRateHz"), 1000);
    EXPECT_EQ(json.at("dpiStage"), 5);
    // Index 2 is stage 3. Comparing the whole object also catches a key that is extra or missing,
    // and a code without a DPI value must show as null instead of a made-up number.
    EXPECT_EQ(json.at("dpiStages").at(2), (nlohmann::json{{"stage", 3},
                                                          {"enabled", true},
                                                          {"code", 2},
                                                          {"dpi", nullptr},
                                                          {"colour", "#ff0000"}}));
    EXPECT_EQ(json.at("light").at("effect"), "DPI (Breathe)");
    EXPECT_EQ(json.at("light").at("multiColour"), true);
    EXPECT_EQ(json.at("light").at("brightness"), 2);
    // The window's numbers: block 4 is button 4, block 3 button 5.
    const struct {
        int button, block;
        const char *normal, *fn;
    } buttons[] = {{1, 0, "Left Click", "Left Click"},
                   {4, 4, "Browser forward", "Browser forward"},
                   {5, 3, "Browser backward", "Browser backward"},
                   {6, 5, "DPI up", "DPI up"},
                   {8, 7, "Fire button", "Fire button"}};
    // The JSON array is in button order, so button 4 is at index 3, although the block it reports
    // is 4.
    for (const auto& b : buttons) {
        EXPECT_EQ(
            json.at("buttons").at(b.button - 1),
            (nlohmann::json{
                {"button", b.button}, {"block", b.block}, {"normal", b.normal}, {"fn", b.fn}}));
    }
    EXPECT_EQ(json.at("host").at("cursorSpeed"), 10);
    EXPECT_EQ(json.at("host").at("doubleClickTime"), 550);
    EXPECT_EQ(json.at("comboKey"), true);
    EXPECT_EQ(json.at("programPath"), "");

    ASSERT_EQ(Run({"show", file.string()}), kExitOk);
    const std::string text = out.str();
    EXPECT_NE(text.find("1000 Hz"), std::string::npos) << text;
    // Rows in the window's order 1 … 8: row 4 is forward, row 5 backward.
    const size_t four = text.find("                4       Browser forward");
    const size_t five = text.find("                5       Browser backward");
    EXPECT_NE(four, std::string::npos) << text;
    EXPECT_NE(five, std::string::npos) << text;
    // The two checks against `npos` are needed as well: if row 5 were missing, `five` would be the
    // largest `size_t` and this comparison would still hold.
    EXPECT_LT(four, five) << text;
}

TEST_F(ProfileCommandTest, ButtonNumbersAreTheWindowsLabels) {
    // button.N sets the block the window labels N: 1, 2, 3, 5, 4, 6, 7, 8 on blocks 0 … 7.
    const int blockOf[8] = {0, 1, 2, 4, 3, 5, 6, 7};
    // Sets one button per round and looks at all 16 entries, so a value that lands on a second
    // block is noticed too. For n = 4, Mute must be in entry 4 and Stop in entry 12, and nowhere
    // else.
    for (int n = 1; n <= 8; ++n) {
        const std::string key = "button." + std::to_string(n);
        // The closing button.1=Left Click matters for n = 1: it replaces Mute again, because a
        // profile with no Left Click on the normal layer is refused. The rule is applied to the
        // outcome of all settings, not after each one.
        ASSERT_EQ(Run({"set", "1", key + "=Mute", key + ".fn=Stop", "button.1=Left Click"}),
                  kExitOk)
            << key << ": " << err.str();
        auto record = ReadRecord(DefaultFile(0));
        ASSERT_NE(record, nullptr);
        for (int b = 0; b < 8; ++b) {
            const bool set = b == blockOf[n - 1];
            // Subtype 27 is Mute and 26 is Stop. Block 0 is excepted on the normal layer only,
            // since Left Click has overwritten Mute there; its FN entry keeps Stop.
            EXPECT_EQ(record->Entry(b).assignment.subtype == 27, set && b != 0) << key << " " << b;
            EXPECT_EQ(record->Entry(b + 8).assignment.subtype == 26, set) << key << " " << b;
        }
        // Without this the next round would start from this round's file and find the earlier Mute
        // and Stop still in place.
        std::filesystem::remove(DefaultFile(0));
    }
}

// A file of the wrong size cannot be read as a record, so nothing is shown. One of the right size
// with a wrong checksum is shown and marked, but the exit status is still a failure.
TEST_F(ProfileCommandTest, ShowRejectsWrongSizeAndDamagedFiles) {
    const fs::path file = root / "p.KT57Mx";
    ASSERT_EQ(Run({"factory", "1", "--out", file.string()}), kExitOk);
    auto bytes = ReadBytes(file);

    // One byte more than a record of 43480 bytes; the message must give the size found, 43481.
    bytes.push_back(0);
    WriteBytes(file, bytes);
    EXPECT_EQ(Run({"show", file.string()}, true), kExitBadInput);
    EXPECT_NE(err.str().find("43481 bytes"), std::string::npos) << err.str();
    EXPECT_EQ(out.str(), "");

    // Back to the right size first, so that the flipped bit is the only thing wrong and the
    // checksum check is the one that answers.
    bytes.pop_back();
    bytes[10] ^= 0x01;
    WriteBytes(file, bytes);
    EXPECT_EQ(Run({"show", file.string()}, true), kExitBadInput);
    EXPECT_NE(err.str().find("checksum"), std::string::npos) << err.str();
    EXPECT_NE(out.str().find("\"checksumValid\": false"), std::string::npos) << out.str();

    EXPECT_EQ(Run({"show", (root / "absent").string()}), kExitBadInput);
    EXPECT_FALSE(err.str().empty());
}

// Sets nearly every kind of setting in one command, then checks the stored form of the values.
// Function and effect names are matched without regard to case, as "dpi UP" and "breathe" show.
TEST_F(ProfileCommandTest, SetEditsOneProfileFile) {
    ASSERT_EQ(Run({"set",
                   "2",
                   "report-rate=500",
                   "dpi-stage=3",
                   "dpi.3=1650",
                   "dpi.3.colour=#00FF7f",
                   "dpi.4.enabled=0",
                   "light.on=0",
                   "light.effect=breathe",
                   "light.multi=0",
                   "light.colour=#102030",
                   "light.speed=3",
                   "light.brightness=0",
                   "button.6.fn=dpi UP",
                   "button.7=FN",
                   "button.2=Scroll up",
                   "cursor-speed=12",
                   "acceleration=1",
                   "double-click=600",
                   "name=Game \xE4\xB8\xAD",
                   "combo-key=0"}),
              kExitOk)
        << err.str();
    auto record = ReadRecord(DefaultFile(1));
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->ChecksumMatches());
    const PerformanceBlock& perf = record->performance;
    // The performance block has a checksum of its own besides the record's, and both must be
    // renewed after an edit.
    EXPECT_TRUE(perf.ChecksumMatches());
    // Stored values are codes, not the numbers typed: 500 Hz is kept as 2, and stage 3 as index 2.
    EXPECT_EQ(perf.reportRate, 2);
    EXPECT_EQ(perf.dpiStage, 2);
    // The fields are enabled, DPI code, red, green and blue. 1650 DPI is kept as code 26, and the
    // stage stays enabled because only dpi.4 was switched off.
    EXPECT_EQ(perf.dpiStages[2], (DpiStage{1, 26, 0x00, 0xFF, 0x7F}));
    EXPECT_EQ(perf.dpiStages[3].enabled, 0);
    EXPECT_EQ(perf.lightOn, 0);
    EXPECT_EQ(perf.lightEffect, 0);
    EXPECT_EQ(perf.lightColour[2], 0x30);
    EXPECT_EQ(perf.lightSpeed, 3);
    EXPECT_EQ(perf.lightBrightness, 0);
    EXPECT_EQ(perf.comboKeyEnabled, 0);
    // One bit per block: button 7 is block 6, and 1 << 6 = 0x40.
    EXPECT_EQ(perf.fnButtonMask, 0x40);
    // Button 6 is block 5, so its FN entry is 5 + 8 = 13. The same function must also appear in
    // `buttonImage`, which holds a second copy by block.
    EXPECT_EQ(record->Entry(13).assignment, *AssignmentTemplate(kTemplateDpiUp));
    EXPECT_EQ(record->buttonImage[5].fn, *AssignmentTemplate(kTemplateDpiUp));
    EXPECT_EQ(record->Entry(1).assignment, *AssignmentTemplate(14));
    EXPECT_EQ(record->hostSettings.CursorSpeed(), 12);
    EXPECT_EQ(record->hostSettings.pointerPrecision, 1);
    EXPECT_EQ(record->hostSettings.DoubleClickTime(), 600);
    // The three bytes E4 B8 AD of the argument are one UTF-8 character, U+4E2D, in the stored
    // UTF-16 name.
    EXPECT_EQ(record->profileName.Text(), u"Game \u4E2D");
    // Only the edited profile's file is touched.
    EXPECT_FALSE(fs::exists(DefaultFile(0)));
}

// Most of the cases begin with a valid name=After, so a command that wrote its settings one by one
// would leave a changed file behind. A single bad setting must discard the whole command.
TEST_F(ProfileCommandTest, RefusedSetWritesNothing) {
    ASSERT_EQ(Run({"set", "1", "name=Before"}), kExitOk) << err.str();
    // Taken after a successful `set`, so the file exists and the comparison is with real contents.
    const auto before = ReadBytes(DefaultFile(0));
    const std::vector<std::vector<std::string>> refused = {
        {"set", "1", "name=After", "colour=1"},
        {"set", "1", "name=After", "report-rate=300"},
        {"set", "1", "name=After", "dpi.11=800"},
        {"set", "1", "name=After", "dpi.1=50"},
        {"set", "1", "name=After", "dpi.1.colour=red"},
        {"set", "1", "name=After", "button.9=Left Click"},
        {"set", "1", "name=After", "button.1=Teleport"},
        {"set", "1", "name=After", "button.3=Assign Macro"},
        {"set", "1", "name=After", "button.3=Launch Program"},
        {"set", "1", "name=After", "button.3.fn=FN"},
        {"set", "1", "name=After", "light.effect=Rainbow"},
        {"set", "1", "name=After", "light.brightness=3"},
        {"set", "1", "name=After", "cursor-speed=21"},
        {"set", "1", "name=123456789012345678901"},
        {"set", "1", "button.1=Right Click"},  // no Left Click left on the normal layer
        {"set", "6", "name=After"},
        {"set", "1"},
    };
    for (const auto& args : refused) {
        EXPECT_EQ(Run(args), kExitUsage) << args.back();
        EXPECT_FALSE(err.str().empty()) << args.back();
        EXPECT_EQ(ReadBytes(DefaultFile(0)), before) << args.back();
    }
    // Moving Left Click to another button first is fine.
    EXPECT_EQ(Run({"set", "1", "button.2=left click", "button.1=Right Click"}), kExitOk)
        << err.str();
}

TEST_F(ProfileCommandTest, ExportAndImportGoThroughValidatedFiles) {
    ASSERT_EQ(Run({"set", "4", "name=Shared"}), kExitOk) << err.str();
    const auto ownFile = ReadBytes(DefaultFile(0));
    // A profile's own default file is refused as an export target, since that would overwrite
    // another profile around `import` and its checks.
    EXPECT_EQ(Run({"export", "4", "--out", DefaultFile(0).string()}), kExitUsage);
    EXPECT_EQ(ReadBytes(DefaultFile(0)), ownFile);

    const fs::path exported = root / "Shared.KT57Mx";
    ASSERT_EQ(Run({"export", "4", "--out", exported.string()}), kExitOk) << err.str();
    // An export is an exact copy of the stored file, with no rewriting on the way.
    EXPECT_EQ(ReadBytes(exported), ReadBytes(DefaultFile(3)));

    // The import goes to another profile number than the export came from, so the name "Shared" in
    // Default5.KT57Mx can only have come from the file.
    ASSERT_EQ(Run({"import", "5", exported.string()}), kExitOk) << err.str();
    auto imported = ReadRecord(DefaultFile(4));
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->profileName.Text(), u"Shared");
    EXPECT_TRUE(imported->ChecksumMatches());

    auto bytes = ReadBytes(exported);
    // Cuts 480 bytes off the 43480 of a full record. The message must give the size found, and
    // profile 3 must stay as it was.
    bytes.resize(43000);
    WriteBytes(exported, bytes);
    const auto before = ReadBytes(DefaultFile(2));
    EXPECT_EQ(Run({"import", "3", exported.string()}), kExitBadInput);
    EXPECT_NE(err.str().find("43000"), std::string::npos) << err.str();
    EXPECT_EQ(ReadBytes(DefaultFile(2)), before);
    // As a source, a default file is turned down as a usage error, not as bad input: the path
    // decides, before the contents matter.
    EXPECT_EQ(Run({"import", "3", DefaultFile(0).string()}), kExitUsage);
}

TEST_F(ProfileCommandTest, UsageErrors) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"frobnicate"},
                                               {"show"},
                                               {"factory", "6", "--out", "x"},
                                               {"factory", "2", "x"},
                                               {"export", "one", "--out", "x"},
                                               {"import", "2"}}) {
        // The first case is an empty list, so `args[0]` may be read only after the `empty()`
        // check.
        EXPECT_EQ(Run(args), kExitUsage) << (args.empty() ? "" : args[0]);
        EXPECT_FALSE(err.str().empty());
    }
    EXPECT_FALSE(fs::exists(root / "x"));
}

}  // namespace
}  // namespace kt57::cli

namespace kt57::cli {
namespace {

namespace fs = std::filesystem;

// Adds a saved macro library to the profile fixture, with one macro for each of two ways to
// repeat, so tests can check that the repeat choice travels to the button with the events.
class ProfileFunctionTest : public ProfileCommandTest {
  protected:
    void SetUp() override {
        ProfileCommandTest::SetUp();
        if (HasFatalFailure()) return;
        fs::create_directories(config);
        MacroLibrary library(config);
        // "Run" repeats until the button is pressed again; "Twice" plays twice.
        MacroRecord run = kt57::test::MakeMacro(u"Run", {0x00E0, 0xC014, 0x40E0});
        // The mode is kept twice: as fields of the record and as a flag in the assignment's type.
        // Both are set to agree, as a button entry is checked through its assignment alone.
        run.repeatTimesMode = 0;
        run.repeatUntilPressMode = 1;
        run.assignment.type |= kTypeRepeatUntilPress;
        MacroRecord twice = kt57::test::MakeMacro(u"Twice", {0x0004, 0x4004});
        // The count, too, is held in the record and in the assignment.
        twice.repeatValue = 2;
        twice.assignment.repeatCount = 2;
        for (const MacroRecord& m : {run, twice}) {
            const int index = library.NewMacro(m.Name());
            library.CurrentMacro() = m;
            library.StoreCurrentMacro(index);
        }
        ASSERT_TRUE(library.Save());
        // Read back after saving, as the reference for the check that setting a button leaves the
        // library unchanged.
        libraryBytes = ReadBytes(config / "macro.orb");
    }
    std::vector<uint8_t> libraryBytes;
};

TEST_F(ProfileFunctionTest, EveryFunctionKindGoesOnAButton) {
    // Puts nine functions on the two layers in one command. The fire key's name is taken from the
    // system because key names differ between platforms and keyboard layouts.
    ASSERT_EQ(Run({"set", "2", "button.2=key:Ctrl+Shift+F5", "button.3=macro:Run",
                   "button.4=text:Hello, world", "button.5=launch:/usr/bin/xterm",
                   "button.6=fire-button:right,30,2",
                   "button.7.fn=fire-key:" + kt57::test::SystemKeyName(0x002C), "button.8=off",
                   "button.3.fn=Volume +", "button.2.fn=macro:Twice"}),
              kExitOk)
        << err.str();
    auto record = ReadRecord(DefaultFile(1));
    ASSERT_NE(record, nullptr);
    // Button 2 is block 1, button 3 block 2, button 4 block 4, button 5 block 3.
    const AssignmentCode& combo = record->Entry(1).assignment;
    // A shortcut is four modifier words followed by the key: Ctrl is 0x0100 in word 0, Shift
    // 0x0200 in word 1, and F5, key code 0x3E, is in word 4.
    EXPECT_EQ(combo.Kind(), 3);
    EXPECT_EQ(combo.Event(0), 0x0100);
    EXPECT_EQ(combo.Event(1), 0x0200);
    EXPECT_EQ(combo.Event(4), 0x003E);
    const AssignmentEntry& macro = record->Entry(2);
    EXPECT_EQ(macro.name.Text(), u"Run");
    // The macro kind 8 shares the type field with the repeat flag, so the full value is compared
    // here; `Kind()` leaves the flag out, as the check of "Twice" below shows.
    EXPECT_EQ(macro.assignment.type, 8 | kTypeRepeatUntilPress);
    EXPECT_EQ(macro.assignment.eventCount, 3);
    EXPECT_EQ(macro.assignment.Event(2), 0x40E0);
    // The event word only points to the text. In 0x30C4 here and 0x3083 below, the last digit
    // equals the block, 4 and 3, and the text or path lies in the slot of that number.
    EXPECT_EQ(record->Entry(4).assignment.Event(0), 0x30C4);
    EXPECT_EQ(record->entryTexts[4].Text(), u"Hello, world");
    EXPECT_EQ(record->Entry(3).assignment.Event(0), 0x3083);
    EXPECT_EQ(record->launchPaths[3].Text(), u"/usr/bin/xterm");
    // 0x2002 is the right button, next to 0x2001 for the left one, and the last number of
    // right,30,2 becomes the repeat count.
    EXPECT_EQ(record->Entry(5).assignment.Event(0), 0x2002);
    EXPECT_EQ(record->Entry(5).assignment.repeatCount, 2);
    // Button 7 is block 6, and .fn adds 8, giving entry 14.
    EXPECT_EQ(record->Entry(6 + 8).assignment.Event(0), 0x002C);
    EXPECT_EQ(record->Entry(7).assignment, *AssignmentTemplate(kTemplateButtonOff));
    EXPECT_EQ(record->Entry(2 + 8).assignment, *AssignmentTemplate(22));
    EXPECT_EQ(record->Entry(1 + 8).name.Text(), u"Twice");
    EXPECT_EQ(record->Entry(1 + 8).assignment.Kind(), 8);
    // The library is only read.
    EXPECT_EQ(ReadBytes(config / "macro.orb"), libraryBytes);

    // The labels are the window's.
    ASSERT_EQ(Run({"show", DefaultFile(1).string()}, true), kExitOk) << err.str();
    const auto json = nlohmann::json::parse(out.str());
    const auto& buttons = json.at("buttons");
    // The array counts from 0, so index 1 is button 2.
    EXPECT_EQ(buttons.at(1).at("normal"), "Ctrl+Shift+F5");
    EXPECT_EQ(buttons.at(1).at("fn"), "Twice");
    EXPECT_EQ(buttons.at(2).at("normal"), "Run");
    EXPECT_EQ(buttons.at(3).at("normal"), "Hello, world");
    // A launch entry is labelled with the file name alone, although the record keeps the full
    // path.
    EXPECT_EQ(buttons.at(4).at("normal"), "xterm");
    EXPECT_EQ(buttons.at(5).at("normal"), "RB Click");
    EXPECT_EQ(buttons.at(6).at("fn"), kt57::test::SystemKeyName(0x002C));
    EXPECT_EQ(buttons.at(7).at("normal"), "Button off");
}

// A well-formed request for an absent macro ends with `kExitDeviceFailed`, while an unknown
// function name is a usage error. Both leave the file as it was, including the valid name=After.
TEST_F(ProfileFunctionTest, AMacroTheLibraryDoesNotHaveChangesNothing) {
    ASSERT_EQ(Run({"set", "2", "name=Before"}), kExitOk) << err.str();
    const auto before = ReadBytes(DefaultFile(1));
    EXPECT_EQ(Run({"set", "2", "name=After", "button.3=macro:Nope"}), kExitDeviceFailed);
    EXPECT_NE(err.str().find("no macro named \"Nope\""), std::string::npos) << err.str();
    EXPECT_EQ(ReadBytes(DefaultFile(1)), before);
    // An unknown function answers with the closest names.
    EXPECT_EQ(Run({"set", "2", "button.3=Volume up"}), kExitUsage);
    EXPECT_NE(err.str().find("\"Volume +\""), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("kt57ctl functions"), std::string::npos) << err.str();
    EXPECT_EQ(ReadBytes(DefaultFile(1)), before);
}

// Accepts exactly the single digits 1 to 5 and turns down signs, leading zeros, blanks and words,
// in the three commands that take a profile number.
TEST_F(ProfileCommandTest, ProfilesCountFromOneAndNumbersAreStrict) {
    const struct {
        const char* number;
        bool accepted;
    } numbers[] = {{"1", true},   {"5", true},   {"0", false},  {"6", false},
                   {"00", false}, {"01", false}, {"+1", false}, {"-1", false},
                   {"1 ", false}, {"", false},   {"one", false}};
    for (const auto& n : numbers) {
        const fs::path file = root / "out.KT57Mx";
        // `factory` and `export` share one target, so for an accepted number the export must also
        // manage to replace an existing file.
        const std::vector<std::vector<std::string>> commands = {
            {"factory", n.number, "--out", file.string()},
            {"set", n.number, "--no-apply", "light.speed=2"},
            {"export", n.number, "--out", file.string()}};
        for (const auto& args : commands) {
            const int status = Run(args);
            EXPECT_EQ(status, n.accepted ? kExitOk : kExitUsage)
                << args[0] << " " << n.number << ": " << err.str();
            // Someone counting from 0 gets a message of its own that tells where the numbers
            // start.
            if (std::string(n.number) == "0") {
                EXPECT_NE(err.str().find("profiles count from 1"), std::string::npos) << err.str();
            }
        }
        // For a refused number there is no file, and `fs::remove` then merely returns false.
        fs::remove(file);
    }
    // Profile 1 is PROFILE1 in Default1.KT57Mx; the output says 1, and so does the file's.
    ASSERT_EQ(Run({"set", "1", "--no-apply", "light.speed=2"}, true), kExitOk) << err.str();
    const auto done = nlohmann::json::parse(out.str());
    EXPECT_EQ(done.at("profile"), 1);
    EXPECT_EQ(done.at("file"), DefaultFile(0).string());
    // A default file is recognised by `show` as belonging to its profile, where a file elsewhere
    // gives null.
    ASSERT_EQ(Run({"show", DefaultFile(0).string()}, true), kExitOk) << err.str();
    EXPECT_EQ(nlohmann::json::parse(out.str()).at("profile"), 1);
    // Setting values are strict numbers too.
    for (const char* setting : {"light.speed=+2", "light.speed=02", "dpi.01=800", "dpi.1=+800"})
        EXPECT_EQ(Run({"set", "1", setting}), kExitUsage) << setting;
}

TEST_F(ProfileCommandTest, JsonIsValidUtf8WhateverBytesTheFolderHolds) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows file names are UTF-16: a name cannot hold a byte that is no UTF-8";
#endif
    // 0xFF occurs nowhere in valid UTF-8. The folder is not created here, so `set` has to make it
    // under this very name.
    options.configDir = (root / "c\xFFg").string();
    ASSERT_EQ(Run({"set", "3", "--no-apply", "light.speed=2"}, true), kExitOk) << err.str();
    const auto done = nlohmann::json::parse(out.str());  // throws on bytes that are no UTF-8
    EXPECT_NE(done.at("file").get<std::string>().find("c\xEF\xBF\xBDg"), std::string::npos);
    EXPECT_EQ(done.at("profile"), 3);
    // The path is passed with the raw byte, not the replaced form from the JSON, since only the
    // raw name exists on disk.
    ASSERT_EQ(Run({"show", (root / "c\xFFg" / "Default3.KT57Mx").string()}, true), kExitOk);
    EXPECT_EQ(nlohmann::json::parse(out.str()).at("name"), "PROFILE3");
}

// Builds the record directly, without `set`, then checks that a long value pushes the FN column to
// the right in every row instead of being cut or breaking the alignment.
TEST_F(ProfileCommandTest, TextTablesKeepLongAndWideValuesWhole) {
    // A 150-character text on button 2 and a label in a wide script on button 3.
    auto storage = std::make_unique<MouseStorage>();
    storage->profiles[0] = FactoryProfile(0);
    const std::u16string longText(150, u'x');
    ASSERT_TRUE(
        AssignLaunchOrText(*storage, 1, *AssignmentTemplate(kTemplateAssignString), longText, 0));
    // Block 2 is button 3. The four characters take 12 bytes but 8 columns, so padding by bytes
    // would shift this row.
    ASSERT_TRUE(AssignLaunchOrText(*storage, 2, *AssignmentTemplate(kTemplateAssignString),
                                   u"\u4E2D\u6587\u6587\u5B57", 0));
    // Must come after the last edit; with an outdated checksum `show` would end with
    // `kExitBadInput`.
    storage->profiles[0].StoreChecksum();
    const fs::path file = root / "long.KT57Mx";
    WriteBytes(file, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&storage->profiles[0]),
                                          reinterpret_cast<const uint8_t*>(&storage->profiles[0]) +
                                              ProfileRecord::kSize));
    ASSERT_EQ(Run({"show", file.string()}), kExitOk) << err.str();
    const std::string text = out.str();
    std::vector<std::string> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("                ", 0) == 0 && line.find("Click") != std::string::npos)
            rows.push_back(line);
    // Every row of buttons 1 … 3 has its FN column at the same display column.
    const std::string wholeText(150, 'x');
    // The filter can also let through rows of later buttons, so at least three are required; the
    // first three are buttons 1 to 3.
    ASSERT_GE(rows.size(), 3u) << text;
    // Two blanks directly after the 150 characters prove that the text is whole and still set
    // apart from the FN label.
    EXPECT_NE(rows[1].find(wholeText + "  Right Click"), std::string::npos) << rows[1];
    // `rfind` is needed because button 1 shows "Left Click" on both layers; the last one is the FN
    // label.
    const size_t fnColumn = DisplayColumns(rows[0].substr(0, rows[0].rfind("Left Click")));
    EXPECT_EQ(DisplayColumns(rows[1].substr(0, rows[1].rfind("Right Click"))), fnColumn) << text;
    EXPECT_EQ(DisplayColumns(rows[2].substr(0, rows[2].rfind("Middle Click"))), fnColumn) << text;
}

}  // namespace
}  // namespace kt57::cli
