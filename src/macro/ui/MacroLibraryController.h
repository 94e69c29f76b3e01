#pragma once

#include <QLineEdit>
#include <QPalette>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QPainter;
class QRect;
class QWidget;

namespace kt57 {
class HostServices;
class MacroEditor;
class MacroLibrary;
}  // namespace kt57

namespace kt57::gui {

class FileStartFolder;
class MacroListView;
class TSkin;

// The macro manager's library side: the name list (drawn from the library, one macro selected
// at a time, by click or key), the library buttons (new, copy, delete, import, export) and the
// renaming of a macro in the name field or in place on its line. The macro window owns it,
// routes the library buttons of its skin and the name field's Enter, Escape and the presses
// that end a renaming here, and is told back through the refresh hook.
class MacroLibraryController {
  public:
    // Asks for a file: save (export) or open (import); none when the user cancels.
    using FileChooser = std::function<std::optional<std::filesystem::path>(
        bool save, const std::filesystem::path& suggested)>;

    // form is the macro window: the parent of the list, the name field and the file dialogs.
    // refresh brings the window's lists, fields and enabling up to date with the model.
    MacroLibraryController(HostServices& host, MacroLibrary& library, MacroEditor& editor,
                           QWidget& form, std::function<void()> refresh);

    void SetFileChooser(FileChooser chooser) { fileChooser_ = std::move(chooser); }
    // Where the macro files' dialogs start, shared with the program's other file dialogs.
    void SetStartFolders(FileStartFolder* folders) { startFolders_ = folders; }

    // The list on the skin's "BUTTON_List_MacroName".
    void CreateList(TSkin& skin, const QPalette& palette);
    // The name field on the skin's "Edit_Macro_Name", or hidden for renaming in place on the
    // list when the skin has none; the window filters its events.
    void CreateNameEdit(TSkin& skin);
    // Both die with the window's other controls; the pointers then read none.
    MacroListView* List() const { return list_; }
    QLineEdit* NameEdit() const { return nameEdit_; }
    bool NameFieldPlaced() const { return nameFieldPlaced_; }
    bool NameIsTakenByOther() const { return nameTaken_; }

    // The list's rows from the library, the selected line kept in view.
    void Sync();
    // The name field shows the macro's name unless a renaming runs.
    void ShowName(const std::u16string& name);
    // The name field's text checked against the other macros' names (magenta when taken).
    void CheckName();
    void EnableNameField(bool enabled);
    void EnableList(bool enabled);

    // Selects a macro and loads it into the window.
    void SelectMacro(int index);
    // A macro chosen from the macro menu: any renaming is forgotten.
    void MacroChosen(int index);

    // The library buttons; export and import reset the skin's pointer state after their dialog.
    void NewMacroClicked();
    void DeleteMacroClicked();
    void CopyMacroClicked();
    void ExportClicked(TSkin& skin);
    void ImportClicked(TSkin& skin);

    // Renaming: started by new, copy, a double click or typing into the field; Enter (or a
    // left press elsewhere) takes the name, Escape (or a right press) goes back.
    bool IsRenaming() const { return renaming_; }
    void ResetRenaming() { renaming_ = false; }
    void StartRenaming();
    void NameEnter();
    void NameEscape();

  private:
    void HideInPlaceNameEditor();
    // Keyboard use of the list; true when the key was taken.
    bool Key(int key);
    void DrawRow(QPainter& p, int row, const QRect& r);
    std::optional<std::filesystem::path> ChooseFile(bool save,
                                                    const std::filesystem::path& suggested);

    HostServices& host_;
    MacroLibrary& library_;
    MacroEditor& editor_;
    QWidget& form_;
    std::function<void()> refresh_;
    FileChooser fileChooser_;
    FileStartFolder* startFolders_ = nullptr;

    QPointer<MacroListView> list_;
    QPointer<QLineEdit> nameEdit_;
    bool nameFieldPlaced_ = false;
    bool nameTaken_ = false;
    bool renaming_ = false;
    int nameListTag_ = -1;  // the line to go back to on Escape
};

}  // namespace kt57::gui
