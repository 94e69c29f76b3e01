/*
 * Replaces files in one step and reads regular files up to a byte limit. Both public writers pass
 * through WriteAtomically, which settles the real target, fills a temporary file beside it and
 * renames that over the target; they differ only in the flush flag handed down to each step.
 * WriteTemporary and RenameOver exist once per platform behind the same roles. Reading shares one
 * loop that takes a platform's read call as a parameter. Failures come back as a false result or a
 * status, and the writers add a text when the caller gave a string for it.
 */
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
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "support/Utf8Path.h"

namespace kt57 {

namespace fs = std::filesystem;

namespace {

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// The system category reads errno values on POSIX and GetLastError values on Windows, so both
// halves can share this.
std::string SystemErrorText(int code) {
    return std::error_code(code, std::system_category()).message();
}

// A name beside the target that no other writer picks: the target's name, a dot prefix so it
// stays out of casual listings, and a random suffix.
fs::path TemporaryNameFor(const fs::path& target) {
    std::random_device device;
    std::uniform_int_distribution<unsigned> digits(0, 0xFFFFFF);
    char suffix[16];
    // The value has 24 bits and is padded to six digits: 0x1a2b gives "001a2b", so settings.ini is
    // written first as ".settings.ini.tmp-001a2b".
    std::snprintf(suffix, sizeof suffix, "%06x", digits(device));
    fs::path name = target.filename();
    name += ".tmp-";
    name += suffix;
    // Staying in the target's own folder keeps both names on one file system, which the final
    // rename depends on.
    return target.parent_path() / (fs::path(".") += name);
}

#ifdef _WIN32

bool WriteTemporary(const fs::path& temp, const void* data, size_t size, std::string* error,
                    bool flush) {
    // CREATE_NEW refuses a name that already exists instead of truncating that file, and the share
    // mode of 0 keeps others from opening the file while it is half written.
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetError(error, "cannot create " + Utf8FromPath(temp) + ": " +
                            SystemErrorText(static_cast<int>(GetLastError())));
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    bool ok = true;
    // WriteFile counts in a DWORD, so large data goes out in pieces of at most 1 GiB: 2.5 GiB
    // takes passes of 1, 1 and 0.5. With size 0 the loop is skipped and an empty file results.
    while (ok && done < size) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
        DWORD written = 0;
        // A write that succeeds with zero bytes counts as a failure, or the loop would never
        // advance.
        ok = WriteFile(file, bytes + done, chunk, &written, nullptr) && written > 0;
        done += written;
    }
    if (ok && flush) ok = FlushFileBuffers(file) != 0;
    // The text is built before CloseHandle, which could replace the last error code.
    if (!ok)
        SetError(error, "cannot write " + Utf8FromPath(temp) + ": " +
                            SystemErrorText(static_cast<int>(GetLastError())));
    CloseHandle(file);
    return ok;
}

bool RenameOver(const fs::path& temp, const fs::path& target, std::string* error, bool flush) {
    // Without the replace flag the move would fail as soon as the target exists. With flush, the
    // call returns only after the move has reached the disk.
    if (MoveFileExW(temp.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | (flush ? MOVEFILE_WRITE_THROUGH : 0))) {
        return true;
    }
    SetError(error, "cannot replace " + Utf8FromPath(target) + ": " +
                        SystemErrorText(static_cast<int>(GetLastError())));
    return false;
}

#else

bool WriteTemporary(const fs::path& temp, const void* data, size_t size, std::string* error,
                    const fs::path& target, bool flush) {
    // A new file gets the usual 0666 & ~umask; a replaced file keeps its permission bits, so
    // rewriting a settings file does not silently change who can read it.
    mode_t mode = 0666;
    struct stat old {};
    bool keepMode = ::stat(target.c_str(), &old) == 0;
    // The mask drops the file type bits from st_mode: 0100640 becomes 0640. With umask 077 and an
    // old mode of 0644, open() would create 0600, and the fchmod below brings back 0644.
    if (keepMode) mode = old.st_mode & 07777;
    // O_EXCL makes the open fail on an existing name, a symbolic link included, so nothing already
    // there is written into.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        SetError(error, "cannot create " + Utf8FromPath(temp) + ": " + SystemErrorText(errno));
        return false;
    }
    if (keepMode) (void)::fchmod(fd, mode);  // open() applied the umask; best effort
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, bytes + done, size - done);
        // An interrupted call wrote nothing, so the same range is tried again. This test must come
        // before the general one, which gives up.
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 sets no errno, so EIO stands in for it in the message.
        if (n <= 0) {
            SetError(error, "cannot write " + Utf8FromPath(temp) + ": " +
                                SystemErrorText(n < 0 ? errno : EIO));
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (flush && ::fsync(fd) != 0) {
        SetError(error, "cannot flush " + Utf8FromPath(temp) + ": " + SystemErrorText(errno));
        ::close(fd);
        return false;
    }
    // Some file systems report a delayed write error only at close, so the result decides whether
    // the file may be renamed. The descriptor is not closed a second time after a failure.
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
    // Syncing the file does not cover its entry in the folder, hence the separate descriptor. For
    // a bare file name the folder is ".".
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

#endif

}  // namespace

