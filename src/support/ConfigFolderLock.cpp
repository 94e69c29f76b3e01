/*
 * Lets programs that share a configuration folder take turns by means of an exclusive system lock
 * on one file. Acquire repeats TryAcquire, which opens the file, asks for the lock without waiting
 * and, on success, writes the process id and program name into the file. A waiter reads those
 * lines back through Holder to say whom it waits for; they are information, while ownership rests
 * on the system lock and held_. Opening, locking and releasing are written separately for Windows
 * and POSIX, and the waiting loop and its sentences are shared.
 */
#include "support/ConfigFolderLock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "support/AtomicFile.h"
#include "support/SystemErrors.h"
#include "support/Utf8Path.h"

namespace kt57 {

namespace fs = std::filesystem;

namespace {

// The holder's lines: "pid=1234" and "program=kt57ctl"; far below this.
constexpr size_t kMaxHolderFileSize = 4096;

// Uses whichever parts are known: "another KT57 program (kt57ctl, pid 1234)" with both, and the
// bare phrase with neither.
std::string HolderText(const std::optional<LockHolder>& holder) {
    if (!holder) return "another KT57 program";
    std::string inside;
    if (!holder->program.empty()) inside = holder->program;
    if (holder->pid > 0) {
        if (!inside.empty()) inside += ", ";
        inside += "pid " + std::to_string(holder->pid);
    }
    return inside.empty() ? "another KT57 program" : "another KT57 program (" + inside + ")";
}

// Whole seconds are given as seconds, the rest as milliseconds: 30000 gives "30 seconds", 1000
// gives "1 second" and 1500 gives "1500 ms".
std::string DurationText(std::chrono::milliseconds duration) {
    const long long ms = duration.count();
    if (ms % 1000 != 0) return std::to_string(ms) + " ms";
    const long long seconds = ms / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// Only what a holder would write: a short name of printable characters.
bool IsProgramName(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    for (char c : text) {
        // Control characters would upset the sentence shown to the user. The cast matters where
        // char is signed: bytes from 0x80 up, as in UTF-8 names, would otherwise be negative and
        // be refused.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace

std::chrono::steady_clock::time_point SystemLockWaitClock::Now() {
    return std::chrono::steady_clock::now();
}

void SystemLockWaitClock::Pause(std::chrono::milliseconds interval) {
    std::this_thread::sleep_for(interval);
}

// Touches no file yet. path_ is built from the member folder_, as the parameter has already been
// moved from, so folder_ must stay declared before path_.
ConfigFolderLock::ConfigFolderLock(fs::path folder, std::string program)
    : folder_(std::move(folder)),
      path_(folder_ / kConfigFolderLockFileName),
      program_(std::move(program)) {}

ConfigFolderLock::~ConfigFolderLock() {
    Release();
}

// The source is left not held and without a handle or descriptor, so its destructor cannot give up
// the lock that now belongs to this object.
ConfigFolderLock::ConfigFolderLock(ConfigFolderLock&& other) noexcept
    : folder_(std::move(other.folder_)),
      path_(std::move(other.path_)),
      program_(std::move(other.program_)),
      held_(std::exchange(other.held_, false)),
#ifdef _WIN32
      handle_(std::exchange(other.handle_, nullptr))
#else
      fd_(std::exchange(other.fd_, -1)),
      writable_(std::exchange(other.writable_, false))
#endif
{
}

ConfigFolderLock& ConfigFolderLock::operator=(ConfigFolderLock&& other) noexcept {
    if (this == &other) return *this;
    // This object's own lock and open file must go first, or overwriting the members would leak
    // them. The self-check above keeps a self-move from dropping the lock.
    Release();
    folder_ = std::move(other.folder_);
    path_ = std::move(other.path_);
    program_ = std::move(other.program_);
    held_ = std::exchange(other.held_, false);
#ifdef _WIN32
    handle_ = std::exchange(other.handle_, nullptr);
#else
    fd_ = std::exchange(other.fd_, -1);
    writable_ = std::exchange(other.writable_, false);
#endif
    return *this;
}

#ifdef _WIN32

bool ConfigFolderLock::Open(std::string* error) {
    // The file stays open after a busy attempt, so the next attempt reuses it.
    if (handle_ != nullptr) return true;
    // Full sharing lets other programs open the file while this one has it open; exclusion comes
    // from the byte-range lock alone.
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error)
            *error = "cannot open the lock file " + Utf8FromPath(path_) + ": " +
                     SystemErrorText(static_cast<int>(GetLastError()));
        return false;
    }
    handle_ = file;
    return true;
}

void ConfigFolderLock::Close() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

namespace {
// The byte locked lies far beyond the holder's lines: Windows locks are mandatory for the
// bytes they cover, and waiting programs must still read who holds it.
OVERLAPPED LockedRange() {
    OVERLAPPED range{};
    range.Offset = 0;
    // OffsetHigh counts units of 4 GiB, so the locked byte is number 4294967296. Windows allows a
    // lock past the end of the file, and the file does not grow for it. Locking and unlocking must
    // name the same range.
    range.OffsetHigh = 1;
    return range;
}
}  // namespace

ConfigFolderLock::Attempt ConfigFolderLock::TryAcquire(std::string* error) {
    if (held_) return Attempt::kAcquired;
    if (!Open(error)) return Attempt::kFailed;
    OVERLAPPED range = LockedRange();
    if (LockFileEx(static_cast<HANDLE>(handle_),
                   LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        held_ = true;
        WriteHolder();
        return Attempt::kAcquired;
    }
    const DWORD code = GetLastError();
    // Busy keeps the handle for the next attempt, while any other error closes it, so that a later
    // attempt opens the file afresh.
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return Attempt::kBusy;
    if (error)
        *error =
            "cannot lock " + Utf8FromPath(path_) + ": " + SystemErrorText(static_cast<int>(code));
    Close();
    return Attempt::kFailed;
}

void ConfigFolderLock::WriteHolder() {
    const std::string text =
        "pid=" + std::to_string(CurrentProcessId()) + "\nprogram=" + program_ + "\n";
    HANDLE file = static_cast<HANDLE>(handle_);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    DWORD written = 0;
    // Writing moves the file position to the end of the new text, and SetEndOfFile cuts there,
    // which removes the tail of a longer earlier text.
    if (WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        SetEndOfFile(file);
}

void ConfigFolderLock::Release() {
    if (held_) {
        HANDLE file = static_cast<HANDLE>(handle_);
        // The lines are cleared while the lock is still held; done after unlocking, this could
        // wipe what the next holder has just written.
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
        OVERLAPPED range = LockedRange();
        UnlockFileEx(file, 0, 1, 0, &range);
        held_ = false;
    }
    Close();
}

#else

bool ConfigFolderLock::Open(std::string* error) {
    if (fd_ >= 0) return true;
    // Never through a link, and never anything but a regular file: the holder's lines are
    // written into it.
    const int flags = O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    // O_NONBLOCK keeps the open from hanging on a pipe that bears this name; the file type is
    // checked below.
    int fd = ::open(path_.c_str(), O_RDWR | flags, 0600);
    // Records the outcome of the read-write open, before the read-only fallback. With a read-only
    // descriptor the lock works as usual, but no holder's lines are written or cleared.
    writable_ = fd >= 0;
    // A lock file we may only read (made by another user in a shared folder) still locks.
    if (fd < 0 && errno == EACCES) fd = ::open(path_.c_str(), O_RDONLY | flags, 0600);
    if (fd < 0) {
        if (error) {
            *error = errno == ELOOP ? "the lock file " + Utf8FromPath(path_) +
                                          " is a symbolic link, which is not followed"
                                    : "cannot open the lock file " + Utf8FromPath(path_) + ": " +
                                          SystemErrorText(errno);
        }
        return false;
    }
    struct stat st {};
    // Checks the opened descriptor rather than the path, so the answer concerns the very file that
    // will be locked even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = "the lock file " + Utf8FromPath(path_) + " is not a regular file";
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void ConfigFolderLock::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    writable_ = false;
}

ConfigFolderLock::Attempt ConfigFolderLock::TryAcquire(std::string* error) {
    if (held_) return Attempt::kAcquired;
    if (!Open(error)) return Attempt::kFailed;
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            WriteHolder();
            return Attempt::kAcquired;
        }
        // A signal interrupted the call, which says nothing about the lock, so it is asked for
        // again at once.
        if (errno == EINTR) continue;
        // The descriptor stays open for the next attempt; Acquire closes it when it gives up.
        if (errno == EWOULDBLOCK) return Attempt::kBusy;
        if (error) *error = "cannot lock " + Utf8FromPath(path_) + ": " + SystemErrorText(errno);
        Close();
        return Attempt::kFailed;
    }
}

void ConfigFolderLock::WriteHolder() {
    if (!writable_) return;
    const std::string text =
        "pid=" + std::to_string(CurrentProcessId()) + "\nprogram=" + program_ + "\n";
    // Best effort: the lock holds whether or not others can read who holds it.
    if (::ftruncate(fd_, 0) == 0) (void)!::pwrite(fd_, text.data(), text.size(), 0);
}

void ConfigFolderLock::Release() {
    // After a busy attempt the file is open but the lock is another program's, so emptying it
    // without this check would erase that holder's lines.
    if (held_) {
        // Emptied first, so that nobody reads this program's lines once it no longer holds it.
        if (writable_) (void)!::ftruncate(fd_, 0);
        (void)::flock(fd_, LOCK_UN);
        held_ = false;
    }
    Close();
}

#endif

std::optional<LockHolder> ConfigFolderLock::Holder() const {
    // Reads by path and without taking the lock, so the text may be empty or half written while
    // the holder changes. The result is fit for messages, not for deciding who owns the lock.
    const FileRead read = ReadRegularFile(path_, kMaxHolderFileSize);
    if (read.status != FileReadStatus::kRead) return std::nullopt;
    LockHolder holder;
    std::string_view text(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size());
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still parsed, and the empty remainder then ends the
        // loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.substr(0, 4) == "pid=") {
            int64_t pid = 0;
            // At most 18 digits are accepted, since 999999999999999999 still fits int64_t and the
            // sum below cannot overflow. "pid=1234" gives 1234; "pid=12x4" clears digits at the x,
            // and the partial 12 is discarded.
            bool digits = line.size() > 4 && line.size() <= 4 + 18;
            for (char c : line.substr(4)) {
                digits = digits && c >= '0' && c <= '9';
                if (digits) pid = pid * 10 + (c - '0');
            }
            if (digits) holder.pid = pid;
        } else if (line.substr(0, 8) == "program=" && IsProgramName(line.substr(8))) {
            holder.program = std::string(line.substr(8));
        }
    }
    // A released lock leaves an empty file, which ends up here as "not known".
    if (holder.pid == 0 && holder.program.empty()) return std::nullopt;
    return holder;
}

std::string ConfigFolderLock::WaitingSentence(const std::optional<LockHolder>& holder) const {
    return "Waiting for " + HolderText(holder) + " to finish with the mouse and the settings in " +
           Utf8FromPath(folder_) + " …";
}

std::string ConfigFolderLock::GaveUpSentence(const std::optional<LockHolder>& holder,
                                             std::chrono::milliseconds bound) const {
    // Names the bound that was asked for, not the time measured, which can be slightly longer.
    return "Gave up after " + DurationText(bound) + ": " + HolderText(holder) +
           " is still using the mouse and the settings in " + Utf8FromPath(folder_) +
           "; try again when it has finished.";
}

bool ConfigFolderLock::Acquire(const LockWaitOptions& options, const LockWaitNotice& notice,
                               std::string* error) {
    SystemLockWaitClock systemClock;
    LockWaitClock& clock = options.clock ? *options.clock : systemClock;
    const auto start = clock.Now();
    // A poll of zero or less becomes 1 ms, so that the loop does not spin without a pause.
    const auto poll = options.poll.count() > 0 ? options.poll : std::chrono::milliseconds(1);
    bool told = false;
    std::optional<LockHolder> toldHolder;
    for (;;) {
        std::string why;
        // The attempt comes before the time check, so even a bound of zero tries once.
        switch (TryAcquire(&why)) {
            case Attempt::kAcquired:
                return true;
            case Attempt::kFailed:
                if (error) *error = "Cannot lock the configuration folder: " + why + ".";
                return false;
            case Attempt::kBusy:
                break;
        }
        const std::optional<LockHolder> holder = Holder();
        const auto waited = clock.Now() - start;
        if (waited >= options.bound) {
            // The lock is not held here; this just lets go of the file kept open between attempts.
            Close();
            if (error) *error = GaveUpSentence(holder, options.bound);
            return false;
        }
        // Speaks on the first wait and then whenever the holder read differs from the one last
        // told, including a change between unknown and known. Repeated polls against the same
        // holder stay silent.
        if (!told || holder != toldHolder) {
            told = true;
            toldHolder = holder;
            if (notice) notice(holder ? *holder : LockHolder{}, WaitingSentence(holder));
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(options.bound - waited);
        // The last pause is shortened to the time left: with a bound of 30000 ms, a poll of 100
        // and 29950 gone, it is 50 ms. A remainder under a millisecond is cut to 0 by the cast and
        // raised to 1, so the pause is not empty.
        clock.Pause(std::min(poll, std::max(left, std::chrono::milliseconds(1))));
    }
}

}  // namespace kt57
