#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "EmulatorTestHost.h"
#include "TempFolder.h"

namespace kt57::test {
namespace {

// An application image in the layout the update expects: check value, end address, markers,
// name prefix, 2 and the version text, filler up to the end address.
std::vector<uint8_t> MakeImage(uint16_t version, uint16_t end) {
    // The vector covers the full 16-bit address space, so an address serves directly as an index,
    // and bytes outside the image stay 0xFF.
    std::vector<uint8_t> image(0x10000, 0xFF);
    image[0x8004] = static_cast<uint8_t>(end);
    image[0x8005] = static_cast<uint8_t>(end >> 8);
    // The 32-bit index matters: a 16-bit one would wrap and loop forever if end were 0xFFFF.
    for (uint32_t a = 0x8006; a <= end; ++a) image[a] = static_cast<uint8_t>(a * 7 + 3);
    const uint8_t markers[] = {0x80, 0x08, 0x08, 0x80, 0x01};
    std::memcpy(&image[0x8026], markers, 5);
    const std::string prefix = "QZ-VNB-PX4417Y";
    std::memcpy(&image[0x802B], prefix.data(), prefix.size() + 1);
    // The prefix has 14 characters and a terminating zero, so this is 0x802B + 15 = 0x803A and the
    // version text starts at 0x803B. Version 0x0512 becomes "05.12"; each nibble is added to '0',
    // without a switch to letters above 9.
    size_t a = 0x802B + prefix.size() + 1;
    image[a++] = 2;
    image[a++] = static_cast<uint8_t>('0' + (version >> 12));
    image[a++] = static_cast<uint8_t>('0' + ((version >> 8) & 0xF));
    image[a++] = '.';
    image[a++] = static_cast<uint8_t>('0' + ((version >> 4) & 0xF));
    image[a++] = static_cast<uint8_t>('0' + (version & 0xF));
    image[a++] = 0;
    // Summed last because the range from 0x8004 to end includes the markers and the version text.
    // The result is stored low byte first in the four bytes in front of that range.
    uint32_t sum = 0;
    for (uint32_t i = 0x8004; i <= end; ++i) sum += image[i];
    for (int i = 0; i < 4; ++i) image[0x8000 + i] = static_cast<uint8_t>(sum >> (8 * i));
    return image;
}

class BootLoaderTest : public ::testing::Test {
  protected:
    using Frame = std::array<uint8_t, 135>;

    void SetUp() override { ASSERT_TRUE(host.Attach()); }

    // Lays out a request: report id 5, command, a byte that is 50 for restart and 0 otherwise, the
    // address low byte first, the length, up to 128 data bytes from index 6, and the sum of the
    // first 134 bytes at index 134. With null data the length is still entered and the data bytes
    // stay 0. Data that is passed must hold at least length bytes.
    static Frame MakeFrame(uint8_t command, uint16_t address, uint8_t length,
                           const uint8_t* data = nullptr) {
        Frame f{};
        f[0] = 5;
        f[1] = command;
        f[2] = command == 0x84 ? 50 : 0;
        f[3] = static_cast<uint8_t>(address);
        f[4] = static_cast<uint8_t>(address >> 8);
        f[5] = length;
        if (data) std::memcpy(&f[6], data, length);
        uint8_t sum = 0;
        for (int i = 0; i < 134; ++i) sum = static_cast<uint8_t>(sum + f[i]);
        f[134] = sum;
        return f;
    }

    bool Send(const Frame& f) { return host.device->SetFeature(f.data(), f.size()); }

    std::optional<Frame> Reply() {
        Frame r{};
        // Byte 0 names the feature report to fetch and has to be set before the call.
        r[0] = 5;
        if (!host.device->GetFeature(r.data(), r.size())) return std::nullopt;
        return r;
    }

    // One request/reply exchange; the reply's status, or -1.
    int Exchange(const Frame& f) {
        // A refused frame, a missing reply and a reply to another command all give -1, which no
        // status byte from 0 to 255 can equal. The reply's checksum is not looked at here.
        if (!Send(f)) return -1;
        const auto r = Reply();
        if (!r || (*r)[1] != f[1]) return -1;
        return (*r)[2];
    }

