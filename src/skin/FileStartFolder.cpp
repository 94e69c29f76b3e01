#include "skin/FileStartFolder.h"

#include <filesystem>
#include <system_error>

namespace kt57::gui {

namespace fs = std::filesystem;

namespace {

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(fs::u8path(path), ec);
}

// The path with ".", ".." and links resolved as far as it exists, for comparing folders.
fs::path Canonical(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(fs::u8path(path), ec), ec);
    if (ec) p = fs::u8path(path).lexically_normal();
    // "dir/" and "dir" name the same folder.
    if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
    return p;
}

}  // namespace

FileStartFolder::FileStartFolder(std::string configFolder, std::string documentsFolder,
                                 std::string homeFolder)
    : configFolder_(std::move(configFolder)),
      documentsFolder_(std::move(documentsFolder)),
      homeFolder_(std::move(homeFolder)) {}

bool FileStartFolder::IsConfigFolder(const std::string& folder) const {
    return !configFolder_.empty() && Canonical(folder) == Canonical(configFolder_);
}

std::string FileStartFolder::StartFolder(const std::string& kind) const {
    if (auto it = lastFolders_.find(kind); it != lastFolders_.end())
        if (IsFolder(it->second) && !IsConfigFolder(it->second)) return it->second;
    for (const std::string* folder : {&documentsFolder_, &homeFolder_})
        if (IsFolder(*folder) && !IsConfigFolder(*folder)) return *folder;
    // Nothing better exists: the dialog's own choice (its working folder).
    return {};
}

void FileStartFolder::Remember(const std::string& kind, const std::string& chosenFile) {
    if (chosenFile.empty()) return;
    RememberFolder(kind, fs::u8path(chosenFile).parent_path().string());
}

void FileStartFolder::RememberFolder(const std::string& kind, const std::string& chosenFolder) {
    // The configuration folder never becomes a start folder, whatever was taken from it.
    if (chosenFolder.empty() || IsConfigFolder(chosenFolder)) return;
    lastFolders_[kind] = chosenFolder;
}

}  // namespace kt57::gui
