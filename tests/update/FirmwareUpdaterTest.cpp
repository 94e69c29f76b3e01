#include "update/FirmwareUpdater.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "FirmwareTestImages.h"
#include "TempFolder.h"
#include "UpdateTestDevices.h"
#include "device/DeviceRegistry.h"
#include "platform/hid/EmulatedHidBus.h"
#include "update/UpdateOffers.h"

namespace kt57 {
namespace {

using test::FakeBootLoader;
using test::FakeFileField;
using test::RecordingHost;
using test::TestKt57Device;

// A product-like image (not a stand-in) with the given end address, named by its real sum.
struct OwnImage {
    // The end must not lie beyond 0xE3FF: info.size stops there, so later application bytes would
    // be cut off and the loaded image would no longer have the sum given in the name.
    explicit OwnImage(uint16_t end, uint16_t version = 0x0500)
        : space(test::MakeFirmwareSpace(end, version)),
          name(test::FirmwareName(version, test::SpaceSum(space))) {
        info.fileName = name;
        // This points into the vector of this very object. A copy of an OwnImage would still point
        // at the original's bytes, so the object is used in place and must outlive its users.
        info.data = space.data();
        info.size = kBuiltInFirmwareSize;
        info.standIn = false;
        // A raw built-in image covers 0x0000 .. 0xE3FF only; the rest reads as 0xFF anyway.
    }
    // Declared before the name because members are initialised in this order and the name is
    // computed from these bytes.
    std::vector<uint8_t> space;
    std::string name;
    BuiltInFirmware info;
};

class UpdaterTest : public ::testing::Test {
  protected:
    explicit UpdaterTest(uint16_t end = 0xE3FF) : own(end) {}

    // Has to run before RunBuiltIn, which uses both pointers. The device gets the address of the
    // image, so the image must live as long as the device.
    void Attach(const BuiltInFirmware& image) {
        device = std::make_unique<TestKt57Device>(loop, host, &image);
        updater =
            std::make_unique<FirmwareUpdater>(loop, host, flash, image, DefaultUnlockBlocks());
        device->AttachTo(&hid);
    }
    // Gives 0 once a download was started, even if it then failed, and 1 if it was declined or no
    // usable image exists. Tests of a failing transfer therefore look at LastOutcome as well.
    int RunBuiltIn(bool showVersion) {
        return updater->RunFirmwareUpdate(*device, nullptr, showVersion, true, "", "", nullptr);
    }
    std::vector<uint8_t> Flashed(uint32_t from, uint32_t to) const {
        return {hid.Memory().begin() + from, hid.Memory().begin() + to + 1};
    }

