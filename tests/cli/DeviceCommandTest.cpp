#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "CliTestSupport.h"
#include "TempFolder.h"
#include "cli/Kt57Ctl.h"
#include "emulator/EmulatedKt57.h"
#include "mouse/AssignmentEditing.h"
#include "mouse/AssignmentMenu.h"
#include "mouse/MouseStorage.h"
#include "mouse/ProfileFiles.h"
#include "platform/QueuedEventLoop.h"
#include "support/ConfigFolderLock.h"

namespace kt57 {
namespace {

using Result = test::CliResult;
using test::ReadAll;

// kt57ctl in-process on virtual time, with the real emulated KT57 behind --emulate and an
// empty bus as the "hardware".
class DeviceCommandTest : public ::testing::Test {
  protected:
    test::TempFolder folder;
    std::string config = (folder / "config").string();
    std::string state = (folder / "state.json").string();
    std::string log = (folder / "transfers.log").string();

    Result Run(std::vector<std::string> args, cli::CliTerminal terminal = {}) {
        return test::RunEmulatedKt57Ctl(std::move(args), config, terminal);
    }

    // The emulated mouse's memory at a start address, from its state file.
    std::vector<uint8_t> StateMemory(const std::string& address) {
        const auto json = nlohmann::json::parse(ReadAll(state));
        const std::string hex = json.at("memory").at(address).get<std::string>();
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return bytes;
    }

