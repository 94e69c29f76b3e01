#pragma once

#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QFileDialog;
class QFileInfo;
class QMenu;
class QWidget;

namespace kt57::gui {

class SkinMenus;

// Whether this system's programs are ".exe" files (Windows).
bool ProgramsAreExe();

// The file dialog filter for choosing a program, and its default suffix. Windows programs are
// ".exe" files; elsewhere a program is any executable file, so the filter offers the
// executables first and all files second, with no suffix added to a typed name.
QString ProgramFileFilter();
QString ProgramFileSuffix();
// What the programs filter shows: folders (to move through) and files the user may execute.
bool IsProgramEntry(const QFileInfo& info);
// Sets a file dialog up for opening an existing file with filter, suffix and initial path. With
// ProgramFileFilter() outside Windows the dialog's own (non-native) views are used, so that its
// first filter can hide every file that is not executable.
void SetUpOpenFileDialog(QFileDialog& dialog, const QString& filter, const QString& defaultSuffix,
                         const QString& initialPath);

// What the editing dialogs need from the desktop beyond the skin host: the modal loop, the file
// dialog, popup menus and the keyboard state. The application uses QtDialogEnvironment; tests
// answer these themselves, so nothing blocks and no native dialog appears.
class DialogEnvironment {
  public:
    virtual ~DialogEnvironment() = default;

    // Shows the window and runs until finished() holds (the dialog set its result).
    virtual void RunModal(QWidget& window, const std::function<bool()>& finished) = 0;
    // An existing file chosen to open, or none when the user cancels.
    virtual std::optional<QString> ChooseOpenFile(QWidget* parent, const QString& filter,
                                                  const QString& defaultSuffix,
                                                  const QString& initialPath) = 0;
    // Shows a popup at a screen point; the chosen action or none.
    virtual QAction* PopupMenu(QMenu& menu, QPoint globalPos) = 0;
    // True while a Ctrl key is held.
    virtual bool CtrlHeld() const = 0;
};

// The desktop's own: a nested Qt event loop, the Qt file dialog, the skinned menus, the
// keyboard state of the application.
class QtDialogEnvironment : public DialogEnvironment {
  public:
    explicit QtDialogEnvironment(SkinMenus& menus) : menus_(menus) {}

    void RunModal(QWidget& window, const std::function<bool()>& finished) override;
    std::optional<QString> ChooseOpenFile(QWidget* parent, const QString& filter,
                                          const QString& defaultSuffix,
                                          const QString& initialPath) override;
    QAction* PopupMenu(QMenu& menu, QPoint globalPos) override;
    bool CtrlHeld() const override;

  private:
    SkinMenus& menus_;
};

}  // namespace kt57::gui
