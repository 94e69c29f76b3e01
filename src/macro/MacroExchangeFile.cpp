/*
 * Moves single macros between the library and files holding the record bytes and a check word.
 * Export writes the working copy through MacroFileImage; import verifies length and check word
 * before the bytes become a record, then merges it into the library in memory. Nothing here calls
 * Save, so keeping an imported macro is up to the caller.
 */
#include "macro/MacroExchangeFile.h"

#include <cstring>

#include "support/AtomicFile.h"
#include "support/Checksum.h"

namespace kt57 {

std::array<uint8_t, kMacroFileSize> MacroFileImage(const MacroRecord& record) {
    std::array<uint8_t, kMacroFileSize> image{};
    std::memcpy(image.data(), record.Bytes(), sizeof record);
    // Computed last because it covers the copied record; the 300 record bytes leave the final two
    // for it.
    StoreTrailingChecksum16(image.data(), image.size(), kMacroFileChecksumStart);
    return image;
}

bool WriteMacroFile(const std::filesystem::path& path, const MacroRecord& record,
                    std::string* error) {
    const auto image = MacroFileImage(record);
    return WriteFileAtomically(path, image.data(), image.size(), error);
}

std::optional<MacroRecord> ReadMacroFile(const std::filesystem::path& path) {
    const FileRead file = ReadRegularFile(path, kMacroFileSize);
    if (file.status != FileReadStatus::kRead || file.bytes.size() != kMacroFileSize)
        return std::nullopt;
    if (!TrailingChecksum16Matches(file.bytes.data(), file.bytes.size(), kMacroFileChecksumStart)) {
        return std::nullopt;
    }
    MacroRecord record;
    std::memcpy(record.Bytes(), file.bytes.data(), sizeof record);
    return record;
}

bool ExportMacro(const MacroLibrary& library, int stepCount, const std::filesystem::path& path,
                 std::string* error) {
    if (library.Count() == 0 || !library.HasSelection() || stepCount == 0 ||
        library.CurrentMacro().Name().empty()) {
        if (error) *error = "no named macro with steps is selected";
        return false;
    }
    return WriteMacroFile(path, library.CurrentMacro(), error);
}

int ImportMacroRecord(MacroLibrary& library, const MacroRecord& imported) {
    if (library.IsFull()) return -1;
    const std::u16string name = imported.Name();
    std::u16string candidate = name;
    int tried = 0;
    // With two macros named "Aim" and "Aim#1", importing "Aim" takes two rounds and ends at
    // "Aim#2". The bound stops the search, and the test below tells a free name from a failed
    // search.
    while (library.FindMacroByName(candidate) >= 0 && tried < library.Count()) {
        ++tried;
        candidate = NumberedMacroName(name, tried);
    }
    if (library.Count() > 0 && library.FindMacroByName(candidate) >= 0) return -1;

    MacroRecord& current = library.CurrentMacro();
    // A copy by value, since current refers to the working copy that is overwritten below.
    const MacroRecord editorBytes = current;
    int target = library.FirstUnnamedMacro();
    if (target < 0) {
        target = library.NewMacro(candidate);
        if (target < 0) return -1;
    }
    current = imported;
    // The whole record is taken over first, then its leading editor bytes are put back, which
    // leaves the file's data only behind them.
    std::memcpy(current.Bytes(), editorBytes.Bytes(), kMacroEditorBytes);
    if (!library.RenameMacro(target, candidate)) {
        // An empty name cannot be given; the macro is stored unnamed and named below.
        current.name.Clear();
        library.StoreCurrentMacro(target);
    }
    // Naming comes before selecting, so a target stored without a name is loaded with its new one.
    library.NameUnnamedMacros(true);
    library.SelectMacro(target);
    return target;
}

int ImportMacro(MacroLibrary& library, const std::filesystem::path& path) {
    if (library.IsFull()) return -1;
    const auto record = ReadMacroFile(path);
    if (!record) return -1;
    return ImportMacroRecord(library, *record);
}

}  // namespace kt57
