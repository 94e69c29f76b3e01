// Profile files (Default1 … Default5 and exported ones): the file as it stands, and the input laid
// over a factory record with the record checksum made right, imported with its macros relinked,
// brought up to date and saved as the program does before every write.
#include <algorithm>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "macro/MacroLibrary.h"
#include "mouse/AssignmentMenu.h"
#include "mouse/ProfileFiles.h"

namespace {

using namespace kt57;

class LibraryRelinker : public MacroRelinker {
  public:
    explicit LibraryRelinker(MacroLibrary& library) : library_(library) {}
    void RelinkMacroAssignment(AssignmentEntry& entry) override {
        MacroRecord record = MacroRecord::FromEntry(entry);
        library_.RelinkMacroAssignment(record);
        entry = record.ToEntry();
    }

  private:
    MacroLibrary& library_;
};

void Import(const std::filesystem::path& file) {
    const auto folder = fuzz::ScratchFolder() / "config";
    auto storage = std::make_unique<MouseStorage>();
    ProfileFiles files(*storage, folder);
    MacroLibrary library(folder);
    LibraryRelinker relinker(library);
    ProfileFileRead read;
    const bool imported = files.ImportProfile(2, file, &relinker, &read);
    fuzz::Require(imported == (read.status == ProfileFileStatus::kValid),
                  "a file is imported exactly when it is valid");
    fuzz::Require(imported == DescribeProfileFileProblem(file, read).empty(),
                  "only a valid file has no problem sentence");
    if (!imported) return;

    ProfileRecord& record = storage->profiles[2];
    for (int i = 0; i < kEntryCount; ++i) {
        AssignmentCode code = record.Entry(i).assignment;
        (void)NormaliseAssignment(code);
        AssignmentCode again = code;
        fuzz::Require(!NormaliseAssignment(again) && again == code,
                      "a normalised code stays as it is");
    }
    storage->UpdateDerivedData();
    fuzz::Require(record.performance.ChecksumMatches(), "the performance block is checked");
    for (const auto& block : record.buttonImage)
        fuzz::Require(block.ChecksumMatches(), "every button block is checked");
    fuzz::Require(files.SaveProfileFiles(2), "the imported profile can be saved");
    ProfileRecord reread;
    fuzz::Require(
        ReadProfileFile(files.ProfileFilePath(2), reread).status == ProfileFileStatus::kValid,
        "a saved profile reads back valid");
    fuzz::Require(std::memcmp(&reread, &record, ProfileRecord::kSize) == 0,
                  "a saved profile reads back unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = fuzz::ScratchFolder() / "input.KT57Mx";
    fuzz::WriteBytes(file, data, size);
    Import(file);

    // Short inputs patch the factory record where their first two bytes say (in units of 64
    // bytes), so every part of the record is in reach.
    auto record = std::make_unique<ProfileRecord>(FactoryProfile(1));
    if (size != ProfileRecord::kSize) {
        size_t offset = 0;
        if (size >= 2) {
            offset = (static_cast<size_t>(data[0] | data[1] << 8) * 64) % ProfileRecord::kSize;
            data += 2;
            size -= 2;
        }
        std::memcpy(record->Bytes() + offset, data, std::min(size, ProfileRecord::kSize - offset));
    } else {
        std::memcpy(record->Bytes(), data, size);
    }
    record->StoreChecksum();
    fuzz::WriteBytes(file, record->Bytes(), ProfileRecord::kSize);
    Import(file);
    return 0;
}
