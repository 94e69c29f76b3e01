// .macro exchange files: the file as it stands, and the input as a record with its check word
// made right, imported into a library that already holds macros.
#include <algorithm>
#include <array>
#include <cstring>

#include "FuzzSupport.h"
#include "macro/MacroExchangeFile.h"
#include "support/Checksum.h"

namespace {

using namespace kt57;

void Exercise(const std::filesystem::path& file) {
    const auto record = ReadMacroFile(file);
    if (!record) return;
    const auto folder = fuzz::ScratchFolder() / "library";
    std::filesystem::remove_all(folder);
    MacroLibrary library(folder);
    (void)library.NewMacro(record->Name());
    (void)library.NewMacro(u"");
    const int index = ImportMacroRecord(library, *record);
    if (index < 0) return;
    fuzz::Require(library.IsValidIndex(index) && library.Selected() == index,
                  "the imported macro is selected");
    fuzz::Require(library.Slot(index)->assignment == record->assignment,
                  "the imported macro keeps the file's device part");
    // Exported again, it reads back as the stored record.
    const auto out = fuzz::ScratchFolder() / "export.macro";
    if (ExportMacro(library, 1, out)) {
        const auto again = ReadMacroFile(out);
        fuzz::Require(again && again->assignment == record->assignment &&
                          again->Name() == library.NameAt(index),
                      "an exported macro reads back with its name and events");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = fuzz::ScratchFolder() / "input.macro";
    fuzz::WriteBytes(file, data, size);
    Exercise(file);

    std::array<uint8_t, kMacroFileSize> image{};
    std::memcpy(image.data(), data, std::min(size, image.size()));
    StoreTrailingChecksum16(image.data(), image.size(), kMacroFileChecksumStart);
    fuzz::WriteBytes(file, image.data(), image.size());
    fuzz::Require(ReadMacroFile(file).has_value(), "a file with a right check word is read");
    Exercise(file);
    return 0;
}