    // The loop comes first because the members after it refer to it. Destruction runs the other
    // way, so the updater and the device go before the loader, host and loop they use.
    platform::VirtualEventLoop loop;
    RecordingHost host{loop};
    FirmwareImage flash;
    FakeBootLoader hid{loop};
    OwnImage own;
    std::unique_ptr<TestKt57Device> device;
    std::unique_ptr<FirmwareUpdater> updater;
};

TEST_F(UpdaterTest, BuiltInUpdateWithoutVersionDisplayRunsTheWholeProtocolWithoutAsking) {
    Attach(own.info);
    bool phaseDuringWrites = true;
    // The host state is cleared again when the update ends, so it has to be sampled while frames
    // arrive. The flag starts true and can only fall; the count of 200 writes below proves that it
    // was sampled at all.
    hid.onFrame = [&](const DownloadFrame& f) {
        if (f.command() == kDownloadWrite)
            phaseDuringWrites = phaseDuringWrites && host.IsDownloadPhase() &&
                                host.IsFirmwareUpdateRunning() &&
                                host.DeviceUnderUpdate() == device.get();
    };
    ASSERT_EQ(RunBuiltIn(false), 0) << updater->LastError();
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(updater->LastOutcome(), DownloadOutcome::Succeeded);
    // The even numbers in this order mean that no step failed. The failing runs in the tests below
    // report 223, 225, 227 or 229 instead.
    EXPECT_EQ(host.statuses, (std::vector<int>{222, 224, 226, 228, 230}));
    EXPECT_EQ(host.updateSkin, "Update FW State Caption/Update FW ProgressBar");

    // 0x8000 .. 0xE3FF: 25,600 bytes, 200 frames each way, prepare carries 200.
    ASSERT_EQ(hid.Count(kDownloadPrepare), 1);
    const DownloadFrame* prepare = nullptr;
    for (const auto& f : hid.requests)
        if (f.command() == kDownloadPrepare) prepare = &f;
    EXPECT_EQ(prepare->address(), 0x8000);
    EXPECT_EQ(prepare->length(), 1);
    // A frame carries up to 128 bytes, and 25,600 / 128 = 200 fits the single data byte.
    EXPECT_EQ(prepare->data()[0], 200);
    EXPECT_EQ(hid.Count(kDownloadWrite), 200);
    EXPECT_EQ(hid.Count(kDownloadVerify), 200);
    EXPECT_EQ(hid.unlockBlocks, 9);
    // Unlock blocks are counted apart and do not appear among the requests, so the begin frame is
    // the first one here.
    EXPECT_EQ(hid.requests.front().command(), kDownloadBegin);
    EXPECT_EQ(hid.requests.back().command(), kDownloadRestart);
    EXPECT_EQ(hid.requests.back().status(), kRestartRequestStatus);
    EXPECT_EQ(Flashed(0x8000, 0xE3FF),
              std::vector<uint8_t>(own.space.begin() + 0x8000, own.space.begin() + 0xE400));
    EXPECT_TRUE(phaseDuringWrites);
    EXPECT_FALSE(host.IsFirmwareUpdateRunning());
    EXPECT_FALSE(host.IsDownloadPhase());
    EXPECT_EQ(host.DeviceUnderUpdate(), nullptr);
    EXPECT_EQ(host.UserInterfaceLocks(), 0);

    // Progress: the area as range, then every 1,024 bytes, filled at the end; twice.
    std::vector<std::string> expected = {"range 0 25600", "pos 0"};
    for (int p = 1024; p <= 25600; p += 1024) expected.push_back("pos " + std::to_string(p));
    expected.push_back("fill");
    std::vector<std::string> both = expected;
    // The same progress sequence is expected once for writing and once for verifying.
    both.insert(both.end(), expected.begin(), expected.end());
    EXPECT_EQ(host.progress, both);
}

TEST_F(UpdaterTest, BuiltInUpdateWithVersionDisplayAsksFirst) {
    Attach(own.info);
    // Answer 2 declines and 1 accepts. After a decline not even an unlock block may have gone out,
    // and the same updater must still be usable for the second run.
    host.SetMessageBoxAnswer(2);
    EXPECT_EQ(RunBuiltIn(true), 1);
    ASSERT_EQ(host.boxes, std::vector<std::string>{"skin_message.ini"});
    EXPECT_NE(host.boxTexts[0].find(u"\n\n(FW: 5.00)"), std::u16string::npos);
    EXPECT_TRUE(hid.requests.empty());
    EXPECT_EQ(hid.unlockBlocks, 0);

    host.SetMessageBoxAnswer(1);
    EXPECT_EQ(RunBuiltIn(true), 0);
    EXPECT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(updater->LastOutcome(), DownloadOutcome::Succeeded);
}

TEST_F(UpdaterTest, AStandInImageIsNeverSentToARealDevice) {
    const BuiltInFirmware& image = Kt57BuiltInFirmware();
    if (!image.standIn) GTEST_SKIP() << "this build carries the product image";
    hid.path = "/dev/hidraw3";
    Attach(image);
    ASSERT_EQ(device->builtInFirmwareData, image.data);
    EXPECT_EQ(RunBuiltIn(false), 1);
    EXPECT_EQ(updater->LastError(), kNoBuiltInFirmwareMessage);
    ASSERT_EQ(host.boxTexts.size(), 1u);
    EXPECT_EQ(host.boxTexts[0], u"No firmware image for this device is included in this build");
    EXPECT_TRUE(hid.requests.empty());
    EXPECT_EQ(hid.unlockBlocks, 0);

    // The same stand-in goes to an emulated device.
    hid.path = "emu:1";
    EXPECT_EQ(RunBuiltIn(false), 0);
    EXPECT_EQ(updater->LastOutcome(), DownloadOutcome::Succeeded);
    EXPECT_EQ(hid.Count(kDownloadWrite), 200);
}

TEST_F(UpdaterTest, ARefusedUnlockBlockFailsEveryAttempt) {
    Attach(own.info);
    hid.refuseUnlockBlock = true;
    EXPECT_EQ(RunBuiltIn(false), 0);  // started; the download itself failed
    EXPECT_EQ(updater->LastOutcome(), DownloadOutcome::UnlockFailed);
    std::vector<int> expected;
    for (int i = 0; i < 5; ++i) expected.insert(expected.end(), {222, 223});
    EXPECT_EQ(host.statuses, expected);
    // Each of the five attempts starts again at the first block and ends with the fourth, so 20 of
    // the 45 possible blocks are sent.
    EXPECT_EQ(hid.unlockBlocks, 5 * 4);
    EXPECT_TRUE(hid.requests.empty());  // no begin frame after a refused later block
}

TEST_F(UpdaterTest, AVerifyMismatchFailsTheVerifyAndTheAttemptIsRepeated) {
    Attach(own.info);
    hid.verifyMismatches = 1;
    EXPECT_EQ(RunBuiltIn(false), 0);
    EXPECT_EQ(updater->LastOutcome(), DownloadOutcome::Succeeded);
    // The first pass ends with 227, and the second starts at 224, not at 222: the device stays
    // unlocked, so the repeat goes back to prepare and writes the whole area again before
    // verifying.
    EXPECT_EQ(host.statuses, (std::vector<int>{222, 224, 226, 227, 224, 226, 228, 230}));
    EXPECT_EQ(hid.Count(kDownloadBegin), 1);  // unlocked once
    EXPECT_EQ(hid.Count(kDownloadPrepare), 2);
    EXPECT_EQ(hid.Count(kDownloadVerify), 1 + 200);  // the first verify stopped at once
}

TEST_F(UpdaterTest, UnplugDuringTheDownloadEndsAtOnce) {
    Attach(own.info);
    hid.unplugAfterFrames = 50;
    const uint64_t start = loop.VirtualNow();
    EXPECT_EQ(RunBuiltIn(false), 0);
    EXPECT_EQ(updater->LastOutcome(), DownloadOutcome::WriteFailed);
    EXPECT_EQ(host.statuses, (std::vector<int>{222, 224, 225}));
    // The count stops one past the limit of 50, so the frame that failed was not sent again.
    EXPECT_EQ(hid.requests.size(), 51u);
    EXPECT_LT(loop.VirtualNow() - start, 200u);  // no retries on a device that is gone
}

TEST_F(UpdaterTest, ShortFeatureReportsAreRefused) {
    Attach(own.info);
    hid.featureLength = 64;
    EXPECT_EQ(RunBuiltIn(false), 0);
    // A download frame has 135 bytes and cannot fit a report of 64. The check comes before the
    // first unlock block, which is why 222 is missing from the statuses.
    EXPECT_EQ(updater->LastOutcome(), DownloadOutcome::DeviceUnusable);
    EXPECT_EQ(host.statuses, std::vector<int>{223});
    EXPECT_EQ(hid.unlockBlocks, 0);
}

TEST_F(UpdaterTest, ADeviceThatDoesNotComeBackFailsTheRestartAfterTheWait) {
    Attach(own.info);
    hid.comeBack = false;
    uint64_t restartAt = 0;
    // Takes the time at the restart frame, so the time spent on the download does not count
    // towards the measured wait.
    hid.onFrame = [&](const DownloadFrame& f) {
        if (f.command() == kDownloadRestart) restartAt = loop.VirtualNow();
    };
    EXPECT_EQ(RunBuiltIn(false), 0);
    EXPECT_EQ(updater->LastOutcome(), DownloadOutcome::RestartFailed);
    EXPECT_EQ(host.statuses.back(), 229);
    // It left after 20 ms; the wait for its return gives up after 50,000 ms.
    const uint64_t waited = loop.VirtualNow() - restartAt;
    EXPECT_GE(waited, 50000u);
    EXPECT_LT(waited, 50100u);
}

TEST_F(UpdaterTest, AnUntouchedReplyBufferIsNotTaken) {
    Attach(own.info);
    struct Case {
        int untouched;
        int result;
    };
    for (const Case c : {Case{100, 0}, Case{101, -1}}) {
        // Up to 100 untouched replies in a row are waited out; the next one makes the exchange
        // give up with -1.
        hid.untouchedReplies = c.untouched;
        // The exchange takes no device argument and finds the device through the host.
        // RunFirmwareUpdate would set this state; calling the exchange directly means setting and
        // clearing it by hand.
        host.SetFirmwareUpdate(true, device.get());
        DownloadFrame begin;
        begin.setCommand(kDownloadBegin);
        EXPECT_EQ(updater->ExchangeDownloadFrame(begin), c.result) << c.untouched;
        host.SetFirmwareUpdate(false, nullptr);
    }
}

TEST_F(UpdaterTest, ExchangeChecksTheReply) {
    Attach(own.info);
    host.SetFirmwareUpdate(true, device.get());
    DownloadFrame frame;
    frame.setCommand(kDownloadVerify);
    frame.setAddress(0x9000);
    frame.setLength(16);
    // Both the loader's memory and the empty image read 0xFF there: the reply's status.
    EXPECT_EQ(updater->ExchangeDownloadFrame(frame), 0);
    // With the image loaded the erased flash differs from it: a verify mismatch.
    std::string error;
    ASSERT_TRUE(
        flash.LoadFirmwareFile(own.name, nullptr, own.space.data(), kBuiltInFirmwareSize, error));
    // The updater holds a reference to this flash object, so loading it here changes what the
    // reply is compared with. The frame is both request and reply, which is why the lines below
    // can inspect it.
    EXPECT_EQ(updater->ExchangeDownloadFrame(frame), 3);
    EXPECT_EQ(frame.reportId(), 5);
    EXPECT_EQ(frame.checksum(), FrameChecksum(frame));
    hid.Unplug();
    EXPECT_EQ(updater->ExchangeDownloadFrame(frame), -1);
}

TEST_F(UpdaterTest, FileUpdateChecksTheFileAndSendsAShortLastFrame) {
    Attach(own.info);
    const auto space = test::MakeFirmwareSpace(0x8000 + 300 - 1, 0x0510);
    const auto lines = test::HexLines(space, 0x8000, 0x8000 + 299);
    const std::string dir = ::testing::TempDir();
    auto write = [&](const std::string& name) {
        std::ofstream out(dir + name, std::ios::binary);
        for (const auto& l : lines) out << l << "\n";
        return dir + name;
    };
    const std::string good = write(test::FirmwareName(0x0510, test::SpaceSum(space)));
    // The contents are the same and only the lowest bit of the sum in the name differs, so nothing
    // but the comparison with the name can refuse this file.
    const std::string wrongSum = write(test::FirmwareName(0x0510, test::SpaceSum(space) ^ 1));

    FakeFileField field;
    host.SetMessageBoxAnswer(1);
    field.choice = good;
    ASSERT_EQ(updater->RunFirmwareUpdate(*device, &field, false, false, "ProgressBar",
                                         "Caption State", nullptr),
              0)
        << updater->LastError();
    // The backslashes keep two question marks and a dash from being read as a trigraph. The
    // resulting text has plain question marks: six for the date, then two, four and four.
    EXPECT_EQ(field.filter, "KT57Mx F/W file|QZ-VNB-PX4417Y-?????\?-*.?\?-???\?-???\?.HEX");
    EXPECT_EQ(field.enabled, (std::vector<bool>{false, true}));
    EXPECT_EQ(field.text, std::u16string(good.begin(), good.end()));
    EXPECT_EQ(host.boxes, std::vector<std::string>{"skin_message.ini"});  // a file always asks
    EXPECT_EQ(updater->LastOutcome(), DownloadOutcome::Succeeded);
    std::vector<int> writes;
    for (const auto& f : hid.requests) {
        if (f.command() == kDownloadWrite) writes.push_back(f.length());
        if (f.command() == kDownloadPrepare) {
            EXPECT_EQ(f.data()[0], 2);  // 300 >> 7
        }
    }
    // 300 = 2 * 128 + 44. The count in the prepare frame covers whole frames only, so it is 2
    // although three writes follow.
    EXPECT_EQ(writes, (std::vector<int>{128, 128, 44}));
    EXPECT_EQ(Flashed(0x8000, 0x812B),
              std::vector<uint8_t>(space.begin() + 0x8000, space.begin() + 0x812C));

    // A wrong image sum is a file error; a cancelled dialog does nothing.
    hid.requests.clear();
    field.choice = wrongSum;
    EXPECT_EQ(updater->RunFirmwareUpdate(*device, &field, false, false, "", "", nullptr), 1);
    EXPECT_EQ(host.boxes.back(), "skin_message_hint.ini");
    EXPECT_EQ(host.boxTexts.back(), host.LanguageText(220));
    field.choice.reset();
    const size_t boxes = host.boxes.size();
    EXPECT_EQ(updater->RunFirmwareUpdate(*device, &field, false, false, "", "", nullptr), -1);
    EXPECT_EQ(host.boxes.size(), boxes);
    EXPECT_TRUE(hid.requests.empty());
    std::remove(good.c_str());
    std::remove(wrongSum.c_str());
}

// A well-formed file of a version the KT57 does not support is refused before anything is sent,
// with the file error box; the ends of the supported range go through.
TEST_F(UpdaterTest, AFileOfAVersionOutsideTheSupportedRangeIsRefusedBeforeAnythingIsSent) {
    Attach(own.info);
    struct Case {
        uint16_t version;
        bool taken;
    };
    const std::string dir = ::testing::TempDir();
    for (const Case c : {Case{0x0000, false}, Case{0x0499, false}, Case{0x0600, false},
                         Case{0xFFFF, false}, Case{0x0500, true}, Case{0x0599, true}}) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.version);
        const auto space = test::MakeFirmwareSpace(0x8000 + 300 - 1, c.version);
        const std::string path = dir + test::FirmwareName(c.version, test::SpaceSum(space));
        {
            std::ofstream out(path, std::ios::binary);
            for (const auto& l : test::HexLines(space, 0x8000, 0x8000 + 299)) out << l << "\n";
        }
        FakeBootLoader hid(loop);
        device->AttachTo(&hid);
        host.boxes.clear();
        host.boxTexts.clear();
        host.SetMessageBoxAnswer(1);
        FakeFileField field;
        field.choice = path;
        const int result =
            updater->RunFirmwareUpdate(*device, &field, false, false, "", "", nullptr);
        if (c.taken) {
            EXPECT_EQ(result, 0) << updater->LastError();
            EXPECT_EQ(updater->LastOutcome(), DownloadOutcome::Succeeded);
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(hid.unlockBlocks, 0);
            EXPECT_TRUE(hid.requests.empty());
            EXPECT_EQ(updater->LastOutcome(), DownloadOutcome::NotRun);
            EXPECT_NE(updater->LastError().find("outside the versions this program supports (5.00 "
                                                "to 5.99)"),
                      std::string::npos)
                << updater->LastError();
            EXPECT_EQ(host.boxes, std::vector<std::string>{"skin_message_hint.ini"});
            EXPECT_EQ(host.boxTexts.back(), host.LanguageText(220));
        }
        device->hidDevice = nullptr;
        std::remove(path.c_str());
    }
}

