/*
 * Loads, saves, exports and imports profile records as raw fixed-size files, and keeps the active
 * profile and a mask of pending edits in a settings file. For each profile, held_ tells whether
 * the record in memory may be written to its file: loading or importing a profile sets it, and
 * SaveProfileFiles obeys it, so a load or an import has to come before a save. A damaged file is
 * renamed and replaced by the factory profile; one that cannot be read or renamed stays where it
 * is and blocks saving until it is gone. Problems go to the handlers and, for profile files, are
 * also kept for ProblemOf.
 */
#include "mouse/ProfileFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

#include "support/AtomicFile.h"
#include "support/IniFile.h"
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
constexpr std::string_view kPendingEditsKey = "PendingEdits";

// Makes a path comparable even if its file does not exist: weakly_canonical resolves links in the
// part that exists and keeps the rest as written. When the file system reports an error, the path
// is only tidied as text, so this always yields something to compare.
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
        // "." and ".." consist of nothing but dots and would be emptied by the trimming, which
        // would change the folder meant.
        if (name != L"." && name != L"..") {
            while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
        }
        // The separator is added by hand because the parts are joined as plain text. The result is
        // meant for comparison with another path built the same way, not for opening a file.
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
    // Asking the file system comes first because two different names can lead to one file through
    // a link. If either path does not exist, or the question fails, the names decide; that matters
    // for an export aimed at a profile file that has not been created yet.
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        const bool same = fs::equivalent(a, b, ec);
        if (!ec) return same;
    }
    const fs::path first = Normalised(a);
    const fs::path second = Normalised(b);
#ifdef _WIN32
    const std::wstring x = WithoutTrailingDotsAndSpaces(first);
    const std::wstring y = WithoutTrailingDotsAndSpaces(second);
    // TRUE asks for a comparison without regard to case. The lengths are passed explicitly, so the
    // strings are not measured again.
    return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                                static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
#else
    return first == second;
#endif
}

}  // namespace

// kUnreadable is not among them: its content is unknown, so LoadProfileFiles neither renames nor
// replaces such a file.
bool IsDamaged(ProfileFileStatus status) {
    return status == ProfileFileStatus::kWrongSize || status == ProfileFileStatus::kBadChecksum ||
           status == ProfileFileStatus::kNoLeftClick;
}

// Checks in the order size, checksum, Left Click, and reports the first that fails. The record is
// filled before the last two checks, so it can hold rejected data on return; callers pass a
// scratch record and copy it only when the status is kValid.
ProfileFileRead ReadProfileFile(const fs::path& path, ProfileRecord& record) {
    ProfileFileRead read;
    // One byte more than a record shows a longer file without reading it whole.
    const FileRead file = ReadRegularFile(path, ProfileRecord::kSize);
    if (file.status == FileReadStatus::kTooLarge) {
        // Takes the larger of the reported size and the bytes actually read, so the size in a
        // message is never below what was read.
        read.size = static_cast<size_t>(std::max<uint64_t>(file.fileSize, file.bytes.size()));
        read.status = ProfileFileStatus::kWrongSize;
        return read;
    }
    if (file.status == FileReadStatus::kMissing) {
        // A link to nothing is not missing: something stands there that is not ours to replace.
        std::error_code ec;
        const bool link = fs::symlink_status(path, ec).type() == fs::file_type::symlink;
        read.status = link ? ProfileFileStatus::kUnreadable : ProfileFileStatus::kMissing;
        return read;
    }
    // Any other read failure keeps the status and size that a new ProfileFileRead starts with, and
    // the record is not touched.
    if (file.status != FileReadStatus::kRead) return read;
    read.size = file.bytes.size();
    if (file.bytes.size() != ProfileRecord::kSize) {
        read.status = ProfileFileStatus::kWrongSize;
        return read;
    }
    std::memcpy(&record, file.bytes.data(), ProfileRecord::kSize);
    if (!record.ChecksumMatches())
        read.status = ProfileFileStatus::kBadChecksum;
    else if (!NormalLayerHasLeftClick(record))
        read.status = ProfileFileStatus::kNoLeftClick;
    else
        read.status = ProfileFileStatus::kValid;
    return read;
}

