#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kt57 {

// Writes data to a temporary file in the same folder as path, flushes it to the disk and renames
// it over path, so that readers see either the old file or the complete new one. On failure the
// old file is left untouched, the temporary file is removed, false is returned and *error (when
// given) says what failed. The folder must exist.
//
// What is at path decides how it is written:
//  - nothing, or a regular file: replaced as above. A replaced file keeps its permission bits
//    (a file made read-only, 0444, stays read-only: the user's choice of who may read and change
//    it outlives the new content, as with an editor's save) and, where the system lets us, its
//    owner and group. Set-user-ID, set-group-ID and sticky bits are not carried over.
//  - a FIFO or a device (/dev/null, a terminal, /dev/stdout when it is one): opened and written
//    in place, never renamed over; a FIFO that no program reads from is refused.
//  - a folder, a socket: refused.
//  - a symbolic link: followed to what it names, link by link, each under the rule the kernel's
//    fs.protected_symlinks applies whether or not the system has it switched on: a link in a
//    sticky folder that everybody may write to (/tmp) is followed only when it belongs to us or
//    to the folder's owner. The link itself stays.
// Every write also removes the temporary files that runs of this program which died midway left
// in that folder (see RemoveStaleTemporaryFiles).
bool WriteFileAtomically(const std::filesystem::path& path, const void* data, size_t size,
                         std::string* error = nullptr);

// The same replacement for contents the program makes again from nothing whenever the file is
// missing or damaged (the defaults written at a first start, or over a damaged file), without
// waiting for the disk: a crash can at worst leave the file missing or damaged, and the next
// start writes the same defaults again. Readers still see the old file or the whole new one.
bool WriteDefaultsFileAtomically(const std::filesystem::path& path, const void* data, size_t size,
                                 std::string* error = nullptr);

// ---- temporary files --------------------------------------------------------------------------
// The writers' temporary files are named ".<target name>.kt57-tmp-<process id>-<6 hex digits>"
// beside their target, so a later run can tell them from every other program's files.

// The process id in a name of that form; std::nullopt for any other name.
std::optional<int64_t> TemporaryFileWriter(std::string_view fileName);

// When a temporary file counts as left behind: its writer has ended and it is older than
// deadWriterAge (the grace keeps the files of a writer we cannot see, such as one in another PID
// namespace sharing the folder, during the moment its write takes), or it is older than
// anyWriterAge whoever wrote it (a process id can be reused).
struct StaleTemporaryRule {
    std::chrono::seconds deadWriterAge{60};
    std::chrono::seconds anyWriterAge{60 * 60};
};

// Removes the temporary files of ours in folder that the rule calls stale: only regular files
// with the name above, owned by this user (never a link, a folder or another user's file).
// Returns how many it removed. Never fails: what cannot be looked at or removed is left.
size_t RemoveStaleTemporaryFiles(const std::filesystem::path& folder,
                                 const StaleTemporaryRule& rule = {});

// ---- reading ------------------------------------------------------------------------------------

// What reading a file from outside the program found.
enum class FileReadStatus {
    kRead,            // bytes holds the whole file
    kMissing,         // there is no such file
    kNotRegularFile,  // a folder, a FIFO, a device …: never opened for reading
    kTooLarge,        // more than the limit: bytes holds the limit + 1 bytes read, no more
    kUnreadable,      // it could not be opened or read (errorCode says why)
};

struct FileRead {
    FileReadStatus status = FileReadStatus::kUnreadable;
    std::vector<uint8_t> bytes;
    uint64_t fileSize = 0;  // the size the file system gives (regular files only)
    int errorCode = 0;      // kUnreadable: the system's error number (EACCES, EIO, ELOOP …)
};

// Reads a regular file (a symbolic link to one is followed) of at most maxBytes bytes. Anything
// else is refused before it is read from, so a FIFO or a device cannot block or flood the reader;
// a larger file costs no more than maxBytes + 1 bytes, whatever its size.
FileRead ReadRegularFile(const std::filesystem::path& path, size_t maxBytes);

// Why a read that did not give kRead failed, as the end of a sentence: "does not exist", "is not
// a regular file", "is larger than 1 MiB", "cannot be read: Permission denied". Empty for kRead.
std::string FileReadProblem(const FileRead& read, size_t maxBytes);

// The whole content of a regular file; std::nullopt when it does not exist, is no regular file
// or cannot be read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path);

}  // namespace kt57
