#include "support/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "support/SystemErrors.h"
#include "support/Utf8Path.h"

namespace kt57 {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTemporaryMarker = ".kt57-tmp-";
constexpr size_t kTemporarySuffixDigits = 6;
// Room left for the target's name inside a temporary name, so that the marker, the process id
// and the suffix still fit into a file name of 255 bytes.
constexpr size_t kTemporaryNameRoom = 160;

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// ".<name>.kt57-tmp-<pid>-<suffix>" beside the target: hidden from casual listings, and
// recognisable as ours by RemoveStaleTemporaryFiles.
fs::path TemporaryNameFor(const fs::path& target) {
    std::random_device device;
    std::uniform_int_distribution<unsigned> digits(0, 0xFFFFFF);
    char tail[48];
    std::snprintf(tail, sizeof tail, "%lld-%06x", static_cast<long long>(CurrentProcessId()),
                  digits(device));
    fs::path::string_type name = target.filename().native();
    if (name.size() > kTemporaryNameRoom) name.resize(kTemporaryNameRoom);
    fs::path temp = fs::path(fs::path::string_type(1, '.') + name);
    temp += std::string(kTemporaryMarker);
    temp += tail;
    return target.parent_path() / temp;
}

bool ProcessIsAlive(int64_t pid) {
    if (pid <= 0) return false;
#ifdef _WIN32
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
#else
    if (pid > INT32_MAX) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

// Writes all of data to an open descriptor or handle; the system's error number on failure.
#ifdef _WIN32
bool WriteAll(HANDLE file, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}
#else
int WriteAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}
#endif

// What the writer found at the path it was given, links followed.
struct Target {
    enum class Kind { kNew, kRegular, kWriteThrough };
    Kind kind = Kind::kNew;
    fs::path path;  // the file to create, replace or write through
#ifndef _WIN32
    struct stat status {};  // kRegular: the file that is replaced
#endif
};

#ifdef _WIN32

bool FindTarget(const fs::path& path, Target& target, std::string* error) {
    // Windows has no sticky folders; a link is followed to the file it names.
    target.path = path;
    std::error_code ec;
    if (fs::is_symlink(path, ec)) {
        fs::path resolved = fs::weakly_canonical(path, ec);
        if (!ec) target.path = resolved;
    }
    const fs::file_status status = fs::status(target.path, ec);
    switch (status.type()) {
        case fs::file_type::not_found:
            target.kind = Target::Kind::kNew;
            return true;
        case fs::file_type::regular:
            target.kind = Target::Kind::kRegular;
            return true;
        case fs::file_type::directory:
            SetError(error, Utf8FromPath(target.path) + " is a folder");
            return false;
        case fs::file_type::none:
            SetError(error, "cannot examine " + Utf8FromPath(target.path) + ": " + ec.message());
            return false;
        default:
            // A device such as NUL: written through.
            target.kind = Target::Kind::kWriteThrough;
            return true;
    }
}

bool WriteTemporary(const fs::path& temp, const Target&, const void* data, size_t size,
                    std::string* error, bool flush) {
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetError(error, "cannot create " + Utf8FromPath(temp) + ": " +
                            SystemErrorText(static_cast<int>(GetLastError())));
        return false;
    }
    bool ok = WriteAll(file, data, size);
    if (ok && flush) ok = FlushFileBuffers(file) != 0;
    if (!ok)
        SetError(error, "cannot write " + Utf8FromPath(temp) + ": " +
                            SystemErrorText(static_cast<int>(GetLastError())));
    CloseHandle(file);
    return ok;
}

bool RenameOver(const fs::path& temp, const fs::path& target, std::string* error, bool flush) {
    if (MoveFileExW(temp.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | (flush ? MOVEFILE_WRITE_THROUGH : 0))) {
        return true;
    }
    SetError(error, "cannot replace " + Utf8FromPath(target) + ": " +
                        SystemErrorText(static_cast<int>(GetLastError())));
    return false;
}

bool WriteThrough(const Target& target, const void* data, size_t size, std::string* error, bool) {
    HANDLE file =
        CreateFileW(target.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetError(error, "cannot open " + Utf8FromPath(target.path) + ": " +
                            SystemErrorText(static_cast<int>(GetLastError())));
        return false;
    }
    const bool ok = WriteAll(file, data, size);
    if (!ok)
        SetError(error, "cannot write " + Utf8FromPath(target.path) + ": " +
                            SystemErrorText(static_cast<int>(GetLastError())));
    CloseHandle(file);
    return ok;
}

#else

