#pragma once

#include <map>
#include <string>

namespace kt57::gui {

// Where the file dialogs of one kind of file (profile files, …) start: the folder the user last
// took a file of that kind from or put one into, while it exists; else the documents folder (or
// the home folder when there is none). Never the configuration folder, beside the live files.
class FileStartFolder {
  public:
    FileStartFolder(std::string configFolder, std::string documentsFolder, std::string homeFolder);

    std::string StartFolder(const std::string& kind) const;
    // The file the user chose in a dialog of that kind; its folder is where the next one starts.
    void Remember(const std::string& kind, const std::string& chosenFile);
    // A folder the user chose in a dialog of that kind: the next one starts there.
    void RememberFolder(const std::string& kind, const std::string& chosenFolder);

  private:
    bool IsConfigFolder(const std::string& folder) const;
    std::string configFolder_, documentsFolder_, homeFolder_;
    std::map<std::string, std::string> lastFolders_;
};

}  // namespace kt57::gui
