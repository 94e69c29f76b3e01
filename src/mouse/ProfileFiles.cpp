/*
 * Keeps the five profile records on disk, one file each in the configuration folder, along with
 * the number of the active profile, and copies single profiles to and from files elsewhere.
 * Reading goes through ReadProfileFile, which checks size and checksum; a file's contents reach a
 * live record only when both pass. Writing goes through WriteRecord, which stores a new checksum
 * first. The records belong to the shared MouseStorage, so a load or import changes what its other
 * users see at once.
 */
#include "mouse/ProfileFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

#include "support/AtomicFile.h"
#include "support/SettingsFile.h"
#include "support/Utf8Path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kt57 {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSettingSection = "Setting";
constexpr std::string_view kActiveProfileKey = "ActiveProfile";

// Each step that fails falls back to a weaker result: the absolute path when links cannot be
// resolved, the path as given when even that fails, both tidied lexically. weakly_canonical also
// accepts a path whose last parts do not exist yet, as with a new export file.
fs::path Normalised(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return path.lexically_normal();
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    if (ec) return absolute.lexically_normal();
    return canonical.lexically_normal();
}

#ifdef _WIN32
// The Win32 name rules drop trailing dots and spaces of every name: "a.txt. " opens "a.txt".
std::wstring WithoutTrailingDotsAndSpaces(const fs::path& path) {
    std::wstring out;
    for (const fs::path& part : path) {
        std::wstring name = part.native();
        // These two consist of dots alone, so stripping them would leave an empty name and change
        // the path.
        if (name != L"." && name != L"..") {
            while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
        }
        if (!out.empty() && out.back() != L'\\' && out.back() != L'/') out.push_back(L'\\');
        out += name;
    }
    return out;
}
#endif

// Whether two paths name the same file as the file system sees it: where both exist, the same
// file (links and every spelling the system accepts included); otherwise the same name after
// normalising, compared as the system compares names (without regard to case on Windows).
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        const bool same = fs::equivalent(a, b, ec);
        // An error while comparing decides nothing; the names are compared instead.
        if (!ec) return same;
    }
    const fs::path first = Normalised(a);
    const fs::path second = Normalised(b);
#ifdef _WIN32
    const std::wstring x = WithoutTrailingDotsAndSpaces(first);
    const std::wstring y = WithoutTrailingDotsAndSpaces(second);
    return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                                static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
#else
    return first == second;
#endif
}

}  // namespace

ProfileFileRead ReadProfileFile(const fs::path& path, ProfileRecord& record) {
    ProfileFileRead read;
    // One byte more than a record shows a longer file without reading it whole.
    const FileRead file = ReadRegularFile(path, ProfileRecord::kSize);
    if (file.status == FileReadStatus::kTooLarge) {
        // The larger of the reported size and the bytes actually read, so the message never gives
        // less than was read.
        read.size = static_cast<size_t>(std::max<uint64_t>(file.fileSize, file.bytes.size()));
        read.status = ProfileFileStatus::kWrongSize;
        return read;
    }
    if (file.status != FileReadStatus::kRead) return read;
    read.size = file.bytes.size();
    if (file.bytes.size() != ProfileRecord::kSize) {
        read.status = ProfileFileStatus::kWrongSize;
        return read;
    }
    // The caller's record is overwritten before the checksum is tested, so on a bad checksum it
    // holds the damaged bytes. Callers that must keep their data pass a scratch record.
    std::memcpy(&record, file.bytes.data(), ProfileRecord::kSize);
    read.status =
        record.ChecksumMatches() ? ProfileFileStatus::kValid : ProfileFileStatus::kBadChecksum;
    return read;
}

std::string DescribeProfileFileProblem(const fs::path& path, const ProfileFileRead& read) {
    const std::string name = Utf8FromPath(path);
    switch (read.status) {
        case ProfileFileStatus::kValid:
            return {};
        case ProfileFileStatus::kUnreadable:
            return "The profile file " + name + " cannot be read.";
        case ProfileFileStatus::kWrongSize:
            return "The profile file " + name + " has " + std::to_string(read.size) +
                   " bytes instead of " + std::to_string(ProfileRecord::kSize) + ".";
        case ProfileFileStatus::kBadChecksum:
            return "The profile file " + name + " is damaged: its checksum does not match.";
    }
    return {};
}

ProfileFiles::ProfileFiles(MouseStorage& storage, fs::path configFolder)
    : storage_(storage), configFolder_(std::move(configFolder)) {}

fs::path ProfileFiles::SettingsFilePath() const {
    return configFolder_ / kMouseSettingsFileName;
}

fs::path ProfileFiles::ProfileFilePath(int profile) const {
    // An index out of range gives the folder itself; profile 0 has the file name "Default1" plus
    // the extension.
    if (profile < 0 || profile >= kProfileCount) return configFolder_;
    return configFolder_ /
           ("Default" + std::to_string(profile + 1) + std::string(kProfileFileExtension));
}

bool ProfileFiles::EnsureFolder() const {
    std::error_code ec;
    fs::create_directories(configFolder_, ec);
    // The result of creating is not used, since what counts is whether the folder is there
    // afterwards; one that existed before is as good as a new one.
    return fs::is_directory(configFolder_, ec);
}

bool ProfileFiles::WriteRecord(const fs::path& path, ProfileRecord& record, std::string* error,
                               bool defaults) const {
    // Changes the caller's record as well as the file. The FN mask and the button image are not
    // refreshed here; MouseStorage::UpdateDerivedData does that and has to run before a save.
    record.StoreChecksum();
    return defaults ? WriteDefaultsFileAtomically(path, &record, ProfileRecord::kSize, error)
                    : WriteFileAtomically(path, &record, ProfileRecord::kSize, error);
}