// The rule of the kernel's fs.protected_symlinks: a link in a sticky folder that everybody may
// write to is followed only by its owner, or when it belongs to the folder's owner. Anyone can
// plant a link in /tmp; without the rule it would send our write to any file we may write.
bool MayFollowLink(const fs::path& link, const struct stat& linkStatus, std::string* error) {
    const fs::path folder = link.parent_path().empty() ? fs::path(".") : link.parent_path();
    struct stat folderStatus {};
    if (::stat(folder.c_str(), &folderStatus) != 0) {
        SetError(error, "cannot examine the folder " + Utf8FromPath(folder) + ": " +
                            SystemErrorText(errno));
        return false;
    }
    const bool shared =
        (folderStatus.st_mode & S_ISVTX) != 0 && (folderStatus.st_mode & S_IWOTH) != 0;
    if (!shared || linkStatus.st_uid == ::geteuid() || linkStatus.st_uid == folderStatus.st_uid)
        return true;
    SetError(error, Utf8FromPath(link) + " is a symbolic link that another user (uid " +
                        std::to_string(linkStatus.st_uid) + ") made in the shared folder " +
                        Utf8FromPath(folder) + "; it is not followed");
    return false;
}

// Follows the path's own links by hand (the folders on the way are left to the system, whose
// protection does not cover them either), so that every link is held to MayFollowLink before it
// is followed, and the rename lands on the file the link names, not on the link.
bool FindTarget(const fs::path& path, Target& target, std::string* error) {
    constexpr int kMaxLinks = 40;  // as the kernel's own limit
    fs::path current = path;
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            const int code = errno;
            if (code == ENOENT) {
                // Nothing there (a link to a missing file creates that file, as open() would).
                target.kind = Target::Kind::kNew;
                target.path = current;
                return true;
            }
            SetError(error,
                     "cannot examine " + Utf8FromPath(current) + ": " + SystemErrorText(code));
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            if (!MayFollowLink(current, st, error)) return false;
            std::string text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
            const ssize_t n = ::readlink(current.c_str(), text.data(), text.size());
            if (n < 0) {
                SetError(error, "cannot read the symbolic link " + Utf8FromPath(current) + ": " +
                                    SystemErrorText(errno));
                return false;
            }
            text.resize(static_cast<size_t>(n));
            fs::path next(text);
            if (next.is_relative()) next = current.parent_path() / next;
            struct stat nextStatus {};
            struct stat followed {};
            if (::lstat(next.c_str(), &nextStatus) != 0 && errno == ENOENT &&
                ::stat(current.c_str(), &followed) == 0) {
                // The link's text names nothing, yet the system follows it: one of its own links
                // (/dev/stdout → /proc/self/fd/1 → "pipe:[…]"). Written through what it opens.
                if (S_ISDIR(followed.st_mode)) {
                    SetError(error, Utf8FromPath(current) + " leads to a folder");
                    return false;
                }
                target.kind = Target::Kind::kWriteThrough;
                target.path = current;
                return true;
            }
            current = next;
            continue;
        }
        target.path = current;
        if (S_ISREG(st.st_mode)) {
            target.kind = Target::Kind::kRegular;
            target.status = st;
            return true;
        }
        if (S_ISDIR(st.st_mode)) {
            SetError(error, Utf8FromPath(current) + " is a folder");
            return false;
        }
        if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
            target.kind = Target::Kind::kWriteThrough;
            return true;
        }
        SetError(error, Utf8FromPath(current) +
                            " is neither a regular file nor a FIFO or device; it is left as it is");
        return false;
    }
    SetError(error, Utf8FromPath(path) + " leads through too many symbolic links");
    return false;
}

bool WriteTemporary(const fs::path& temp, const Target& target, const void* data, size_t size,
                    std::string* error, bool flush) {
    const bool replacing = target.kind == Target::Kind::kRegular;
    const mode_t mode = replacing ? (target.status.st_mode & 0777) : 0666;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        SetError(error, "cannot create " + Utf8FromPath(temp) + ": " + SystemErrorText(errno));
        return false;
    }
    if (replacing) {
        // Owner and group as before where we may give them (always as root, the group when we
        // belong to it); then the mode, which open() narrowed by the umask and a change of
        // owner may clear. Best effort: the content matters more than its bookkeeping.
        if (target.status.st_uid != ::geteuid() || target.status.st_gid != ::getegid()) {
            if (::fchown(fd, target.status.st_uid, target.status.st_gid) != 0)
                (void)::fchown(fd, static_cast<uid_t>(-1), target.status.st_gid);
        }
        (void)::fchmod(fd, mode);
    }
    if (const int code = WriteAll(fd, data, size)) {
        SetError(error, "cannot write " + Utf8FromPath(temp) + ": " + SystemErrorText(code));
        ::close(fd);
        return false;
    }
    if (flush && ::fsync(fd) != 0) {
        SetError(error, "cannot flush " + Utf8FromPath(temp) + ": " + SystemErrorText(errno));
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        SetError(error, "cannot close " + Utf8FromPath(temp) + ": " + SystemErrorText(errno));
        return false;
    }
    return true;
}

