#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kt57 {

// Writes data to a temporary file in the same folder as path, flushes it to the disk and renames
// it over path, so that readers see either the old file or the complete new one. On failure the
// old file is left untouched, the temporary file is removed, false is returned and *error (when
// given) says what failed. The folder must exist.
bool WriteFileAtomically(const std::filesystem::path& path, const void* data, size_t size,
                         std::string* error = nullptr);

// The same replacement for contents the program makes again from nothing whenever the file is
// missing or damaged (the defaults written at a first start, or over a damaged file), without
// waiting for the disk: a crash can at worst leave the file missing or damaged, and the next
// start writes the same defaults again. Readers still see the old file or the whole new one.
bool WriteDefaultsFileAtomically(const std::filesystem::path& path, const void* data, size_t size,
                                 std::string* error = nullptr);

// What reading a file from outside the program found.
enum class FileReadStatus {
    kRead,            // bytes holds the whole file
    kMissing,         // there is no such file
    kNotRegularFile,  // a folder, a FIFO, a device …: never opened for reading
    kTooLarge,        // more than the limit: bytes holds the limit + 1 bytes read, no more
    kUnreadable,      // it could not be opened or read
};

struct FileRead {
    FileReadStatus status = FileReadStatus::kUnreadable;
    std::vector<uint8_t> bytes;
    uint64_t fileSize = 0;  // the size the file system gives (regular files only)
};

// Reads a regular file (a symbolic link to one is followed) of at most maxBytes bytes. Anything
// else is refused before it is read from, so a FIFO or a device cannot block or flood the reader;
// a larger file costs no more than maxBytes + 1 bytes, whatever its size.
FileRead ReadRegularFile(const std::filesystem::path& path, size_t maxBytes);

// The whole content of a regular file; std::nullopt when it does not exist, is no regular file
// or cannot be read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path);

}  // namespace kt57
