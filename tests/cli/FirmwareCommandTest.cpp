#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "../update/FirmwareTestImages.h"
#include "CliTestSupport.h"
#include "TempFolder.h"
#include "cli/Kt57Ctl.h"
#include "device/FirmwareFileName.h"
#include "platform/QueuedEventLoop.h"
#include "update/BuiltInFirmware.h"

namespace kt57 {
namespace {

using Result = test::CliResult;
using test::ReadAll;

// `kt57ctl firmware update` in-process on virtual time against the real emulated KT57 and its
// boot loader, kept in a state file between runs.
class FirmwareCommandTest : public ::testing::Test {
  protected:
    // Must stay the first member: the paths below are built from it in declaration order.
    test::TempFolder folder;
    std::string config = (folder / "config").string();
    std::string state = (folder / "state.json").string();
    std::string log = (folder / "transfers.log").string();

    // A fatal failure inside InitMouse keeps the test body from running when it comes from here;
    // called from a test body, it ends only InitMouse itself.
    void SetUp() override { InitMouse("0x0499"); }

    void InitMouse(const std::string& firmware) {
        const Result r = Run({"emulator", "init", state, "--firmware", firmware});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    Result Run(std::vector<std::string> args, cli::CliTerminal terminal = {}) {
        return test::RunEmulatedKt57Ctl(std::move(args), config, terminal);
    }

    // The global options must stand before the command words; `words` holds just what follows
    // `firmware update`.
    Result Update(std::vector<std::string> words, cli::CliTerminal terminal = {}) {
        std::vector<std::string> args = {"--emulate=" + state, "--emulator-log", log, "firmware",
                                         "update"};
        args.insert(args.end(), words.begin(), words.end());
        return Run(args, terminal);
    }

    // The version is stored as a plain number, so 0x0499 stands in the file as 1177. A missing or
    // broken state file makes the parse throw, which fails the test.
    int StateFirmware() {
        return nlohmann::json::parse(ReadAll(state)).at("firmwareVersion").get<int>();
    }

    // Feature reports of the boot loader (unlock on id 06, download frames on id 05) in the log.
    int BootLoaderTransfers() {
        // A log that does not exist reads as empty text and counts as 0 transfers.
        std::istringstream lines(ReadAll(log));
        int count = 0;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string tick, kind, id;
            fields >> tick >> kind >> id;
            if ((kind == "set-feature" || kind == "get-feature") && (id == "05" || id == "06"))
                ++count;
        }
        return count;
    }