    bool Unlock() {
        // The blocks must go out in table order; the loader is then open, and begin has to answer
        // 0.
        for (const auto& block : kLoaderUnlockBlocks)
            if (!host.device->SetFeature(block.data(), block.size())) return false;
        return Exchange(MakeFrame(0x80, 0, 0)) == 0;
    }

    // How far a download of the application area goes.
    enum class Upto { kPrepared, kHalfWritten, kWritten, kVerified };

    // Unlock, begin, prepare, write and verify the application area of image, or the first steps
    // of it.
    void Download(const std::vector<uint8_t>& image, uint16_t end, Upto upto = Upto::kVerified) {
        ASSERT_TRUE(Unlock());
        const uint32_t total = end - 0x7FFF;
        const uint8_t blocks = static_cast<uint8_t>(total >> 7);
        ASSERT_EQ(Exchange(MakeFrame(0x81, 0x8000, 1, &blocks)), 0);
        if (upto == Upto::kPrepared) return;
        const uint32_t written = upto == Upto::kHalfWritten ? total / 2 : total;
        for (uint8_t command : {0x82, 0x83}) {
            for (uint32_t offset = 0; offset < written; offset += 128) {
                const uint8_t n = static_cast<uint8_t>(std::min<uint32_t>(128, total - offset));
                ASSERT_EQ(Exchange(MakeFrame(command, static_cast<uint16_t>(0x8000 + offset), n,
                                             command == 0x82 ? &image[0x8000 + offset] : nullptr)),
                          0)
                    << std::hex << int{command} << " at " << std::dec << offset;
            }
            if (upto != Upto::kVerified) return;
        }
    }

    // A restart frame, and the mouse back on the bus after it.
    void RestartAndReattach() {
        ASSERT_TRUE(Send(MakeFrame(0x84, 0, 0)));
        host.loop.Advance(20);
        host.bus.CheckIn(host.device);
        host.loop.Advance(1500);
        ASSERT_TRUE(host.Attach());
    }

    // Unplugged and plugged in again.
    void Replug() {
        host.mouse.Unplug();
        host.bus.CheckIn(host.device);
        ASSERT_TRUE(host.Attach());
    }

