#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "mouse/MouseStorage.h"

namespace kt57 {

inline constexpr const char* kMouseSettingsFileName = "Config_KT57Mx.ini";
inline constexpr const char* kProfileFileExtension = ".KT57Mx";
inline constexpr const char* kProfileFileFilterName = "KT57Mx Profile";

// Why a profile file was not accepted.
enum class ProfileFileStatus {
    kValid,
    kMissing,      // there is no file (nor a link) of that name
    kUnreadable,   // not a regular file, a link to nothing, or it could not be opened or read
    kWrongSize,    // not exactly one record long
    kBadChecksum,  // one record long, but the check word does not match
    kNoLeftClick,  // a whole record, but no button has Left Click on the normal layer: no
                   // writer of this program makes such a file, and a mouse given it cannot click
};

// Whether a status means the file was read and found damaged (as opposed to missing or
// unreadable).
bool IsDamaged(ProfileFileStatus status);

struct ProfileFileRead {
    ProfileFileStatus status = ProfileFileStatus::kUnreadable;
    size_t size = 0;  // bytes in the file (when it could be read)
};

// Reads a profile file. `record` receives the bytes when the file is one record long, even when
// its checksum is wrong (so a damaged file can still be shown); otherwise it is left alone.
ProfileFileRead ReadProfileFile(const std::filesystem::path& path, ProfileRecord& record);

// One sentence naming the file and what is wrong with it; empty for a valid file.
std::string DescribeProfileFileProblem(const std::filesystem::path& path,
                                       const ProfileFileRead& read);

// What loading a default profile file met when the file was not valid and not merely missing.
struct ProfileFileProblem {
    int profile = -1;
    std::filesystem::path file;
    ProfileFileRead read;
    // Where the damaged original was kept; empty when the file was left as it is.
    std::filesystem::path keptAs;
    // The file could not be read (or a damaged one could not be kept aside): it stays as it is
    // and the profile is not saved over it while this object lives. The record holds the
    // factory values meanwhile.
    bool leftAlone = false;
    // One sentence naming the file, what was wrong and what was done.
    std::string sentence;
};

// Reconciles an imported macro assignment with the macro library. The macro model implements it.
class MacroRelinker {
  public:
    virtual ~MacroRelinker() = default;
    virtual void RelinkMacroAssignment(AssignmentEntry& entry) = 0;
};

// The mouse's files in the configuration folder: Config_KT57Mx.ini with the active profile and
// Default1.KT57Mx … Default5.KT57Mx with the five records; and exported profile files. Every file
// is written through a temporary file renamed over the old one.
class ProfileFiles {
  public:
    ProfileFiles(MouseStorage& storage, std::filesystem::path configFolder);

    const std::filesystem::path& ConfigFolder() const { return configFolder_; }
    std::filesystem::path SettingsFilePath() const;
    // The default file of profile 0 … 4; the configuration folder alone for any other index.
    std::filesystem::path ProfileFilePath(int profile) const;

    // Profile 0 … 4 or all (negative): a valid file is taken as it is; a missing one becomes the
    // factory profile, which is written. A damaged one (wrong size, wrong checksum, no Left
    // Click) is renamed to "<name>.damaged" (".damaged.2" … when that exists) and replaced by
    // the factory profile. A file that cannot be read is left as it is: the record holds the
    // factory values but is not saved over the file. Each damaged or unreadable file is told
    // once to the file-problem handler. Then the device copies are set from the active profile.
    // A profile above 4 does nothing.
    void LoadProfileFiles(int profile);
    // Recomputes the record checksum and writes the file(s) of the records this object holds:
    // those loaded from their files or taken (TakeRecord, ImportProfile). A record it does not
    // hold is skipped. A file left alone is not replaced while it is there, and a record without
    // Left Click on the normal layer is never written: the save-failure handler is told of both.
    // The result says whether every concerned record it holds was written; `failure` (when
    // given) receives the sentence told to the save-failure handler, empty when there was none.
    bool SaveProfileFiles(int profile, std::string* failure = nullptr);