bool RenameOver(const fs::path& temp, const fs::path& target, std::string* error, bool flush) {
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        SetError(error, "cannot replace " + Utf8FromPath(target) + ": " + SystemErrorText(errno));
        return false;
    }
    if (!flush) return true;
    // Make the rename itself durable; a folder that cannot be opened or synced is not an error
    // for the caller, the data is already complete under its final name.
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// A FIFO or a device: opened and written in place. Opened without waiting, so a FIFO that no
// program reads from is refused instead of blocking the writer for good.
bool WriteThrough(const Target& target, const void* data, size_t size, std::string* error,
                  bool flush) {
    const std::string name = Utf8FromPath(target.path);
    const int fd = ::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENXIO)
            SetError(error, "no program reads from the FIFO " + name);
        else
            SetError(error, "cannot open " + name + ": " + SystemErrorText(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        SetError(error, "cannot write " + name + ": it is no longer what it was");
        ::close(fd);
        return false;
    }
    // A regular file reached through one of the system's own links (standard output sent to a
    // file) gets exactly the new content.
    if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        SetError(error, "cannot write " + name + ": " + SystemErrorText(errno));
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (const int code = WriteAll(fd, data, size)) {
        SetError(error, "cannot write " + name + ": " + SystemErrorText(code));
        ::close(fd);
        return false;
    }
    // Pipes and terminals cannot be synced; a regular file reached this way can.
    if (flush && S_ISREG(st.st_mode) && ::fsync(fd) != 0) {
        SetError(error, "cannot flush " + name + ": " + SystemErrorText(errno));
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0 && S_ISREG(st.st_mode)) {
        SetError(error, "cannot close " + name + ": " + SystemErrorText(errno));
        return false;
    }
    return true;
}

#endif

bool WriteAtomically(const fs::path& path, const void* data, size_t size, std::string* error,
                     bool flush) {
    if (path.empty() || !path.has_filename()) {
        SetError(error, "no file name given");
        return false;
    }
    if (size > 0 && data == nullptr) {
        SetError(error, "no data given for " + Utf8FromPath(path));
        return false;
    }
    Target target;
    if (!FindTarget(path, target, error)) return false;
    if (target.kind == Target::Kind::kWriteThrough)
        return WriteThrough(target, data, size, error, flush);

    std::error_code ec;
    const fs::path folder = target.path.parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        SetError(error, "the folder " + Utf8FromPath(folder) + " does not exist");
        return false;
    }
    RemoveStaleTemporaryFiles(folder.empty() ? fs::path(".") : folder);

    fs::path temp;
    bool written = false;
    for (int attempt = 0; attempt < 8 && !written; ++attempt) {
        temp = TemporaryNameFor(target.path);
        if (fs::exists(fs::symlink_status(temp, ec))) continue;
        written = WriteTemporary(temp, target, data, size, error, flush);
        if (!written) {
            fs::remove(temp, ec);
            return false;
        }
    }
    if (!written) {
        SetError(error, "cannot find a free temporary name beside " + Utf8FromPath(target.path));
        return false;
    }
    if (!RenameOver(temp, target.path, error, flush)) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

}  // namespace

bool WriteFileAtomically(const fs::path& path, const void* data, size_t size, std::string* error) {
    return WriteAtomically(path, data, size, error, true);
}

// Passing false skips both the flush of the data and the one that makes the rename durable.
bool WriteDefaultsFileAtomically(const fs::path& path, const void* data, size_t size,
                                 std::string* error) {
    return WriteAtomically(path, data, size, error, false);
}

std::optional<int64_t> TemporaryFileWriter(std::string_view name) {
    // ".<name>.kt57-tmp-<pid>-<hex6>"
    if (name.size() < 2 || name.front() != '.') return std::nullopt;
    const size_t marker = name.rfind(kTemporaryMarker);
    if (marker == std::string_view::npos || marker < 1) return std::nullopt;
    std::string_view tail = name.substr(marker + kTemporaryMarker.size());
    const size_t dash = tail.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 18) return std::nullopt;
    int64_t pid = 0;
    for (char c : tail.substr(0, dash)) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    const std::string_view suffix = tail.substr(dash + 1);
    if (suffix.size() != kTemporarySuffixDigits) return std::nullopt;
    for (char c : suffix) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    return pid;
}

