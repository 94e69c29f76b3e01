#pragma once

#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/HostServices.h"
#include "macro/MacroEditor.h"
#include "macro/MacroLibrary.h"
#include "macro/MacroRecorder.h"
#include "macro/ui/MacroLibraryController.h"
#include "macro/ui/MacroStepListController.h"
#include "macro/ui/MacroWindowInsertPage.h"
#include "macro/ui/MacroWindowModePage.h"

class QAction;
class QEventLoop;
class QMouseEvent;
class QMenu;
class QKeyEvent;

namespace kt57 {
class HostServices;
struct AssignmentEntry;
namespace platform {
class EventLoop;
}
}  // namespace kt57

namespace kt57::gui {

class MacroListView;
class FileStartFolder;
class SkinHost;
class SkinMenus;
class SkinScrollBars;
class TSkin;
class TSkinButton;

// Dialog modes of the macro window.
enum MacroWindowMode {
    kModeKeyCombination = 0,
    kModeMouseFire = 1,
    kModeKeyFire = 2,
    kModeMacroManager = 3,
    kModeMacroSelect = 4,
};

// The skin file of a mode; empty for an unknown mode.
std::string MacroWindowSkin(int mode);

// The macro window: one borderless modal window for the five dialog modes. Modes 3 (macro
// manager) and 4 (macro selection) are built here; modes 0 … 2 get their content from a
// MacroWindowModePage and share the frame (skin, placement, OK / Cancel, result, key capture).
// The manager's library side (name list, library buttons, renaming) is a
// MacroLibraryController, its step list a MacroStepListController and its insert page a
// MacroWindowInsertPage, all owned here. The rules of the macro model live in MacroLibrary,
// MacroEditor and MacroRecorder; this window draws, routes input and asks the user.
class TFormSetup : public QWidget, public MacroWindowRefresh {
    Q_OBJECT
  public:
    // Asks for a file: save (export) or open (import); none when the user cancels.
    using FileChooser = MacroLibraryController::FileChooser;
    // Shows a popup menu at a screen point and returns the chosen action (none: nothing chosen).
    using MenuRunner = std::function<QAction*(QMenu* menu, QPoint globalPos)>;
    // Runs the window modally until it closes itself (Done); the default runs a local event loop.
    using ModalRunner = std::function<void(TFormSetup& window)>;

    TFormSetup(HostServices& host, SkinHost& skinHost, SkinMenus& menus, SkinScrollBars* scrollBars,
               std::string skinsFolder, MacroLibrary& library, const KeyNames& keyNames,
               platform::EventLoop& loop, QWidget* parent = nullptr);
    ~TFormSetup() override;

    // ---- wiring ----------------------------------------------------------------------------
    void SetModePage(int mode, MacroWindowModePage* page);
    void SetFileChooser(FileChooser chooser) { names_->SetFileChooser(std::move(chooser)); }
    // Where the macro files' dialogs start, shared with the program's other file dialogs.
    void SetStartFolders(FileStartFolder* folders) { names_->SetStartFolders(folders); }
    void SetMenuRunner(MenuRunner runner) { menuRunner_ = std::move(runner); }
    void SetModalRunner(ModalRunner runner) { modalRunner_ = std::move(runner); }
    // Runs the library's save as one step of the host's (the utility holds the configuration
    // folder's lock for it); false when the step could not run (the host has said why). None:
    // the save just runs.
    using SaveStep = std::function<bool(const std::function<void()>& save)>;
    void SetSaveStep(SaveStep step) { saveStep_ = std::move(step); }

    // ---- entry points ------------------------------------------------------------------------
    // Opens the window in a mode on a record; 1 (record overwritten with currentMacro) or 2.
    int ShowMacroManager(const std::string& skinIni, int mode, MacroRecord& record);
    int ShowMacroManager(int mode, AssignmentEntry& entry);
    // A key event of the key capture (set-1 scan code, hook flags): true when it is withheld.
    bool MacroKeyEvent(uint32_t virtualKey, uint32_t scanCode, uint32_t flags);

    // MacroWindowRefresh.
    State RefreshState() const override;
    void CarryOutRefresh() override;

    // ---- the open window, for the modal runner, tests and the screenshot tour ---------------
    bool IsOpen() const { return open_; }
    int Mode() const { return mode_; }
    // Ends the modal run with a result (what "Ok" / "Cancel" do after their work).
    void Done(int result);
    TSkin* Skin() const { return skin_.get(); }
    TSkin* InsertRecordSkin() const { return insertPage_->RecordSkin(); }
    TSkin* InsertDelaySkin() const { return insertPage_->DelaySkin(); }
    // Clicks an element of the main skin or of the insert page through its mouse input.
    void ClickElement(TSkin& skin, std::u16string_view name);
    MacroEditor& Editor() { return editor_; }
    MacroRecorder& Recorder() { return recorder_; }
    MacroListView* NameList() const { return names_->List(); }
    MacroListView* StepList() const { return steps_->List(); }
    QLineEdit* NameEdit() const { return names_->NameEdit(); }
    QLineEdit* RepeatEdit() const { return repeatEdit_; }
    QLineEdit* FixedDelayEdit() const { return fixedDelayEdit_; }
    QLineEdit* PageFixedDelayEdit() const { return insertPage_->FixedDelayEdit(); }
    QLineEdit* InsertDelayEdit() const { return insertPage_->DelayEdit(); }
    QLineEdit* DelayEditor() const { return steps_->DelayEditor(); }
    int InsertMode() const { return insertPage_->InsertMode(); }
    int InsertVariant() const { return insertPage_->Variant(); }
    bool NameIsTakenByOther() const { return names_->NameIsTakenByOther(); }
    // The window picture with its controls, as the user sees it.
    QImage RenderWindow();

