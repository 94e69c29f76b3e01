#pragma once

// Files a reader of outside files must survive: a FIFO without a writer, a character device, and
// a huge sparse file that costs nothing on the disk but gigabytes to whoever reads it whole.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#if defined(_WIN32)
#include <windows.h>

#include <psapi.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kt57::test {

// Windows file systems have no FIFOs and no device nodes: the cases that need one are left out.
#if defined(_WIN32)
inline constexpr bool kHaveFifos = false;  // nor device nodes
inline void MakeFifo(const std::filesystem::path& path) {
    FAIL() << "no FIFOs on this system: " << path;
}
#else
inline constexpr bool kHaveFifos = true;
inline void MakeFifo(const std::filesystem::path& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}
#endif

// A file of `size` bytes of zeros that takes no room on the disk (where the file system has
// sparse files).
inline void MakeSparseFile(const std::filesystem::path& path, uint64_t size) {
    { std::ofstream(path, std::ios::binary | std::ios::trunc); }
    std::error_code ec;
    std::filesystem::resize_file(path, size, ec);
    ASSERT_FALSE(ec) << path << ": " << ec.message();
}

// The highest resident memory this process has had, in MiB. A test compares it before and
// after a read (each test runs in a process of its own).
inline long PeakResidentMiB() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return static_cast<long>(counters.PeakWorkingSetSize / (1024 * 1024));
#else
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
#endif
}

// Size of the sparse file the readers get: far above any limit, and a read of it whole would
// show in the process's peak memory.
inline constexpr uint64_t kHugeFileSize = 1ull << 30;
// What a bounded read may add to the peak memory.
inline constexpr long kBoundedReadMiB = 64;

}  // namespace kt57::test
