/*
 * Tests how the five mouse profiles move between memory and their files: loading, repair, saving,
 * export, import, the stored active profile and deletion. Each test gets a temporary folder, a
 * storage object that holds the records and a ProfileFiles object that works on both. Most tests
 * load first, because that creates the five files, and then change one side and check the other.
 * Files are checked with helpers that read the raw bytes, so the code under test does not vouch
 * for its own output. Refused operations must leave both the record and the files as they were.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../support/HostileFiles.h"
#include "TempFolder.h"
#include "mouse/AssignmentCode.h"
#include "mouse/ProfileFiles.h"
#include "support/ByteOrder.h"

namespace kt57 {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, which no valid record matches.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, so nothing of a longer older file stays behind the new bytes. The folder must
// exist already.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The size is compared before the checksum, so a file with extra bytes fails even when its first
// 43,480 bytes are intact.
bool IsValidRecordFile(const fs::path& path) {
    const auto bytes = ReadBytes(path);
    if (bytes.size() != ProfileRecord::kSize) return false;
    return TrailingChecksum16Matches(bytes.data(), bytes.size(), kProfileChecksumStart);
}

class RecordingRelinker : public MacroRelinker {
  public:
    // Notes the name first and then marks the entry with "#1". The first shows which entries were
    // handed over and in what order, the second that the changed entry ends up in the stored
    // profile.
    void RelinkMacroAssignment(AssignmentEntry& entry) override {
        relinked.push_back(entry.name.Text());
        entry.name.SetText(entry.name.Text() + u"#1");
    }
    std::vector<std::u16string> relinked;
};

class ProfileFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = test::MakeTempFolder("kt57-profiles-");
        // Fatal, so the test body does not run without a folder; an empty root would turn `config`
        // into a path relative to the current folder.
        ASSERT_FALSE(root.empty());
        config = root / "config";
        files = std::make_unique<ProfileFiles>(*storage, config);
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        fs::remove_all(root, ec);
    }
    fs::path root;
    fs::path config;
    // Declared before `files`, which works on this object: members are destroyed in reverse order,
    // so the storage goes last.
    std::unique_ptr<MouseStorage> storage = std::make_unique<MouseStorage>();
    std::unique_ptr<ProfileFiles> files;
};

TEST_F(ProfileFilesTest, FirstLoadCreatesFiveFactoryFiles) {
    // -1 stands for all profiles. The config folder is not made by the fixture, so loading has to
    // create it along with the files.
    files->LoadProfileFiles(-1);
    for (int p = 0; p < kProfileCount; ++p) {
        const fs::path path = config / ("Default" + std::to_string(p + 1) + ".KT57Mx");
        EXPECT_EQ(files->ProfileFilePath(p), path);
        EXPECT_EQ(fs::file_size(path), 43480u);
        EXPECT_TRUE(IsValidRecordFile(path)) << path;
    }
    EXPECT_EQ(storage->profiles[4].profileName.Text(), u"PROFILE5");
    // An index outside 0 to 4 gives the folder itself and no file name.
    EXPECT_EQ(files->ProfileFilePath(5), config);
    EXPECT_EQ(files->ProfileFilePath(-1), config);
}

TEST_F(ProfileFilesTest, DamagedOrMissingFilesComeBackAsFactoryOthersAreKept) {
    files->LoadProfileFiles(-1);
    for (auto& record : storage->profiles) record.profileName.SetText(u"Mine");
    ASSERT_TRUE(files->SaveProfileFiles(-1));

    fs::remove(files->ProfileFilePath(2));
    // Three kinds of damage, one per file: index 2 is missing, index 0 is a byte too long and
    // index 4 has a flipped bit. Indexes 1 and 3 stay intact.
    auto grown = ReadBytes(files->ProfileFilePath(0));
    grown.push_back(0);  // first 43,480 bytes and their checksum still intact
    WriteBytes(files->ProfileFilePath(0), grown);
    auto damaged = ReadBytes(files->ProfileFilePath(4));
    damaged[100] ^= 0x01;
    WriteBytes(files->ProfileFilePath(4), damaged);

    // A second storage object holds nothing of the first, so the name "Mine" can only come from
    // the files on disk.
    auto fresh = std::make_unique<MouseStorage>();
    ProfileFiles reload(*fresh, config);
    reload.LoadProfileFiles(-1);
    EXPECT_EQ(fresh->profiles[0].profileName.Text(), u"PROFILE1");
    EXPECT_EQ(fresh->profiles[1].profileName.Text(), u"Mine");
    EXPECT_EQ(fresh->profiles[2].profileName.Text(), u"PROFILE3");
    EXPECT_EQ(fresh->profiles[3].profileName.Text(), u"Mine");
    EXPECT_EQ(fresh->profiles[4].profileName.Text(), u"PROFILE5");
    // The repair reaches the disk too: the factory records replace the bad files and do not just
    // fill the memory.
    for (int p : {0, 2, 4}) {
        EXPECT_EQ(fs::file_size(reload.ProfileFilePath(p)), 43480u) << p;
        EXPECT_TRUE(IsValidRecordFile(reload.ProfileFilePath(p))) << p;
    }
}

TEST_F(ProfileFilesTest, LoadingOneProfileLeavesTheOthersAndSetsDeviceCopies) {
    files->LoadProfileFiles(-1);
    storage->profiles[1].performance.dpiStage = 7;
    storage->profiles[1].buttonImage[3].normal.repeatCount = 9;
    ASSERT_TRUE(files->SaveProfileFiles(1));
    // Memory goes back to factory values after saving, so the 7 and the 9 found later must have
    // come from the file. The unsaved name in profile 0 would be lost if more than profile 1 were
    // loaded.
    storage->profiles[1] = FactoryProfile(1);
    storage->profiles[0].profileName.SetText(u"unsaved");

    // Profile 1 is active while profile 0 is shown. After profile 1 is loaded, the device copies
    // have to hold its values.
    struct Host : MouseStorageHost {
        int ShownProfile() const override { return 0; }
        int ActiveProfile() const override { return 1; }
        void ApplyWindowsMouseSettings(int) override {}
    } host;
    storage->SetHost(&host);
    files->LoadProfileFiles(1);
    EXPECT_EQ(storage->profiles[1].performance.dpiStage, 7);
    EXPECT_EQ(storage->profiles[0].profileName.Text(), u"unsaved");
    EXPECT_EQ(storage->devicePerformanceCopy.dpiStage, 7);
    EXPECT_EQ(storage->deviceButtonCopy[3].normal.repeatCount, 9);
}

TEST_F(ProfileFilesTest, ExportRefusesEverySpellingOfTheOwnFiles) {
    files->LoadProfileFiles(-1);
    fs::create_directories(root / "elsewhere");
    EXPECT_FALSE(files->MayUseFileName(config / "Default1.KT57Mx"));
    // The folder "sub" does not exist, so the path has to be resolved by its text as well and not
    // only by asking the file system.
    EXPECT_FALSE(files->MayUseFileName(config / "sub" / ".." / "Default5.KT57Mx"));
    if (test::TryCreateSymlink(config / "Default2.KT57Mx", root / "link.KT57Mx")) {
        EXPECT_FALSE(files->MayUseFileName(root / "link.KT57Mx"));
    }
#if defined(_WIN32)
    // Names the file system takes for the same file; the last one's file does not exist yet.
    fs::remove(config / "Default4.KT57Mx");
    for (const char* name : {"default1.kt57mx", "DEFAULT1.KT57MX", "Default1.KT57Mx.",
                             "Default1.KT57Mx ", "DEFAULT4.kt57mx. "}) {
        EXPECT_FALSE(files->MayUseFileName(config / name)) << name;
    }
    const auto own = ReadBytes(config / "Default1.KT57Mx");
    EXPECT_FALSE(files->ExportProfile(0, config / "DEFAULT1.KT57MX"));
    EXPECT_EQ(ReadBytes(config / "Default1.KT57Mx"), own);
#endif
    // Neither the file name nor the folder is refused by itself: Default1 is free in another
    // folder, and Default6 is free here because the own files end at 5.
    EXPECT_TRUE(files->MayUseFileName(root / "elsewhere" / "Default1.KT57Mx"));
    EXPECT_TRUE(files->MayUseFileName(config / "Default6.KT57Mx"));
    EXPECT_FALSE(files->MayUseFileName(""));

    const fs::path previous = fs::current_path();
    fs::current_path(root);
    const bool relative = files->MayUseFileName("./config/Default1.KT57Mx");
    // The current folder belongs to the whole process, so it is put back before the check and a
    // failure cannot affect later tests.
    fs::current_path(previous);
    EXPECT_FALSE(relative);

    const auto before = ReadBytes(config / "Default1.KT57Mx");
    // The record now differs from its file, so an export that went through would show in the
    // bytes.
    storage->profiles[0].profileName.SetText(u"changed");
    std::string error;
    EXPECT_FALSE(files->ExportProfile(0, config / "Default1.KT57Mx", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadBytes(config / "Default1.KT57Mx"), before);
}

TEST_F(ProfileFilesTest, ExportWritesOneRecordWithFreshChecksum) {
    files->LoadProfileFiles(-1);
    storage->profiles[3].profileName.SetText(u"Game");  // checksum now stale in memory
    const fs::path target = root / "Game.KT57Mx";
    WriteBytes(target, std::vector<uint8_t>(100, 0xEE));  // an older file is replaced
    ASSERT_TRUE(files->ExportProfile(3, target));
    const auto bytes = ReadBytes(target);
    ASSERT_EQ(bytes.size(), 43480u);
    EXPECT_TRUE(IsValidRecordFile(target));
    // The file equals the record in memory, checksum included. Exporting therefore refreshes the
    // checksum in the storage itself and not just in the bytes written.
    EXPECT_EQ(std::memcmp(bytes.data(), storage->profiles[3].Bytes(), bytes.size()), 0);

    std::string error;
    EXPECT_FALSE(files->ExportProfile(3, root / "missing-folder" / "x.KT57Mx", &error));
    EXPECT_FALSE(error.empty());
    // Index 5 is past the last profile and is refused before a file is created. The error text is
    // optional, as this call shows.
    EXPECT_FALSE(files->ExportProfile(5, root / "y.KT57Mx"));
    EXPECT_FALSE(fs::exists(root / "y.KT57Mx"));
}

TEST_F(ProfileFilesTest, ImportTakesValidFilesAndRelinksMacroEntries) {
    files->LoadProfileFiles(-1);
    ProfileRecord exported = FactoryProfile(0);
    exported.profileName.SetText(u"Imported");
    exported.Entry(2).assignment.type = kKindMacro;
    exported.Entry(2).name.SetText(u"Run");
    // The type holds a repeat flag next to the kind, so the kind has to be picked out of it;
    // comparing the whole type would miss this entry.
    exported.Entry(12).assignment.type = kKindMacro | kTypeRepeatUntilPress;
    exported.Entry(12).name.SetText(u"Jump");
    // Must follow the last change to the record, or the import would refuse the file for its
    // checksum.
    exported.StoreChecksum();
    const fs::path source = root / "in.KT57Mx";
    WriteBytes(source, std::vector<uint8_t>(exported.Bytes(), exported.Bytes() + 43480));

    RecordingRelinker relinker;
    ProfileFileRead read;
    ASSERT_TRUE(files->ImportProfile(2, source, &relinker, &read));
    EXPECT_EQ(read.status, ProfileFileStatus::kValid);
    EXPECT_EQ(storage->profiles[2].profileName.Text(), u"Imported");
    EXPECT_EQ(relinker.relinked, (std::vector<std::u16string>{u"Run", u"Jump"}));
    EXPECT_EQ(storage->profiles[2].Entry(2).name.Text(), u"Run#1");
}

TEST_F(ProfileFilesTest, ImportRejectsBadFilesWithoutChangingTheProfile) {
    files->LoadProfileFiles(-1);
    const ProfileRecord before = storage->profiles[1];
    const ProfileRecord factory = FactoryProfile(3);
    std::vector<uint8_t> good(factory.Bytes(), factory.Bytes() + 43480);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        ProfileFileStatus status;
    };
    // The extra byte comes after a complete valid record, so only the size check can refuse this
    // file.
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    std::vector<uint8_t> shorter(good.begin(), good.end() - 1);
    std::vector<uint8_t> damaged = good;
    damaged[5000] ^= 0x80;
    for (const Case& c : {Case{"long", longer, ProfileFileStatus::kWrongSize},
                          Case{"short", shorter, ProfileFileStatus::kWrongSize},
                          Case{"damaged", damaged, ProfileFileStatus::kBadChecksum}}) {
        const fs::path path = root / (std::string(c.name) + ".KT57Mx");
        WriteBytes(path, c.bytes);
        ProfileFileRead read;
        EXPECT_FALSE(files->ImportProfile(1, path, nullptr, &read)) << c.name;
        EXPECT_EQ(read.status, c.status) << c.name;
        EXPECT_FALSE(DescribeProfileFileProblem(path, read).empty());
        EXPECT_EQ(std::memcmp(&before, &storage->profiles[1], sizeof before), 0) << c.name;
    }
    ProfileFileRead read;
    EXPECT_FALSE(files->ImportProfile(1, root / "absent.KT57Mx", nullptr, &read));
    EXPECT_EQ(read.status, ProfileFileStatus::kUnreadable);
    // The program's own files are never import sources either.
    EXPECT_FALSE(files->ImportProfile(1, config / "Default4.KT57Mx"));
    EXPECT_EQ(std::memcmp(&before, &storage->profiles[1], sizeof before), 0);
}

TEST_F(ProfileFilesTest, AHugeFileOrAFifoIsRefusedWithoutReadingIt) {
    files->LoadProfileFiles(-1);
    const ProfileRecord before = storage->profiles[1];
    test::MakeSparseFile(root / "huge.KT57Mx", test::kHugeFileSize);
    if (test::kHaveFifos) test::MakeFifo(root / "fifo.KT57Mx");
    // Measured after the load and the making of the files, so growth seen later belongs to the
    // import.
    const long peak = test::PeakResidentMiB();
    ProfileFileRead read;
    EXPECT_FALSE(files->ImportProfile(1, root / "huge.KT57Mx", nullptr, &read));
    EXPECT_EQ(read.status, ProfileFileStatus::kWrongSize);
    EXPECT_EQ(read.size, test::kHugeFileSize);  // told as it is, though never read
    EXPECT_LT(test::PeakResidentMiB() - peak, test::kBoundedReadMiB);
    if (test::kHaveFifos) {
        // Opening a FIFO for reading normally waits for a writer. There is none here, so an import
        // that simply opened it would hang the test.
        EXPECT_FALSE(files->ImportProfile(1, root / "fifo.KT57Mx", nullptr, &read));
        EXPECT_EQ(read.status, ProfileFileStatus::kUnreadable);
    }
    EXPECT_EQ(std::memcmp(&before, &storage->profiles[1], sizeof before), 0);
}

TEST_F(ProfileFilesTest, ActiveProfileIsStoredAndOutOfRangeMeansZero) {
    EXPECT_EQ(files->ReadActiveProfile(), 0);
    EXPECT_FALSE(fs::exists(files->SettingsFilePath()));  // reading creates nothing
    ASSERT_TRUE(files->WriteActiveProfile(3));
    EXPECT_EQ(files->ReadActiveProfile(), 3);
    // Writing takes any number and succeeds; the range is checked when reading. All three values
    // are outside 0 to 4 and read as 0.
    for (int stored : {5, -1, 70}) {
        ASSERT_TRUE(files->WriteActiveProfile(stored));
        EXPECT_EQ(files->ReadActiveProfile(), 0) << stored;
    }
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next read. The file held 70 until now, so a 3 shows that the value is read anew from plain
    // ini text.
    std::ofstream(files->SettingsFilePath()) << "[Setting]\nActiveProfile=3\n";
    EXPECT_EQ(files->ReadActiveProfile(), 3);
}

TEST_F(ProfileFilesTest, DeleteOwnFilesRemovesOnlyTheMouseFiles) {
    files->LoadProfileFiles(-1);
    ASSERT_TRUE(files->WriteActiveProfile(1));
    // A file of another kind in the same folder: deleting must go by the own file names and not
    // clear the folder.
    std::ofstream(config / "macro.orb") << "x";
    files->DeleteOwnFiles();
    EXPECT_FALSE(fs::exists(files->SettingsFilePath()));
    for (int p = 0; p < kProfileCount; ++p) EXPECT_FALSE(fs::exists(files->ProfileFilePath(p)));
    EXPECT_TRUE(fs::exists(config / "macro.orb"));
}

}  // namespace
}  // namespace kt57