// ---- offers ------------------------------------------------------------------------------

class OffersTest : public ::testing::Test {
  protected:
    void Make(const BuiltInFirmware& image) {
        ASSERT_TRUE(registry.CreateDevices({[&](platform::EventLoop& l, HostServices& h) {
            return std::make_unique<TestKt57Device>(l, h, &image);
        }}));
        // The registry keeps ownership. The cast is valid because the factory above creates no
        // other type.
        device = static_cast<TestKt57Device*>(registry.DeviceAt(0));
    }
    platform::VirtualEventLoop loop;
    RecordingHost host{loop};
    platform::EmulatedHidBus bus{loop};
    DeviceRegistry registry{loop, bus, host};
    TestKt57Device* device = nullptr;
};

TEST_F(OffersTest, OldOrUnsupportedFirmwareIsOffered) {
    OwnImage own(0xE3FF);
    Make(own.info);
    struct Case {
        uint16_t version;
        bool offered;
    };
    for (const Case c : {Case{0x0490, true}, Case{0x0499, true}, Case{0x0500, false}}) {
        FakeBootLoader hid(loop, c.version);
        hid.path = "/dev/hidraw0";  // the product image goes to real hardware too
        device->updateAvailable = false;
        device->AttachTo(&hid);
        UpdateOffers offers(own.info);
        EXPECT_TRUE(offers.RecountUpdates(host));
        EXPECT_EQ(device->updateAvailable, c.offered) << std::hex << c.version;
        EXPECT_EQ(host.UpdateCount(), c.offered ? 1 : 0);
        EXPECT_EQ(offers.UpdateListText(host),
                  c.offered ? u"\nKT57Mx(KT57Mx F/W file, V: 5.00)" : u"");
        // The loader belongs to this pass of the loop while the device lives on in the registry,
        // so the pointer must be dropped before the loader is destroyed.
        device->hidDevice = nullptr;
    }
}