namespace {

bool WriteAtomically(const fs::path& path, const void* data, size_t size, std::string* error,
                     bool flush) {
    // A path that ends in a separator has no file name and is refused here as well.
    if (path.empty() || !path.has_filename()) {
        SetError(error, "no file name given");
        return false;
    }
    // A null pointer is accepted together with size 0, which writes an empty file.
    if (size > 0 && data == nullptr) {
        SetError(error, "no data given for " + Utf8FromPath(path));
        return false;
    }
    // Writing through a symbolic link replaces the file it points to and keeps the link.
    fs::path target = path;
    std::error_code ec;
    // Resolving before the temporary name is made also puts that file in the folder of the real
    // file, not in the link's.
    if (fs::is_symlink(path, ec)) {
        fs::path resolved = fs::weakly_canonical(path, ec);
        if (!ec) target = resolved;
    }
    if (fs::is_directory(target, ec)) {
        SetError(error, Utf8FromPath(target) + " is a folder");
        return false;
    }
    fs::path folder = target.parent_path();
    // An empty parent means the current folder, which needs no check.
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        SetError(error, "the folder " + Utf8FromPath(folder) + " does not exist");
        return false;
    }

    fs::path temp;
    bool written = false;
    // Only a name that is already taken leads to another attempt. A failed write ends the call at
    // once, since a new name would not cure a full disk or a missing permission.
    for (int attempt = 0; attempt < 8 && !written; ++attempt) {
        temp = TemporaryNameFor(target);
        if (fs::exists(temp, ec)) continue;
#ifdef _WIN32
        written = WriteTemporary(temp, data, size, error, flush);
#else
        written = WriteTemporary(temp, data, size, error, target, flush);
#endif
        if (!written) {
            fs::remove(temp, ec);
            return false;
        }
    }
    if (!written) {
        SetError(error, "cannot find a free temporary name beside " + Utf8FromPath(target));
        return false;
    }
    if (!RenameOver(temp, target, error, flush)) {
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

FileRead ReadRegularFile(const fs::path& path, size_t maxBytes) {
    FileRead read;
    // One byte past the limit tells a full file from a larger one: with a limit of 65536, a file
    // of exactly that size ends as kRead, while a longer one stops at 65537 bytes as kTooLarge.
    // SIZE_MAX is kept as it is because adding 1 would wrap to 0 and read nothing.
    const size_t wanted = maxBytes == SIZE_MAX ? SIZE_MAX : maxBytes + 1;
    auto take = [&](auto&& readSome) {
        // Grows with what arrives, not with what the file claims, so a file that is larger
        // than it says (or grows meanwhile) still stops at the limit.
        char buffer[16384];
        while (read.bytes.size() < wanted) {
            // For a limit of 65536 this gives four full chunks of 16384 and then a last one of a
            // single byte.
            const size_t chunk = std::min(sizeof buffer, wanted - read.bytes.size());
            const long long got = readSome(buffer, chunk);
            if (got < 0) {
                read.status = FileReadStatus::kUnreadable;
                // Bytes from before the failure are dropped, so a caller cannot take a partial
                // file for a whole one.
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
    // Tested before ec, because a missing path may be reported through the error code too.
    if (status.type() == fs::file_type::not_found) {
        read.status = FileReadStatus::kMissing;
        return read;
    }
    if (ec) return read;
    if (status.type() != fs::file_type::regular) {
        read.status = FileReadStatus::kNotRegularFile;
        return read;
    }
    read.fileSize = fs::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    if (!in) return read;
    take([&in](char* buffer, size_t size) -> long long {
        in.read(buffer, static_cast<std::streamsize>(size));
        // The last short read sets the stream's eof and fail bits although it delivered bytes, so
        // only bad() counts as an error. The next read then yields a count of 0, which ends the
        // loop.
        if (in.bad()) return -1;
        return static_cast<long long>(in.gcount());
    });
#else
    // Opened without waiting (a FIFO without a writer would block the open itself) and checked
    // on the open descriptor, so the file cannot be swapped between the check and the read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist
        // either.
        read.status = errno == ENOENT || errno == ENOTDIR ? FileReadStatus::kMissing
                                                          : FileReadStatus::kUnreadable;
        return read;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return read;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        read.status = FileReadStatus::kNotRegularFile;
        return read;
    }
    // Only reported to the caller; the loop does not rely on it.
    read.fileSize = static_cast<uint64_t>(st.st_size);
    take([fd](char* buffer, size_t size) -> long long {
        for (;;) {
            const ssize_t n = ::read(fd, buffer, size);
            if (n < 0 && errno == EINTR) continue;
            return static_cast<long long>(n);
        }
    });
    ::close(fd);
#endif
    return read;
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const fs::path& path) {
    FileRead read = ReadRegularFile(path, SIZE_MAX);
    if (read.status != FileReadStatus::kRead) return std::nullopt;
    // A member is not moved implicitly on return, so without std::move the whole buffer would be
    // copied.
    return std::move(read.bytes);
}

}  // namespace kt57
