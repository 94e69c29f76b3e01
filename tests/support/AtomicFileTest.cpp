/*
 * Exercises the atomic writers and the bounded readers against real files in a temporary folder.
 * The write tests compare the content and then the folder listing, which exposes leftover
 * temporaries as well as wrong data. The read tests cover missing paths, folders, links and
 * special files, and pin down how much is read once a limit is passed. Each test builds its own
 * folder, so the exact listings hold in any order of tests.
 */
#include "support/AtomicFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "HostileFiles.h"
#include "TempFolder.h"

namespace kt57 {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

TEST(AtomicFileTest, ReplacesTheFileAndLeavesNoTemporaryBehind) {
    using Writer = bool (*)(const fs::path&, const void*, size_t, std::string*);
    // The writer for defaults skips only the wait for the disk; what readers see is the same.
    for (Writer write : {Writer{&WriteFileAtomically}, Writer{&WriteDefaultsFileAtomically}}) {
        // A fresh folder for each writer, since the listing below must hold a single name.
        test::TempFolder folder;
        const auto file = folder / "Default1.KT57Mx";
        test::WriteText(file, "old content that is longer than the new one");
        // The explicit length keeps the embedded null: 3 + 1 + 4 = 8 bytes. A writer that treated
        // the data as a C string would stop after "new".
        const std::string next("new\0data", 8);
        std::string error;
        ASSERT_TRUE(write(file, next.data(), next.size(), &error)) << error;
        EXPECT_EQ(test::ReadText(file), next);
        EXPECT_EQ(test::FolderListing(folder.path()), Strings{"Default1.KT57Mx"});

        // Null data is valid when the size is 0, and the error pointer may be null too. Reading
        // back gives an empty vector, which is distinct from the nullopt of a failed read.
        ASSERT_TRUE(write(folder / "empty.bin", nullptr, 0, nullptr));
        std::optional<std::vector<uint8_t>> empty = ReadWholeFile(folder / "empty.bin");
        ASSERT_TRUE(empty.has_value());
        EXPECT_TRUE(empty->empty());
        std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(file);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), next);
        EXPECT_FALSE(write(folder / "no" / "file", "x", 1, &error));
    }
}

TEST(AtomicFileTest, FailureLeavesTheOldStateAndSaysWhy) {
    test::TempFolder folder;
    std::string error;
    // The writer does not create missing parent folders; it reports them.
    EXPECT_FALSE(WriteFileAtomically(folder / "no" / "file", "x", 1, &error));
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;

    fs::create_directory(folder / "sub");
    test::WriteText(folder / "sub" / "inside", "keep");
    error.clear();
    // The target is a folder here. It must survive with its content, not be replaced by the new
    // file.
    EXPECT_FALSE(WriteFileAtomically(folder / "sub", "x", 1, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(test::ReadText(folder / "sub" / "inside"), "keep");
    // Null data with a nonzero size is refused, and the listing that follows shows that no "data"
    // file was created on the way.
    EXPECT_FALSE(WriteFileAtomically(folder / "data", nullptr, 4, &error));
    EXPECT_EQ(test::FolderListing(folder.path()), Strings{"sub"});
}

TEST(AtomicFileTest, KeepsPermissionsAndSymbolicLinks) {
    test::TempFolder folder;
    const auto target = folder / "real.ini";
    test::WriteText(target, "a");
    if (!test::TryCreateSymlink(target, folder / "link.ini"))
        GTEST_SKIP() << "symbolic links need a privilege here";
    // Set before the write, so the check below can tell whether the replacement took over the
    // target's mode, 0640.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(WriteFileAtomically(folder / "link.ini", "bb", 2));
    // Replacing the path as given would turn the link into a regular file and leave real.ini at
    // "a"; the write has to land on the link's target.
    EXPECT_TRUE(fs::is_symlink(folder / "link.ini"));
    EXPECT_EQ(test::ReadText(target), "bb");
#if !defined(_WIN32)  // Windows keeps no group bits
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
    EXPECT_EQ(test::FolderListing(folder.path()), (Strings{"link.ini", "real.ini"}));
}

TEST(AtomicFileTest, ReadWholeFileRefusesWhatIsNotAFile) {
    test::TempFolder folder;
    EXPECT_FALSE(ReadWholeFile(folder / "missing").has_value());
    EXPECT_FALSE(ReadWholeFile(folder.path()).has_value());
}

TEST(AtomicFileTest, ReadRegularFileTakesRegularFilesUpToTheLimitOnly) {
    test::TempFolder folder;
    test::WriteText(folder / "four", "abcd");
    test::WriteText(folder / "five", "abcde");
    struct Case {
        fs::path path;
        FileReadStatus status;
        std::string bytes;
    };
    // With the limit of 4 used below, "abcd" fits exactly and "abcde" is one byte over. A path
    // that runs through a regular file, such as four/x, counts as missing.
    std::vector<Case> cases = {
        {folder / "four", FileReadStatus::kRead, "abcd"},
        {folder / "five", FileReadStatus::kTooLarge, "abcde"},  // the limit and one byte more
        {folder / "missing", FileReadStatus::kMissing, ""},
        {folder / "four" / "x", FileReadStatus::kMissing, ""},
        {folder.path(), FileReadStatus::kNotRegularFile, ""},
    };
    // A link is judged by what it points to, so one to a regular file reads normally.
    if (test::TryCreateSymlink(folder / "four", folder / "link"))
        cases.push_back({folder / "link", FileReadStatus::kRead, "abcd"});
    if (test::kHaveFifos) {
        test::MakeFifo(folder / "fifo");  // no writer: an open that waits would never return
        cases.push_back({folder / "fifo", FileReadStatus::kNotRegularFile, ""});
        cases.push_back({"/dev/zero", FileReadStatus::kNotRegularFile, ""});
        // The unbounded reader must refuse the pipe as well, without waiting for a writer.
        EXPECT_FALSE(ReadWholeFile(folder / "fifo").has_value());
    }
    for (const Case& c : cases) {
        const FileRead read = ReadRegularFile(c.path, 4);
        EXPECT_EQ(read.status, c.status) << c.path;
        EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), c.bytes) << c.path;
    }
}

TEST(AtomicFileTest, AHugeFileCostsNoMoreThanTheLimit) {
    test::TempFolder folder;
    test::MakeSparseFile(folder / "huge", test::kHugeFileSize);
    // Peak memory never falls during a process, so the difference taken at the end shows only what
    // this read added to it.
    const long before = test::PeakResidentMiB();
    const FileRead read = ReadRegularFile(folder / "huge", 50);
    EXPECT_EQ(read.status, FileReadStatus::kTooLarge);
    // The limit of 50 plus the one byte that proves the file is longer.
    EXPECT_EQ(read.bytes.size(), 51u);
    EXPECT_EQ(read.fileSize, test::kHugeFileSize);  // the size is known without reading it
    EXPECT_LT(test::PeakResidentMiB() - before, test::kBoundedReadMiB);
}

}  // namespace
}  // namespace kt57