TEST_F(OffersTest, AStandInIsOfferedToEmulatedDevicesOnly) {
    const BuiltInFirmware& image = Kt57BuiltInFirmware();
    if (!image.standIn) GTEST_SKIP() << "this build carries the product image";
    Make(image);
    FakeBootLoader hid(loop, 0x0499);
    device->AttachTo(&hid);
    UpdateOffers offers(image);
    // Only the path changes between the two counts, so the recount has to look at the attached
    // device anew each time.
    hid.path = "/dev/hidraw0";
    EXPECT_TRUE(offers.RecountUpdates(host));
    EXPECT_FALSE(device->updateAvailable);
    EXPECT_EQ(host.UpdateCount(), 0);
    hid.path = "emu:3";
    EXPECT_TRUE(offers.RecountUpdates(host));
    EXPECT_TRUE(device->updateAvailable);
    EXPECT_EQ(host.UpdateCount(), 1);
    device->hidDevice = nullptr;

    // The emulated mouse that kt57-uhid serves to the kernel has a hidraw path of its own.
    struct KernelServed : FakeBootLoader {
        using FakeBootLoader::FakeBootLoader;
        // The path alone would look like real hardware. The answer given here has to win, both for
        // the offer and for the permission to send.
        bool IsEmulated() const override { return true; }
    };
    KernelServed served(loop, 0x0499);
    served.path = "/dev/hidraw0";
    device->updateAvailable = false;
    device->AttachTo(&served);
    EXPECT_TRUE(offers.RecountUpdates(host));
    EXPECT_TRUE(device->updateAvailable);
    EXPECT_TRUE(MaySendBuiltInFirmware(image, &served));
    device->hidDevice = nullptr;
}

