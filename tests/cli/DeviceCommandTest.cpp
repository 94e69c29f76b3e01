#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "CliTestSupport.h"
#include "TempFolder.h"
#include "cli/Kt57Ctl.h"
#include "mouse/MouseStorage.h"
#include "platform/QueuedEventLoop.h"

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

    r = Run({"profile", "set", "0", "dpi.3=1600", "light.colour=#00ff00", "button.4=Mute"});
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
        Run({"--emulate=" + state, "--emulator-log", log, "apply", "--profile", "2", "--force"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(LoggedWrites().second, 9);
    EXPECT_NE(ReadAll(std::filesystem::path(config) / "Config_KT57Mx.ini").find("ActiveProfile=2"),
              std::string::npos);

    std::filesystem::remove(log);
    r = Run({"--emulate=" + state, "--emulator-log", log, "reset", "--profile", "1"});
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

    r = Run({"--emulate=" + state, "--json", "reset", "--profile", "1"}, terminal);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(BarPercents(r.err), nineBlocks) << r.err;
    EXPECT_NO_THROW(nlohmann::json::parse(r.out));

    // An apply with one changed block: a bar of one step; with nothing to send, no bar.
    ASSERT_EQ(Run({"profile", "set", "1", "button.3=Button off"}).status, 0);
    r = Run({"--emulate=" + state, "apply", "--profile", "1"}, terminal);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(BarPercents(r.err), (std::vector<int>{0, 100})) << r.err;
    r = Run({"--emulate=" + state, "apply", "--profile", "1"}, terminal);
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
    const struct {
        const char* file;
        std::vector<std::string> command;
        const char* says;
    } cases[] = {
        {"Default1.KT57Mx", {"apply"}, "Default1.KT57Mx"},
        {"Default1.KT57Mx", {"reset"}, "Default1.KT57Mx"},
        {"Default1.KT57Mx", {"--json", "apply"}, "Default1.KT57Mx"},
        {"Default1.KT57Mx", {"read"}, "Default1.KT57Mx"},  // the adopted profile is not kept
        {"Config_KT57Mx.ini", {"apply", "--profile", "2"}, "Config_KT57Mx.ini"},
    };
    for (const auto& c : cases) {
        const fs::path file = fs::path(config) / c.file;
        block(file);
        std::vector<std::string> args = {"--emulate=" + state};
        args.insert(args.end(), c.command.begin(), c.command.end());
        const Result r = Run(args);
        EXPECT_EQ(r.status, 1) << c.file << " " << c.command[0];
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

TEST_F(DeviceCommandTest, MissingMouseAndUsageErrors) {
    for (const char* command : {"info", "read", "apply", "reset"}) {
        const Result r = Run({command});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_NE(r.err.find("No KT57 found"), std::string::npos) << command;
        EXPECT_NE(r.err.find("udev rule"), std::string::npos) << command;
        EXPECT_TRUE(r.out.empty());
    }
    const std::vector<std::vector<std::string>> usage = {
        {"--emulate", "info", "extra"},           {"--emulate", "read", "--force"},
        {"--emulate", "apply", "--profile", "5"}, {"--emulate", "apply", "--profile"},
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