size_t RemoveStaleTemporaryFiles(const fs::path& folder, const StaleTemporaryRule& rule) {
    size_t removed = 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return 0;
    const auto now = fs::file_time_type::clock::now();
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path entry = it->path();
        const std::optional<int64_t> writer = TemporaryFileWriter(Utf8FromPath(entry.filename()));
        if (!writer) continue;
        std::error_code entryError;
#ifdef _WIN32
        if (fs::symlink_status(entry, entryError).type() != fs::file_type::regular) continue;
#else
        struct stat st {};
        if (::lstat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
#endif
        const auto written = fs::last_write_time(entry, entryError);
        if (entryError) continue;
        const auto age = now - written;
        const bool stale =
            age >= rule.anyWriterAge || (age >= rule.deadWriterAge &&
                                         *writer != CurrentProcessId() && !ProcessIsAlive(*writer));
        if (stale && fs::remove(entry, entryError)) ++removed;
    }
    return removed;
}

FileRead ReadRegularFile(const fs::path& path, size_t maxBytes) {
    FileRead read;
    const size_t wanted = maxBytes == SIZE_MAX ? SIZE_MAX : maxBytes + 1;
    auto take = [&](auto&& readSome) {
        // Grows with what arrives, not with what the file claims, so a file that is larger
        // than it says (or grows meanwhile) still stops at the limit.
        char buffer[16384];
        while (read.bytes.size() < wanted) {
            const size_t chunk = std::min(sizeof buffer, wanted - read.bytes.size());
            const long long got = readSome(buffer, chunk);
            if (got < 0) {
                read.status = FileReadStatus::kUnreadable;
                read.bytes.clear();
                return;
            }
            if (got == 0) break;
            read.bytes.insert(read.bytes.end(), buffer, buffer + got);
        }
        read.status =
            read.bytes.size() > maxBytes ? FileReadStatus::kTooLarge : FileReadStatus::kRead;
    };
#ifdef _WIN32
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
        read.status = FileReadStatus::kMissing;
        return read;
    }
    if (ec) {
        read.errorCode = ec.value();
        return read;
    }
    if (status.type() != fs::file_type::regular) {
        read.status = FileReadStatus::kNotRegularFile;
        return read;
    }
    read.fileSize = fs::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        read.errorCode = EACCES;
        return read;
    }
    take([&in](char* buffer, size_t size) -> long long {
        in.read(buffer, static_cast<std::streamsize>(size));
        if (in.bad()) return -1;
        return static_cast<long long>(in.gcount());
    });
    if (read.status == FileReadStatus::kUnreadable) read.errorCode = EIO;
#else
    // Opened without waiting (a FIFO without a writer would block the open itself) and checked
    // on the open descriptor, so the file cannot be swapped between the check and the read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        read.errorCode = errno;
        read.status = errno == ENOENT || errno == ENOTDIR ? FileReadStatus::kMissing
                                                          : FileReadStatus::kUnreadable;
        return read;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        read.errorCode = errno;
        ::close(fd);
        return read;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        read.status = FileReadStatus::kNotRegularFile;
        return read;
    }
    read.fileSize = static_cast<uint64_t>(st.st_size);
    int readError = 0;
    take([fd, &readError](char* buffer, size_t size) -> long long {
        for (;;) {
            const ssize_t n = ::read(fd, buffer, size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) readError = errno;
            return static_cast<long long>(n);
        }
    });
    if (read.status == FileReadStatus::kUnreadable) read.errorCode = readError;
    ::close(fd);
#endif
    return read;
}

std::string FileReadProblem(const FileRead& read, size_t maxBytes) {
    switch (read.status) {
        case FileReadStatus::kRead:
            return {};
        case FileReadStatus::kMissing:
            return "does not exist";
        case FileReadStatus::kNotRegularFile:
            return "is not a regular file";
        case FileReadStatus::kTooLarge: {
            const bool mib = maxBytes >= 1024 * 1024 && maxBytes % (1024 * 1024) == 0;
            return "is larger than " + (mib ? std::to_string(maxBytes / (1024 * 1024)) + " MiB"
                                            : std::to_string(maxBytes) + " bytes");
        }
        case FileReadStatus::kUnreadable:
            break;
    }
    return "cannot be read" +
           (read.errorCode != 0 ? ": " + SystemErrorText(read.errorCode) : std::string());
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const fs::path& path) {
    FileRead read = ReadRegularFile(path, SIZE_MAX);
    if (read.status != FileReadStatus::kRead) return std::nullopt;
    // A member is not moved implicitly on return, so without std::move the whole buffer would be
    // copied.
    return std::move(read.bytes);
}

}  // namespace kt57