    EmulatorHost host;
};

// The loader's table, written out: a change to it is a change of what the mouse expects.
TEST(BootLoaderUnlockBlocks, AreTheNineBlocksOfTheMouse) {
    const std::array<std::array<uint8_t, 8>, 9> expected = {{
        {0x06, 0x4B, 0x54, 0x35, 0x37, 0x55, 0x50, 0x44},
        {0x06, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD},
        {0x06, 0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54},
        {0x06, 0x32, 0x10, 0x5A, 0xA5, 0x0F, 0xF0, 0x3C},
        {0x06, 0xC3, 0x96, 0x69, 0x1E, 0xE1, 0x2D, 0xD2},
        {0x06, 0x4B, 0xB4, 0x78, 0x87, 0x11, 0x22, 0x33},
        {0x06, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA},
        {0x06, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x80},
        {0x06, 0x42, 0x4C, 0x4F, 0x50, 0x45, 0x4E, 0x21},
    }};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(kLoaderUnlockBlocks[i], expected[i]) << "block " << i;
}

TEST_F(BootLoaderTest, UnlockBlocksAreCheckedInOrder) {
    EXPECT_EQ(Exchange(MakeFrame(0x80, 0, 0)), EmulatedBootLoader::kStatusSequence);

    // Block 1 before block 0: refused, and the sequence starts over.
    const auto& blocks = kLoaderUnlockBlocks;
    // After block 0, block 1 would have been next. That it is refused as well shows that the wrong
    // block 2 has set the progress back to the start.
    ASSERT_TRUE(host.device->SetFeature(blocks[0].data(), 8));
    EXPECT_FALSE(host.device->SetFeature(blocks[2].data(), 8));
    EXPECT_FALSE(host.device->SetFeature(blocks[1].data(), 8));
    EXPECT_EQ(host.mouse.BootLoader().UnlockProgress(), 0);
    EXPECT_EQ(Exchange(MakeFrame(0x80, 0, 0)), EmulatedBootLoader::kStatusSequence);

    // Byte 0 carries the report id; only bytes 1 … 7 are compared.
    EXPECT_TRUE(Unlock());
    EXPECT_TRUE(host.mouse.BootLoader().Unlocked());
    // Already open: more blocks are refused, begin still answers 0.
    EXPECT_FALSE(host.device->SetFeature(blocks[0].data(), 8));
    EXPECT_EQ(Exchange(MakeFrame(0x80, 0, 0)), 0);
}

TEST_F(BootLoaderTest, FramesCarryAnEightBitSumBothWays) {
    ASSERT_TRUE(Unlock());
    Frame bad = MakeFrame(0x80, 0, 0);
    // Adding 1 changes the sum byte for any value, even 255, which wraps to 0.
    bad[134] = static_cast<uint8_t>(bad[134] + 1);
    EXPECT_EQ(Exchange(bad), EmulatedBootLoader::kStatusBadChecksum);

    const uint8_t blocks = 3;
    ASSERT_TRUE(Send(MakeFrame(0x81, 0x8000, 1, &blocks)));
    const auto r = Reply();
    ASSERT_TRUE(r);
    uint8_t sum = 0;
    for (int i = 0; i < 134; ++i) sum = static_cast<uint8_t>(sum + (*r)[i]);
    EXPECT_EQ((*r)[134], sum);
    EXPECT_EQ((*r)[0], 5);
    EXPECT_EQ((*r)[1], 0x81);
    EXPECT_EQ((*r)[2], 0);
    // The reply repeats the command, address and length of the request, so the sender can match
    // the two.
    EXPECT_EQ((*r)[3] | (*r)[4] << 8, 0x8000);
    EXPECT_EQ((*r)[5], 1);
    EXPECT_EQ(host.mouse.BootLoader().PreparedBlocks(), 3);
}

TEST_F(BootLoaderTest, SequenceAndRangeAreEnforced) {
    const uint8_t data[128] = {};
    struct Case {
        const char* what;
        Frame frame;
        int status;
    };
    ASSERT_TRUE(Unlock());
    // Unlocking alone does not allow writing; a prepare must come first.
    EXPECT_EQ(Exchange(MakeFrame(0x82, 0x8000, 128, data)), EmulatedBootLoader::kStatusSequence);
    // 200 blocks of 128 bytes end far below 0xF3F0, yet the last case writes there with success,
    // so the range is judged by the area and not by the prepared count.
    const uint8_t blocks = 200;
    ASSERT_EQ(Exchange(MakeFrame(0x81, 0x8000, 1, &blocks)), 0);
    // A request altered after it was built, its sum made right again.
    const auto altered = [](Frame f, size_t at, uint8_t value) {
        f[at] = value;
        // Without the new sum, an altered frame would be answered with the checksum status and the
        // field under test would not be reached.
        uint8_t sum = 0;
        for (int i = 0; i < 134; ++i) sum = static_cast<uint8_t>(sum + f[i]);
        f[134] = sum;
        return f;
    };
    // The area runs from 0x8000 to 0xF3FF. At 0xF3F0, 16 bytes just fit, while 32 would reach
    // 0xF40F. The 129-byte case passes no data because the array holds only 128 bytes.
    const Case cases[] = {
        {"a request with a status", altered(MakeFrame(0x82, 0x8000, 128, data), 2, 1),
         EmulatedBootLoader::kStatusUnknown},
        {"begin with an address", MakeFrame(0x80, 0x8000, 0), EmulatedBootLoader::kStatusBadRange},
        {"begin with data", altered(MakeFrame(0x80, 0, 0), 6, 1),
         EmulatedBootLoader::kStatusBadRange},
        {"restart with a length", MakeFrame(0x84, 0, 1, data), EmulatedBootLoader::kStatusBadRange},
        {"below the area", MakeFrame(0x82, 0x7F80, 128, data), EmulatedBootLoader::kStatusBadRange},
        {"past the area", MakeFrame(0x82, 0xF3F0, 32, data), EmulatedBootLoader::kStatusBadRange},
        {"empty", MakeFrame(0x82, 0x8000, 0, data), EmulatedBootLoader::kStatusBadRange},
        {"too long", MakeFrame(0x83, 0x8000, 129, nullptr), EmulatedBootLoader::kStatusBadRange},
        {"unknown command", MakeFrame(0x85, 0x8000, 1, data), EmulatedBootLoader::kStatusUnknown},
        {"last bytes of the area", MakeFrame(0x82, 0xF3F0, 16, data), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Exchange(c.frame), c.status) << c.what;
    // The restart frame with a length was refused and must not have restarted the mouse.
    EXPECT_EQ(host.mouse.RestartCount(), 0);
    // 233 * 128 = 0x7480, which added to 0x8000 gives 0xF480; 232 blocks would end exactly at
    // 0xF400.
    const uint8_t tooMany = 233;  // 233 blocks reach past 0xF3FF
    EXPECT_EQ(Exchange(MakeFrame(0x81, 0x8000, 1, &tooMany)), EmulatedBootLoader::kStatusBadRange);
    Frame shortFrame = MakeFrame(0x80, 0, 0);
    // A feature report one byte short of the 135 is refused outright instead of being answered
    // with a status.
    EXPECT_FALSE(host.device->SetFeature(shortFrame.data(), 134));
}

TEST_F(BootLoaderTest, VerifyAnswersWithWhatWasWritten) {
    const uint16_t end = 0x8000 + 300 - 1;  // 300 bytes: two full frames and a short one
    const auto image = MakeImage(0x0512, end);
    Download(image, end, Upto::kWritten);
    for (uint32_t offset = 0; offset < 300; offset += 128) {
        const uint8_t n = static_cast<uint8_t>(std::min<uint32_t>(128, 300 - offset));
        ASSERT_TRUE(Send(MakeFrame(0x83, static_cast<uint16_t>(0x8000 + offset), n, nullptr)));
        const auto r = Reply();
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)[2], 0);
        EXPECT_EQ((*r)[5], n);
        EXPECT_TRUE(std::equal(&(*r)[6], &(*r)[6] + n, &image[0x8000 + offset]))
            << "verify at " << offset;
    }
    // The prepared blocks beyond what was written were erased.
    EXPECT_EQ(host.mouse.ReadMemory(0x812C, 1)[0], 0xFF);
}

TEST_F(BootLoaderTest, RestartComesBackWithTheWrittenVersion) {
    const uint16_t end = 0x8000 + 1000;
    Download(MakeImage(0x0512, end), end);
    const uint64_t before = host.device->ConnectionId();
    // Sent without fetching a reply, since what counts here is that the device goes away.
    ASSERT_TRUE(Send(MakeFrame(0x84, 0, 0)));
    EXPECT_TRUE(host.device->IsPluggedIn());  // leaves after restartLeaveMs
    host.loop.Advance(20);
    EXPECT_FALSE(host.device->IsPluggedIn());
    // Returns the old handle; the mouse comes back as a new connection, which Attach has to open
    // and whose id differs.
    host.bus.CheckIn(host.device);
    // 1499 ms after leaving, the mouse must still be absent; one more millisecond completes the
    // 1500.
    host.loop.Advance(1499);
    EXPECT_FALSE(host.Attach()) << "back before restartAbsentMs";
    host.loop.Advance(1);
    ASSERT_TRUE(host.Attach());
    EXPECT_NE(host.device->ConnectionId(), before);
    EXPECT_EQ(host.device->Attributes().versionNumber, 0x0512);
    EXPECT_EQ(host.mouse.FirmwareVersion(), 0x0512);
    EXPECT_EQ(host.mouse.RestartCount(), 1);
    EXPECT_FALSE(host.mouse.BootLoader().Unlocked());
    // The mouse application runs again.
    EXPECT_TRUE(host.Command(1));
}

TEST_F(BootLoaderTest, BadImageComesBackAsVersionZero) {
    const uint16_t end = 0x8000 + 500;
    auto image = MakeImage(0x0512, end);
    image[0x8100] ^= 0x01;  // the check value no longer matches
    Download(image, end);
    RestartAndReattach();
    EXPECT_EQ(host.device->Attributes().versionNumber, 0x0000);
    EXPECT_FALSE(host.Command(1));
}

// Once a prepare has erased the application area, the mouse has no application until a download
// completes: unplugged, restarted early or left by a killed host (its state file is all that is
// left), it comes back in its boot loader, with its usual USB numbers and version 0, and stays
// there until a whole image has been written and verified.
TEST_F(BootLoaderTest, ADownloadCutShortLeavesTheMouseInItsBootLoaderUntilOneCompletes) {
    struct Case {
        const char* name;
        Upto upto;
        bool restart;  // a restart frame ends it; otherwise the mouse is unplugged
    };
    const uint16_t end = 0x8000 + 1000;
    const auto image = MakeImage(0x0512, end);
    for (const Case& c : {Case{"erased, unplugged", Upto::kPrepared, false},
                          Case{"half written, unplugged", Upto::kHalfWritten, false},
                          Case{"written, unplugged before the verify", Upto::kWritten, false},
                          Case{"verified, unplugged before the restart", Upto::kVerified, false},
                          Case{"erased, restarted", Upto::kPrepared, true},
                          Case{"half written, restarted", Upto::kHalfWritten, true},
                          Case{"written, restarted without a verify", Upto::kWritten, true}}) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const std::string state = (temp.path() / "state.json").string();
        std::string error;
        ASSERT_TRUE(host.mouse.OpenState(state, error)) << error;
        host.mouse.SetFirmwareVersion(0x0500);
        ASSERT_TRUE(host.Command(1)) << "the application runs";

        Download(image, end, c.upto);
        // The state file already says so: a host killed now leaves a mouse in its boot loader.
        {
            platform::VirtualEventLoop loop;
            platform::EmulatedHidBus bus(loop);
            EmulatedKt57 loaded(loop, bus, TestConfig());
            ASSERT_TRUE(loaded.LoadState(state, error)) << error;
            EXPECT_EQ(loaded.FirmwareVersion(), 0x0000);
        }
        if (c.restart)
            RestartAndReattach();
        else
            Replug();
        EXPECT_EQ(host.device->Attributes().versionNumber, 0x0000);
        EXPECT_EQ(host.device->Attributes().vendorId, kTestVendor);
        EXPECT_EQ(host.device->Attributes().productId, kTestProduct);
        EXPECT_EQ(host.mouse.FirmwareVersion(), 0x0000);
        EXPECT_FALSE(host.Command(1)) << "no application answers";

        // A restart without a download does not bring the application back.
        ASSERT_TRUE(Unlock());
        RestartAndReattach();
        EXPECT_EQ(host.device->Attributes().versionNumber, 0x0000);

        // A whole download does.
        Download(image, end);
        RestartAndReattach();
        EXPECT_EQ(host.device->Attributes().versionNumber, 0x0512);
        EXPECT_TRUE(host.Command(1));
        host.mouse.SetStatePath("");
    }
}