void ProfileFiles::LoadProfileFiles(int profile) {
    if (profile >= kProfileCount) return;
    EnsureFolder();
    for (int p = 0; p < kProfileCount; ++p) {
        // A negative number lets all five through; otherwise only the one asked for is handled.
        if (profile >= 0 && p != profile) continue;
        ProfileRecord& record = storage_.profiles[static_cast<size_t>(p)];
        // Read into a scratch copy so a damaged file never leaves half its bytes in the record.
        auto scratch = std::make_unique<ProfileRecord>();
        if (ReadProfileFile(ProfileFilePath(p), *scratch).status == ProfileFileStatus::kValid) {
            record = *scratch;
        } else {
            // Missing or damaged: the factory settings, made again the same way if this write
            // is lost.
            storage_.FactoryReset(p);
            WriteRecord(ProfileFilePath(p), storage_.profiles[static_cast<size_t>(p)], nullptr,
                        true);
        }
    }
    // The copies follow the active profile, even when a different one was loaded, because they
    // stand for what the mouse holds and later writes are compared with them.
    storage_.SetDeviceCopiesFrom(storage_.ActiveProfile());
}

// Returns false in every case, so a caller can report the failure and return it in one statement.
// Without a callback the sentence is dropped.
bool ProfileFiles::Failed(const std::string& sentence) const {
    if (saveFailed_) saveFailed_(sentence);
    return false;
}

bool ProfileFiles::SaveProfileFiles(int profile) {
    if (profile >= kProfileCount) return false;
    if (!EnsureFolder())
        return Failed("The configuration folder " + Utf8FromPath(configFolder_) +
                      " cannot be created, so the profiles were not saved.");
    std::string firstError;
    for (int p = 0; p < kProfileCount; ++p) {
        if (profile >= 0 && p != profile) continue;
        std::string error;
        // The write comes first in the condition, so one failure does not stop the remaining
        // profiles from being saved; only the first error is kept for the message.
        if (!WriteRecord(ProfileFilePath(p), storage_.profiles[static_cast<size_t>(p)], &error) &&
            firstError.empty())
            firstError = error.empty() ? "cannot write " + Utf8FromPath(ProfileFilePath(p)) : error;
    }
    if (firstError.empty()) return true;
    return Failed("The profiles were not saved: " + firstError + ".");
}

bool ProfileFiles::ExportProfile(int profile, const fs::path& path, std::string* error) {
    ProfileRecord* record = storage_.RecordAt(profile);
    if (record == nullptr) {
        if (error) *error = "There is no profile " + std::to_string(profile) + ".";
        return false;
    }
    // Without this check, exporting profile 0 to the file of profile 1 would replace that
    // profile's saved settings.
    if (!MayUseFileName(path)) {
        if (error) *error = Utf8FromPath(path) + " is one of the program's own profile files.";
        return false;
    }
    return WriteRecord(path, *record, error);
}

bool ProfileFiles::ImportProfile(int profile, const fs::path& path, MacroRelinker* relinker,
                                 ProfileFileRead* read) {
    ProfileRecord* record = storage_.RecordAt(profile);
    // Reset before the early return, so the caller never sees the result of a previous import.
    if (read) *read = ProfileFileRead{};
    if (record == nullptr || !MayUseFileName(path)) return false;
    auto scratch = std::make_unique<ProfileRecord>();
    const ProfileFileRead result = ReadProfileFile(path, *scratch);
    if (read) *read = result;
    if (result.status != ProfileFileStatus::kValid) return false;
    *record = *scratch;
    // Done on the live record after the copy, since the relinker may change the entry. Both layers
    // are covered, as the loop runs over all entries. The profile's own file is not written here.
    if (relinker) {
        for (int i = 0; i < kEntryCount; ++i) {
            AssignmentEntry& entry = record->Entry(i);
            if (entry.assignment.Kind() == kKindMacro) relinker->RelinkMacroAssignment(entry);
        }
    }
    return true;
}

bool ProfileFiles::MayUseFileName(const fs::path& path) const {
    if (path.empty()) return false;
    for (int p = 0; p < kProfileCount; ++p) {
        // SameFile sees through links and other spellings of a path, which a plain comparison of
        // the text would miss.
        if (SameFile(path, ProfileFilePath(p))) return false;
    }
    return true;
}

int ProfileFiles::ReadActiveProfile() const {
    const int value = ReadSettingInteger(SettingsFilePath(), kSettingSection, kActiveProfileKey, 0);
    // A stored number such as 7 counts as profile 0, so the result can be used as an index.
    return value >= 0 && value < kProfileCount ? value : 0;
}

bool ProfileFiles::WriteActiveProfile(int profile) {
    // The folder comes first: if it cannot be made, no write is tried and the same message is
    // given.
    if (EnsureFolder() &&
        WriteSettingInteger(SettingsFilePath(), kSettingSection, kActiveProfileKey, profile))
        return true;
    return Failed("The active profile was not saved: " + Utf8FromPath(SettingsFilePath()) +
                  " cannot be written.");
}

void ProfileFiles::DeleteOwnFiles() {
    // Errors are ignored, so a missing or locked file does not stop the others from being removed.
    // The folder itself and exported files stay.
    std::error_code ec;
    fs::remove(SettingsFilePath(), ec);
    for (int p = 0; p < kProfileCount; ++p) fs::remove(ProfileFilePath(p), ec);
}

}  // namespace kt57