    // ---- actions of the macro manager (element clicks and list events end here) -------------
    void ShowInsertPage(int variant);
    void RecordButtonClicked();
    void StepListRightClick(int row, QPoint globalPos) { steps_->RightClick(row, globalPos); }
    void EditDelayInPlace(int index) { steps_->EditDelayInPlace(index); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape and Enter that no control of the window took: Cancel and OK.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool OpenMode(const std::string& skinIni, int mode, MacroRecord& record);
    void CloseMode();
    void LoadMainSkin(const std::string& skinIni);
    void SetupFrameCaptions();
    void SetupManagerElements();
    void SetupSelectElements();
    void CreateManagerControls();
    void LoadInsertPage();
    // alignment as the skin's text layouts take it: -1 left (labels), 0 centred (buttons).
    void SetCaption(TSkin& skin, std::u16string_view element, int textIndex, int size = 10,
                    int alignment = -1);
    std::u16string Text(int index) const;

    void Dispatch(TSkin& skin, TSkinButton& element);
    void DispatchManager(TSkinButton& element);
    void DispatchSelect(TSkinButton& element);
    void OkClicked();

    // Macro menu (modes 3, 4).
    void PopupMacroMenu(TSkin& skin, std::u16string_view element);
    // The insert mode menu under the "Insert Mode Select" of the main page or the record page.
    void PopupInsertModeMenu(TSkin& skin);
    QPoint BelowElement(TSkin& skin, std::u16string_view element) const;
    QAction* RunMenu(QMenu* menu, QPoint globalPos);

    void AfterRecordingChanged(bool wasRecording);
    // The manager's repeat and fixed delay fields, which the open insert page covers.
    void ShowPlaybackFields(bool shown);

    // Fields and enabling.
    void RefreshFields();
    void RefreshLists();
    void UpdateEnabling();
    bool IsActiveMacroWindow() const;
    // Escape (cancel) or Enter on the open window: the insert page's Cancel / Ok while it is
    // open, else the window's Cancel (or Exit) / Ok, as far as they are usable.
    void DialogKey(bool cancel);
    void HandleKey(QKeyEvent* key, bool& withhold);
    bool HandleOutsidePress(QObject* watched, QMouseEvent* press);

    HostServices& host_;
    SkinHost& skinHost_;
    SkinMenus& menus_;
    SkinScrollBars* scrollBars_;
    std::string skinsFolder_;
    MacroLibrary& library_;
    const KeyNames& keyNames_;
    platform::EventLoop& loop_;
    MacroEditor editor_;
    MacroRecorder recorder_;
    // The manager's parts: the name list with the library edits and renaming, the step list,
    // and the insert page with what it is given while the manager is open.
    std::unique_ptr<MacroLibraryController> names_;
    std::unique_ptr<MacroStepListController> steps_;
    std::unique_ptr<MacroWindowInsertPage> insertPage_;
    std::unique_ptr<MacroInsertPageContext> insertContext_;

    std::array<MacroWindowModePage*, 3> modePages_{};
    MacroWindowModePage* page_ = nullptr;
    std::unique_ptr<MacroModePageContext> pageContext_;
    MenuRunner menuRunner_;
    ModalRunner modalRunner_;
    SaveStep saveStep_;

    bool open_ = false;
    bool preparing_ = false;
    int mode_ = -1;
    int result_ = kDialogOtherButton;
    bool done_ = false;
    bool hookOn_ = false;
    QEventLoop* modalLoop_ = nullptr;
    struct PressStamp {
        quint64 time = 0;
        QPoint global;
        int button = 0;
        bool operator==(const PressStamp&) const = default;
    } lastPress_;
    QMetaObject::Connection appState_;

    std::unique_ptr<TSkin> skin_;

    QPointer<QLineEdit> repeatEdit_;
    QPointer<QLineEdit> fixedDelayEdit_;
    bool updatingFields_ = false;
};

// Renders the macro window for the screenshot tour: the macro manager empty, with a recorded
// macro and with the insert page open, and the macro selection; named after their skin files
// (skin_macro_manager, skin_macro_manager-recorded, skin_macro_manager-insert,
// skin_select_macro). The library is a scratch copy in a temporary folder.
std::vector<std::pair<std::string, QImage>> RenderMacroWindowForTour(
    HostServices& host, SkinHost& skinHost, SkinMenus& menus, SkinScrollBars* scrollBars,
    const std::string& skinsFolder, const KeyNames& keyNames, platform::EventLoop& loop);

}  // namespace kt57::gui