TEST_F(BootLoaderTest, ARestartWithoutAPrepareKeepsTheOldApplication) {
    host.mouse.SetFirmwareVersion(0x0500);
    ASSERT_TRUE(Unlock());
    RestartAndReattach();
    EXPECT_EQ(host.device->Attributes().versionNumber, 0x0500);
    EXPECT_TRUE(host.Command(1));
}

TEST_F(BootLoaderTest, AFrameWrittenAgainAfterItsVerifyMustBeVerifiedAgain) {
    const uint16_t end = 0x8000 + 300;
    const auto image = MakeImage(0x0512, end);
    Download(image, end);
    ASSERT_EQ(Exchange(MakeFrame(0x82, 0x8080, 128, &image[0x8080])), 0);
    RestartAndReattach();
    EXPECT_EQ(host.device->Attributes().versionNumber, 0x0000);
}

TEST(BootLoaderImage, VersionNeedsCheckValueAndReadableText) {
    const auto load = [](const std::vector<uint8_t>& image) {
        EmulatedMemory memory;
        // Copies the whole application area, 0x7400 bytes from 0x8000 up to and including 0xF3FF.
        memory.Write(0x8000, &image[0x8000], 0x7400);
        return EmulatedBootLoader::ImageVersion(memory);
    };
    EXPECT_EQ(load(MakeImage(0x0500, 0xE3FF)), 0x0500);
    // 0x0AB1 is written as "0:.;1", because '0' + 10 is ':' and '0' + 11 is ';'; reading must
    // reverse the same arithmetic.
    EXPECT_EQ(load(MakeImage(0x0AB1, 0x8100)), 0x0AB1);  // nibbles above 9 are '0' + n
    auto wrongEnd = MakeImage(0x0500, 0xE3FF);
    // 0xF400 is one past the last address of the area.
    wrongEnd[0x8004] = 0x00, wrongEnd[0x8005] = 0xF4;  // end address 0xF400
    EXPECT_FALSE(load(wrongEnd));
    auto noText = MakeImage(0x0500, 0x8100);
    noText[0x803B + 2] = '-';  // "05-00"
    // The sum is made right again, so the unreadable version text is the one reason left to reject
    // the image.
    uint32_t sum = 0;
    for (uint32_t a = 0x8004; a <= 0x8100; ++a) sum += noText[a];
    for (int i = 0; i < 4; ++i) noText[0x8000 + i] = static_cast<uint8_t>(sum >> (8 * i));
    EXPECT_FALSE(load(noText));
}

