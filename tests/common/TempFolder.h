#pragma once

// Scratch folders and whole-file reads and writes for the tests.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kt57::test {

// Creates a fresh folder "<base>/<prefix><number below limit>"; empty when none could be made.
inline std::filesystem::path MakeFreshFolder(const std::filesystem::path& base,
                                             const std::string& prefix, uint64_t limit) {
    std::random_device device;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path path = base / (prefix + std::to_string(device() % limit));
        std::error_code ec;
        if (std::filesystem::create_directory(path, ec)) return path;
    }
    return {};
}

// Creates a fresh folder "<prefix><random>" under the system's temporary folder; empty when
// none could be made.
inline std::filesystem::path MakeTempFolder(const std::string& prefix) {
    return MakeFreshFolder(std::filesystem::temp_directory_path(), prefix, uint64_t{1} << 32);
}

// Where a test keeps Unix sockets (a compositor's, a program's single-instance socket): a
// socket's whole path must fit in the 108 bytes of its address, so a long temporary folder (a
// TMPDIR of about 40 characters or more) gives way to /tmp. Returns a fresh folder
// "<base>/<prefix><random>", made 0700; empty when none could be made.
inline std::filesystem::path MakeSocketFolder(const std::string& prefix) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
#if !defined(_WIN32)
    if (ec || base.native().size() + prefix.size() >= 40) base = "/tmp";
#endif
    std::filesystem::path path = MakeFreshFolder(base, prefix, 1000000);
    if (!path.empty()) std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    return path;
}

// Makes a symbolic link to a file. On Windows that takes a privilege (or developer mode) that a
// test run does not have to have, so false there means "no links here"; elsewhere a link that
// cannot be made fails the test.
inline bool TryCreateSymlink(const std::filesystem::path& target,
                             const std::filesystem::path& link) {
    std::error_code ec;
    std::filesystem::create_symlink(target, link, ec);
#if !defined(_WIN32)
    if (ec) ADD_FAILURE() << "cannot link " << link << " to " << target << ": " << ec.message();
#endif
    return !ec;
}

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
  public:
    TempFolder() : TempFolder(MakeTempFolder("kt57-support-")) {}
    // Takes over a folder made elsewhere (empty: none could be made).
    explicit TempFolder(std::filesystem::path made) : path_(std::move(made)) {
        if (path_.empty()) ADD_FAILURE() << "cannot create a temporary folder";
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// A folder made by MakeSocketFolder, removed with everything in it at the end.
class SocketFolder : public TempFolder {
  public:
    explicit SocketFolder(const std::string& prefix) : TempFolder(MakeSocketFolder(prefix)) {}
};

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Names in the folder, for checks that no temporary file was left behind.
inline std::vector<std::string> FolderListing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kt57::test
