#pragma once

#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QRect>

#include <array>
#include <functional>
#include <string>

class QAction;
class QMenu;
class QObject;
class QPainter;
class QWidget;

namespace kt57 {
class HostServices;
class MacroEditor;
class MacroRecorder;
}  // namespace kt57

namespace kt57::gui {

class MacroListView;
class SkinMenus;
class TSkin;

// The pictures of the step kinds, loaded from these files of the skins folder.
inline constexpr std::array<const char*, 6> kStepPictureFiles = {
    "ImageDeviceKeyboard.bmp", "ImageDeviceDelay.bmp", "ImageDeviceMouse.bmp",
    "ImageActionDelay.bmp",    "ImageActionDown.bmp",  "ImageActionUp.bmp",
};

// The macro manager's step list: fills and draws its rows from the editor's steps, keeps the
// selection (clicks, Shift and Ctrl, the keyboard), runs the right-click menu, edits a delay in
// place, and inserts, moves and deletes steps through MacroEditor. The macro window owns it,
// routes the step buttons of its skin here and is told back through the hooks.
class MacroStepListController {
  public:
    struct Hooks {
        // Both lists of the window brought up to date with the model (RefreshLists).
        std::function<void()> refreshLists;
        // The window's buttons and controls enabled as the state allows (UpdateEnabling).
        std::function<void()> updateEnabling;
        // A recording was started or stopped from the step menu; the state it had before.
        std::function<void(bool wasRecording)> recordingChanged;
        // Whether the window offers its insert page (the step editing rules ask it).
        std::function<bool()> insertPageOffered;
        // Shows a popup menu at a screen point; the chosen action or none.
        std::function<QAction*(QMenu* menu, QPoint globalPos)> runMenu;
    };

    // form is the macro window: the parent of the list, the delay field and the step menu.
    MacroStepListController(HostServices& host, SkinMenus& menus, MacroEditor& editor,
                            MacroRecorder& recorder, QWidget& form, const std::string& skinsFolder,
                            Hooks hooks);

    // The list on the skin's "BUTTON_List_key_sequence_ex" with its columns.
    void CreateList(TSkin& skin, const QPalette& palette);
    // The in-place delay field; the window filters its events (Enter, Escape and the loss of
    // focus end the edit through FinishDelayEdit).
    void CreateDelayEditor();
    // Both die with the window's other controls; the pointers then read none.
    MacroListView* List() const { return list_; }
    QLineEdit* DelayEditor() const { return delayEditor_; }

    // The list's rows and top row from the steps.
    void Sync();
    // The steps' page size from the list's height.
    void UpdateVisibleRows();
    // Enabled while the window is idle and no delay is edited.
    void SetEnabled(bool idle);
    void Focus();

    void RightClick(int row, QPoint globalPos);
    void EditDelayInPlace(int index);
    // Ends an open delay edit, taking the field's text (accept) or not.
    void FinishDelayEdit(bool accept);
    bool IsEditingDelay() const;

    // The step buttons of the skin.
    void InsertDelayClicked(bool after);
    void DeleteStepsClicked();
    void DeleteAllClicked();
    void MoveStepsClicked(int direction);

  private:
    void Pressed(int row, Qt::MouseButton button, Qt::KeyboardModifiers mods);
    void DoubleClicked(int row);
    // Keyboard use of the list; true when the key was taken.
    bool Key(int key, Qt::KeyboardModifiers mods);
    // The steps from the selection anchor to row become the selection; row gets the focus.
    void SelectRange(int row);
    void DrawRow(QPainter& p, int row, const QRect& r);
    bool InsertPageOffered() const { return hooks_.insertPageOffered(); }

    HostServices& host_;
    SkinMenus& menus_;
    MacroEditor& editor_;
    MacroRecorder& recorder_;
    Hooks hooks_;
    QWidget& form_;

    QPointer<MacroListView> list_;
    QPointer<QLineEdit> delayEditor_;
    // Where a Shift range starts (the last row chosen without Shift), and the focused row it
    // went with: once something else moves the focus the range starts there.
    int anchor_ = -1;
    int anchorFocus_ = -1;
    QRect listRect_;          // in the window
    double viewScale_ = 1.0;  // the window's, when it is drawn smaller to fit its screen
    struct Column {
        int left = 0;
        int width = 0;
    };
    std::array<Column, 4> columns_{};  // No, Device, Action, Key
    std::array<QImage, 6> pictures_;
};

}  // namespace kt57::gui
