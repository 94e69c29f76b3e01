#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kt57 {

// The lock file in the configuration folder. It is never removed: two programs that each made
// their own file after the other removed one would both hold "the" lock.
inline constexpr const char* kConfigFolderLockFileName = "kt57.lock";

// Who holds the lock, as its file says (written by the holder when it takes the lock).
struct LockHolder {
    int64_t pid = 0;      // 0 when not known
    std::string program;  // "kt57", "kt57ctl" …; empty when not known

    bool operator==(const LockHolder&) const = default;
};

// The time a wait for the lock runs on: the system's steady clock, or a virtual one in tests.
class LockWaitClock {
  public:
    virtual ~LockWaitClock() = default;
    virtual std::chrono::steady_clock::time_point Now() = 0;
    // Waits before the next attempt; a window may process its events meanwhile.
    virtual void Pause(std::chrono::milliseconds interval) = 0;
};

// Real time: Pause sleeps the calling thread.
class SystemLockWaitClock final : public LockWaitClock {
  public:
    std::chrono::steady_clock::time_point Now() override;
    void Pause(std::chrono::milliseconds interval) override;
};

struct LockWaitOptions {
    // How long Acquire waits for another program before it gives up. Long enough for any
    // exchange of settings with the mouse (a few seconds at worst, with its retries); a firmware
    // download takes longer, and a caller that may meet one passes a longer bound.
    std::chrono::milliseconds bound{30000};
    // Time between two attempts.
    std::chrono::milliseconds poll{100};
    // nullptr: real time.
    LockWaitClock* clock = nullptr;
};

// Called when Acquire starts to wait, and again when the holder it waits for changes: the
// holder as far as known and one sentence saying what the program waits for.
using LockWaitNotice = std::function<void(const LockHolder& holder, const std::string& sentence)>;

// The per-user lock of the configuration folder. It serialises every read-modify-write of the
// folder's files and every exchange with the mouse between the utility and any number of
// kt57ctl runs: whoever changes profile files, settings files or macro.orb, or talks to the
// mouse, holds it for the whole of that step (read, change, write).
//
// An advisory lock on kConfigFolderLockFileName: flock() on Linux and other POSIX systems,
// LockFileEx() on Windows. The system drops it when its holder ends in any way, so a killed
// program never leaves the folder locked. The lock belongs to this object (two objects of one
// process exclude each other as two programs do); it is not recursive.
class ConfigFolderLock {
  public:
    // program: the name other programs are shown while they wait for this one.
    ConfigFolderLock(std::filesystem::path folder, std::string program);
    ~ConfigFolderLock();
    ConfigFolderLock(const ConfigFolderLock&) = delete;
    ConfigFolderLock& operator=(const ConfigFolderLock&) = delete;
    ConfigFolderLock(ConfigFolderLock&& other) noexcept;
    ConfigFolderLock& operator=(ConfigFolderLock&& other) noexcept;

    enum class Attempt {
        kAcquired,  // held now (or already was)
        kBusy,      // another holds it
        kFailed,    // the lock file cannot be used; *error says why
    };
    // One attempt that never waits.
    Attempt TryAcquire(std::string* error = nullptr);

    // Tries until the lock is held or options.bound has passed, pausing options.poll between
    // attempts; notice (when set) is told what it waits for. True when held; otherwise false
    // with one sentence in *error (it gave up, or the lock file cannot be used).
    bool Acquire(const LockWaitOptions& options = {}, const LockWaitNotice& notice = {},
                 std::string* error = nullptr);

    // Gives the lock up (also done by the destructor). Nothing happens when it is not held.
    void Release();

    bool Held() const { return held_; }
    const std::filesystem::path& FilePath() const { return path_; }
    // Who holds the lock as its file says; std::nullopt when the file says nothing usable.
    std::optional<LockHolder> Holder() const;

    // The sentences Acquire uses.
    std::string WaitingSentence(const std::optional<LockHolder>& holder) const;
    std::string GaveUpSentence(const std::optional<LockHolder>& holder,
                               std::chrono::milliseconds bound) const;

  private:
    void Close();
    bool Open(std::string* error);
    void WriteHolder();

    std::filesystem::path folder_;
    std::filesystem::path path_;
    std::string program_;
    bool held_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;  // HANDLE; INVALID_HANDLE_VALUE is stored as nullptr
#else
    int fd_ = -1;
    bool writable_ = false;
#endif
};

}  // namespace kt57
