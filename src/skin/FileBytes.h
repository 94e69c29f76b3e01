#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kt57::gui {

// The bytes of a file, read-only. Where the system can, the file is mapped rather than read:
// a large skin bitmap is then neither copied nor backed by fresh memory that the kernel has to
// clear page by page. Movable, not copyable.
class FileBytes {
  public:
    FileBytes() = default;
    // Bytes already in memory (built pictures, tests).
    explicit FileBytes(std::vector<uint8_t> bytes);
    ~FileBytes();
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    // None when the file cannot be opened or read.
    static std::optional<FileBytes> Open(const std::string& path);

    const uint8_t* data() const { return mapped_ ? mapped_ : bytes_.data(); }
    size_t size() const { return mapped_ ? mappedSize_ : bytes_.size(); }
    const uint8_t& operator[](size_t i) const { return data()[i]; }

  private:
    void Release();

    std::vector<uint8_t> bytes_;
    const uint8_t* mapped_ = nullptr;
    size_t mappedSize_ = 0;
};

}  // namespace kt57::gui
