/*
 * Holds a file's bytes either as a read-only mapping or in a vector, and a non-null mapped_ tells
 * which of the two is in use. Open chooses by file type and size. A mapping has exactly one owner,
 * which moves hand over and Release ends.
 */
#include "skin/FileBytes.h"

#include <fstream>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define KT57_MAP_FILES 1
#endif

namespace kt57::gui {

FileBytes::FileBytes(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

FileBytes::~FileBytes() {
    Release();
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : bytes_(std::move(other.bytes_)), mapped_(other.mapped_), mappedSize_(other.mappedSize_) {
    // Without this both objects would unmap the same memory.
    other.mapped_ = nullptr;
    other.mappedSize_ = 0;
}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    // Assigning an object to itself would otherwise unmap the bytes it is about to keep.
    if (this != &other) {
        Release();
        bytes_ = std::move(other.bytes_);
        mapped_ = other.mapped_;
        mappedSize_ = other.mappedSize_;
        other.mapped_ = nullptr;
        other.mappedSize_ = 0;
    }
    return *this;
}

void FileBytes::Release() {
#ifdef KT57_MAP_FILES
    if (mapped_) ::munmap(const_cast<uint8_t*>(mapped_), mappedSize_);
#endif
    // Cleared so that a second call does nothing; bytes_ is left to its own destructor or to the
    // assignment that follows.
    mapped_ = nullptr;
    mappedSize_ = 0;
}

std::optional<FileBytes> FileBytes::Open(const std::string& path) {
#ifdef KT57_MAP_FILES
    // Small files are read: a mapping costs more than the copy.
    constexpr size_t kMapFrom = 256 * 1024;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Anything but a regular file of at least 262144 bytes goes on to the stream below.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) >= kMapFrom) {
        const size_t size = static_cast<size_t>(st.st_size);
        // The mapping stays valid after the descriptor is closed.
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (p == MAP_FAILED) return std::nullopt;
        FileBytes file;
        file.mapped_ = static_cast<const uint8_t*>(p);
        file.mappedSize_ = size;
        return file;
    }
    ::close(fd);
#endif
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) return std::nullopt;
    in.seekg(0, std::ios::beg);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // An empty file skips the read and gives an object of size 0, not none.
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return FileBytes(std::move(bytes));
}

}  // namespace kt57::gui
