/*
 * Pins down the byte layout of a mouse profile record and the behaviour of the storage that holds
 * five of them. The fixture connects the storage to a fake host, which names the shown profile and
 * logs requests to apply Windows settings, and puts the profiles in factory state before each
 * test. Tests then read raw bytes at fixed offsets, or edit entries and let UpdateDerivedData
 * rebuild the FN mask, the button image and the checksums. The DPI test uses no fixture and fills
 * a storage by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "mouse/AssignmentCode.h"
#include "mouse/MouseStorage.h"
#include "support/ByteOrder.h"

namespace kt57 {
namespace {

class FakeHost : public MouseStorageHost {
  public:
    int ShownProfile() const override { return shown; }
    int ActiveProfile() const override { return active; }
    void ApplyWindowsMouseSettings(int profile) override { applied.push_back(profile); }
    int shown = 0;
    int active = 0;
    std::vector<int> applied;
};

class MouseStorageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        storage->SetHost(&host);
        storage->FactoryReset(-1);
    }
    // The storage is given a pointer to this host, so the host is declared first: members are
    // destroyed in reverse order, and the host outlives the storage.
    FakeHost host;
    std::unique_ptr<MouseStorage> storage = std::make_unique<MouseStorage>();
};

TEST_F(MouseStorageTest, FactoryProfileTwoHasItsNameValuesAndValidChecksums) {
    const ProfileRecord& record = storage->profiles[2];
    const uint8_t* bytes = record.Bytes();
    const char16_t name[] = u"PROFILE3";
    // The name is UTF-16 stored low byte first, two bytes per unit. LoadLE16 reads it the same way
    // whatever the byte order of the test machine.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(LoadLE16(bytes + 2 * i), name[i]) << i;
    for (int i = 8; i < 21; ++i) EXPECT_EQ(LoadLE16(bytes + 2 * i), 0) << i;

    const uint8_t performanceStart[] = {0x01, 0x04, 0x01, 0x82, 0x01, 0x02, 0x00};
    EXPECT_EQ(std::memcmp(bytes + 43324, performanceStart, sizeof performanceStart), 0);
    // Stage 3 enabled, code 3, magenta; stage 9 white.
    const uint8_t stage3[] = {1, 3, 255, 0, 255};
    // The performance block opens with 7 bytes, then come ten stages of 5 bytes, counted from 0.
    // Stage 3 therefore starts at 7 + 3 * 5 = 22, and the bytes behind the stages at 7 + 50 = 57.
    EXPECT_EQ(std::memcmp(bytes + 43324 + 7 + 15, stage3, 5), 0);
    const uint8_t tail[] = {0, 0, 0, 20, 0, 0, 255, 0, 0, 255, 0, 0, 1};
    EXPECT_EQ(std::memcmp(bytes + 43324 + 57, tail, sizeof tail), 0);

    EXPECT_EQ(LoadLE32(bytes + 43396), 10u);   // cursor speed
    EXPECT_EQ(bytes[43400], 0);                // pointer precision
    EXPECT_EQ(LoadLE32(bytes + 43401), 550u);  // double-click time
    EXPECT_EQ(LoadLE32(bytes + 43405), 3u);
    // Basic colours are 4 bytes apart from offset 14 of this block, so + 4 is index 1 and + 28 is
    // index 7. Red sits in the lowest byte: 0x0040FF is red 255, green 64, blue 0.
    EXPECT_EQ(LoadLE32(bytes + 43396 + 14 + 4), 0x0040FFu);   // orange
    EXPECT_EQ(LoadLE32(bytes + 43396 + 14 + 28), 0xFFFFFFu);  // white

    EXPECT_EQ(RecordChecksum(record), LoadLE16(bytes + 43478));
    EXPECT_TRUE(record.performance.ChecksumMatches());
    for (const ButtonBlock& block : record.buttonImage) EXPECT_TRUE(block.ChecksumMatches());
    EXPECT_EQ(record.Entry(5).assignment, *AssignmentTemplate(kTemplateDpiUp));
    EXPECT_EQ(record.Entry(15).assignment, *AssignmentTemplate(kTemplateFireButton));
    // The image groups both layers by button, so buttonImage[6].fn mirrors entry 8 + 6 = 14.
    EXPECT_EQ(record.buttonImage[6].fn, *AssignmentTemplate(kTemplateDpiDown));
    for (int i = 0; i < kEntryCount; ++i) {
        for (size_t b = 0; b < kEditorFieldsSize; ++b) {
            ASSERT_EQ(reinterpret_cast<const uint8_t*>(&record.Entry(i))[b], 0) << i;
        }
    }
}

TEST_F(MouseStorageTest, FactoryResetTouchesOnlyTheProfilesAsked) {
    // Every name is changed first, so a profile that was reset can be told from one that was left
    // alone. Index 5 is one past the last profile and must change nothing; -1 means all profiles.
    for (auto& record : storage->profiles) record.profileName.SetText(u"edited");
    storage->FactoryReset(5);
    for (auto& record : storage->profiles) EXPECT_EQ(record.profileName.Text(), u"edited");
    storage->FactoryReset(1);
    EXPECT_EQ(storage->profiles[1].profileName.Text(), u"PROFILE2");
    EXPECT_EQ(storage->profiles[0].profileName.Text(), u"edited");
    storage->FactoryReset(-1);
    EXPECT_EQ(storage->profiles[4].profileName.Text(), u"PROFILE5");
}

TEST_F(MouseStorageTest, EntriesLieInButtonPairs) {
    const ProfileRecord& record = storage->profiles[0];
    auto offset = [&](int entry) {
        return reinterpret_cast<const uint8_t*>(&record.Entry(entry)) - record.Bytes();
    };
    // Entries 0 to 7 are the normal layer and 8 to 15 the FN layer, but in memory the two entries
    // of a button are neighbours. The offset is 1084 + 600 * (entry % 8) + 300 * (entry / 8):
    // entry 9 gives 1084 + 600 + 300 = 1984.
    EXPECT_EQ(offset(0), 1084);
    EXPECT_EQ(offset(8), 1384);
    EXPECT_EQ(offset(1), 1684);
    EXPECT_EQ(offset(9), 1984);
    EXPECT_EQ(offset(15), 1084 + 600 * 7 + 300);
}

TEST_F(MouseStorageTest, UpdateDerivedDataRebuildsMaskImageAndChecksums) {
    ProfileRecord& record = storage->profiles[1];
    record.Entry(6).assignment = *AssignmentTemplate(kTemplateFn);
    record.Entry(7).assignment = *AssignmentTemplate(kTemplateFn);
    record.Entry(8 + 2).assignment = *AssignmentTemplate(kTemplateFn);  // FN layer: no effect
    record.performance.dpiStage = 7;
    host.shown = 3;
    storage->UpdateDerivedData();
    // Bit n stands for button n of the normal layer: entries 6 and 7 give 0x40 + 0x80 = 0xC0.
    // Entry 10 reaches only the FN half of image block 2.
    EXPECT_EQ(record.performance.fnButtonMask, 0xC0);
    EXPECT_TRUE(record.performance.ChecksumMatches());
    EXPECT_EQ(record.buttonImage[6].normal, *AssignmentTemplate(kTemplateFn));
    EXPECT_EQ(record.buttonImage[2].fn, *AssignmentTemplate(kTemplateFn));
    for (const ButtonBlock& block : record.buttonImage) EXPECT_TRUE(block.ChecksumMatches());
    EXPECT_TRUE(record.ChecksumMatches());
    // Windows settings are applied once, for the shown profile 3 and not for the edited profile 1.
    // The exact match also shows that the factory reset in SetUp applied none.
    EXPECT_EQ(host.applied, std::vector<int>{3});

    // Taking FN away clears its bit again.
    record.Entry(7).assignment = *AssignmentTemplate(kTemplateLeftClick);
    storage->UpdateDerivedData();
    EXPECT_EQ(record.performance.fnButtonMask, 0x40);
}

TEST_F(MouseStorageTest, AccessorsResolveShownProfileAndRefuseBadIndices) {
    // Shown differs from active (0), so the pointers below prove that a missing profile argument,
    // or -1, means the shown profile.
    host.shown = 2;
    EXPECT_EQ(storage->EntryAt(3), &storage->profiles[2].Entry(3));
    EXPECT_EQ(storage->EntryAt(3, 4), &storage->profiles[4].Entry(3));
    // Starts at a value that is no valid entry number, so the check below can only pass if the
    // call wrote to it.
    uint8_t number = 0xFF;
    EXPECT_EQ(storage->LaunchPathAt(12, &number), &storage->profiles[2].launchPaths[12]);
    EXPECT_EQ(number, 12);
    EXPECT_EQ(storage->EntryTextAt(1, nullptr, 0), &storage->profiles[0].entryTexts[1]);
    PathField* program = nullptr;
    EXPECT_EQ(storage->RecordAt(-1, &program), &storage->profiles[2]);
    EXPECT_EQ(program, &storage->profiles[2].programPath);
    for (int entry : {-1, 16}) {
        EXPECT_EQ(storage->EntryAt(entry), nullptr);
        EXPECT_EQ(storage->LaunchPathAt(entry), nullptr);
        EXPECT_EQ(storage->EntryTextAt(entry), nullptr);
    }
    // Only -1 stands for the shown profile; -2 is refused like an index past the end.
    for (int profile : {5, -2}) {
        EXPECT_EQ(storage->EntryAt(0, profile), nullptr);
        EXPECT_EQ(storage->RecordAt(profile), nullptr);
    }
}

TEST_F(MouseStorageTest, DeviceCopiesFollowTheProfile) {
    storage->profiles[3].performance.dpiStage = 9;
    storage->profiles[3].buttonImage[4].normal.subtype = 99;
    storage->SetDeviceCopiesFrom(3);
    EXPECT_EQ(storage->devicePerformanceCopy, storage->profiles[3].performance);
    EXPECT_EQ(storage->deviceButtonCopy[4], storage->profiles[3].buttonImage[4]);
}

TEST(DpiCodeTest, ConvertsWithTheMousesTableAndSteps) {
    auto owner = std::make_unique<MouseStorage>();
    MouseStorage& storage = *owner;
    storage.dpiStepCount = 50;
    storage.stageCount = 6;
    storage.mouseDpiTable = {400, 800, 1600, 3200, 4000, 5000, 2100, 0, 0, 0};
    storage.mouseDpiTableValid = true;
    struct Case {
        int dpi;
        int code;
    };
    // The value is held within 100 to 5000 and rounded to the nearest 100, halves upward, before
    // the table is searched: 1550 becomes 1600, which is table index 2. A value not among the
    // first stageCount entries gets a step code, DPI / 100 + 9, so 1650 becomes 1700 and code 26.
    // A value above the range takes the last step code, 59, although 5000 is also table index 5.
    for (const Case& c :
         {Case{1600, 2}, Case{1650, 26}, Case{1550, 2}, Case{1549, 24}, Case{99999, 59},
          Case{5000, 5}, Case{2100, 30} /* table entry 6 is past stageCount */, Case{40, 10},
          Case{-5, 10}}) {
        EXPECT_EQ(storage.CodeOfDpi(c.dpi), c.code) << c.dpi;
    }
    EXPECT_EQ(storage.DpiOfCode(2), 1600);
    EXPECT_EQ(storage.DpiOfCode(10), 100);
    EXPECT_EQ(storage.DpiOfCode(59), 5000);
    // Slider positions count steps from 0, so position p is (p + 1) * 100 DPI, whether or not the
    // table holds that value.
    EXPECT_EQ(storage.DpiOfSliderPosition(15), 1600);
    EXPECT_EQ(storage.SliderPositionOfDpi(1650), 16);
    EXPECT_EQ(storage.SliderPositionOfDpi(99999), 49);
    EXPECT_EQ(storage.SliderMaximum(), 49);

    storage.mouseDpiTableValid = false;
    EXPECT_EQ(storage.DpiOfCode(2), 0);
    // Without a valid table even a step code converts to 0, while the opposite direction below
    // still works.
    EXPECT_EQ(storage.DpiOfCode(26), 0);
    EXPECT_EQ(storage.CodeOfDpi(1600), 25);  // no table: a step code

    storage.dpiStepCount = 0;
    EXPECT_EQ(storage.CodeOfDpi(1600), 0);
    EXPECT_EQ(storage.SliderPositionOfDpi(1600), 0);
    // With no steps the slider runs over the table indices, so its maximum is stageCount - 1.
    EXPECT_EQ(storage.SliderMaximum(), 5);
}

}  // namespace
}  // namespace kt57
