/*
 * Checks how an emulated mouse is stored as JSON, how its transfers are logged and how a fresh
 * state file is made from command-line arguments. The fixture tests work in a temporary folder of
 * their own, where the Path helper puts each file. Most state tests make a round trip: one host
 * writes the file, the test inspects or alters the JSON, and a second host loads it for
 * comparison. Refusal tests look at what must stay as it was, such as the mouse's memory, its
 * firmware version and the number of files in the folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "../support/HostileFiles.h"
#include "EmulatorTestHost.h"
#include "TempFolder.h"
#include "emulator/EmulatorInitCommand.h"
#include "emulator/EmulatorState.h"

namespace kt57::test {
namespace {

namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // A file that cannot be opened gives an empty string, which the JSON parser then rejects with
    // an exception, so a missing file still fails the test.
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void WriteText(const std::string& path, const std::string& text) {
        // The stream is a temporary, so it is closed and flushed at the end of this statement and
        // the next reader sees the whole text. Existing content is replaced.
        std::ofstream(path) << text;
    }
    // Counts the entries directly inside the folder; a default-constructed iterator marks the end.
    size_t FileCount() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {}));
    }

    TempFolder temp;
    // Must stay declared after temp: members are initialised in declaration order, and this one
    // reads temp.path().
    fs::path dir = temp.path();
};

using EmulatorStateFile = TempDir;

TEST_F(EmulatorStateFile, SavedStateHoldsTheFieldsAndLoadsBackIntoAnotherMouse) {
    auto config = TestConfig();
    config.firmwareVersion = 0x0499;
    config.stageCount = 8;
    config.dpiStepCount = 120;
    config.dpiTable = {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000};
    EmulatorHost a(config);
    // Writes outside the settings blocks at 7E00 and E400, so the saved file needs a third memory
    // entry.
    a.mouse.WriteMemory(0x8000, {0xAB, 0xCD});
    std::string error;
    ASSERT_TRUE(a.mouse.SaveState(Path("state.json"), error)) << error;
    EXPECT_EQ(FileCount(), 1u) << "no temporary file is left behind";

    const auto doc = nlohmann::json::parse(Read(Path("state.json")));
    EXPECT_EQ(doc["vendorId"], kTestVendor);
    EXPECT_EQ(doc["productId"], kTestProduct);
    EXPECT_EQ(doc["firmwareVersion"], 0x0499);
    EXPECT_EQ(doc["deviceState"], 1);
    EXPECT_EQ(doc["stageCount"], 8);
    EXPECT_EQ(doc["dpiStepCount"], 120);
    EXPECT_EQ(doc["dpiTable"].size(), 10u);
    EXPECT_EQ(doc["dpiTable"][9], 1000);
    const auto& memory = doc["memory"];
    ASSERT_EQ(memory.size(), 3u);
    // Two hex digits stand for one byte: 144 digits are 72 bytes, and the 8192 digits at E400 are
    // 4096 bytes, or eight blocks of 512.
    EXPECT_EQ(memory["7E00"].get<std::string>().size(), 144u);
    EXPECT_EQ(memory["7E00"].get<std::string>().substr(0, 8), "01040182");
    EXPECT_EQ(memory["E400"].get<std::string>().size(), 8192u);
    EXPECT_EQ(memory["8000"], "abcd");

    // This host is not given config, so the values checked below have to come from the file and
    // not from its constructor.
    EmulatorHost b;
    ASSERT_TRUE(b.mouse.LoadState(Path("state.json"), error)) << error;
    EXPECT_EQ(b.mouse.Memory(), a.mouse.Memory());
    EXPECT_EQ(b.mouse.FirmwareVersion(), 0x0499);
    EXPECT_EQ(b.mouse.Settings().stageCount, 8);
    EXPECT_EQ(b.mouse.Settings().dpiTable, config.dpiTable);
    // Attached only after loading, so the device attributes on the bus must show the loaded
    // version too.
    ASSERT_TRUE(b.Attach());
    EXPECT_EQ(b.device->Attributes().versionNumber, 0x0499);
}

// A state written by hand may hold function numbers; the mouse loads it as it would keep it.
TEST_F(EmulatorStateFile, FunctionNumbersInAStateFileAreDroppedOnLoad) {
    EmulatorHost a;
    std::string error;
    ASSERT_TRUE(a.mouse.SaveState(Path("state.json"), error)) << error;
    auto doc = nlohmann::json::parse(Read(Path("state.json")));
    std::string image = doc["memory"]["E400"];
    // Block 0 as an intact block with function number 13 on its normal layer.
    const auto hexByte = [&](size_t at) { return std::stoi(image.substr(2 * at, 2), nullptr, 16); };
    // Overwrites two digits in place, high half first, so the length of the image and the position
    // of the other bytes do not change.
    const auto setByte = [&](size_t at, int v) {
        static const char* digits = "0123456789abcdef";
        image[2 * at] = digits[(v >> 4) & 0xF];
        image[2 * at + 1] = digits[v & 0xF];
    };
    // The checksum step below adds exactly 13, which is right only if this byte was 0 before.
    ASSERT_EQ(hexByte(1), 0);
    // The block ends in a 16-bit sum, low byte first. Raising one byte by 13 raises the sum by 13,
    // with a carry if needed: a stored FA 12 is 0x12FA, becomes 0x1307 and goes back as 07 13.
    const int sum = (hexByte(510) | hexByte(511) << 8) + 13;
    setByte(1, 13);
    setByte(510, sum & 0xFF);
    setByte(511, (sum >> 8) & 0xFF);
    // image is a copy of the JSON string, so the edit has to be put back before the document is
    // written.
    doc["memory"]["E400"] = image;
    WriteText(Path("state.json"), doc.dump());

    EmulatorHost b;
    ASSERT_TRUE(b.mouse.LoadState(Path("state.json"), error)) << error;
    const auto block = b.mouse.ReadMemory(0xE400, 512);
    // The comparison includes bytes 510 and 511, so loading must bring the checksum back along
    // with the cleared byte.
    EXPECT_EQ(block, a.mouse.ReadMemory(0xE400, 512));  // no function number, still intact
}

TEST_F(EmulatorStateFile, EveryChangeIsSavedAtOnce) {
    EmulatorHost host;
    std::string error;
    // The file does not exist yet; opening it has to create it, as the next check shows.
    ASSERT_TRUE(host.mouse.OpenState(Path("mouse.json"), error)) << error;
    ASSERT_TRUE(fs::exists(Path("mouse.json")));
    ASSERT_TRUE(host.Attach());
    ASSERT_TRUE(host.SetFeature(0x43, EmulatorHost::MemoryPayload(0x7E00, {0x08}, 132)));
    ASSERT_TRUE(host.WaitAck());
    // Read while the host is still alive and without a call to SaveState, so the change must have
    // reached the file through the write itself.
    const auto doc = nlohmann::json::parse(Read(Path("mouse.json")));
    EXPECT_EQ(doc["memory"]["7E00"].get<std::string>().substr(0, 2), "08");

    // A second mouse opening the same file continues where the first left off.
    EmulatorHost again;
    ASSERT_TRUE(again.mouse.OpenState(Path("mouse.json"), error)) << error;
    EXPECT_EQ(again.mouse.ReadMemory(0x7E00, 1)[0], 0x08);
}

TEST_F(EmulatorStateFile, InvalidStatesAreRejectedAndChangeNothing) {
    EmulatorHost good;
    std::string error;
    ASSERT_TRUE(good.mouse.SaveState(Path("good.json"), error));
    const auto base = nlohmann::json::parse(Read(Path("good.json")));

    // Each case damages one thing in a copy of a good document, so a refusal can be traced to that
    // one change.
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> damage;
    };
    // The numbers sit just outside what fits: 70000 exceeds the 16-bit limit of 65535, erasing one
    // entry leaves nine of ten, and two bytes starting at FFFF would put the second at 0x10000.
    const Case cases[] = {
        {"missing field", [](nlohmann::json& d) { d.erase("stageCount"); }},
        {"vendor out of range", [](nlohmann::json& d) { d["vendorId"] = 70000; }},
        {"negative number", [](nlohmann::json& d) { d["deviceState"] = -1; }},
        {"short DPI table", [](nlohmann::json& d) { d["dpiTable"].erase(0); }},
        {"text in the DPI table", [](nlohmann::json& d) { d["dpiTable"][3] = "800"; }},
        {"odd hex digits", [](nlohmann::json& d) { d["memory"]["7E00"] = "abc"; }},
        {"not hex", [](nlohmann::json& d) { d["memory"]["7E00"] = "zz"; }},
        {"bad key", [](nlohmann::json& d) { d["memory"]["7E0"] = "00"; }},
        {"past FFFF", [](nlohmann::json& d) { d["memory"]["FFFF"] = "0000"; }},
        {"memory not an object", [](nlohmann::json& d) { d["memory"] = "7E00"; }},
    };
    for (const Case& c : cases) {
        nlohmann::json doc = base;
        c.damage(doc);
        WriteText(Path("bad.json"), doc.dump());
        EmulatorHost host;
        // A marker set before loading. If a load took over the version and only then failed on a
        // later field, the marker would be gone.
        host.mouse.SetFirmwareVersion(0x0123);
        const EmulatedMemory before = host.mouse.Memory();
        // Emptied so that a message from the previous case cannot satisfy the search for the file
        // name.
        error.clear();
        EXPECT_FALSE(host.mouse.LoadState(Path("bad.json"), error)) << c.what;
        EXPECT_NE(error.find("bad.json"), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(host.mouse.FirmwareVersion(), 0x0123) << c.what;
        EXPECT_TRUE(host.mouse.Memory() == before) << c.what;
    }
    WriteText(Path("bad.json"), "{ not json");
    EmulatorHost host;
    EXPECT_FALSE(host.mouse.LoadState(Path("bad.json"), error));
    EXPECT_FALSE(host.mouse.LoadState(Path("missing.json"), error));
}

TEST_F(EmulatorStateFile, OnlyARegularFileOfBoundedSizeIsRead) {
    // A sparse file has the full size but takes up hardly any disk space.
    MakeSparseFile(Path("huge.json"), kHugeFileSize);
    struct Case {
        const char* path;
        const char* says;
    };
    std::vector<Case> cases = {{"huge.json", "too large"}};
    if (kHaveFifos) {
        MakeFifo(Path("fifo.json"));  // no writer: reading it would never end
        cases.push_back({"fifo.json", "not a regular file"});
    }
    for (const auto& c : cases) {
        EmulatorHost host;
        host.mouse.SetFirmwareVersion(0x0123);
        // The peak belongs to the whole process, so only its growth during this call is compared
        // with the bound. Reading the huge file into memory would push it past that.
        const long before = PeakResidentMiB();
        std::string error;
        EXPECT_FALSE(host.mouse.OpenState(Path(c.path), error)) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_LT(PeakResidentMiB() - before, kBoundedReadMiB) << c.path;
        EXPECT_EQ(host.mouse.FirmwareVersion(), 0x0123) << c.path;
    }
    EXPECT_EQ(fs::file_size(Path("huge.json")), kHugeFileSize);  // refused, not replaced
}

TEST_F(EmulatorStateFile, FailedSaveLeavesNoFileAndReportsTheError) {
    EmulatorHost host;
    std::string error;
    EXPECT_FALSE(host.mouse.SaveState(Path("no-such-folder/state.json"), error));
    EXPECT_NE(error.find("state.json"), std::string::npos);
    host.mouse.SetStatePath(Path("no-such-folder/state.json"));
    // The change itself returns no result here, so the failed automatic save has to show up in
    // LastSaveError.
    host.mouse.SetDeviceState(0);
    EXPECT_FALSE(host.mouse.LastSaveError().empty());
    // Zero entries also means that the absent folder was not created along the way.
    EXPECT_EQ(FileCount(), 0u);
}

// A line holds the time, the kind, the report id in hex, the decimal length including the id, and
// at most eight bytes after the id. The 135-byte frame therefore shows eight times ab, and a
// report of the id alone ends after its length with no trailing space.
TEST(EmulatorTransferLog, LineFormat) {
    std::vector<uint8_t> command(64, 0);
    command[0] = 4, command[1] = 1;
    const uint8_t ack[] = {0x40, 0x01};
    const uint8_t idOnly[] = {0x13};
    std::vector<uint8_t> frame(135, 0xAB);
    frame[0] = 5;
    struct Case {
        uint32_t ms;
        TransferLog::Kind kind;
        const uint8_t* data;
        size_t length;
        const char* line;
    };
    const Case cases[] = {
        {1005, TransferLog::Kind::Output, command.data(), 64,
         "1005 output 04 64 01 00 00 00 00 00 00 00"},
        {7, TransferLog::Kind::GetFeature, ack, 2, "7 get-feature 40 2 01"},
        {0, TransferLog::Kind::SetFeature, idOnly, 1, "0 set-feature 13 1"},
        {99, TransferLog::Kind::Input, frame.data(), 135,
         "99 input 05 135 ab ab ab ab ab ab ab ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TransferLog::FormatLine(c.ms, c.kind, c.data, c.length), c.line);
}

using EmulatorLogFile = TempDir;

TEST_F(EmulatorLogFile, EveryTransferOfTheVendorInterfaceIsAppended) {
    // Existing text must survive, which tells appending from overwriting.
    WriteText(Path("log.txt"), "earlier line\n");
    EmulatorHost host;
    std::string error;
    ASSERT_TRUE(host.mouse.SetLogFile(Path("log.txt"), error)) << error;
    ASSERT_TRUE(host.Attach());
    const uint32_t start = host.loop.TickCount();
    ASSERT_TRUE(host.Command(2));
    // Equals replyDelayMs in TestConfig, so the input report arrives at start + 3. The feature
    // read that follows takes no virtual time and gets the same stamp.
    host.loop.Advance(3);
    ASSERT_TRUE(host.GetFeature(0x40, 1));

    std::istringstream lines(Read(Path("log.txt")));
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    // The earlier line plus three transfers. The log was set before Attach, so the count also
    // shows that attaching adds no line.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "earlier line");
    EXPECT_EQ(got[1], std::to_string(start) + " output 04 64 02 00 00 00 00 00 00 00");
    EXPECT_EQ(got[2], std::to_string(start + 3) + " input 04 64 02 00 00 00 00 00 00 00");
    EXPECT_EQ(got[3], std::to_string(start + 3) + " get-feature 40 2 01");
}

using EmulatorInit = TempDir;

TEST_F(EmulatorInit, WritesAFreshMouseWithTheGivenSettings) {
    std::ostringstream out, err;
    const int rc =
        RunEmulatorInit({Path("s.json"), "--firmware", "0x0499", "--stages", "6", "--dpi-steps",
                         "80", "--dpi-table", "100,200,300,400,500,600,700,800,900,1000"},
                        out, err, kTestVendor, kTestProduct);
    ASSERT_EQ(rc, 0) << err.str();
    EXPECT_NE(out.str().find("4.99"), std::string::npos) << out.str();

    EmulatorHost host;
    std::string error;
    ASSERT_TRUE(host.mouse.LoadState(Path("s.json"), error)) << error;
    EXPECT_EQ(host.mouse.FirmwareVersion(), 0x0499);
    EXPECT_EQ(host.mouse.Settings().stageCount, 6);
    EXPECT_EQ(host.mouse.Settings().dpiStepCount, 80);
    EXPECT_EQ(host.mouse.Settings().dpiTable[9], 1000);
    EXPECT_EQ(host.mouse.Settings().vendorId, kTestVendor);
    // Compared with an untouched mouse: the given settings must not alter the memory image.
    EmulatorHost fresh;
    EXPECT_TRUE(host.mouse.Memory() == fresh.mouse.Memory());
}

TEST_F(EmulatorInit, UsageErrorsWriteNothing) {
    // Covers a missing path, values out of range, malformed numbers, tables of the wrong length or
    // with a zero entry, an option without its value, an unknown option and a second path. 0x10000
    // is one more than 16 bits can hold.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {Path("s.json"), "--stages", "7"},
        {Path("s.json"), "--dpi-steps", "246"},
        {Path("s.json"), "--dpi-steps", "0"},
        {Path("s.json"), "--firmware", "0x10000"},
        {Path("s.json"), "--firmware", "05x0"},
        {Path("s.json"), "--dpi-table", "400,800"},
        {Path("s.json"), "--dpi-table", "1,2,3,4,5,6,7,8,9,0"},
        {Path("s.json"), "--dpi-table", "1,2,3,4,5,6,7,8,9,10,11"},
        {Path("s.json"), "--stages"},
        {Path("s.json"), "--colour", "red"},
        {Path("s.json"), Path("t.json")},
    };
    for (const auto& args : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(RunEmulatorInit(args, out, err, kTestVendor, kTestProduct), 2)
            << (args.size() > 1 ? args[1] : "");
        EXPECT_FALSE(err.str().empty());
    }
    // The cases share one folder, so a single count at the end covers them all.
    EXPECT_EQ(FileCount(), 0u);
}

// Both bytes are shown as upper-case hex, the high one without a leading zero and the low one with
// two digits: 0x0A0B gives A.0B.
TEST(EmulatorVersionText, ShowsTheVersionAsTheProgramDoes) {
    EXPECT_EQ(EmulatorVersionText(0x0500), "5.00");
    EXPECT_EQ(EmulatorVersionText(0x0499), "4.99");
    EXPECT_EQ(EmulatorVersionText(0x1234), "12.34");
    EXPECT_EQ(EmulatorVersionText(0x0A0B), "A.0B");
}

}  // namespace
}  // namespace kt57::test
