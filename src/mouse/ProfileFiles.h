#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "mouse/MouseStorage.h"

namespace kt57 {

inline constexpr const char* kMouseSettingsFileName = "Config_KT57Mx.ini";
inline constexpr const char* kProfileFileExtension = ".KT57Mx";
inline constexpr const char* kProfileFileFilterName = "KT57Mx Profile";

// Why a profile file was not accepted.
enum class ProfileFileStatus {
    kValid,
    kUnreadable,   // missing, not a regular file, or the read failed
    kWrongSize,    // not exactly one record long
    kBadChecksum,  // one record long, but the check word does not match
};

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

    // Profile 0 … 4 or all (negative): a valid file is taken as it is; a missing or damaged one
    // is replaced by the factory profile, which is written back. Then the device copies are set
    // from the active profile. A profile above 4 does nothing.
    void LoadProfileFiles(int profile);
    // Recomputes the record checksum and writes the file(s). Files that cannot be written are
    // skipped; the result says whether all concerned were written.
    bool SaveProfileFiles(int profile);

    // Called with one sentence naming the file whenever SaveProfileFiles or WriteActiveProfile
    // cannot write a file, whoever asked for the save: the user learns of it even where the
    // caller goes on (a write to the mouse, an attachment).
    using SaveFailureHandler = std::function<void(const std::string& sentence)>;
    void SetSaveFailureHandler(SaveFailureHandler handler) { saveFailed_ = std::move(handler); }

    // Writes a profile (−1 = shown) to a file of the user's choice; refused for the default files.
    bool ExportProfile(int profile, const std::filesystem::path& path,
                       std::string* error = nullptr);
    // Reads a valid file of the user's choice over a profile (−1 = shown) and relinks its macro
    // entries. Refused for the default files; a rejected file leaves the profile unchanged.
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

    MouseStorage& storage_;
    std::filesystem::path configFolder_;
    SaveFailureHandler saveFailed_;
};

}  // namespace kt57
