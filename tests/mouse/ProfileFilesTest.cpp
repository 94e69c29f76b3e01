/*
 * Checks how ProfileFiles carries mouse profiles between a MouseStorage in memory and record files
 * in a folder, using real files under a temporary folder. Most tests load with -1, which takes in
 * all five profiles and writes factory files where none exist, then change memory or the files and
 * compare bytes, statuses and reported problems. ProfileFiles works on the fixture's storage, so a
 * test's edit to a record is what the next save or export sees. A second ProfileFiles on the same
 * folder shows what really reached the disk. Profile numbers count from 0, the file names from 1.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// A file that cannot be opened gives an empty vector, the same as an empty file, so tests that
// need to tell the two apart also ask fs::exists or the size.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
    // Binary mode matters on Windows, where text mode would alter line-end bytes inside a record
    // and spoil both its size and its checksum.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncation makes the file exactly as long as the bytes given; a shorter replacement leaves no
// tail of the older file.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Tests size and checksum without going through ProfileFiles, so the writer is not judged by its
// own reader. A record without Left Click still passes here; that rule is tested apart.
bool IsValidRecordFile(const fs::path& path) {
    const auto bytes = ReadBytes(path);
    // The exact size comes first, because a longer file may still begin with an intact record.
    if (bytes.size() != ProfileRecord::kSize) return false;
    return TrailingChecksum16Matches(bytes.data(), bytes.size(), kProfileChecksumStart);
}

// Stands in for the macro relinker during an import. It notes the name it was given and then
// alters it, so a test can check both which entries were passed, in order, and that the alteration
// ends up in the storage.
class RecordingRelinker : public MacroRelinker {
  public:
    void RelinkMacroAssignment(AssignmentEntry& entry) override {
        // The name is noted before the suffix is added, so the list holds the names as they stood
        // in the file.
        relinked.push_back(entry.name.Text());
        entry.name.SetText(entry.name.Text() + u"#1");
    }
    std::vector<std::u16string> relinked;
};

// Gives each test its own temporary folder, storage and ProfileFiles. Storage is declared before
// files, so it is destroyed after the object that was built on it.
class ProfileFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = test::MakeTempFolder("kt57-profiles-");
        // A fatal failure here keeps the test body from running. With an empty root, config would
        // be the relative path "config" in the working directory.
        ASSERT_FALSE(root.empty());
        // Only the path is formed here; SetUp itself does not create the folder.
        config = root / "config";
        files = std::make_unique<ProfileFiles>(*storage, config);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code form does not throw for a file that cannot be removed, so a failed
        // cleanup does not fail the test.
        fs::remove_all(root, ec);
    }
    fs::path root;
    fs::path config;
    std::unique_ptr<MouseStorage> storage = std::make_unique<MouseStorage>();
    std::unique_ptr<ProfileFiles> files;
};

TEST_F(ProfileFilesTest, FirstLoadCreatesFiveFactoryFiles) {
    files->LoadProfileFiles(-1);
    for (int p = 0; p < kProfileCount; ++p) {
        const fs::path path = config / ("Default" + std::to_string(p + 1) + ".KT57Mx");
        EXPECT_EQ(files->ProfileFilePath(p), path);
        EXPECT_EQ(fs::file_size(path), 43480u);
        EXPECT_TRUE(IsValidRecordFile(path)) << path;
    }
    EXPECT_EQ(storage->profiles[4].profileName.Text(), u"PROFILE5");
    // Numbers outside 0 to 4 yield the folder itself, not a made-up file name such as Default6.
    EXPECT_EQ(files->ProfileFilePath(5), config);
    EXPECT_EQ(files->ProfileFilePath(-1), config);
}

TEST_F(ProfileFilesTest, DamagedOrMissingFilesComeBackAsFactoryOthersAreKept) {
    files->LoadProfileFiles(-1);
    // The names change without a checksum update, so files 1 and 3 can come back as "Mine" below
    // only if the save renews the checksum itself.
    for (auto& record : storage->profiles) record.profileName.SetText(u"Mine");
    ASSERT_TRUE(files->SaveProfileFiles(-1));

    fs::remove(files->ProfileFilePath(2));
    auto grown = ReadBytes(files->ProfileFilePath(0));
    grown.push_back(0);  // first 43,480 bytes and their checksum still intact
    WriteBytes(files->ProfileFilePath(0), grown);
    auto damaged = ReadBytes(files->ProfileFilePath(4));
    // One flipped bit leaves the size right, so the checksum alone has to reveal the damage.
    damaged[100] ^= 0x01;
    WriteBytes(files->ProfileFilePath(4), damaged);

    // A separate storage makes sure that the names compared below come from the files and not from
    // records still in memory.
    auto fresh = std::make_unique<MouseStorage>();
    ProfileFiles reload(*fresh, config);
    reload.LoadProfileFiles(-1);
    EXPECT_EQ(fresh->profiles[0].profileName.Text(), u"PROFILE1");
    EXPECT_EQ(fresh->profiles[1].profileName.Text(), u"Mine");
    EXPECT_EQ(fresh->profiles[2].profileName.Text(), u"PROFILE3");
    EXPECT_EQ(fresh->profiles[3].profileName.Text(), u"Mine");
    EXPECT_EQ(fresh->profiles[4].profileName.Text(), u"PROFILE5");
    // The three replaced profiles must be repaired on disk too, not just in memory; profile 0 must
    // be back from 43,481 bytes to 43,480.
    for (int p : {0, 2, 4}) {
        EXPECT_EQ(fs::file_size(reload.ProfileFilePath(p)), 43480u) << p;
        EXPECT_TRUE(IsValidRecordFile(reload.ProfileFilePath(p))) << p;
    }
}

// A damaged default file (read, but not a valid record) is kept beside its replacement and told
// once; an older kept copy is not replaced.
TEST_F(ProfileFilesTest, ADamagedFileIsKeptAsideAndTold) {
    files->LoadProfileFiles(-1);
    std::vector<ProfileFileProblem> told;
    files->SetFileProblemHandler([&](const ProfileFileProblem& p) { told.push_back(p); });
    const auto good = ReadBytes(files->ProfileFilePath(2));
    auto badSum = good;
    badSum[100] ^= 0x01;
    // Switching off the first kButtonCount entries clears the normal layer of clicks. The FN
    // layer's entries are left as they are, since a click there does not count.
    ProfileRecord unclicked = FactoryProfile(2);
    for (int k = 0; k < kButtonCount; ++k)
        unclicked.Entry(k).assignment = *AssignmentTemplate(kTemplateButtonOff);
    // With its derived data renewed the record passes the size and checksum tests, so the missing
    // Left Click is the one thing left to object to.
    UpdateRecordDerivedData(unclicked);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* says;
    } cases[] = {
        {"bad checksum", badSum, "checksum"},
        {"too long",
         [&] {
             auto b = good;
             b.push_back(0);
             return b;
         }(),
         "43481 bytes"},
        {"empty", {}, "0 bytes"},
        {"no left click", {unclicked.Bytes(), unclicked.Bytes() + 43480}, "Left Click"},
    };
    // Index 2 is Default3.KT57Mx, so the copy kept aside is Default3.KT57Mx.damaged.
    const fs::path file = files->ProfileFilePath(2);
    const fs::path kept = file.string() + ".damaged";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An older copy is not replaced, so without this removal the second case would be kept
        // under another name and the comparison with kept would fail.
        fs::remove(kept);
        WriteBytes(file, c.bytes);
        told.clear();
        files->LoadProfileFiles(-1);
        // An assertion, because the lines below read told[0].
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].profile, 2);
        EXPECT_FALSE(told[0].leftAlone);
        EXPECT_EQ(told[0].keptAs, kept);
        EXPECT_NE(told[0].sentence.find(file.string()), std::string::npos) << told[0].sentence;
        EXPECT_NE(told[0].sentence.find(kept.string()), std::string::npos) << told[0].sentence;
        EXPECT_NE(told[0].sentence.find(c.says), std::string::npos) << told[0].sentence;
        // The copy must match the damaged bytes exactly, including the empty file, so that nothing
        // of the user's data is lost.
        EXPECT_EQ(ReadBytes(kept), c.bytes);
        EXPECT_TRUE(IsValidRecordFile(file));
        EXPECT_EQ(storage->profiles[2].profileName.Text(), u"PROFILE3");
        // The problem stays on record until a later load of the profile finds its file valid; the
        // load below clears it.
        ASSERT_NE(files->ProblemOf(2), nullptr);
        // The replacement is valid: loading again tells nothing more.
        files->LoadProfileFiles(-1);
        EXPECT_EQ(told.size(), 1u);
        EXPECT_EQ(files->ProblemOf(2), nullptr);
    }
    // A second damaged file does not replace the copy of the first.
    WriteBytes(file, {1, 2, 3});
    files->LoadProfileFiles(2);
    // Each round removed the copy before it, so the one present now is from the last case, the
    // record without Left Click.
    EXPECT_EQ(ReadBytes(kept), cases[3].bytes);
    // When the first name is taken the next copy gets a number, starting at 2.
    EXPECT_EQ(ReadBytes(file.string() + ".damaged.2"), (std::vector<uint8_t>{1, 2, 3}));
}

// A file that cannot be read is never replaced, not by the load nor by a save; the record holds
// the factory values meanwhile, never zeros.
TEST_F(ProfileFilesTest, AFileThatCannotBeReadIsLeftAsItIs) {
    std::vector<ProfileFileProblem> told;
    std::vector<std::string> failed;
    files->SetFileProblemHandler([&](const ProfileFileProblem& p) { told.push_back(p); });
    files->SetSaveFailureHandler([&](const std::string& s) { failed.push_back(s); });
    // No load has run yet, and the obstacles need an existing folder to be placed in.
    fs::create_directories(config);
    const fs::path file = files->ProfileFilePath(1);
    // Each makes its obstacle, or says that this system cannot (links take a privilege on
    // Windows).
    std::vector<std::pair<const char*, std::function<bool()>>> obstacles = {
        {"folder", [&] { return fs::create_directories(file / "inside"); }},
        {"link to nothing", [&] { return test::TryCreateSymlink(root / "nowhere", file); }},
    };
    if (test::kHaveFifos)
        obstacles.push_back({"fifo", [&] {
                                 // A pipe has no stored content, and opening one for reading can
                                 // wait for a writer, so the load has to recognise it before
                                 // reading.
                                 test::MakeFifo(file);
                                 return true;
                             }});
    for (const auto& [what, make] : obstacles) {
        SCOPED_TRACE(what);
        // The folder obstacle has a folder inside it, which a plain fs::remove would refuse to
        // delete.
        fs::remove_all(file);
        if (!make()) continue;
        // symlink_status looks at the link itself. Plain status would follow the link to nothing
        // and report that no file is there.
        const auto before = fs::symlink_status(file).type();
        told.clear();
        failed.clear();
        files->LoadProfileFiles(-1);
        // In the first round the other four files do not exist yet. They are created without a
        // report, so a missing file does not count as a problem and one entry is all that is
        // expected.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].leftAlone);
        // Nothing was moved aside, so there is no copy to name.
        EXPECT_TRUE(told[0].keptAs.empty());
        EXPECT_NE(told[0].sentence.find("cannot be read"), std::string::npos) << told[0].sentence;
        EXPECT_EQ(storage->profiles[1].profileName.Text(), u"PROFILE2");
        EXPECT_TRUE(files->FileLeftAlone(1));
        // Reloading tells nothing new; saving fails and says so, and leaves it.
        files->LoadProfileFiles(-1);
        EXPECT_EQ(told.size(), 1u);
        // A save of all profiles returns false if one of them could not be written, even though
        // the others were.
        EXPECT_FALSE(files->SaveProfileFiles(-1));
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_NE(failed[0].find(file.string()), std::string::npos) << failed[0];
        // The same type as before shows that the save neither replaced the obstacle nor wrote a
        // regular file over the link.
        EXPECT_EQ(fs::symlink_status(file).type(), before);
        EXPECT_TRUE(IsValidRecordFile(files->ProfileFilePath(0)));
        // Once it is gone, saving writes the file again.
        fs::remove_all(file);
        // No load comes between the removal and this save, so the save must look at the path again
        // and not rely on what the last load found.
        EXPECT_TRUE(files->SaveProfileFiles(-1));
        EXPECT_TRUE(IsValidRecordFile(file));
        files->LoadProfileFiles(-1);
        EXPECT_EQ(files->ProblemOf(1), nullptr);
        fs::remove(file);
    }
}

// Saving writes only what was loaded (or taken): a record never read from its file is not what
// the file holds, and writing it would replace the user's profile by whatever memory holds.
TEST_F(ProfileFilesTest, SavingWritesOnlyTheRecordsItHolds) {
    files->LoadProfileFiles(-1);
    for (auto& record : storage->profiles) record.profileName.SetText(u"Mine");
    ASSERT_TRUE(files->SaveProfileFiles(-1));
    // These files all hold "Mine", which differs from factory values, so an unwanted write of an
    // unloaded record would show up in the bytes.
    std::vector<std::vector<uint8_t>> before;
    for (int p = 0; p < kProfileCount; ++p) before.push_back(ReadBytes(files->ProfileFilePath(p)));

    auto fresh = std::make_unique<MouseStorage>();
    ProfileFiles one(*fresh, config);
    // Only profile 0 is read; records 1 to 4 of the fresh storage have nothing to do with their
    // files.
    one.LoadProfileFiles(0);
    fresh->profiles[0].profileName.SetText(u"Edited");
    fresh->UpdateDerivedData();
    // With -1, records that were never loaded are passed over without making the save fail. Asking
    // for such a record by its number, as the next line does, returns false.
    EXPECT_TRUE(one.SaveProfileFiles(-1));
    EXPECT_FALSE(one.SaveProfileFiles(3));  // never loaded: not written
    for (int p = 1; p < kProfileCount; ++p)
        EXPECT_EQ(ReadBytes(one.ProfileFilePath(p)), before[size_t(p)]) << p;
    auto reread = std::make_unique<ProfileRecord>();
    ASSERT_EQ(ReadProfileFile(one.ProfileFilePath(0), *reread).status, ProfileFileStatus::kValid);
    EXPECT_EQ(reread->profileName.Text(), u"Edited");

    // A record taken whole (factory values) may be saved.
    fresh->FactoryReset(3);
    // Declares that the record in memory is now the wanted content. Without this call the save
    // would be refused, as it was for the same profile above.
    one.TakeRecord(3);
    EXPECT_TRUE(one.SaveProfileFiles(3));
    ASSERT_EQ(ReadProfileFile(one.ProfileFilePath(3), *reread).status, ProfileFileStatus::kValid);
    EXPECT_EQ(reread->profileName.Text(), u"PROFILE4");
}

// No writer puts a profile without Left Click on the normal layer into a file: neither the
// default files nor an export.
TEST_F(ProfileFilesTest, NoFileIsWrittenWithoutLeftClick) {
    files->LoadProfileFiles(-1);
    std::vector<std::string> failed;
    files->SetSaveFailureHandler([&](const std::string& s) { failed.push_back(s); });
    const auto before = ReadBytes(files->ProfileFilePath(1));
    // Entry 0 holds the factory profile's Left Click, so giving it another function leaves the
    // normal layer without one.
    storage->profiles[1].Entry(0).assignment = *AssignmentTemplate(kTemplateRightClick);
    storage->UpdateDerivedData();
    EXPECT_FALSE(files->SaveProfileFiles(-1));
    // One refused profile gives one message, although the call covered all five.
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_NE(failed[0].find("Left Click"), std::string::npos) << failed[0];
    EXPECT_EQ(ReadBytes(files->ProfileFilePath(1)), before);
    EXPECT_TRUE(IsValidRecordFile(files->ProfileFilePath(0)));  // the others are saved
    std::string error;
    EXPECT_FALSE(files->ExportProfile(1, root / "out.KT57Mx", &error));
    EXPECT_NE(error.find("Left Click"), std::string::npos) << error;
    // The refusal must come before the target is created, or an empty or partial file would be
    // left behind.
    EXPECT_FALSE(fs::exists(root / "out.KT57Mx"));
    // Left Click on another button of the normal layer is enough.
    storage->profiles[1].Entry(4).assignment = *AssignmentTemplate(kTemplateLeftClick);
    storage->UpdateDerivedData();
    EXPECT_TRUE(files->SaveProfileFiles(-1));
    EXPECT_TRUE(files->ExportProfile(1, root / "out.KT57Mx"));
}

// The pending-edit marks live in the settings file beside the active profile, which they leave
// as it is; looking at them writes nothing.
TEST_F(ProfileFilesTest, PendingEditsAreKeptInTheSettingsFile) {
    EXPECT_FALSE(files->HasPendingEdit(0));
    EXPECT_FALSE(fs::exists(files->SettingsFilePath()));
    ASSERT_TRUE(files->WriteActiveProfile(3));
    // The exact text is kept to show that asking for a mark does not rewrite the file, not even
    // with equal settings.
    const std::string plain = test::ReadText(files->SettingsFilePath());
    EXPECT_FALSE(files->HasPendingEdit(3));
    EXPECT_EQ(test::ReadText(files->SettingsFilePath()), plain);
    ASSERT_TRUE(files->MarkPendingEdit(3));
    ASSERT_TRUE(files->MarkPendingEdit(1));
    // A second object on the same folder can know the marks only from the settings file.
    ProfileFiles other(*storage, config);
    EXPECT_TRUE(other.HasPendingEdit(3));
    EXPECT_TRUE(other.HasPendingEdit(1));
    EXPECT_FALSE(other.HasPendingEdit(0));
    EXPECT_EQ(other.ReadActiveProfile(), 3);
    ASSERT_TRUE(other.ClearPendingEdit(3));
    // The mark was cleared through the other object, so this one must read the file afresh and not
    // answer from a remembered value.
    EXPECT_FALSE(files->HasPendingEdit(3));
    EXPECT_TRUE(files->HasPendingEdit(1));
    // A number beyond the five profiles has no mark and is answered with false.
    EXPECT_FALSE(files->HasPendingEdit(7));
}

TEST_F(ProfileFilesTest, LoadingOneProfileLeavesTheOthersAndSetsDeviceCopies) {
    files->LoadProfileFiles(-1);
    storage->profiles[1].performance.dpiStage = 7;
    storage->profiles[1].buttonImage[3].normal.repeatCount = 9;
    ASSERT_TRUE(files->SaveProfileFiles(1));
    // Memory goes back to factory values after the save, so the 7 and the 9 expected below can
    // come only from the file.
    storage->profiles[1] = FactoryProfile(1);
    storage->profiles[0].profileName.SetText(u"unsaved");

    // Names profile 1 as active while profile 0 is shown. The device copies must therefore follow
    // the active profile, which is the one being loaded.
    struct Host : MouseStorageHost {
        int ShownProfile() const override { return 0; }
        int ActiveProfile() const override { return 1; }
        void ApplyWindowsMouseSettings(int) override {}
    } host;
    storage->SetHost(&host);
    files->LoadProfileFiles(1);
    EXPECT_EQ(storage->profiles[1].performance.dpiStage, 7);
    // The unsaved name survives because loading one profile must not read the others again.
    EXPECT_EQ(storage->profiles[0].profileName.Text(), u"unsaved");
    EXPECT_EQ(storage->devicePerformanceCopy.dpiStage, 7);
    EXPECT_EQ(storage->deviceButtonCopy[3].normal.repeatCount, 9);
}

TEST_F(ProfileFilesTest, ExportRefusesEverySpellingOfTheOwnFiles) {
    files->LoadProfileFiles(-1);
    fs::create_directories(root / "elsewhere");
    EXPECT_FALSE(files->MayUseFileName(config / "Default1.KT57Mx"));
    // The folder "sub" does not exist, so the ".." has to be worked out without finding that
    // folder on disk.
    EXPECT_FALSE(files->MayUseFileName(config / "sub" / ".." / "Default5.KT57Mx"));
    // The link lies outside the config folder and has another name, so comparing path texts would
    // miss it; the link has to be followed.
    if (test::TryCreateSymlink(config / "Default2.KT57Mx", root / "link.KT57Mx")) {
        EXPECT_FALSE(files->MayUseFileName(root / "link.KT57Mx"));
    }
#if defined(_WIN32)
    // Names the file system takes for the same file; the last one's file does not exist yet.
    fs::remove(config / "Default4.KT57Mx");
    // Windows ignores letter case and drops dots and spaces at the end of a name, so these all
    // reach one of the program's own files.
    for (const char* name : {"default1.kt57mx", "DEFAULT1.KT57MX", "Default1.KT57Mx.",
                             "Default1.KT57Mx ", "DEFAULT4.kt57mx. "}) {
        EXPECT_FALSE(files->MayUseFileName(config / name)) << name;
    }
    const auto own = ReadBytes(config / "Default1.KT57Mx");
    EXPECT_FALSE(files->ExportProfile(0, config / "DEFAULT1.KT57MX"));
    EXPECT_EQ(ReadBytes(config / "Default1.KT57Mx"), own);
#endif
    // The name alone is not reserved; it is refused only where it leads to one of the five files
    // in the config folder.
    EXPECT_TRUE(files->MayUseFileName(root / "elsewhere" / "Default1.KT57Mx"));
    EXPECT_TRUE(files->MayUseFileName(config / "Default6.KT57Mx"));
    EXPECT_FALSE(files->MayUseFileName(""));

    const fs::path previous = fs::current_path();
    // The working directory belongs to the whole process. The answer is stored and the directory
    // put back before the check, so that later tests do not run inside a folder that TearDown
    // deletes.
    fs::current_path(root);
    const bool relative = files->MayUseFileName("./config/Default1.KT57Mx");
    fs::current_path(previous);
    EXPECT_FALSE(relative);

    const auto before = ReadBytes(config / "Default1.KT57Mx");
    // With this change in memory an export that went through would alter the bytes, so equal bytes
    // prove that nothing was written.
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
    // The older file is shorter and filled with another value, so any left-over part of it would
    // spoil the size or the checksum.
    WriteBytes(target, std::vector<uint8_t>(100, 0xEE));  // an older file is replaced
    ASSERT_TRUE(files->ExportProfile(3, target));
    const auto bytes = ReadBytes(target);
    ASSERT_EQ(bytes.size(), 43480u);
    EXPECT_TRUE(IsValidRecordFile(target));
    // The record in memory equals the file byte for byte, so the export renews the checksum in the
    // storage as well, not just in the written copy.
    EXPECT_EQ(std::memcmp(bytes.data(), storage->profiles[3].Bytes(), bytes.size()), 0);

    std::string error;
    // An export does not create the folder it is pointed at; it fails with a message.
    EXPECT_FALSE(files->ExportProfile(3, root / "missing-folder" / "x.KT57Mx", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(files->ExportProfile(5, root / "y.KT57Mx"));
    EXPECT_FALSE(fs::exists(root / "y.KT57Mx"));
}

TEST_F(ProfileFilesTest, ImportTakesValidFilesAndRelinksMacroEntries) {
    files->LoadProfileFiles(-1);
    ProfileRecord exported = FactoryProfile(0);
    exported.profileName.SetText(u"Imported");
    exported.Entry(2).assignment.type = kKindMacro;
    exported.Entry(2).name.SetText(u"Run");
    // Entry 12 is on the FN layer (8 + 4, button 5), and its type carries a repeat flag beside the
    // kind. Both layers must be searched, and the kind recognised with the flag set.
    exported.Entry(12).assignment.type = kKindMacro | kTypeRepeatUntilPress;
    exported.Entry(12).name.SetText(u"Jump");
    // Must follow the last edit, or the import would refuse the file for its checksum.
    exported.StoreChecksum();
    const fs::path source = root / "in.KT57Mx";
    WriteBytes(source, std::vector<uint8_t>(exported.Bytes(), exported.Bytes() + 43480));

    RecordingRelinker relinker;
    ProfileFileRead read;
    ASSERT_TRUE(files->ImportProfile(2, source, &relinker, &read));
    EXPECT_EQ(read.status, ProfileFileStatus::kValid);
    EXPECT_EQ(storage->profiles[2].profileName.Text(), u"Imported");
    // Exactly the two macro entries are passed on, in entry order, with the names from the file.
    EXPECT_EQ(relinker.relinked, (std::vector<std::u16string>{u"Run", u"Jump"}));
    // The suffix shows that the relinker's change is part of the stored profile.
    EXPECT_EQ(storage->profiles[2].Entry(2).name.Text(), u"Run#1");
}

TEST_F(ProfileFilesTest, ImportRejectsBadFilesWithoutChangingTheProfile) {
    files->LoadProfileFiles(-1);
    const ProfileRecord before = storage->profiles[1];
    // Factory profile 3 has a different name from profile 1, so even a partly copied record would
    // be noticed by the byte comparison.
    const ProfileRecord factory = FactoryProfile(3);
    std::vector<uint8_t> good(factory.Bytes(), factory.Bytes() + 43480);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        ProfileFileStatus status;
    };
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    std::vector<uint8_t> shorter(good.begin(), good.end() - 1);
    std::vector<uint8_t> damaged = good;
    damaged[5000] ^= 0x80;
    ProfileRecord unclicked = factory;
    unclicked.Entry(0).assignment = *AssignmentTemplate(kTemplateButtonOff);
    // A fresh checksum lets this record get past the earlier tests and reach the one for Left
    // Click.
    unclicked.StoreChecksum();
    const std::vector<uint8_t> noClick(unclicked.Bytes(), unclicked.Bytes() + 43480);
    for (const Case& c : {Case{"long", longer, ProfileFileStatus::kWrongSize},
                          Case{"short", shorter, ProfileFileStatus::kWrongSize},
                          Case{"damaged", damaged, ProfileFileStatus::kBadChecksum},
                          Case{"no left click", noClick, ProfileFileStatus::kNoLeftClick}}) {
        const fs::path path = root / (std::string(c.name) + ".KT57Mx");
        WriteBytes(path, c.bytes);
        ProfileFileRead read;
        EXPECT_FALSE(files->ImportProfile(1, path, nullptr, &read)) << c.name;
        EXPECT_EQ(read.status, c.status) << c.name;
        EXPECT_FALSE(DescribeProfileFileProblem(path, read).empty());
        // The whole record is compared, because a refused import must leave not a single byte
        // changed.
        EXPECT_EQ(std::memcmp(&before, &storage->profiles[1], sizeof before), 0) << c.name;
    }
    ProfileFileRead read;
    EXPECT_FALSE(files->ImportProfile(1, root / "absent.KT57Mx", nullptr, &read));
    EXPECT_EQ(read.status, ProfileFileStatus::kMissing);
    // The program's own files are never import sources either.
    EXPECT_FALSE(files->ImportProfile(1, config / "Default4.KT57Mx"));
    EXPECT_EQ(std::memcmp(&before, &storage->profiles[1], sizeof before), 0);
}

TEST_F(ProfileFilesTest, AHugeFileOrAFifoIsRefusedWithoutReadingIt) {
    files->LoadProfileFiles(-1);
    const ProfileRecord before = storage->profiles[1];
    test::MakeSparseFile(root / "huge.KT57Mx", test::kHugeFileSize);
    if (test::kHaveFifos) test::MakeFifo(root / "fifo.KT57Mx");
    // The peak only rises, so the difference taken after the import is the extra memory the import
    // needed at its highest point.
    const long peak = test::PeakResidentMiB();
    ProfileFileRead read;
    EXPECT_FALSE(files->ImportProfile(1, root / "huge.KT57Mx", nullptr, &read));
    EXPECT_EQ(read.status, ProfileFileStatus::kWrongSize);
    EXPECT_EQ(read.size, test::kHugeFileSize);  // told as it is, though never read
    EXPECT_LT(test::PeakResidentMiB() - peak, test::kBoundedReadMiB);
    if (test::kHaveFifos) {
        // Opening a pipe that has no writer would block, so getting an answer at all is part of
        // the check.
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
    // Writing accepts any number; the range is applied on reading, where values outside 0 to 4
    // become 0.
    for (int stored : {5, -1, 70}) {
        ASSERT_TRUE(files->WriteActiveProfile(stored));
        EXPECT_EQ(files->ReadActiveProfile(), 0) << stored;
    }
    // The temporary stream is closed at the end of the statement, so the text is on file before
    // the next line reads it.
    std::ofstream(files->SettingsFilePath()) << "[Setting]\nActiveProfile=3\n";
    EXPECT_EQ(files->ReadActiveProfile(), 3);
}

TEST_F(ProfileFilesTest, DeleteOwnFilesRemovesOnlyTheMouseFiles) {
    files->LoadProfileFiles(-1);
    ASSERT_TRUE(files->WriteActiveProfile(1));
    // A file of another kind in the same folder; deletion must go by the names of the mouse files
    // and not empty the folder.
    std::ofstream(config / "macro.orb") << "x";
    files->DeleteOwnFiles();
    EXPECT_FALSE(fs::exists(files->SettingsFilePath()));
    for (int p = 0; p < kProfileCount; ++p) EXPECT_FALSE(fs::exists(files->ProfileFilePath(p)));
    EXPECT_TRUE(fs::exists(config / "macro.orb"));
}

}  // namespace
}  // namespace kt57
