#pragma once

// Helpers shared by the fuzz targets: a scratch folder for the readers that take a path, and a
// check that stops the run (so libFuzzer keeps the input) when a property of a parser fails.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace kt57::fuzz {

// One folder per process, made on first use and removed at exit; on a memory file system where
// there is one, since the readers under test flush every file they write.
inline const std::filesystem::path& ScratchFolder() {
    static const std::filesystem::path folder = [] {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path();
#if !defined(_WIN32)
        if (std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0)
            base = "/dev/shm";
#endif
        std::random_device random;
        std::filesystem::path made;
        for (int attempt = 0; attempt < 100 && made.empty(); ++attempt) {
            std::filesystem::path candidate = base / ("kt57-fuzz-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate, ec)) made = candidate;
        }
        if (made.empty()) {
            std::fprintf(stderr, "cannot create a scratch folder in %s\n", base.string().c_str());
            std::abort();
        }
        static const std::filesystem::path removeAtExit = made;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        return made;
    }();
    return folder;
}

inline void WriteBytes(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        std::abort();
    }
}

// A property the parser promises; a failure aborts the run with the reason.
inline void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

inline std::string_view TextOf(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace kt57::fuzz