TEST_F(BootLoaderTest, InjectedFaults) {
    // A reference, so the settings below act on the running mouse. The counters are used up by the
    // frames they affect: set to 1, they hit one frame and the next goes through.
    auto& faults = host.mouse.InjectedFaults().loader;
    ASSERT_TRUE(Unlock());

    faults.refuseFrames = 1;
    const uint8_t blocks = 1;
    EXPECT_FALSE(Send(MakeFrame(0x81, 0x8000, 1, &blocks)));
    // -1 means that nothing has been prepared yet.
    EXPECT_EQ(host.mouse.BootLoader().PreparedBlocks(), -1) << "a refused frame has no effect";
    EXPECT_EQ(Exchange(MakeFrame(0x81, 0x8000, 1, &blocks)), 0);

    // Damages the reply alone; the write itself takes effect, as the second verify below reads
    // back the 1.
    faults.damageReplyChecksums = 1;
    const uint8_t data[128] = {1, 2, 3};
    ASSERT_TRUE(Send(MakeFrame(0x82, 0x8000, 128, data)));
    auto r = Reply();
    ASSERT_TRUE(r);
    uint8_t sum = 0;
    for (int i = 0; i < 134; ++i) sum = static_cast<uint8_t>(sum + (*r)[i]);
    EXPECT_NE((*r)[134], sum);

    faults.verifyMismatches = 1;
    ASSERT_TRUE(Send(MakeFrame(0x83, 0x8000, 128, data)));
    r = Reply();
    ASSERT_TRUE(r);
    EXPECT_NE((*r)[6], 1);
    ASSERT_TRUE(Send(MakeFrame(0x83, 0x8000, 128, data)));
    r = Reply();
    EXPECT_EQ((*r)[6], 1) << "only the next verify is damaged";

    faults.neverComeBack = true;
    ASSERT_TRUE(Send(MakeFrame(0x84, 0, 0)));
    host.loop.Advance(20);
    EXPECT_FALSE(host.device->IsPluggedIn());
    host.bus.CheckIn(host.device);
    // Far beyond the 1500 ms after which a restarted mouse normally returns.
    host.loop.Advance(60000);
    EXPECT_TRUE(host.bus.Devices().empty());
    EXPECT_FALSE(host.mouse.IsPlugged());
}

}  // namespace
}  // namespace kt57::test