    // The command codes of the output reports in the transfer log, and the number of memory
    // writes (set-feature 42/43).
    std::pair<std::vector<std::string>, int> LoggedWrites() {
        std::istringstream lines(ReadAll(log));
        std::vector<std::string> commands;
        int memoryWrites = 0;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string tick, kind, id, length, first, second;
            fields >> tick >> kind >> id >> length >> first >> second;
            if (kind == "output") commands.push_back(first);
            if (kind == "set-feature" && (id == "42" || id == "43")) ++memoryWrites;
        }
        return {commands, memoryWrites};
    }
};

// The percentages of the progress bar redraws ("\r[###---] 42%") in stderr, in order; -1 for a
// redraw whose bar does not match its percentage.
std::vector<int> BarPercents(const std::string& err) {
    std::vector<int> percents;
    for (size_t at = err.find("\r["); at != std::string::npos; at = err.find("\r[", at + 1)) {
        const size_t close = err.find("] ", at);
        const size_t sign = err.find('%', close);
        if (close == std::string::npos || sign == std::string::npos) break;
        const int percent = std::stoi(err.substr(close + 2, sign - close - 2));
        const std::string bar = err.substr(at + 2, close - at - 2);
        const auto filled = std::count(bar.begin(), bar.end(), '#');
        percents.push_back(bar.size() == 40 && filled == percent * 40 / 100 ? percent : -1);
    }
    return percents;
}

TEST_F(DeviceCommandTest, ReadEditApplyReadRoundTripsThroughTheEmulatedMouse) {
    Result r = Run({"--emulate=" + state, "read"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("PROFILE1"), std::string::npos);

    r = Run({"profile", "set", "1", "dpi.3=1600", "light.colour=#00ff00", "button.4=Mute"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run({"--emulate=" + state, "--emulator-log", log, "apply"});
    ASSERT_EQ(r.status, 0) << r.err;

    // The mouse holds the edit: stage 3's DPI code (block offset 7 + 2 × 5 + 1) and the colour.
    const auto perf = StateMemory("7E00");
    ASSERT_EQ(perf.size(), 72u);
    EXPECT_EQ(perf[18], 25);
    EXPECT_EQ(perf[63], 0);
    EXPECT_EQ(perf[64], 255);
    // Attach (command 1), then only the changed performance block and button block between
    // commands 2 and 7.
    const auto [commands, memoryWrites] = LoggedWrites();
    EXPECT_EQ(commands, (std::vector<std::string>{"01", "02", "07"}));
    EXPECT_EQ(memoryWrites, 2);

    // The mouse now holds the profile (without its function numbers): attaching it again reads
    // and writes nothing back.
    std::filesystem::remove(log);
    r = Run({"--emulate=" + state, "--emulator-log", log, "read"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto [readCommands, readWrites] = LoggedWrites();
    EXPECT_EQ(readCommands, std::vector<std::string>{"01"});
    EXPECT_EQ(readWrites, 0);
    EXPECT_NE(r.out.find("Mute"), std::string::npos) << r.out;

    // With the program's files gone, what is read back comes from the mouse.
    std::filesystem::remove_all(config);
    r = Run({"--emulate=" + state, "--json", "read"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto shown = nlohmann::json::parse(r.out);
    EXPECT_EQ(shown.at("dpiStages").at(2).at("dpi"), 1600);
    EXPECT_EQ(shown.at("light").at("colour"), "#00ff00");
    // Stages that name a value of the mouse's own DPI table show that value once it is attached.
    EXPECT_EQ(shown.at("dpiStages").at(0).at("code"), 0);
    EXPECT_EQ(shown.at("dpiStages").at(0).at("dpi"), 400);
}

// A state file or log the emulated mouse cannot use is one sentence, ended once.
TEST_F(DeviceCommandTest, AnUnusableEmulatorFileIsOneSentence) {
    const std::string bad = (folder / "bad.json").string();
    std::ofstream(bad) << "{not json";
    const std::string noFolder = (folder / "missing" / "x.log").string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--emulate=" + bad, "info"},
          std::vector<std::string>{"--emulate", "--emulator-log", noFolder, "info"}}) {
        SCOPED_TRACE(args[0]);
        const Result r = Run(args);
        EXPECT_EQ(r.status, 1);
        ASSERT_GE(r.err.size(), 3u) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - 2), ".\n") << r.err;
        EXPECT_EQ(r.err.find(".."), std::string::npos) << r.err;
    }
}

TEST_F(DeviceCommandTest, ForcedApplyAndResetWriteEveryBlock) {
    Result r =
        Run({"--emulate=" + state, "--emulator-log", log, "apply", "--profile", "3", "--force"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(LoggedWrites().second, 9);
    EXPECT_NE(ReadAll(std::filesystem::path(config) / "Config_KT57Mx.ini").find("ActiveProfile=2"),
              std::string::npos);

    std::filesystem::remove(log);
    r = Run({"--emulate=" + state, "--emulator-log", log, "reset", "--profile", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(LoggedWrites().second, 9);
    const ProfileRecord factory = FactoryProfile(1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&factory.performance);
    EXPECT_EQ(StateMemory("7E00"), std::vector<uint8_t>(bytes, bytes + 72));
}

TEST_F(DeviceCommandTest, FullWritesDrawAProgressBarOnlyOnATerminal) {
    cli::CliTerminal terminal;
    terminal.errIsTerminal = true;
    // One redraw per block sent (nine for a full write), the line ended before the result.
    const std::vector<int> nineBlocks = {0, 11, 22, 33, 44, 55, 66, 77, 88, 100};
    Result r = Run({"--emulate=" + state, "apply", "--force"}, terminal);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(BarPercents(r.err), nineBlocks) << r.err;
    EXPECT_NE(r.err.find("] 100%\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);

    r = Run({"--emulate=" + state, "--json", "reset", "--profile", "2"}, terminal);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(BarPercents(r.err), nineBlocks) << r.err;
    EXPECT_NO_THROW(nlohmann::json::parse(r.out));

    // An apply with one changed block: a bar of one step; with nothing to send, no bar.
    ASSERT_EQ(Run({"profile", "set", "2", "button.3=Button off"}).status, 0);
    r = Run({"--emulate=" + state, "apply", "--profile", "2"}, terminal);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(BarPercents(r.err), (std::vector<int>{0, 100})) << r.err;
    r = Run({"--emulate=" + state, "apply", "--profile", "2"}, terminal);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(BarPercents(r.err).empty()) << r.err;

    // Not a terminal: the same writes, no bar.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"apply", "--force"}, std::vector<std::string>{"reset"}}) {
        std::vector<std::string> args = {"--emulate=" + state};
        args.insert(args.end(), command.begin(), command.end());
        r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    }
}

TEST_F(DeviceCommandTest, ASaveThatFailedIsAnErrorNotASuccess) {
    namespace fs = std::filesystem;
    ASSERT_EQ(Run({"--emulate=" + state, "read"}).status, 0);
    // A file the program must replace is a folder: no rename can put a file there, for root
    // neither, as a full or read-only folder would refuse it.
    auto block = [](const fs::path& path) {
        fs::remove(path);
        fs::create_directories(path / "keep");
    };
    auto unblock = [](const fs::path& path) { fs::remove_all(path); };
    // A profile file that is a folder cannot be read either: a command that needs it fails as
    // for an invalid input file, before it sends anything.
    const struct {
        const char* file;
        std::vector<std::string> command;
        const char* says;
        int status;
    } cases[] = {
        {"Default1.KT57Mx", {"apply"}, "Default1.KT57Mx", 3},
        {"Default1.KT57Mx", {"reset"}, "Default1.KT57Mx", 3},
        {"Default1.KT57Mx", {"--json", "apply"}, "Default1.KT57Mx", 3},
        {"Default1.KT57Mx", {"read"}, "Default1.KT57Mx", 1},  // the adopted profile is not kept
        {"Config_KT57Mx.ini", {"apply", "--profile", "3"}, "Config_KT57Mx.ini", 1},
    };
    for (const auto& c : cases) {
        const fs::path file = fs::path(config) / c.file;
        block(file);
        std::vector<std::string> args = {"--emulate=" + state};
        args.insert(args.end(), c.command.begin(), c.command.end());
        const Result r = Run(args);
        EXPECT_EQ(r.status, c.status) << c.file << " " << c.command[0];
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        unblock(file);
    }

    // The emulated mouse's state file cannot be replaced after it was read: what was written to
    // the mouse would be gone at the next start.
    const Result r = test::RunEmulatedKt57Ctl({"--emulate=" + state, "apply", "--force"}, config,
                                              {}, [&] { block(state); });
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("state was not saved"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("state.json"), std::string::npos) << r.err;
}

std::string DefaultFile(int profile) {
    return "Default" + std::to_string(profile + 1) + ".KT57Mx";
}

// Commands save only the profiles they loaded: applying or resetting one profile leaves the
// files of the others as they were (they used to be replaced by all-zero records).
TEST_F(DeviceCommandTest, ACommandWritesOnlyTheProfilesItMeans) {
    namespace fs = std::filesystem;
    ASSERT_EQ(Run({"emulator", "init", state}).status, 0);
    ASSERT_EQ(Run({"--emulate=" + state, "read"}).status, 0);
    ASSERT_EQ(Run({"profile", "set", "2", "name=MINE", "report-rate=500"}).status, 0);
    for (int p : {2, 3, 4}) {
        const std::string name = "name=P" + std::to_string(p);
        ASSERT_EQ(Run({"profile", "set", std::to_string(p + 1), name}).status, 0);
    }
    std::vector<std::string> before;
    for (int p = 1; p < 5; ++p) before.push_back(ReadAll(fs::path(config) / DefaultFile(p)));
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"apply"}, std::vector<std::string>{"apply", "--force"},
          std::vector<std::string>{"reset"}, std::vector<std::string>{"read"}}) {
        std::vector<std::string> args = {"--emulate=" + state};
        args.insert(args.end(), command.begin(), command.end());
        const Result r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        for (int p = 1; p < 5; ++p)
            EXPECT_EQ(ReadAll(fs::path(config) / DefaultFile(p)), before[size_t(p - 1)])
                << command[0] << ": " << DefaultFile(p);
    }
    const Result shown = Run({"--json", "profile", "show", config + "/" + DefaultFile(1)});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const auto json = nlohmann::json::parse(shown.out);
    EXPECT_EQ(json.at("name"), "MINE");
    EXPECT_EQ(json.at("reportRateHz"), 500);

    // apply --profile N writes N, reset --profile N resets N; a profile without a file is its
    // factory profile (never zeros), so the mouse keeps its Left Click.
    fs::remove(fs::path(config) / DefaultFile(3));
    Result r = Run({"--emulate=" + state, "apply", "--profile", "4"});
    ASSERT_EQ(r.status, 0) << r.err;
    const ProfileRecord factory = FactoryProfile(3);
    const auto* perf = reinterpret_cast<const uint8_t*>(&factory.performance);
    EXPECT_EQ(StateMemory("7E00"), std::vector<uint8_t>(perf, perf + 72));
    const auto buttons = StateMemory("E400");
    ASSERT_GE(buttons.size(), 6u);
    EXPECT_EQ(std::vector<uint8_t>(buttons.begin(), buttons.begin() + 6),
              (std::vector<uint8_t>{0, 0, 0, 1, 0x01, 0x20}));  // Left Click
    EXPECT_EQ(ReadAll(fs::path(config) / DefaultFile(1)), before[0]);
    r = Run({"--emulate=" + state, "reset", "--profile", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run({"--json", "profile", "show", config + "/" + DefaultFile(2)});
    EXPECT_EQ(nlohmann::json::parse(r.out).at("name"), "PROFILE3");
    EXPECT_NE(ReadAll(fs::path(config) / "Config_KT57Mx.ini").find("ActiveProfile=2"),
              std::string::npos);
    EXPECT_EQ(ReadAll(fs::path(config) / DefaultFile(1)), before[0]);
    EXPECT_EQ(ReadAll(fs::path(config) / DefaultFile(4)), before[3]);
}

// apply --profile N and reset --profile N need profile N's file and the settings file only: the
// active profile's file that cannot be read (the attachment loads it) is told in one sentence and
// the command does its work. It used to fail on the unrelated file after it had changed the mouse
// and the active profile.
TEST_F(DeviceCommandTest, ACommandThatWritesAProfileNeedsOnlyThatProfilesFile) {
    namespace fs = std::filesystem;
    ASSERT_EQ(Run({"emulator", "init", state}).status, 0);
    ASSERT_EQ(Run({"--emulate=" + state, "read"}).status, 0);
    ASSERT_EQ(Run({"profile", "set", "4", "dpi.1=800", "light.colour=#123456"}).status, 0);
    const fs::path unreadable = fs::path(config) / DefaultFile(0);
    fs::remove(unreadable);
    fs::create_directories(unreadable / "keep");
    const fs::path settings = fs::path(config) / "Config_KT57Mx.ini";
    const struct {
        std::vector<std::string> command;
        int profile;
    } cases[] = {{{"apply", "--profile", "4"}, 3}, {{"reset", "--profile", "3"}, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command[0]);
        test::WriteText(settings, "[Setting]\nActiveProfile=0\n");
        std::vector<std::string> args = {"--emulate=" + state};
        args.insert(args.end(), c.command.begin(), c.command.end());
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(unreadable.string() + " cannot be read"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_directory(unreadable / "keep"));
        EXPECT_NE(ReadAll(settings).find("ActiveProfile=" + std::to_string(c.profile)),
                  std::string::npos);
        // The mouse holds the profile's file as it is now.
        ProfileRecord record;
        ASSERT_EQ(ReadProfileFile(fs::path(config) / DefaultFile(c.profile), record).status,
                  ProfileFileStatus::kValid);
        const auto* perf = reinterpret_cast<const uint8_t*>(&record.performance);
        EXPECT_EQ(StateMemory("7E00"), std::vector<uint8_t>(perf, perf + 72));
    }
}

// Every entry the program makes survives an attachment byte for byte: "Button off" (a code with no
// events, which the mouse keeps without its function number) made by profile set is the entry
// the assignment menu makes, and the next attachments leave the whole file as it is. It used to
// come back with function number 0.
TEST_F(DeviceCommandTest, AnAttachmentLeavesTheEntriesTheProgramMadeAsTheyAre) {
    namespace fs = std::filesystem;
    ASSERT_EQ(Run({"emulator", "init", state}).status, 0);
    const Result r = Run(
        {"--emulate=" + state, "profile", "set", "1", "button.2.fn=Button off", "button.8=Paste"});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path file = fs::path(config) / DefaultFile(0);
    ProfileRecord record;
    ASSERT_EQ(ReadProfileFile(file, record).status, ProfileFileStatus::kValid);
    AssignmentEntry menu = record.Entry(1 + kButtonCount);
    AssignTemplate(menu, *FindMenuItem("KeyDisabled")->Template());
    EXPECT_EQ(std::memcmp(&menu, &record.Entry(1 + kButtonCount), sizeof menu), 0);
    const std::string made = ReadAll(file);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"read"}, std::vector<std::string>{"reset", "--profile", "4"},
          std::vector<std::string>{"apply", "--profile", "1"}}) {
        std::vector<std::string> args = {"--emulate=" + state};
        args.insert(args.end(), command.begin(), command.end());
        ASSERT_EQ(Run(args).status, 0) << command[0];
        EXPECT_EQ(ReadAll(file), made) << command[0];
    }
}

// A write whose own files cannot be kept (here the settings file, which holds the pending mark
// and the active profile) fails before it sends anything: the mouse keeps what it holds.
TEST_F(DeviceCommandTest, AWriteThatCannotKeepItsFilesSendsNothing) {
    namespace fs = std::filesystem;
    ASSERT_EQ(Run({"emulator", "init", state}).status, 0);
    ASSERT_EQ(Run({"--emulate=" + state, "read"}).status, 0);
    ASSERT_EQ(Run({"profile", "set", "3", "dpi.1=800", "light.colour=#123456"}).status, 0);
    const fs::path settings = fs::path(config) / "Config_KT57Mx.ini";
    fs::remove(settings);
    fs::create_directories(settings / "keep");
    const std::string memory = ReadAll(state);
    for (const char* command : {"apply", "reset"}) {
        SCOPED_TRACE(command);
        const Result r = Run({"--emulate=" + state, command, "--profile", "3"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("Config_KT57Mx.ini"), std::string::npos) << r.err;
        EXPECT_EQ(ReadAll(state), memory);
    }
}

// A damaged profile file is kept beside its replacement and told in one sentence; a command that
// needed it fails (status 3) and sends nothing. A file that cannot be read is left as it is.
TEST_F(DeviceCommandTest, ADamagedOrUnreadableProfileFileIsToldAndKept) {
    namespace fs = std::filesystem;
    ASSERT_EQ(Run({"emulator", "init", state}).status, 0);
    ASSERT_EQ(Run({"profile", "set", "3", "name=KEEP"}).status, 0);
    const fs::path file = fs::path(config) / DefaultFile(2);
    std::string damaged = ReadAll(file);
    damaged[100] = static_cast<char>(damaged[100] ^ 1);
    const std::string memory = ReadAll(state);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"--emulate=" + state, "apply", "--profile", "3"},
          std::vector<std::string>{"profile", "export", "3", "--out", (folder / "x").string()},
          std::vector<std::string>{"profile", "set", "3", "dpi.1=800"}}) {
        SCOPED_TRACE(command[1]);
        fs::remove(fs::path(file.string() + ".damaged"));
        test::WriteText(file, damaged);
        const Result r = Run(command);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(file.string() + ".damaged"), std::string::npos) << r.err;
        EXPECT_EQ(ReadAll(file.string() + ".damaged"), damaged);
        EXPECT_EQ(ReadAll(state), memory);
        EXPECT_FALSE(fs::exists(folder / "x"));
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // The factory profile now in its place is what the next command works on.
    EXPECT_EQ(Run({"profile", "export", "3", "--out", (folder / "x").string()}).status, 0);

    // A command that does not need the damaged file tells it and succeeds.
    const fs::path active = fs::path(config) / DefaultFile(0);
    test::WriteText(active, "short");
    Result r = Run({"--emulate=" + state, "read"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(active.string() + ".damaged"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(active.string() + ".damaged"), "short");
    EXPECT_EQ(fs::file_size(active), 43480u);

    // A link to nothing stands for a file that cannot be read: left as it is (where links can
    // be made: on Windows they take a privilege).
    fs::remove(active);
    if (!test::TryCreateSymlink(folder / "nowhere", active)) return;
    r = Run({"--emulate=" + state, "read"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("cannot be read"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_symlink(active));
    r = Run({"--emulate=" + state, "apply"});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(fs::is_symlink(active));
    EXPECT_EQ(ReadAll(state), memory);
}

// An edit is never undone silently. Without the mouse (or with --no-apply) an edit of the
// profile the mouse holds is pending: attaching leaves it, apply writes it, revert drops it.
// With the mouse, it is written at once.
TEST_F(DeviceCommandTest, AnEditIsNeverUndoneByAnAttachment) {
    ASSERT_EQ(Run({"emulator", "init", state}).status, 0);
    ASSERT_EQ(Run({"--emulate=" + state, "read"}).status, 0);
    auto stage1 = [&]() -> nlohmann::json {
        const Result r = Run({"--json", "profile", "show",
                              (std::filesystem::path(config) / DefaultFile(0)).string()});
        return nlohmann::json::parse(r.out).at("dpiStages").at(0).at("code");
    };
    Result r = Run({"profile", "set", "1", "dpi.1=1600"});  // no mouse here
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("to be applied"), std::string::npos) << r.out;
    for (const char* command : {"info", "read"}) {
        r = Run({"--emulate=" + state, command});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(stage1(), 25) << command;
        EXPECT_NE(r.err.find("profile revert 1"), std::string::npos) << r.err;
    }
    EXPECT_EQ(StateMemory("7E00")[8], 0);  // the mouse still has its own stage 1
    r = Run({"--emulate=" + state, "apply"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(StateMemory("7E00")[8], 25);
    r = Run({"--emulate=" + state, "read"});
    EXPECT_EQ(r.err, "");

    // With the mouse: written at once.
    r = Run({"--emulate=" + state, "profile", "set", "1", "report-rate=500"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("applied"), std::string::npos) << r.out;
    EXPECT_EQ(StateMemory("7E00")[0], 2);

    // --no-apply keeps it pending until "profile revert" takes the mouse's values.
    r = Run({"--emulate=" + state, "profile", "set", "1", "--no-apply", "dpi.1=800"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(StateMemory("7E00")[8], 25);
    ASSERT_EQ(Run({"--emulate=" + state, "read"}).status, 0);
    EXPECT_EQ(stage1(), 17);
    EXPECT_EQ(Run({"--emulate=" + state, "profile", "revert", "2"}).status, 2);
    r = Run({"--emulate=" + state, "profile", "revert", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(stage1(), 25);
    EXPECT_EQ(Run({"--emulate=" + state, "read"}).err, "");
}

// Every command that changes the configuration folder does all of it within one hold of the
// folder (where a per-user lock goes): the folder is as the command found it when the hold is
// taken, and as the command leaves it when the hold is released; holds never nest. A hold that
// cannot be had ends the command with one sentence, having changed nothing.
TEST_F(DeviceCommandTest, EachCommandChangesTheFolderWithinOneHold) {
    namespace fs = std::filesystem;
    auto snapshot = [&] {
        std::map<std::string, std::string> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(config, ec))
            files[entry.path().filename().string()] = ReadAll(entry.path());
        files["(mouse)"] = ReadAll(state);
        return files;
    };
    ASSERT_EQ(Run({"emulator", "init", state}).status, 0);
    ASSERT_EQ(Run({"--emulate=" + state, "read"}).status, 0);
    const std::string profileFile = (folder / "p.KT57Mx").string();
    ASSERT_EQ(Run({"profile", "factory", "2", "--out", profileFile}).status, 0);
    const std::vector<std::vector<std::string>> commands = {
        {"--emulate=" + state, "profile", "set", "1", "report-rate=250"},
        {"--emulate=" + state, "profile", "set", "1", "--no-apply", "dpi.2=900"},
        {"--emulate=" + state, "read"},
        {"--emulate=" + state, "profile", "revert", "1"},
        {"--emulate=" + state, "apply", "--profile", "2", "--force"},
        {"--emulate=" + state, "reset"},
        {"profile", "import", "4", profileFile},
        {"profile", "export", "4", "--out", (folder / "out.KT57Mx").string()},
        {"macro", "list"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(::testing::PrintToString(command));
        std::vector<std::string> events;
        std::map<std::string, std::string> atHold, atRelease;
        int open = 0;
        const auto before = snapshot();
        const Result r =
            test::RunEmulatedKt57Ctl(command, config, {}, nullptr, [&](cli::CliHooks& hooks) {
                hooks.holdConfigFolder = [&](const fs::path& held, const std::string& what,
                                             std::string&) -> std::shared_ptr<void> {
                    EXPECT_EQ(fs::path(held), fs::path(config));
                    EXPECT_EQ(open++, 0) << "a hold taken within another";
                    events.push_back(what);
                    atHold = snapshot();
                    return std::shared_ptr<void>(new int(0), [&](void* p) {
                        delete static_cast<int*>(p);
                        --open;
                        atRelease = snapshot();
                    });
                };
            });
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(open, 0);
        EXPECT_EQ(atHold, before);
        EXPECT_EQ(atRelease, snapshot());
    }
    // A hold that cannot be had: nothing changes.
    const auto before = snapshot();
    const Result r = test::RunEmulatedKt57Ctl(
        {"--emulate=" + state, "profile", "set", "1", "name=NO"}, config, {}, nullptr,
        [](cli::CliHooks& hooks) {
            hooks.holdConfigFolder = [](const fs::path&, const std::string&, std::string& error) {
                error = "another program holds the configuration folder";
                return std::shared_ptr<void>();
            };
        });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kt57ctl profile set: another program holds the configuration folder.\n");
    EXPECT_EQ(snapshot(), before);
}

// The real program's hold is the per-user lock that the utility takes too: while another
// program holds it a command waits, says for whom, and after the bound gives up with one
// sentence, having changed nothing; once it is free the command runs and releases it.
TEST_F(DeviceCommandTest, TheRealHoldIsThePerUserLock) {
    namespace fs = std::filesystem;
    ASSERT_EQ(Run({"emulator", "init", state}).status, 0);
    ASSERT_EQ(Run({"--emulate=" + state, "read"}).status, 0);
    const std::string profile = (fs::path(config) / "Default1.KT57Mx").string();
    const std::string before = ReadAll(profile);
    const std::string mouseBefore = ReadAll(state);

    // A clock of the test's own: each pause moves it on, nobody sleeps.
    class SteppingClock final : public LockWaitClock {
      public:
        std::chrono::steady_clock::time_point Now() override { return now_; }
        void Pause(std::chrono::milliseconds interval) override { now_ += interval; }

      private:
        std::chrono::steady_clock::time_point now_{};
    } clock;
    LockWaitOptions options;
    options.bound = std::chrono::milliseconds(2000);
    options.poll = std::chrono::milliseconds(100);
    options.clock = &clock;
    std::ostringstream notices;
    auto useLock = [&](cli::CliHooks& hooks) {
        hooks.holdConfigFolder = cli::ConfigFolderLockHold(options, notices);
    };

    ConfigFolderLock utility(fs::path(config), "kt57");
    ASSERT_EQ(utility.TryAcquire(), ConfigFolderLock::Attempt::kAcquired);
    Result r = test::RunEmulatedKt57Ctl(
        {"--emulate=" + state, "profile", "set", "1", "name=LOCKED"}, config, {}, nullptr, useLock);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(notices.str().find("kt57ctl profile set: Waiting for"), std::string::npos)
        << notices.str();
    EXPECT_NE(notices.str().find("kt57"), std::string::npos);
    EXPECT_NE(r.err.find("kt57ctl profile set: Gave up after"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(".."), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(profile), before);
    EXPECT_EQ(ReadAll(state), mouseBefore);

    utility.Release();
    r = test::RunEmulatedKt57Ctl({"--emulate=" + state, "profile", "set", "1", "name=FREE"}, config,
                                 {}, nullptr, useLock);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadAll(profile), before);
    // Released at the end of the command.
    EXPECT_EQ(utility.TryAcquire(), ConfigFolderLock::Attempt::kAcquired);
}

TEST_F(DeviceCommandTest, InfoReportsTheMouse) {
    Result r = Run({"emulator", "init", state, "--stages", "8", "--dpi-steps", "120"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run({"--emulate=" + state, "--json", "info"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto info = nlohmann::json::parse(r.out);
    EXPECT_EQ(info.at("stageCount"), 8);
    EXPECT_EQ(info.at("dpiStepCount"), 120);
    EXPECT_EQ(info.at("firmware"), "5.00");
    EXPECT_EQ(info.at("hardwareError"), false);
    EXPECT_EQ(info.at("dpiTable").size(), 10u);

    // Firmware the utility does not support: shown, but the command fails.
    r = Run({"emulator", "init", state, "--firmware", "0x0499"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run({"--emulate=" + state, "info"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("4.99 (not supported)"), std::string::npos);
    EXPECT_NE(r.err.find("not supported"), std::string::npos);
    EXPECT_EQ(Run({"--emulate=" + state, "apply"}).status, 1);
}

// A mouse that answers no command: info tells the failed read and shows none of the values it
// did not read (they used to be printed as the defaults nothing was read into).
TEST_F(DeviceCommandTest, InfoShowsNoValuesOfAReadThatFailed) {
    ASSERT_EQ(Run({"emulator", "init", state, "--stages", "8"}).status, 0);
    auto mute = [](cli::CliHooks& hooks) {
        hooks.attachEmulator = [](platform::EmulatedHidBus& bus, platform::EventLoop& loop,
                                  const cli::CliOptions& options, bool& ok, std::string& error) {
            cli::AttachedEmulator attached =
                cli::DefaultCliHooks().attachEmulator(bus, loop, options, ok, error);
            if (ok)
                std::static_pointer_cast<EmulatedKt57>(attached.keepAlive)
                    ->InjectedFaults()
                    .dropReplies = 1000;
            return attached;
        };
    };
    const test::CliResult text =
        test::RunEmulatedKt57Ctl({"--emulate=" + state, "info"}, config, {}, nullptr, mute);
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.out.find("Firmware"), std::string::npos) << text.out;
    for (const char* label : {"DPI stages", "DPI steps", "Hardware error", "Active profile"})
        EXPECT_EQ(text.out.find(label), std::string::npos) << text.out;
    EXPECT_FALSE(text.err.empty());
    const test::CliResult json = test::RunEmulatedKt57Ctl({"--emulate=" + state, "--json", "info"},
                                                          config, {}, nullptr, mute);
    EXPECT_EQ(json.status, 1);
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc.at("firmware"), "5.00");
    EXPECT_TRUE(doc.at("stageCount").is_null()) << json.out;
    EXPECT_TRUE(doc.at("activeProfile").is_null()) << json.out;
}

TEST_F(DeviceCommandTest, MissingMouseAndUsageErrors) {
    for (const char* command : {"info", "read", "apply", "reset"}) {
        const Result r = Run({command});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_NE(r.err.find("No KT57 found"), std::string::npos) << command;
#ifdef _WIN32
        EXPECT_NE(r.err.find("Device Manager"), std::string::npos) << command;
        EXPECT_EQ(r.err.find("udev"), std::string::npos) << command;
#else
        EXPECT_NE(r.err.find("udev rule"), std::string::npos) << command;
#endif
        EXPECT_TRUE(r.out.empty());
    }
    const std::vector<std::vector<std::string>> usage = {
        {"--emulate", "info", "extra"},           {"--emulate", "read", "--force"},
        {"--emulate", "apply", "--profile", "6"}, {"--emulate", "apply", "--profile"},
        {"--emulate", "reset", "--force"},        {"emulator", "start"},
    };
    for (const auto& args : usage) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
        EXPECT_FALSE(r.err.empty());
    }
}

TEST_F(DeviceCommandTest, UsbIdsComeFromTheSettingsFileUnlessGiven) {
    std::filesystem::create_directories(config);
    test::WriteText(std::filesystem::path(config) / "Config_KT57Mx.ini",
                    "[Setting]\nActiveProfile=0\n[Device]\nVendorId=4660\nProductId=22\n");
    Result r = Run({"--emulate", "--json", "devices"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto devices = nlohmann::json::parse(r.out).at("devices");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].at("vendorId"), "1234");
    EXPECT_EQ(devices[0].at("productId"), "0016");
    EXPECT_EQ(Run({"--emulate", "read"}).status, 0);

    r = Run({"--usb-id", "3a57:5701", "--emulate", "--json", "devices"});
    ASSERT_EQ(r.status, 0) << r.err;
    devices = nlohmann::json::parse(r.out).at("devices");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].at("vendorId"), "3a57");
}

}  // namespace
}  // namespace kt57
