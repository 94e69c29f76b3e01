#pragma once

// Files a reader of outside files must survive: a FIFO without a writer, a character device, and
// a huge sparse file that costs nothing on the disk but gigabytes to whoever reads it whole.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kt57::test {

#if !defined(_WIN32)

inline void MakeFifo(const std::filesystem::path& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// A file of `size` bytes of zeros that takes no room on the disk.
inline void MakeSparseFile(const std::filesystem::path& path, uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

// The highest resident memory this process has had, in MiB. A test compares it before and
// after a read (each test runs in a process of its own).
inline long PeakResidentMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Size of the sparse file the readers get: far above any limit, and a read of it whole would
// show in the process's peak memory.
inline constexpr uint64_t kHugeFileSize = 1ull << 30;
// What a bounded read may add to the peak memory.
inline constexpr long kBoundedReadMiB = 64;

#endif

}  // namespace kt57::test