TEST_F(OffersTest, NothingIsCountedWhileATransferRuns) {
    OwnImage own(0xE3FF);
    Make(own.info);
    FakeBootLoader hid(loop, 0x0499);
    device->AttachTo(&hid);
    UpdateOffers offers(own.info);
    offers.transferRunning = true;
    // A false result means that nothing was recounted, so the flag on the device keeps its earlier
    // value.
    EXPECT_FALSE(offers.RecountUpdates(host));
    EXPECT_FALSE(device->updateAvailable);
    offers.transferRunning = false;
    offers.softwareUpdateAvailable = true;
    offers.softwarePackageName = u"Valtrix KT57 1.0.0.0 Setup.exe";
    EXPECT_TRUE(offers.RecountUpdates(host));
    // One for the software package and one for the device. The list names the software first, and
    // each entry begins with a line feed.
    EXPECT_EQ(host.UpdateCount(), 2);
    EXPECT_EQ(offers.UpdateListText(host),
              u"\nValtrix KT57 1.0.0.0 Setup.exe\nKT57Mx(KT57Mx F/W file, V: 5.00)");
    device->hidDevice = nullptr;
}

TEST(UnlockBlocks, ParseAndFormatRoundTrip) {
    const UnlockBlocks blocks = DefaultUnlockBlocks();
    const std::string text = FormatUnlockBlocks(blocks);
    EXPECT_EQ(ParseUnlockBlocks(text), blocks);
    EXPECT_FALSE(ParseUnlockBlocks(text.substr(0, text.size() - 1)));  // a block cut short
    EXPECT_FALSE(ParseUnlockBlocks(text + " 00"));
    // Seventeen characters are far too few for the nine blocks, so a text that stops early is
    // refused as a whole.
    EXPECT_FALSE(ParseUnlockBlocks(text.substr(0, 17)));
    std::string bad = text;
    bad[3] = 'g';
    EXPECT_FALSE(ParseUnlockBlocks(bad));
}