// Gives a full sentence for the user, or an empty string for a valid file. DamageOf gives the same
// reasons as a clause to be put inside a longer sentence.
std::string DescribeProfileFileProblem(const fs::path& path, const ProfileFileRead& read) {
    const std::string name = Utf8FromPath(path);
    switch (read.status) {
        case ProfileFileStatus::kValid:
            return {};
        case ProfileFileStatus::kMissing:
            return "The profile file " + name + " does not exist.";
        case ProfileFileStatus::kUnreadable:
            return "The profile file " + name + " cannot be read.";
        case ProfileFileStatus::kNoLeftClick:
            return "The profile file " + name +
                   " is damaged: no button has Left Click on the normal layer.";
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

// File names count from 1, so profile 0 is stored as "Default1" plus the extension. An index out
// of range gives the folder itself, so callers check the index first.
fs::path ProfileFiles::ProfileFilePath(int profile) const {
    if (profile < 0 || profile >= kProfileCount) return configFolder_;
    return configFolder_ /
           ("Default" + std::to_string(profile + 1) + std::string(kProfileFileExtension));
}

bool ProfileFiles::EnsureFolder() const {
    std::error_code ec;
    fs::create_directories(configFolder_, ec);
    // The answer comes from this test and not from create_directories, which also returns false
    // when the folder was already there.
    return fs::is_directory(configFolder_, ec);
}

bool ProfileFiles::WriteRecord(const fs::path& path, ProfileRecord& record, std::string* error,
                               bool defaults) const {
    // Changes the record in memory too, which is why it is not const. Only the record checksum is
    // refreshed here; the FN mask, the button image and the block checksums must have been brought
    // up to date by UpdateRecordDerivedData before.
    record.StoreChecksum();
    return defaults ? WriteDefaultsFileAtomically(path, &record, ProfileRecord::kSize, error)
                    : WriteFileAtomically(path, &record, ProfileRecord::kSize, error);
}

namespace {

// What was wrong with a damaged file, as a clause: "its checksum does not match".
std::string DamageOf(const ProfileFileRead& read) {
    // Reached only for the three statuses IsDamaged accepts; the default keeps the sentence whole
    // should another one be passed.
    switch (read.status) {
        case ProfileFileStatus::kWrongSize:
            return "it has " + std::to_string(read.size) + " bytes instead of " +
                   std::to_string(ProfileRecord::kSize);
        case ProfileFileStatus::kBadChecksum:
            return "its checksum does not match";
        case ProfileFileStatus::kNoLeftClick:
            return "no button has Left Click on the normal layer";
        default:
            return "it is not a profile";
    }
}

}  // namespace

// Renames the file to its own name plus ".damaged", then ".damaged.2" and so on up to
// ".damaged.99", taking the first name that is free. Returns the new path, or an empty one when
// all 99 names are taken or the rename fails; the file is then still in its old place.
fs::path ProfileFiles::KeepDamaged(const fs::path& file) const {
    for (int n = 1; n <= 99; ++n) {
        fs::path kept = file;
        kept += ".damaged";
        if (n > 1) kept += "." + std::to_string(n);
        // Only a clear "not found" counts as free. If the look itself fails, the name is treated
        // as taken and the next one is tried.
        std::error_code ec;
        // An older copy, or anything else of that name, is not replaced.
        if (fs::symlink_status(kept, ec).type() != fs::file_type::not_found) continue;
        fs::rename(file, kept, ec);
        return ec ? fs::path() : kept;
    }
    return {};
}

// Must compare with the previous problem before overwriting it. A file left alone with the same
// status as last time is stored again but not reported; a different status, or a file that was
// kept aside, is reported each time.
void ProfileFiles::Met(int profile, ProfileFileProblem problem) {
    std::optional<ProfileFileProblem>& last = problems_[static_cast<size_t>(profile)];
    // A file left alone is told once, not at every reload that finds it unchanged.
    const bool again =
        last && last->leftAlone && problem.leftAlone && last->read.status == problem.read.status;
    last = std::move(problem);
    if (!again && problem_) problem_(*last);
}

// A negative number loads all profiles, one from 0 up loads just that one, and one that is too
// high does nothing. Afterwards each loaded record holds either the file's content or the factory
// values, and held_ says whether a save may write it.
void ProfileFiles::LoadProfileFiles(int profile) {
    if (profile >= kProfileCount) return;
    EnsureFolder();
    for (int p = 0; p < kProfileCount; ++p) {
        if (profile >= 0 && p != profile) continue;
        const size_t index = static_cast<size_t>(p);
        ProfileRecord& record = storage_.profiles[index];
        const fs::path path = ProfileFilePath(p);
        const std::string name = Utf8FromPath(path);
        // Read into a scratch copy so a damaged file never leaves half its bytes in the record.
        auto scratch = std::make_unique<ProfileRecord>();
        const ProfileFileRead read = ReadProfileFile(path, *scratch);
        if (read.status == ProfileFileStatus::kValid) {
            // Clearing the stored problem also means that a file which goes bad again later is
            // reported again.
            record = *scratch;
            held_[index] = Held::kYes;
            problems_[index].reset();
            continue;
        }
        // Never zeros: whatever happens to the file, the record holds the factory values.
        storage_.FactoryReset(p);
        if (read.status == ProfileFileStatus::kMissing) {
            // The factory settings, made again the same way if this write is lost.
            WriteRecord(path, record, nullptr, true);
            // Marked as held even if the write above failed, since its result is not looked at:
            // the record is the factory profile and a later save may create the file.
            held_[index] = Held::kYes;
            problems_[index].reset();
            continue;
        }
        ProfileFileProblem problem;
        problem.profile = p;
        problem.file = path;
        problem.read = read;
        // Only damaged files are moved. For an unreadable one keptAs stays empty, which leads to
        // the branch that leaves the file alone.
        if (IsDamaged(read.status)) problem.keptAs = KeepDamaged(path);
        if (!problem.keptAs.empty()) {
            // The rename has just freed the path, so this write does not replace the damaged file.
            WriteRecord(path, record, nullptr, true);
            held_[index] = Held::kYes;
            problem.sentence = "The profile file " + name + " was damaged (" + DamageOf(read) +
                               "); it was kept as " + Utf8FromPath(problem.keptAs) +
                               " and replaced by the factory profile.";
        } else {
            // The record in memory holds factory values and can be used, but SaveProfileFiles will
            // not write it while something stands at this path.
            held_[index] = Held::kLeftAlone;
            problem.leftAlone = true;
            problem.sentence = "The profile file " + name +
                               (IsDamaged(read.status) ? " is damaged (" + DamageOf(read) +
                                                             ") and cannot be kept aside"
                                                       : std::string(" cannot be read")) +
                               "; it is left as it is and nothing is saved over it.";
        }
        Met(p, std::move(problem));
    }
    // Done after the loop so that the copies come from the freshly loaded record. It uses the
    // active profile, even when a different one was loaded.
    storage_.SetDeviceCopiesFrom(storage_.ActiveProfile());
}

// Marks a record that was filled by other means than LoadProfileFiles, such as an import, as one
// that may be saved. kLeftAlone is kept on purpose: new content in memory does not make the file
// on disk ours to replace.
void ProfileFiles::TakeRecord(int profile) {
    if (profile < 0 || profile >= kProfileCount) return;
    Held& held = held_[static_cast<size_t>(profile)];
    if (held == Held::kNo) held = Held::kYes;
}

// Also true for a file left alone, because the record in memory then holds the factory values.
bool ProfileFiles::HoldsRecord(int profile) const {
    return profile >= 0 && profile < kProfileCount &&
           held_[static_cast<size_t>(profile)] != Held::kNo;
}

bool ProfileFiles::FileLeftAlone(int profile) const {
    return profile >= 0 && profile < kProfileCount &&
           held_[static_cast<size_t>(profile)] == Held::kLeftAlone;
}

// Points into the stored list, and a later load of the same profile can replace or clear the
// entry, so use it at once rather than keep it.
const ProfileFileProblem* ProfileFiles::ProblemOf(int profile) const {
    if (profile < 0 || profile >= kProfileCount) return nullptr;
    const auto& problem = problems_[static_cast<size_t>(profile)];
    return problem ? &*problem : nullptr;
}

// Always returns false so that a caller can report and fail in one statement.
bool ProfileFiles::Failed(const std::string& sentence) const {
    if (saveFailed_) saveFailed_(sentence);
    return false;
}

// Saves one profile, or all when the number is negative. A failure with one profile does not stop
// the others: the loop goes on and only the first reason ends up in the sentence. True means that
// no profile asked for was refused or failed to be written.
bool ProfileFiles::SaveProfileFiles(int profile, std::string* failure) {
    if (failure) failure->clear();
    if (profile >= kProfileCount) return false;
    auto failed = [&](const std::string& sentence) {
        if (failure) *failure = sentence;
        return Failed(sentence);
    };
    if (!EnsureFolder())
        return failed("The configuration folder " + Utf8FromPath(configFolder_) +
                      " cannot be created, so the profiles were not saved.");
    std::string firstError;
    bool allWritten = true;
    for (int p = 0; p < kProfileCount; ++p) {
        if (profile >= 0 && p != profile) continue;
        const Held held = held_[static_cast<size_t>(p)];
        // A record this object never loaded is not what the file holds: saving it would replace
        // the file with whatever the memory happens to hold.
        if (held == Held::kNo) {
            // When saving all, a record that was never loaded is passed over without counting as a
            // failure. When it was asked for by number the result is false, but without a
            // sentence, as firstError stays empty.
            if (profile >= 0) allWritten = false;
            continue;
        }
        if (held == Held::kLeftAlone) {
            // What could not be read is never replaced; once it is gone there is nothing to
            // replace.
            std::error_code ec;
            // symlink_status does not follow links, so a link to nothing still counts as something
            // standing there.
            if (fs::symlink_status(ProfileFilePath(p), ec).type() != fs::file_type::not_found) {
                allWritten = false;
                if (firstError.empty())
                    firstError = Utf8FromPath(ProfileFilePath(p)) +
                                 " cannot be read, so it is left as it is";
                continue;
            }
            // The obstacle is gone, so from here on the profile is saved like any other.
            held_[static_cast<size_t>(p)] = Held::kYes;
        }
        ProfileRecord& record = storage_.profiles[static_cast<size_t>(p)];
        // Checked before every write, since edits in memory may have removed the last Left Click
        // and ReadProfileFile would reject such a file as damaged at the next load.
        if (!NormalLayerHasLeftClick(record)) {
            allWritten = false;
            if (firstError.empty())
                firstError = Utf8FromPath(ProfileFilePath(p)) +
                             " would have no button with Left Click on the normal layer";
            continue;
        }
        std::string error;
        if (!WriteRecord(ProfileFilePath(p), record, &error)) {
            allWritten = false;
            if (firstError.empty())
                firstError =
                    error.empty() ? "cannot write " + Utf8FromPath(ProfileFilePath(p)) : error;
        }
    }
    // Without a reason to tell, the result can still be false: that is the single profile which
    // was never loaded.
    if (firstError.empty()) return allWritten;
    return failed("The profiles were not saved: " + firstError + ".");
}

bool ProfileFiles::ExportProfile(int profile, const fs::path& path, std::string* error) {
    ProfileRecord* record = storage_.RecordAt(profile);
    if (record == nullptr) {
        if (error) *error = "There is no profile " + std::to_string(profile) + ".";
        return false;
    }
    // Writing to one of the own files from here would bypass held_ and could replace a file that
    // SaveProfileFiles leaves alone.
    if (!MayUseFileName(path)) {
        if (error) *error = Utf8FromPath(path) + " is one of the program's own profile files.";
        return false;
    }
    if (!NormalLayerHasLeftClick(*record)) {
        if (error) *error = "no button of the profile has Left Click on the normal layer";
        return false;
    }
    return WriteRecord(path, *record, error);
}

// The stored record changes only once the whole file has proved valid; on every failure it stays
// as it was. Nothing is saved here, so the profile's own file keeps its old content until the next
// SaveProfileFiles.
bool ProfileFiles::ImportProfile(int profile, const fs::path& path, MacroRelinker* relinker,
                                 ProfileFileRead* read) {
    ProfileRecord* record = storage_.RecordAt(profile);
    // Reset before the first return, so the caller does not see the result of an earlier read when
    // the request is refused.
    if (read) *read = ProfileFileRead{};
    if (record == nullptr || !MayUseFileName(path)) return false;
    auto scratch = std::make_unique<ProfileRecord>();
    const ProfileFileRead result = ReadProfileFile(path, *scratch);
    if (read) *read = result;
    if (result.status != ProfileFileStatus::kValid) return false;
    *record = *scratch;
    // The number is resolved first because TakeRecord ignores -1, which here stands for the shown
    // profile.
    TakeRecord(storage_.ResolveProfile(profile));
    if (relinker) {
        // Runs after the copy because the relinker has to work on the stored entries, not on the
        // scratch record. Both layers are covered, as kEntryCount spans them.
        for (int i = 0; i < kEntryCount; ++i) {
            AssignmentEntry& entry = record->Entry(i);
            if (entry.assignment.Kind() == kKindMacro) relinker->RelinkMacroAssignment(entry);
        }
    }
    return true;
}

// Compares files rather than spellings, so another route to the same file, such as a link, is
// refused as well. An empty path is refused too.
bool ProfileFiles::MayUseFileName(const fs::path& path) const {
    if (path.empty()) return false;
    for (int p = 0; p < kProfileCount; ++p) {
        if (SameFile(path, ProfileFilePath(p))) return false;
    }
    return true;
}

// A number outside the profiles counts as 0, so the result can be used as an index: a stored 5 or
// -1 gives profile 0.
int ProfileFiles::ReadActiveProfile() const {
    const int value = ReadSettingInteger(SettingsFilePath(), kSettingSection, kActiveProfileKey, 0);
    return value >= 0 && value < kProfileCount ? value : 0;
}

// Stores the number as given; the range is checked when it is read back.
bool ProfileFiles::WriteActiveProfile(int profile) {
    if (EnsureFolder() &&
        WriteSettingInteger(SettingsFilePath(), kSettingSection, kActiveProfileKey, profile))
        return true;
    return Failed("The active profile was not saved: " + Utf8FromPath(SettingsFilePath()) +
                  " cannot be written.");
}

int ProfileFiles::PendingEditMask() const {
    // Read without writing a default back: looking must not change the file.
    const auto ini = IniFile::Load(SettingsFilePath());
    if (!ini) return 0;
    const auto text = ini->GetValue(kSettingSection, kPendingEditsKey);
    const auto value = text ? ParseDecimalInteger(*text) : std::nullopt;
    // Bits beyond the last profile are dropped. With five profiles the filter is (1 << 5) - 1 =
    // 31, so a stored 37 gives 5, meaning profiles 0 and 2. No file, no value or text that is not
    // a number counts as no pending edits.
    return value ? (*value & ((1 << kProfileCount) - 1)) : 0;
}

bool ProfileFiles::WritePendingEditMask(int mask) {
    if (EnsureFolder() &&
        WriteSettingInteger(SettingsFilePath(), kSettingSection, kPendingEditsKey, mask))
        return true;
    return Failed("The pending edit was not recorded: " + Utf8FromPath(SettingsFilePath()) +
                  " cannot be written.");
}

bool ProfileFiles::HasPendingEdit(int profile) const {
    // The shift binds tighter than the &: a mask of 5 for profile 2 gives 5 >> 2 = 1, so the bit
    // is set.
    return profile >= 0 && profile < kProfileCount && (PendingEditMask() >> profile & 1) != 0;
}

// The mask lives in the settings file, not in this object, so each change reads it, alters one bit
// and writes it back. A bit already set is a success without a write. Marking profile 1 in a mask
// of 5 stores 5 | 2 = 7.
bool ProfileFiles::MarkPendingEdit(int profile) {
    if (profile < 0 || profile >= kProfileCount) return false;
    const int mask = PendingEditMask();
    if (mask >> profile & 1) return true;
    return WritePendingEditMask(mask | 1 << profile);
}

bool ProfileFiles::ClearPendingEdit(int profile) {
    if (profile < 0 || profile >= kProfileCount) return false;
    const int mask = PendingEditMask();
    // Nothing to clear means no write and no way to fail. Otherwise only this profile's bit goes:
    // clearing profile 1 in 7 stores 5.
    if ((mask >> profile & 1) == 0) return true;
    return WritePendingEditMask(mask & ~(1 << profile));
}

// Errors are ignored, and a file that does not exist is not one. The folder and the ".damaged"
// copies stay. The records in memory and held_ are not touched either, so a later SaveProfileFiles
// creates the profile files again.
void ProfileFiles::DeleteOwnFiles() {
    std::error_code ec;
    fs::remove(SettingsFilePath(), ec);
    for (int p = 0; p < kProfileCount; ++p) fs::remove(ProfileFilePath(p), ec);
}

}  // namespace kt57
