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

// The whole content of a regular file; std::nullopt when it does not exist or cannot be read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path);

}  // namespace kt57
