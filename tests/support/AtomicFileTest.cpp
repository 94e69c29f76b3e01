#include "support/AtomicFile.h"

#include <sys/stat.h>

#include <chrono>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#endif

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

TEST(AtomicFileTest, ALinkLoopIsRefusedWithASentence) {
    test::TempFolder folder;
    if (!test::TryCreateSymlink(folder / "b", folder / "a")) GTEST_SKIP() << "no links here";
    ASSERT_TRUE(test::TryCreateSymlink(folder / "a", folder / "b"));
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(folder / "a", "x", 1, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadRegularFile(folder / "a", 4).status, FileReadStatus::kUnreadable);
    EXPECT_EQ(test::FolderListing(folder.path()), (Strings{"a", "b"}));
}

#if !defined(_WIN32)

std::string ReadAvailable(int fd) {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

// What is not a regular file is written in place or refused, never renamed over: renamed over,
// a device node (as root, /dev/null) would become a plain file that everyone may write.
TEST(AtomicFileTest, WhatIsNotARegularFileIsWrittenThroughOrRefused) {
    using Writer = bool (*)(const fs::path&, const void*, size_t, std::string*);
    for (Writer write : {Writer{&WriteFileAtomically}, Writer{&WriteDefaultsFileAtomically}}) {
        test::TempFolder folder;
        // A FIFO that a program reads from gets the bytes and stays a FIFO.
        test::MakeFifo(folder / "fifo");
        const int reader = ::open((folder / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        std::string error;
        EXPECT_TRUE(write(folder / "fifo", "through", 7, &error)) << error;
        EXPECT_EQ(ReadAvailable(reader), "through");
        ::close(reader);
        EXPECT_EQ(fs::symlink_status(folder / "fifo").type(), fs::file_type::fifo);

        // One that nobody reads from is refused at once instead of blocking the writer.
        error.clear();
        EXPECT_FALSE(write(folder / "fifo", "x", 1, &error));
        EXPECT_NE(error.find("no program reads"), std::string::npos) << error;
        EXPECT_EQ(fs::symlink_status(folder / "fifo").type(), fs::file_type::fifo);

        // A device node (here one of /dev/null's own numbers) is written through and kept.
        if (::mknod((folder / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
            EXPECT_TRUE(write(folder / "null", "gone", 4, &error)) << error;
            struct stat st {};
            ASSERT_EQ(::lstat((folder / "null").c_str(), &st), 0);
            EXPECT_TRUE(S_ISCHR(st.st_mode));
            EXPECT_EQ(st.st_rdev, makedev(1, 3));
        }

        // A socket is neither: refused.
        const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string socketPath = (folder / "sock").string();
        if (sock >= 0 && socketPath.size() < sizeof address.sun_path) {
            std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
            ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            error.clear();
            EXPECT_FALSE(write(folder / "sock", "x", 1, &error));
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(fs::symlink_status(folder / "sock").type(), fs::file_type::socket);
        }
        if (sock >= 0) ::close(sock);
    }
}

// /dev/stdout and /proc/self/fd/N are the system's own links, whose text ("pipe:[…]") is no path:
// written through what the system opens.
TEST(AtomicFileTest, StandardOutputAsAPipeIsWrittenThrough) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const fs::path out = "/proc/self/fd/" + std::to_string(pipeFds[1]);
    std::string error;
    EXPECT_TRUE(WriteFileAtomically(out, "record", 6, &error)) << error;
    ::close(pipeFds[1]);
    EXPECT_EQ(ReadAvailable(pipeFds[0]), "record");
    ::close(pipeFds[0]);
}

// Users other than root and the folder's owner, and their links, for the shared-folder cases.
constexpr uid_t kFolderOwner = 4201;
constexpr uid_t kOtherUser = 4202;

// A link in a sticky folder that everybody may write to is followed only when it is ours or the
// folder owner's, as the kernel's fs.protected_symlinks has it (switched on or not): else anyone
// could send our export over any file we may write.
TEST(AtomicFileTest, LinksInSharedStickyFoldersAreFollowedOnlyWhenTrusted) {
    if (::geteuid() != 0) GTEST_SKIP() << "links of other users take root to make";
    test::TempFolder base;
    const fs::path victim = base / "victim.ini";
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t linkOwner;
        bool followed;
    } cases[] = {
        {"foreign link, sticky shared folder", 01777, kOtherUser, false},
        {"our link, sticky shared folder", 01777, 0, true},
        {"folder owner's link, sticky shared folder", 01777, kFolderOwner, true},
        {"foreign link, shared folder without sticky bit", 0777, kOtherUser, true},
        {"foreign link, sticky folder only its owner writes", 01755, kOtherUser, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteText(victim, "precious");
        const fs::path shared = base / "shared";
        fs::remove_all(shared);
        ASSERT_TRUE(fs::create_directory(shared));
        ASSERT_EQ(::chown(shared.c_str(), kFolderOwner, kFolderOwner), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        ASSERT_EQ(::symlink(victim.c_str(), (shared / "export.KT57Mx").c_str()), 0);
        ASSERT_EQ(::lchown((shared / "export.KT57Mx").c_str(), c.linkOwner, c.linkOwner), 0);

        for (bool throughOurLink : {false, true}) {
            // Reached through a link of our own elsewhere, the planted one is still checked.
            fs::path path = shared / "export.KT57Mx";
            if (throughOurLink) {
                fs::remove(base / "ours");
                ASSERT_EQ(::symlink(path.c_str(), (base / "ours").c_str()), 0);
                path = base / "ours";
            }
            std::string error;
            EXPECT_EQ(WriteFileAtomically(path, "stolen", 6, &error), c.followed) << error;
            EXPECT_EQ(test::ReadText(victim), c.followed ? "stolen" : "precious");
            if (!c.followed) {
                EXPECT_NE(error.find("another user"), std::string::npos) << error;
            }
            EXPECT_TRUE(fs::is_symlink(shared / "export.KT57Mx"));
            test::WriteText(victim, "precious");
        }
    }
}

// A replaced file keeps its permission bits (a read-only file stays read-only) and, as root, its
// owner; the set-ID bits are not carried over.
TEST(AtomicFileTest, AReplacedFileKeepsItsModeAndOwner) {
    test::TempFolder folder;
    struct Case {
        mode_t before;
        mode_t after;
    } cases[] = {{0444, 0444}, {0600, 0600}, {0640, 0640}, {04755, 0755}, {02775, 0775}};
    for (const Case& c : cases) {
        const fs::path file = folder / "state.json";
        test::WriteText(file, "old");
        ASSERT_EQ(::chmod(file.c_str(), c.before), 0);
        const bool root = ::geteuid() == 0;
        if (root) {
            ASSERT_EQ(::chown(file.c_str(), kOtherUser, kFolderOwner), 0);
        }
        std::string error;
        ASSERT_TRUE(WriteFileAtomically(file, "new", 3, &error)) << error;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
        if (root) {
            EXPECT_EQ(st.st_uid, kOtherUser);
            EXPECT_EQ(st.st_gid, kFolderOwner);
        }
        EXPECT_EQ(test::ReadText(file), "new");
        fs::remove(file);
    }
}

// Sets a file's modification time that far in the past.
void MakeOlder(const fs::path& file, std::chrono::seconds age) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

pid_t EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A run killed in the middle of a write leaves its temporary file; the next write into that
// folder removes it, and only it.
TEST(AtomicFileTest, TheNextWriteRemovesTheTemporaryFileOfAKilledRun) {
    test::TempFolder folder;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Killed by SIGXFSZ when its write passes the size limit: no cleanup can run.
        ::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string big(5000, 'x');
        WriteFileAtomically(folder / "Default1.KT57Mx", big.data(), big.size());
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const Strings left = test::FolderListing(folder.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(TemporaryFileWriter(left[0]), child) << left[0];

    MakeOlder(folder / left[0], std::chrono::minutes(2));
    ASSERT_TRUE(WriteFileAtomically(folder / "macro.orb", "m", 1));
    EXPECT_EQ(test::FolderListing(folder.path()), Strings{"macro.orb"});
}

TEST(AtomicFileTest, OnlyStaleTemporaryFilesOfOursAreRemoved) {
    test::TempFolder folder;
    const std::string dead = std::to_string(EndedProcess());
    const std::string alive = std::to_string(::getppid());
    struct Case {
        std::string name;
        std::chrono::seconds age;
        bool removed;
    } cases[] = {
        {".Default1.KT57Mx.kt57-tmp-" + dead + "-0a1b2c", std::chrono::minutes(2), true},
        {".macro.orb.kt57-tmp-" + dead + "-ffffff", std::chrono::seconds(5), false},  // grace
        {".kt57.lock.kt57-tmp-" + alive + "-000000", std::chrono::minutes(30), false},
        {".Config_KT57Mx.ini.kt57-tmp-" + alive + "-123456", std::chrono::hours(2), true},
        // Not our names: never touched, however old.
        {"Default1.KT57Mx.kt57-tmp-" + dead + "-0a1b2c", std::chrono::hours(48), false},
        {".Default1.KT57Mx.tmp-0a1b2c", std::chrono::hours(48), false},
        {".x.kt57-tmp-" + dead + "-0A1B2C", std::chrono::hours(48), false},
        {".x.kt57-tmp-" + dead + "-0a1b2", std::chrono::hours(48), false},
        {".x.kt57-tmp--0a1b2c", std::chrono::hours(48), false},
        {"notes.txt", std::chrono::hours(48), false},
    };
    for (const Case& c : cases) {
        test::WriteText(folder / c.name, "t");
        MakeOlder(folder / c.name, c.age);
    }
    // Our name, but a link or another user's file: left.
    const std::string linkName = ".a.kt57-tmp-" + dead + "-aaaaaa";
    ASSERT_EQ(::symlink("notes.txt", (folder / linkName).c_str()), 0);
    const std::string foreign = ".b.kt57-tmp-" + dead + "-bbbbbb";
    test::WriteText(folder / foreign, "t");
    MakeOlder(folder / foreign, std::chrono::hours(2));
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((folder / foreign).c_str(), kOtherUser, kOtherUser), 0);
    }

    EXPECT_EQ(RemoveStaleTemporaryFiles(folder.path()), root ? 2u : 3u);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_symlink(folder / linkName));
    if (root) {
        EXPECT_TRUE(fs::exists(folder / foreign));
    }
}

#endif

}  // namespace
}  // namespace kt57