    // A firmware file of the KT57 for `version` with a short application area.
    std::string WriteFirmwareFile(uint16_t version, bool damageSum = false) {
        // The application area is 1000 bytes, 0x8000 to 0x83E7; the end address here and the one
        // given to HexLines below must agree.
        const auto space = test::MakeFirmwareSpace(0x8000 + 1000 - 1, version);
        // The file name carries the checksum. Flipping its lowest bit always gives a different
        // value, such as 0x1235 for 0x1234, so the content stays valid while the name contradicts
        // it.
        const uint16_t sum = static_cast<uint16_t>(test::SpaceSum(space) ^ (damageSum ? 1 : 0));
        const std::string path = (folder / test::FirmwareName(version, sum)).string();
        std::ofstream out(path, std::ios::binary);
        for (const auto& line : test::HexLines(space, 0x8000, 0x8000 + 999)) out << line << "\n";
        return path;
    }
};

// Read from the image's file name, so the version checks follow a new built-in image. The texts
// "5.00" expected in the tests do not and must be changed with it.
int BuiltInVersion() {
    int version = -1, sum = -1;
    ParseFirmwareFileName(kKt57FirmwareNamePrefix, Kt57BuiltInFirmware().fileName, version, sum);
    return version;
}

TEST_F(FirmwareCommandTest, BuiltInImageBringsTheEmulatedMouseToItsVersion) {
    // With equal versions the check after the update would pass even if nothing had been written.
    ASSERT_NE(BuiltInVersion(), 0x0499);
    const Result r = Update({"--built-in", "--yes"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(StateFirmware(), BuiltInVersion());
    EXPECT_NE(r.out.find("runs firmware 5.00"), std::string::npos) << r.out;
    // The status texts in order; stderr is no terminal here, so no progress bar.
    size_t at = 0;
    for (const char* text :
         {"Are you sure to update the firmware?", "Device initial", "Data written in ...",
          "Data Verification ...", "Device reboot", "Firmware update is successful."}) {
        // Searching on from the previous match proves the order of the texts, not just their
        // presence.
        const size_t found = r.err.find(text, at);
        ASSERT_NE(found, std::string::npos) << text << "\n" << r.err;
        at = found;
    }
    EXPECT_EQ(r.err.find('\r'), std::string::npos);

    // A separate run loads the state file afresh, so this shows that the new version was saved.
    const Result info = Run({"--emulate=" + state, "--json", "info"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(nlohmann::json::parse(info.out).at("firmware"), "5.00");
}

TEST_F(FirmwareCommandTest, AnUpdateTheStateFileDoesNotKeepIsAnError) {
    // The state file cannot be replaced once it was read: the emulated mouse would start with
    // its old firmware next time.
    const Result r = test::RunEmulatedKt57Ctl(
        {"--emulate=" + state, "firmware", "update", "--built-in", "--yes"}, config, {}, [&] {
            // Called once the emulator is attached, so the old state is already loaded. A folder
            // in the file's place then makes saving fail, even for root.
            std::filesystem::remove(state);
            std::filesystem::create_directories(std::filesystem::path(state) / "keep");
        });
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("state was not saved"), std::string::npos) << r.err;
}

TEST_F(FirmwareCommandTest, FileUpdateDrawsAProgressBarOnATerminal) {
    // Differs from both the starting version and the built-in 5.00, so only this file can lead to
    // it.
    const std::string file = WriteFirmwareFile(0x0510);
    cli::CliTerminal terminal;
    terminal.errIsTerminal = true;
    const Result r = Update({file, "--yes"}, terminal);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(StateFirmware(), 0x0510);
    EXPECT_NE(r.err.find("\r[----------------------------------------] 0%"), std::string::npos);
    // The line break after 100% ends the redrawn line, so later messages start on their own.
    EXPECT_NE(r.err.find("\r[########################################] 100%\n"), std::string::npos)
        << r.err;
}

TEST_F(FirmwareCommandTest, BadFileExitsThreeAndSendsNothing) {
    // Three kinds of bad file: a checksum that contradicts the name, content that is not Intel HEX
    // under a well-formed name, and a path with no file.
    const std::string wrongSum = WriteFirmwareFile(0x0510, /*damageSum=*/true);
    const std::string notHex = (folder / test::FirmwareName(0x0510, 0x1234)).string();
    test::WriteText(notHex, "this is no Intel HEX\n");
    for (const std::string& file : {wrongSum, notHex, (folder / "missing.hex").string()}) {
        const Result r = Update({file, "--yes"});
        EXPECT_EQ(r.status, 3) << file;
        EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was sent"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_EQ(BootLoaderTransfers(), 0);
    EXPECT_EQ(StateFirmware(), 0x0499);
}

// Well-formed files of versions the KT57 does not support: `firmware check` gives the reason in
// its verdict, `firmware update` refuses them in one sentence and sends nothing. The ends of the
// range pass.
TEST_F(FirmwareCommandTest, AVersionTheKt57DoesNotSupportIsRefusedAndTheCheckSaysWhy) {
    struct Case {
        uint16_t version;
        const char* text;
        bool supported;
    };
    for (const Case& c :
         {Case{0x0000, "0.00", false}, Case{0x0499, "4.99", false}, Case{0x0600, "6.00", false},
          Case{0xFFFF, "FF.FF", false}, Case{0x0500, "5.00", true}, Case{0x0599, "5.99", true}}) {
        SCOPED_TRACE(c.text);
        const std::string file = WriteFirmwareFile(c.version);
        const std::string reason = std::string("firmware version ") + c.text +
                                   " is outside the versions this program supports (5.00 to 5.99)";

        const Result check = Run({"firmware", "check", file});
        EXPECT_EQ(check.status, c.supported ? 0 : 3) << check.err;
        EXPECT_NE(check.out.find(c.supported ? "verdict    valid firmware file\n"
                                             : "verdict    refused: " + reason + "\n"),
                  std::string::npos)
            << check.out;
        EXPECT_EQ(check.err.empty(), c.supported) << check.err;
        const Result json = Run({"--json", "firmware", "check", file});
        const auto doc = nlohmann::json::parse(json.out);
        EXPECT_EQ(doc.at("valid"), c.supported);
        if (c.supported) continue;
        EXPECT_EQ(doc.at("reason"), reason);

        std::filesystem::remove(log);
        const Result update = Update({file, "--yes"});
        EXPECT_EQ(update.status, 3);
        EXPECT_EQ(update.err, "kt57ctl: firmware update: " + file + ": " + reason +
                                  "; nothing was sent to the mouse.\n");
        EXPECT_TRUE(update.out.empty());
        EXPECT_EQ(BootLoaderTransfers(), 0);
        EXPECT_EQ(StateFirmware(), 0x0499);
    }
}

TEST_F(FirmwareCommandTest, JsonIsValidUtf8WhateverBytesThePathHolds) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows file names are UTF-16: a name cannot hold a byte that is no UTF-8";
#endif
    const std::string file = WriteFirmwareFile(0x0500);
    const std::filesystem::path odd = folder / "n\xFFo";
    std::filesystem::create_directories(odd);
    const std::filesystem::path copy = odd / std::filesystem::path(file).filename();
    std::filesystem::copy_file(file, copy);
    const Result json = Run({"--json", "firmware", "check", copy.string()});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto doc = nlohmann::json::parse(json.out);  // throws on bytes that are no UTF-8
    EXPECT_NE(doc.at("file").get<std::string>().find("n\xEF\xBF\xBDo"), std::string::npos);
}

// `firmware update` killed after any transfer. The emulated mouse saves every change to its state
// file before the transfer returns, so the state file as it stands after each transfer is what a
// kill at that moment leaves. From each of them the mouse must be where a real one would be: on
// its old firmware until the download erases it, in its boot loader (usual USB numbers, version
// 0.00, not supported) from then until the restart of a complete download, on the new firmware
// after it. And an update started again must find it there and complete.
TEST_F(FirmwareCommandTest, KilledAtAnyTransferTheMouseIsWhereARealOneWouldBeAndAnUpdateCompletes) {
    const std::string file = WriteFirmwareFile(0x0510);
    struct Kill {
        std::string state;
        int firmware;  // where a real mouse would be after it
        std::string after;
    };
    std::vector<Kill> kills;
    bool erased = false, restarted = false;
    cli::CliHooks hooks;
    hooks.makeLoop = [] { return std::make_unique<platform::VirtualEventLoop>(); };
    hooks.makeSystemController = [](platform::EventLoop& loop, std::string&) {
        return std::make_unique<platform::EmulatedHidBus>(loop);
    };
    hooks.attachEmulator = [&](platform::EmulatedHidBus& bus, platform::EventLoop& loop,
                               const cli::CliOptions& options, bool& ok, std::string& error) {
        cli::AttachedEmulator attached =
            cli::DefaultCliHooks().attachEmulator(bus, loop, options, ok, error);
        bus.SetTransferObserver([&](platform::EmulatedHidBus::Transfer kind,
                                    platform::EmulatedHidBus::DeviceId, const uint8_t* data,
                                    size_t length) {
            if (kind == platform::EmulatedHidBus::Transfer::Input) return;
            const bool frame = kind == platform::EmulatedHidBus::Transfer::SetFeature &&
                               length == 135 && data[0] == 5;
            // The prepare frame erases the application area. Nothing is sent while the mouse
            // restarts, so every transfer after the restart frame reaches the new firmware.
            erased = erased || (frame && data[1] == 0x81);
            const int firmware = restarted ? 0x0510 : erased ? 0 : 0x0499;
            restarted = restarted || (frame && data[1] == 0x84);
            kills.push_back(
                {ReadAll(state), firmware,
                 "transfer " + std::to_string(kills.size() + 1) +
                     (frame ? " (download frame " + std::to_string(data[1]) + ")" : "")});
        });
        return attached;
    };
    std::ostringstream out, err;
    ASSERT_EQ(cli::RunKt57Ctl({"--config-dir", config, "--emulate=" + state, "firmware", "update",
                               file, "--yes"},
                              out, err, hooks, {}),
              0)
        << err.str();
    ASSERT_TRUE(erased && restarted);

    const std::string killed = (folder / "killed.json").string();
    std::set<std::string> tried;
    std::set<int> where;
    for (const Kill& k : kills) {
        if (!tried.insert(k.state).second) continue;  // the same state as an earlier kill
        where.insert(k.firmware);
        SCOPED_TRACE("killed after " + k.after);
        test::WriteText(killed, k.state);
        EXPECT_EQ(nlohmann::json::parse(k.state).at("firmwareVersion"), k.firmware);
        const Result devices = Run({"--emulate=" + killed, "--json", "devices"});
        ASSERT_EQ(devices.status, 0) << devices.err;
        const auto found = nlohmann::json::parse(devices.out).at("devices");
        ASSERT_EQ(found.size(), 1u) << "the mouse is found under its usual USB numbers";
        EXPECT_EQ(found[0].at("firmwareVersion"), k.firmware);
        EXPECT_EQ(found[0].at("supported"), k.firmware == 0x0510);

        const Result again = Run({"--emulate=" + killed, "firmware", "update", file, "--yes"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(nlohmann::json::parse(ReadAll(killed)).at("firmwareVersion"), 0x0510);
    }
    EXPECT_EQ(where, (std::set<int>{0x0499, 0, 0x0510})) << "kills in every phase";
}

TEST_F(FirmwareCommandTest, TheQuestionDecidesWithoutYes) {
    struct Case {
        std::optional<std::string> input;  // none: no input at all
        int status;
    };
    for (const Case& c : {Case{std::nullopt, 1}, Case{"", 1}, Case{"n\n", 1}, Case{"y\n", 0}}) {
        // Each answer starts from the old firmware and without a log, so the checks below see this
        // case alone.
        InitMouse("0x0499");
        std::filesystem::remove(log);
        std::istringstream input(c.input.value_or(""));
        cli::CliTerminal terminal;
        // Without input the pointer keeps its default, while "" gives a stream that ends at once;
        // both count as a no. The stream must outlive the Update call.
        if (c.input) terminal.in = &input;
        const Result r = Update({"--built-in"}, terminal);
        const std::string label = c.input ? "input \"" + *c.input + "\"" : "no input";
        EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
        EXPECT_NE(r.err.find("Are you sure to update the firmware? (FW: 5.00) [y/N]"),
                  std::string::npos)
            << label << "\n"
            << r.err;
        if (c.status != 0) {
            EXPECT_NE(r.err.find("not confirmed"), std::string::npos) << label;
            EXPECT_EQ(BootLoaderTransfers(), 0) << label;
            EXPECT_EQ(StateFirmware(), 0x0499) << label;
        } else {
            EXPECT_EQ(StateFirmware(), BuiltInVersion()) << label;
        }
    }
}

TEST_F(FirmwareCommandTest, UsageErrorsAndMissingMouse) {
    // Two sources, two files and an unknown option. a.hex does not exist, yet the status is 2 and
    // not 3: the arguments are judged before the file.
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"a.hex", "--built-in"}, {"a.hex", "b.hex"}, {"--force"}}) {
        const Result r = Update(words);
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(words);
        EXPECT_FALSE(r.err.empty());
    }
    // Without --emulate the "hardware" is an empty bus: no mouse to update.
    const Result r = Run({"firmware", "update", "--yes"});
    // Naming neither a file nor --built-in is no usage error, hence 1 and not 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No KT57 found"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kt57