TEST(UnlockBlocks, SettingFallsBackToTheDefaultsAndSaysWhyForBadText) {
    const test::TempFolder folder;
    const auto ini = folder / "Config_KT57Mx.ini";
    std::string error;
    EXPECT_EQ(ReadUnlockBlockSetting(ini, &error), DefaultUnlockBlocks());  // no file
    EXPECT_TRUE(error.empty());

    UnlockBlocks own = DefaultUnlockBlocks();
    own[4][3] = 0x99;
    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // read. The lower-case section and key, with blanks around the equals sign, must be found just
    // like the spelling used further down.
    std::ofstream(ini) << "[Setting]\nActiveProfile=0\n[firmware]\nunlockblocks = "
                       << FormatUnlockBlocks(own) << "\n";
    EXPECT_EQ(ReadUnlockBlockSetting(ini, &error), own);
    EXPECT_TRUE(error.empty());

    // Two bytes do not make a set of blocks. Unlike a missing file, this leaves a message that
    // names the key.
    std::ofstream(ini) << "[Firmware]\nUnlockBlocks=06 4B\n";
    EXPECT_EQ(ReadUnlockBlockSetting(ini, &error), DefaultUnlockBlocks());
    EXPECT_NE(error.find("UnlockBlocks"), std::string::npos);
}

}  // namespace
}  // namespace kt57
