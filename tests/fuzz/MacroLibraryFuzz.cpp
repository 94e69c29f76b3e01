// macro.orb: the library file as it stands and, so that the fuzzer gets past the check word, the
// input laid over an empty library image with the check word made right. An accepted library
// then goes through the operations the macro manager runs on it and must save and read back.
#include <algorithm>
#include <array>
#include <cstring>

#include "FuzzSupport.h"
#include "macro/MacroLibrary.h"
#include "support/Checksum.h"

namespace {

using namespace kt57;

void Exercise(const std::filesystem::path& folder) {
    MacroLibrary library(folder);
    if (!library.Load(false)) {
        fuzz::Require(library.Count() == 0, "a refused file gives an empty library");
        return;
    }
    fuzz::Require(library.Count() <= kMacroLibraryCapacity, "count within capacity");
    for (int i = 0; i < library.Count(); ++i) {
        const std::u16string name = library.NameAt(i);
        fuzz::Require(name.size() <= kMacroNameMaxLength, "names are at most 15 units");
        if (!name.empty()) fuzz::Require(library.FindMacroByName(name) <= i, "names are found");
        (void)library.FindMacroByEvents(library.Slot(i)->assignment, 0);
    }
    (void)library.FirstFreeName(u"[", 1, 99999, u"]");
    library.SelectMacro(library.Count() / 2);
    (void)library.NameUnnamedMacros(true);
    MacroRecord incoming = library.Count() > 0 ? *library.Slot(0) : DefaultMacro();
    incoming.assignment = MacroTemplate();
    library.RelinkMacroAssignment(incoming);
    if (library.Count() > 0) library.DeleteMacro(library.Count() - 1);

    fuzz::Require(library.Save(), "an accepted library can be saved");
    const auto saved = library.FileImage();
    MacroLibrary reread(folder);
    fuzz::Require(reread.Load(false), "a saved library reads back");
    fuzz::Require(reread.FileImage() == saved, "a saved library reads back unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto folder = fuzz::ScratchFolder() / "library";
    std::filesystem::create_directories(folder);
    const auto file = folder / kMacroLibraryFileName;

    fuzz::WriteBytes(file, data, size);
    Exercise(folder);

    std::array<uint8_t, kMacroLibraryFileSize> image{};
    std::memcpy(image.data(), data, std::min(size, image.size()));
    image[1] = 0;
    image[0] = static_cast<uint8_t>(image[0] % (kMacroLibraryCapacity + 1));
    StoreTrailingChecksum16(image.data(), image.size(), kMacroLibraryChecksumStart);
    fuzz::WriteBytes(file, image.data(), image.size());
    Exercise(folder);
    return 0;
}
