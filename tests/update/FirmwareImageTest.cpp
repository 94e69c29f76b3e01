/*
 * Follows firmware from text or raw bytes to an accepted image: text is split into lines, lines
 * are parsed into a 64 KiB space, the space is summed and its layout checked, and a file name
 * yields the version and sum to compare with. Two sums stay apart: the 16-bit image sum covers the
 * whole space including fill bytes, while the 32-bit check value stored in the image runs from
 * kEndAddressAddress to the end address. Images built by MakeFirmwareSpace start out valid, and
 * the layout tests then change one detail.
 */
#include "update/FirmwareImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "../support/HostileFiles.h"
#include "FirmwareTestImages.h"
#include "TempFolder.h"
#include "device/FirmwareFileName.h"
#include "update/BuiltInFirmware.h"
#include "update/DownloadFrame.h"

namespace kt57 {
namespace {

using test::HexLines;
using test::HexRecord;
using test::MakeFirmwareSpace;

// A line feed ends a line rather than starting one, so text that ends in one gives no extra empty
// line. A carriage return is dropped wherever it stands and does not split the line.
TEST(SplitFirmwareLines, SplitsOnLineFeedsAndDropsCarriageReturns) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {":00\r\n:01\r\n", {":00", ":01"}},
        {":00\n\n:01", {":00", "", ":01"}},  // an empty line counts, the tail is a last line
        {":00\n\n", {":00", ""}},
        {"a\rb\n", {"ab"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        std::string error;
        ASSERT_TRUE(SplitFirmwareLines(c.text, lines, error)) << c.text;
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

TEST(SplitFirmwareLines, RejectsLinesOver255Characters) {
    std::vector<std::string> lines;
    std::string error;
    // The colon counts, so this is 255 characters, the longest line allowed. With the carriage
    // return appended below it has 256 and still passes, because the dropped character is not
    // counted.
    const std::string ok = ":" + std::string(254, '0');
    EXPECT_TRUE(SplitFirmwareLines(ok + "\r\n" + ok, lines, error));
    EXPECT_EQ(lines.size(), 2u);
    const std::string longLine = ":" + std::string(255, '0');
    // Emptied so that the check after the failure also shows that the good first line was not left
    // behind in the output.
    lines.clear();
    EXPECT_FALSE(SplitFirmwareLines(ok + "\n" + longLine + "\n", lines, error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    EXPECT_NE(error.find("255"), std::string::npos) << error;
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(SplitFirmwareLines(longLine, lines, error));  // also without a line feed
}

// The lines are passed in, so the names need no file behind them. The empty name and "ex" are
// shorter than the extension itself and must be refused without looking before the start of the
// string. ParseFirmwareFileName is looser and takes ".Hex" too.
TEST(LoadFirmwareFile, ExtensionMustBeExactlyLowerOrUpperCaseHex) {
    const std::vector<std::string> lines = {":00000001FF"};
    struct Case {
        const char* name;
        bool ok;
    };
    const Case cases[] = {{"fw.hex", true},  {"fw.HEX", true}, {"fw.Hex", false}, {"fw.hEX", false},
                          {"fw.bin", false}, {"", false},      {"ex", false}};
    for (const Case& c : cases) {
        FirmwareImage image;
        std::string error;
        EXPECT_EQ(image.LoadFirmwareFile(c.name, &lines, nullptr, 0, error), c.ok) << c.name;
    }
}

TEST(LoadFirmwareFile, ReadsAFileFromDisk) {
    const auto space = MakeFirmwareSpace(0x80FF);
    const auto lines = HexLines(space, 0x8000, 0x80FF);
    const std::string path = ::testing::TempDir() + test::FirmwareName(0x0500, 0x1234);
    {
        // The inner scope closes the stream, so the whole text is in the file before the image
        // opens it.
        std::ofstream out(path, std::ios::binary);
        for (const auto& l : lines) out << l << "\r\n";
    }
    FirmwareImage image;
    std::string error;
    ASSERT_TRUE(image.LoadFirmwareFile(path, nullptr, nullptr, 0, error)) << error;
    // The file holds 0x8000 to 0x80FF only. The other bytes must load as 0xFF, the fill of
    // MakeFirmwareSpace, or the two sums would differ.
    EXPECT_EQ(image.ImageSum(), test::SpaceSum(space));
    EXPECT_TRUE(image.CheckFirmwareImage(kKt57FirmwareNamePrefix, 0x0500));
    std::remove(path.c_str());

    EXPECT_FALSE(image.LoadFirmwareFile(path, nullptr, nullptr, 0, error));  // gone now
    EXPECT_NE(error.find(path), std::string::npos) << error;
}

TEST(LoadFirmwareFile, TakesRegularFilesOfBoundedSizeOnly) {
    const std::string folder = test::MakeTempFolder("kt57-firmware-files-").string() + "/";
    // An empty path from MakeTempFolder would leave just "/". Stopping here keeps the test files,
    // and above all the remove_all at the end, away from the root folder.
    ASSERT_NE(folder, "/");
    const std::string fifo = folder + test::FirmwareName(0x0500, 0x1234);
    const std::string huge = folder + test::FirmwareName(0x0501, 0x1234);
    test::MakeSparseFile(huge, test::kHugeFileSize);
    struct Case {
        std::string path;
        const char* says;
    };
    std::vector<Case> cases = {{huge, "too large"}};
    if (test::kHaveFifos) {
        test::MakeFifo(fifo);  // no writer: opening it for reading would wait for ever
        cases.push_back({fifo, "not a regular file"});
    }
    for (const auto& c : cases) {
        FirmwareImage image;
        std::string error;
        EXPECT_FALSE(image.LoadFirmwareFile(c.path, nullptr, nullptr, 0, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
    }
    std::filesystem::remove_all(folder);
}

TEST(LoadFirmwareFile, ReadsTheFixtureFile) {
    FirmwareImage image;
    std::string error;
    const std::string path =
        std::string(KT57_TEST_DATA_DIR) + "/update/QZ-VNB-PX4417Y-210713-1.00-0123-CE75.HEX";
    ASSERT_TRUE(image.LoadFirmwareFile(path, nullptr, nullptr, 0, error)) << error;
    int version = 0, sum = 0;
    ASSERT_TRUE(
        ParseFirmwareFileName(kKt57FirmwareNamePrefix, FirmwareFileBaseName(path), version, sum));
    EXPECT_EQ(version, 0x0123);
    EXPECT_EQ(sum, image.ImageSum());
    EXPECT_TRUE(image.CheckFirmwareImage(kKt57FirmwareNamePrefix, 0x0123));
    // The end address is inclusive: 0x8040 - 0x8000 + 1 gives the 0x41 bytes expected next.
    EXPECT_EQ(image.EndAddress(), 0x8040);
    EXPECT_EQ(image.ApplicationSize(), 0x41u);
}

TEST(LoadFirmwareFile, RawImageFillsTheRestWithFF) {
    const uint8_t raw[3] = {1, 2, 3};
    FirmwareImage image;
    std::string error;
    ASSERT_TRUE(image.LoadFirmwareFile("x.hex", nullptr, raw, sizeof raw, error));
    EXPECT_EQ(image.At(2), 3);
    EXPECT_EQ(image.At(3), 0xFF);
    // The sum wraps at 16 bits: 6 + 65,533 * 255 = 16,710,921, which leaves 0xFD09.
    EXPECT_EQ(image.ImageSum(), static_cast<uint16_t>(6 + (0x10000 - 3) * 0xFF));
    std::vector<uint8_t> full(kFirmwareSpaceSize, 0);
    EXPECT_FALSE(image.LoadFirmwareFile("x.hex", nullptr, full.data(), full.size(), error));
    EXPECT_FALSE(image.LoadFirmwareFile("x.hex", nullptr, raw, 0, error));
}

// A record line from raw bytes with a correct checksum appended.
std::string WithChecksum(std::vector<uint8_t> bytes) {
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    // The two's complement makes all bytes of the record add up to zero modulo 256. For 01 80 00
    // 00 01 02 the sum is 0x84, so 0x7C is appended.
    bytes.push_back(static_cast<uint8_t>(-sum));
    std::string line = ":";
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
    }
    return line;
}

TEST(ParseIntelHex, RejectsMalformedRecords) {
    const uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    const std::string good = HexRecord(0x8000, 0, data, 4);  // ":04800000DEADBEEF" + checksum
    std::string offByOne = good;
    // The good record ends in 44, so this one ends in 43. The changed character is still a hex
    // digit, which leaves the checksum as the only thing wrong.
    offByOne.back() = offByOne.back() == '0' ? '1' : static_cast<char>(offByOne.back() - 1);
    const uint8_t past[2] = {1, 2};
    struct Case {
        const char* what;
        std::vector<std::string> lines;
    };
    // The two length cases carry a right checksum, so the length byte alone decides. The data past
    // 0xFFFF starts at the last address, and its second byte would land at 0x10000. The last case
    // shows that lines after the end-of-file record are still checked.
    const Case cases[] = {
        {"odd digit count", {good.substr(0, good.size() - 1)}},
        {"missing colon", {good.substr(1)}},
        {"empty line inside", {good, "", ":00000001FF"}},
        {"checksum off by one", {offByOne}},
        {"not a hex digit", {":0G000000F0"}},
        {"colon only", {":"}},
        {"length byte larger than the data", {WithChecksum({0x05, 0x80, 0x00, 0x00, 1, 2, 3, 4})}},
        {"length byte smaller than the data", {WithChecksum({0x01, 0x80, 0x00, 0x00, 1, 2})}},
        {"data past 0xFFFF", {HexRecord(0xFFFF, 0, past, 2)}},
        {"bad line after end of file", {good, ":00000001FF", "junk"}},
    };
    for (const Case& c : cases) {
        FirmwareImage image;
        std::string error;
        EXPECT_FALSE(image.ParseIntelHex(c.lines, 0xFF, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(ParseIntelHex, AcceptsBothDigitCasesAndIgnoresOtherRecordTypes) {
    const uint8_t data[2] = {0xAB, 0xCD};
    std::string lower = HexRecord(0x1000, 0, data, 2);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const uint8_t last[1] = {0x5A};
    const uint8_t ext[2] = {0x00, 0x01};
    // If the type 4 record were honoured, its value 1 would move the last record to 0x1FFFF.
    // Ignoring it leaves that byte at 0xFFFF.
    const std::vector<std::string> lines = {
        lower, HexRecord(0, 4, ext, 2),  // extended linear address: ignored
        ":00000001FF",                   // end of file
        HexRecord(0xFFFF, 0, last, 1),   // still read; reaches exactly 0xFFFF
    };
    FirmwareImage image;
    std::string error;
    ASSERT_TRUE(image.ParseIntelHex(lines, 0x00, error)) << error;
    EXPECT_EQ(image.At(0x1000), 0xAB);
    EXPECT_EQ(image.At(0x1001), 0xCD);
    EXPECT_EQ(image.At(0xFFFF), 0x5A);
    EXPECT_EQ(image.At(0x1002), 0x00);  // the fill
    EXPECT_EQ(image.ImageSum(), 0xAB + 0xCD + 0x5A);
}

TEST(ParseIntelHex, AFailedParseKeepsThePreviousImage) {
    const auto space = MakeFirmwareSpace(0x8100);
    FirmwareImage image;
    std::string error;
    ASSERT_TRUE(image.ParseIntelHex(HexLines(space, 0x8000, 0x8100), 0xFF, error));
    const uint16_t sum = image.ImageSum();
    const uint8_t other[1] = {0x00};
    // The first record is valid and the fill differs, so a parser that wrote straight into the
    // image would have changed it before reaching the bad line. The old contents may be replaced
    // only once every line has passed.
    EXPECT_FALSE(image.ParseIntelHex({HexRecord(0x8000, 0, other, 1), "bad"}, 0x00, error));
    EXPECT_EQ(image.ImageSum(), sum);
    EXPECT_EQ(image.At(0x8000), space[0x8000]);
    EXPECT_TRUE(image.CheckFirmwareImage(kKt57FirmwareNamePrefix, 0x0500));
}

// Loads a raw 64 KiB space minus its last byte (a raw load takes under 65,536 bytes).
FirmwareImage LoadSpace(const std::vector<uint8_t>& space) {
    FirmwareImage image;
    std::string error;
    // Leaving out the last byte loses nothing as long as the space holds 0xFF there, since the
    // load fills the rest with 0xFF. EXPECT is used because a fatal ASSERT returns without a
    // value, which does not compile in a function that returns an image.
    EXPECT_TRUE(image.LoadFirmwareFile("x.hex", nullptr, space.data(), space.size() - 1, error));
    return image;
}

TEST(CheckFirmwareImage, EndAddressMustLieStrictlyBetween8000AndF400) {
    struct Case {
        uint16_t end;
        bool ok;
    };
    const Case cases[] = {{0x8000, false}, {0x8001, true}, {0xF3FF, true}, {0xF400, false}};
    for (const Case& c : cases) {
        auto space = MakeFirmwareSpace(0x80FF);
        // The end address is stored low byte first. The sum below starts at these two bytes, so
        // they have to be in place before it is taken.
        space[kEndAddressAddress] = static_cast<uint8_t>(c.end);
        space[kEndAddressAddress + 1] = static_cast<uint8_t>(c.end >> 8);
        // Make the check value right for this end address, so only the range decides.
        uint32_t check = 0;
        for (uint32_t a = kEndAddressAddress; a <= c.end; ++a) check += space[a];
        for (int i = 0; i < 4; ++i)
            space[kCheckValueAddress + i] = static_cast<uint8_t>(check >> (8 * i));
        std::string error;
        EXPECT_EQ(LoadSpace(space).CheckFirmwareImage(kKt57FirmwareNamePrefix, 0x0500, &error),
                  c.ok)
            << std::hex << c.end << " " << error;
    }
}

TEST(CheckFirmwareImage, RejectsEachBrokenPartOfTheLayout) {
    struct Case {
        const char* what;
        uint32_t address;  // byte to change
        uint16_t version;
    };
    // The prefix QZ-VNB-PX4417Y has 14 characters, so offset 14 is its zero terminator, 15 the
    // value 2, and 16 to 20 the version text. Offset 17 is the 5 of "05.00", which the flip turns
    // into a 4.
    const Case cases[] = {
        {"marker", kMarkerAddress + 4, 0x0500},
        {"prefix", kNamePrefixAddress + 3, 0x0500},
        {"prefix terminator", kNamePrefixAddress + 14, 0x0500},
        {"value 2", kNamePrefixAddress + 15, 0x0500},
        {"version text", kNamePrefixAddress + 17, 0x0500},
        {"check value", kCheckValueAddress, 0x0500},
        {"application byte", 0x8F00, 0x0500},
        {"nothing, but another version", 0, 0x0501},
    };
    const auto good = MakeFirmwareSpace(0x9000);
    ASSERT_TRUE(LoadSpace(good).CheckFirmwareImage(kKt57FirmwareNamePrefix, 0x0500));
    EXPECT_FALSE(LoadSpace(good).CheckFirmwareImage("QZ-VNB-PX4417X", 0x0500));
    for (const Case& c : cases) {
        auto space = good;
        // Flipping the lowest bit changes the byte whatever it holds. Address 0 stands for no
        // change, so the last case differs in the version alone.
        if (c.address != 0) space[c.address] ^= 0x01;
        EXPECT_FALSE(LoadSpace(space).CheckFirmwareImage(kKt57FirmwareNamePrefix, c.version))
            << c.what;
    }
    // A byte beyond the end address is not covered by the check value.
    auto space = good;
    space[0x9001] ^= 0x01;
    EXPECT_TRUE(LoadSpace(space).CheckFirmwareImage(kKt57FirmwareNamePrefix, 0x0500));
}

TEST(FirmwareVersionImageText, IsNibblesFromZeroWithAPoint) {
    EXPECT_EQ(FirmwareVersionImageText(0x0500), "05.00");
    EXPECT_EQ(FirmwareVersionImageText(0x1234), "12.34");
    EXPECT_EQ(FirmwareVersionImageText(0x00A0), "00.:0");  // '0' + 10, not a hex letter
}

TEST(ParseFirmwareFileName, ReadsVersionAndImageSum) {
    struct Case {
        const char* name;
        bool ok;
        int version;
        int sum;
    };
    // After the prefix come a date field that may hold any text but not nothing, a field that
    // needs its point, a hexadecimal version in either digit case, and an optional sum. A missing
    // sum is reported as -1 and does not fail the parse.
    const Case cases[] = {
        {"QZ-VNB-PX4417Y-210713-1.00-0500-3260.hex", true, 0x0500, 0x3260},
        {"QZ-VNB-PX4417Y-210713-1.00-0500-3260.HEX", true, 0x0500, 0x3260},
        {"QZ-VNB-PX4417Y-210713-1.00-0500-3260.Hex", true, 0x0500, 0x3260},
        {"QZ-VNB-PX4417Y-x-2.10-04aF-FFFF.hex", true, 0x04AF, 0xFFFF},
        {"QZ-VNB-PX4417Y-210713-1.00-0499.hex", true, 0x0499, -1},  // only the version
        {"QZ-VNB-PX4417Y-210713-1.00-0500-3260.bin", false, -1, -1},
        {"QZ-VNB-PX4417Z-210713-1.00-0500-3260.hex", false, -1, -1},
        {"QZ-VNB-PX4417Y--1.00-0500-3260.hex", false, -1, -1},  // empty date field
        {"QZ-VNB-PX4417Y-210713-100-0500-3260.hex", false, -1, -1},
        {"QZ-VNB-PX4417Y-210713-1.00-xyz-3260.hex", false, -1, -1},
        {".hex", false, -1, -1},
    };
    for (const Case& c : cases) {
        // The 7s are neither result nor failure value, so a -1 found afterwards was really written
        // by the parser.
        int version = 7, sum = 7;
        EXPECT_EQ(ParseFirmwareFileName(kKt57FirmwareNamePrefix, c.name, version, sum), c.ok)
            << c.name;
        EXPECT_EQ(version, c.version) << c.name;
        EXPECT_EQ(sum, c.sum) << c.name;
    }
    EXPECT_EQ(FirmwareFileBaseName("/a/b\\QZ.hex"), "QZ.hex");
}

TEST(FrameChecksum, SumsBytesBeforeTheChecksum) {
    DownloadFrame frame;
    for (size_t i = 0; i < kDownloadFrameSize; ++i) frame.bytes[i] = static_cast<uint8_t>(i);
    // 0 + 1 + ... + 133 = 8911 = 0x22CF; byte 134 is left out.
    EXPECT_EQ(FrameChecksum(frame), 0xCF);
    frame.setAddress(0x8180);
    EXPECT_EQ(frame.bytes[3], 0x80);
    EXPECT_EQ(frame.bytes[4], 0x81);
    EXPECT_EQ(frame.address(), 0x8180);
}

TEST(BuiltInFirmware, PassesEveryCheckOfAFirmwareFile) {
    const BuiltInFirmware& fw = Kt57BuiltInFirmware();
    ASSERT_EQ(fw.size, kBuiltInFirmwareSize);
    EXPECT_EQ(fw.fileName, "QZ-VNB-PX4417Y-210713-1.00-0500-3260.hex");
    int version = -1, sum = -1;
    ASSERT_TRUE(ParseFirmwareFileName(kKt57FirmwareNamePrefix, fw.fileName, version, sum));
    FirmwareImage image;
    std::string error;
    ASSERT_TRUE(image.LoadFirmwareFile(std::string(fw.fileName), nullptr, fw.data, fw.size, error));
    // The sum in the name covers the full 64 KiB, so it matches only if the bytes after fw.size
    // are counted as 0xFF.
    EXPECT_EQ(image.ImageSum(), sum);
    EXPECT_TRUE(
        image.CheckFirmwareImage(kKt57FirmwareNamePrefix, static_cast<uint16_t>(version), &error))
        << error;
    if (fw.standIn) {
        EXPECT_EQ(image.EndAddress(), 0xE3FF);
        EXPECT_EQ(image.ApplicationSize(), 25600u);
    }
}

}  // namespace
}  // namespace kt57