    // The caller has put a whole record into the profile (the factory values, an edit of a
    // loaded one): it may be saved from now on, unless its file is left alone.
    void TakeRecord(int profile);
    // Whether this object holds the profile's record (loaded or taken), and whether its file is
    // left alone because it could not be read.
    bool HoldsRecord(int profile) const;
    bool FileLeftAlone(int profile) const;
    // The problem the last load of the profile met in this object's life; none when every
    // load found the file valid or missing.
    const ProfileFileProblem* ProblemOf(int profile) const;

    // Called once for each damaged or unreadable profile file a load meets, so the user is told
    // (the window shows the sentence in its notice box, kt57ctl on standard error).
    using FileProblemHandler = std::function<void(const ProfileFileProblem& problem)>;
    void SetFileProblemHandler(FileProblemHandler handler) { problem_ = std::move(handler); }

    // Pending edits: a profile file that holds edits the mouse does not have yet ([Setting]
    // PendingEdits of the settings file, bit p for profile p). While the profile the mouse holds
    // has one, attaching takes nothing from the mouse into it; writing the profile to the mouse
    // ends it. Marked before the edited file is written and cleared after the mouse has it, so at
    // every instant the edit is in the file (marked) or on the mouse.
    bool HasPendingEdit(int profile) const;
    bool MarkPendingEdit(int profile);
    bool ClearPendingEdit(int profile);

    // Called with one sentence naming the file whenever SaveProfileFiles or WriteActiveProfile
    // cannot write a file, whoever asked for the save: the user learns of it even where the
    // caller goes on (a write to the mouse, an attachment).
    using SaveFailureHandler = std::function<void(const std::string& sentence)>;
    void SetSaveFailureHandler(SaveFailureHandler handler) { saveFailed_ = std::move(handler); }

    // Writes a profile (−1 = shown) to a file of the user's choice; refused for the default files
    // and for a record without Left Click on the normal layer.
    bool ExportProfile(int profile, const std::filesystem::path& path,
                       std::string* error = nullptr);
    // Reads a valid file of the user's choice over a profile (−1 = shown) and relinks its macro
    // entries; the record is then held (TakeRecord). Refused for the default files; a rejected
    // file (one without Left Click included) leaves the profile unchanged.
    // `read` (when given) receives the outcome of reading the file.
    bool ImportProfile(int profile, const std::filesystem::path& path,
                       MacroRelinker* relinker = nullptr, ProfileFileRead* read = nullptr);

    // False when the path names one of the five default profile files, as the file system
    // compares names: the same file where both exist (links, and on Windows any case and
    // trailing dots or spaces); otherwise the same path after making it absolute and resolving
    // ".", ".." and links, without regard to case on Windows.
    bool MayUseFileName(const std::filesystem::path& path) const;

    // The stored active profile; 0 when the file is missing or the value is outside 0 … 4.
    int ReadActiveProfile() const;
    bool WriteActiveProfile(int profile);

    // Removes the settings file and the five default profile files (uninstall).
    void DeleteOwnFiles();

  private:
    bool EnsureFolder() const;
    // defaults: the record holds only the factory settings (see WriteDefaultsFileAtomically).
    bool WriteRecord(const std::filesystem::path& path, ProfileRecord& record, std::string* error,
                     bool defaults = false) const;

    bool Failed(const std::string& sentence) const;
    int PendingEditMask() const;
    bool WritePendingEditMask(int mask);
    // A damaged file renamed out of the way; empty when that failed.
    std::filesystem::path KeepDamaged(const std::filesystem::path& file) const;
    void Met(int profile, ProfileFileProblem problem);

    enum class Held { kNo, kYes, kLeftAlone };

    MouseStorage& storage_;
    std::filesystem::path configFolder_;
    SaveFailureHandler saveFailed_;
    FileProblemHandler problem_;
    std::array<Held, kProfileCount> held_{};
    std::array<std::optional<ProfileFileProblem>, kProfileCount> problems_{};
};

}  // namespace kt57
