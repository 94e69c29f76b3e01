#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "macro/MacroLibrary.h"

namespace kt57 {

inline constexpr size_t kMacroFileSize = 302;
inline constexpr const char* kMacroFileExtension = ".macro";

// The 302 bytes of an exchange file: the record and its check word (seed 0x9999).
std::array<uint8_t, kMacroFileSize> MacroFileImage(const MacroRecord& record);

// Writes one macro through a temporary file and a rename; false (and *error) when that fails.
bool WriteMacroFile(const std::filesystem::path& path, const MacroRecord& record,
                    std::string* error = nullptr);

// The record of an exchange file; none unless the file is exactly 302 bytes long and its check
// word matches.
std::optional<MacroRecord> ReadMacroFile(const std::filesystem::path& path);

// Export of the macro manager: the selected macro as last committed (all 300 bytes). Only with
// a selected macro that has a name and steps.
bool ExportMacro(const MacroLibrary& library, int stepCount, const std::filesystem::path& path,
                 std::string* error = nullptr);

// Import of the macro manager into the library in memory. The imported macro keeps the editor
// settings of currentMacro and takes the file's device part; its name is the file's, or
// name#1, name#2 … when that is taken. It goes into the first unnamed macro or a new one; the
// other unnamed macros are then named and the target is selected and loaded. Returns the target's
// index, −1 when the file is invalid, the library is full or no free name is left.
int ImportMacro(MacroLibrary& library, const std::filesystem::path& path);

// The import step on a record already read (for callers that report their own errors).
int ImportMacroRecord(MacroLibrary& library, const MacroRecord& imported);

}  // namespace kt57
