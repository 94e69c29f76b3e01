#pragma once

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "device/DeviceRegistry.h"
#include "device/HostServices.h"
#include "device/MainWindowHandler.h"
#include "skin/ControlFactory.h"
#include "skin/SkinMenus.h"
#include "skin/TSkin.h"
#include "skin/WidgetServices.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace kt57 {
class LanguageState;
class ProfileFileWatch;
class ProfileSwitcher;
struct AssignmentMenuItem;
namespace platform {
class Launcher;
class TextTyping;
}  // namespace platform
}  // namespace kt57

namespace kt57::gui {

class AppSkinHost;
class ConfigFolderGate;
class FileStartFolder;
class StatusLine;
class MacroManagerWindow;
class EditDialogWindow;
class UpdateWindow;
class TFormHint;
class Kt57Pages;
class StartupTrace;

// What the main window is built from; everything is owned elsewhere and outlives the window.
struct MainWindowServices {
    platform::EventLoop& loop;
    DeviceRegistry& registry;
    HostServices& host;
    LanguageState& language;
    SkinMenus& menus;
    AppSkinHost& skinHost;
    std::string skinsFolder;    // with a trailing '/'
    std::string configFolder;   // with a trailing '/'
    std::string programFolder;  // with a trailing '/'
    ProfileSwitcher* switcher = nullptr;
    platform::Launcher* launcher = nullptr;
    platform::TextTyping* typing = nullptr;
    // Makes the page skins of devices other than the KT57 mouse (whose pages are Kt57Pages);
    // none = the window's own (skins without page logic).
    PageSkinFactory* pageFactory = nullptr;
};

// The main window: borderless, drawn from "skin_main.ini", with the device's page skins at
// "Page Pos", the tray icon and its menu, the language, profile, device and button-assignment
// menus, the lighting tick timer and the controls other windows ask it to create. Closing it only
// hides it to the tray; the tray's "Exit" ends the program.
class TForm1 : public QWidget, public MainWindowHandler, public WidgetServices {
    Q_OBJECT
  public:
    using MenuChooser = std::function<QAction*(QMenu* menu, QPoint globalPos)>;
    // save = a save dialog; returns the chosen path or empty for cancel.
    using FileChooser =
        std::function<QString(bool save, const QString& folder, const QString& filter)>;

    explicit TForm1(MainWindowServices services);
    ~TForm1() override;

    void SetWindows(MacroManagerWindow* macro, TFormHint* hint, EditDialogWindow* edit,
                    UpdateWindow* update);
    // Tests and the screenshot tour replace the modal popup and the file dialogs.
    void SetMenuChooser(MenuChooser chooser) { menuChooser_ = std::move(chooser); }
    void SetFileChooser(FileChooser chooser) { fileChooser_ = std::move(chooser); }
    // Where the start-up steps of the window are timed; none = untimed.
    void SetStartupTrace(StartupTrace* trace) { trace_ = trace; }

    // ---- start-up (called by the application in this order) ------------------------------
    void BuildLanguageMenu();
    void LoadIcons();
    void CreateTray();
    bool BuildMainWindow();
    // Why BuildMainWindow failed: the skin file and the entry that did not load.
    const std::string& BuildFailure() const { return buildFailure_; }
    void SetWindowCreated() { windowCreated_ = true; }
    bool WindowCreated() const { return windowCreated_; }
    // The post-start step: texts, tray menu, start-up complete, devices, tick timer, updates.
    void FinishStartup();
    bool StartupComplete() const { return startupComplete_; }
    void SetShowOnFirstConnection(bool on) { showOnFirstConnection_ = on; }
    // Started by the user rather than hidden at login ("Hide"): a start that finds no mouse says
    // so (the tray's balloon, or the notice box where there is no tray).
    void SetStartedHidden(bool hidden) { startedHidden_ = hidden; }
    // Whether the desktop has a notification area; tests replace the desktop's answer.
    void SetTrayAvailability(std::function<bool()> available) {
        trayAvailable_ = std::move(available);
    }
    bool TrayAvailable() const;
    // The balloons the tray icon was asked to show (title and text), for tests.
    const std::vector<QString>& Balloons() const { return balloons_; }
    // No mouse is listed: says so and what to do, in the notice box (or, at start-up with a
    // tray, once in the tray's balloon). When the mouse arrives meanwhile the notice closes and
    // the window shows it.
    void TellNoMouse(bool atStart);
    bool NoMouseNoticeOpen() const { return noMouseNoticeOpen_; }
    bool ShowOnFirstConnectionPending() const { return showOnFirstConnection_; }
    void SetUninstallRequested(bool on) { uninstallRequested_ = on; }
    bool UninstallRequested() const { return uninstallRequested_; }
    // Ends the program: what the destroy event of the original does.
    void Shutdown();
    // Set when the program is to end (tray "Exit", message 1135); connected by the application.
    void SetExitHandler(std::function<void()> handler) { exitHandler_ = std::move(handler); }
    // Told "asking" while a second copy's exit request waits for the user's answer about unsaved
    // edits, "kept" when the user went back, "" when the program ends after all.
    void SetExitQuestionNote(std::function<void(const char*)> note) {
        exitQuestionNote_ = std::move(note);
    }

    // ---- the operations of the window ----------------------------------------------------
    void ShowMainWindow(bool show, bool force);
    void SetTrayState(int state);
    void ShowPage(int index);
    // A page skin of a device went on screen: the tab of the current device's page is checked.
    void OnPageShown(const TClassDevice& device, int page);
    void RebuildPageTabs() override;
    void RefreshProfileMenu();
    void SetUpdateCount(int count);
    int UpdateCount() const { return updateCount_; }
    void UpdateToolState();
    void OnMainElement(TSkin& skin, TSkinButton& e);
    // A main-window element and what clicking it does.
    struct ElementAction {
        std::u16string_view name;
        void (*run)(TForm1& form, TSkin& skin, const std::u16string& name, TClassDevice* device);
    };
    static std::span<const ElementAction> ElementActions();
    static void LeaveWindow(TForm1& form, TSkin&, const std::u16string&, TClassDevice*);
    static void ApplyFromElement(TForm1& form, TSkin&, const std::u16string& name, TClassDevice*);
    void ApplyLanguageFont();
    void ApplyLanguageTexts();
    void SetLanguage(int index);
    void RequestExit();
    // Messages 1135 and 1137 of a second copy, with the check word in lParam.
    bool OnInstanceMessage(uint32_t message, uint64_t wParam, int64_t lParam);

    // ---- MainWindowHandler ---------------------------------------------------------------
    void EnableTray() override { SetTrayState(1); }
    void UpdateTrayIconState() override { SetTrayState(-1); }
    void ShowOnFirstConnection() override;
    void RestartLightingTick() override;
    void RefreshUpdateTool() override { UpdateToolState(); }
    void OnWindowMessage(const WindowMessage& message) override;

    // ---- what HostServices forwards ------------------------------------------------------
    void EnableUserInterface(bool on);
    bool IsUserInterfaceEnabled() const { return uiLocks_ == 0; }
    void HideEditControls(QWidget* window);
    void CloseWindows(bool all);

    // ---- WidgetServices ------------------------------------------------------------------
    QMenu* CreatePopupMenu(QWidget* owner) override;
    void AddMenuItem(QMenu* menu, const std::u16string& caption, int tag) override;
    void ClearMenu(QMenu* menu) override;
    int PopupSkinnedMenu(QMenu* menu, TSkin* skin, const std::u16string& element,
                         bool toTheRight = false) override;

    bool HandleAssignmentMenuItem(int itemTag, int entry, AssignmentEntry* record);
    bool ExportProfile(int profile);
    bool ImportProfile(int profile);
    int ShowQuestion(const std::string& skinIni, int text, int caption, int secondLine);
    // The short answer to an action on the "Status Line" element (language index).
    void ShowStatus(int text, bool failure);
    // A setting file (language, user colours, lighting data) could not be written.
    void ShowSettingNotSaved();
    StatusLine& Status() const { return *status_; }
    FileStartFolder& StartFolders() const { return *startFolders_; }
    // Before the program ends (tray "Exit", a second copy's "Destroy", the end of the desktop
    // session): asks about edits of any profile that are neither saved nor on the mouse, when
    // there are any. True = go on (saved or discarded), false = the user went back or the save
    // failed.
    bool MayLeaveEdits();
    // Whether any profile of any device holds such edits.
    bool HasUnsavedEdits() const;
    // The desktop session ends (mayAsk: the desktop lets the program ask its user): false asks
    // the desktop not to end it, because the user went back to edits.
    bool SessionMayEnd(bool mayAsk);

    // ---- the configuration folder shared with other programs ----------------------------
    // How a step treats what other programs changed in the mouse's files since the last step:
    // kTakeChanges loads it first (and asks about profiles changed here and there before it
    // runs); kReloads loads it too but asks nothing and runs at once (a step that reloads the
    // profile files itself, or runs under an open dialog); the profiles changed both ways are
    // asked about at a later step.
    enum class StepKind { kTakeChanges, kReloads };
    // Runs op as one step under the folder's lock (ConfigFolderGate), with what other programs
    // changed in the files taken in first. A step the user asked for waits for the lock (the
    // wait shows on the status line) and gives up after the gate's bound with one sentence in
    // the notice box; a background one tries once and says nothing. Inside a running step op
    // just runs. False when op did not run.
    bool RunFolderStep(const std::function<void()>& op, StepKind kind = StepKind::kTakeChanges,
                       bool background = false);
    // Inside a step: it wrote the whole profile to the mouse (or read it whole), so the program
    // knows again what the mouse holds.
    void NoteMouseKnown() { stepMouseKnown_ = true; }
    // A step held across calls (the firmware download): begun and ended by the host.
    bool BeginFolderStep();
    void EndFolderStep();
    // One look at the folder (the watch timer's tick): a device change that could not get the
    // lock is run now; what other programs wrote is taken in.
    void WatchFolder();
    // The HID controller's device change, run as a step.
    void DeviceChange();
    ConfigFolderGate& FolderGate() const { return *gate_; }
    ProfileFileWatch& FileWatch() const { return *watch_; }
    platform::Timer* WatchTimer() const { return watchTimer_.get(); }
    static constexpr uint32_t kWatchMs = 1000;

    // ---- state, for the application, HostServices and tests ------------------------------
    TSkin* MainSkin() const;
    QMenu* ButtonConfigMenu() const override { return buttonConfigMenu_; }
    QMenu* LanguageMenu() const { return languageMenu_; }
    QMenu* ProfileMenu() const { return profileMenu_; }
    QMenu* DeviceMenu() const { return deviceMenu_; }
    QMenu* TrayMenu() const { return trayMenu_; }
    QAction* ConfigAction() const { return configAction_; }
    QAction* ExitAction() const { return exitAction_; }
    QAction* AutostartAction() const { return autostartAction_; }
    QAction* CheckUpdateAction() const { return checkUpdateAction_; }
    QSystemTrayIcon* Tray() const { return tray_; }
    bool TrayShowsNormalIcon() const { return trayNormal_; }
    platform::Timer* TickTimer() const { return tickTimer_.get(); }
    int ExitFlag() const { return exitFlag_; }
    // The item of the button-assignment menu that carries a tag; none for another tag.
    const AssignmentMenuItem* AssignmentItem(int tag) const;
    QAction* AssignmentAction(std::string_view name) const;
    // Applies the offer rules of the current device to the assignment menu (done before every
    // popup of it).
    void PrepareAssignmentMenu();
    // The window as the screenshot tour shows it.
    QImage Render();
    // The configuration pages of the KT57 mice (one per mouse object), in device order.
    const std::vector<std::unique_ptr<Kt57Pages>>& MousePages() const { return pages_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void Trace(const char* step);
    void BuildAssignmentMenu();
    void StyleElements();
    void OnTick();
    void WaitForButtonRelease();
    void SyncActivation();
    // kind: what sort of file, so that its dialogs start where the last one of that sort ended.
    QString ChooseFile(const std::string& kind, bool save, const QString& filter,
                       const QString& proposedName = {});
    // Writes every device's shown profile as "Apply" does; false when a write to a mouse failed.
    bool ApplyAllDevices();
    // A write the user asked for: its progress shows on "Update FW ProgressBar" once it has taken
    // kProgressAfterMs; the bar empties again when the answer on the status line goes.
    void BeginUserWrite();
    void EndUserWrite();
    void OnWriteProgress(int done, int total);
    void ApplyIconHints();
    void OnDeviceNotification(const DeviceNotification& n);

    MainWindowServices s_;
    MacroManagerWindow* macro_ = nullptr;
    TFormHint* hint_ = nullptr;
    EditDialogWindow* edit_ = nullptr;
    UpdateWindow* update_ = nullptr;
    MenuChooser menuChooser_;
    FileChooser fileChooser_;
    std::function<void()> exitHandler_;
    std::function<void(const char*)> exitQuestionNote_;
    // A second copy's exit request with edits to ask about: asked once the message handler has
    // returned.
    void ExitOnRequest(bool uninstall);
    bool exitQuestionOpen_ = false;
    StartupTrace* trace_ = nullptr;

    std::unique_ptr<PageSkinFactory> ownPageFactory_;
    // Destroyed in Shutdown, before the mouse objects they are attached to.
    std::vector<std::unique_ptr<Kt57Pages>> pages_;
    std::array<TSkinButton*, 4> pageTabElements_{};
    QMenu* languageMenu_ = nullptr;
    QMenu* profileMenu_ = nullptr;
    QMenu* deviceMenu_ = nullptr;
    QMenu* buttonConfigMenu_ = nullptr;
    std::vector<std::pair<const AssignmentMenuItem*, QAction*>> assignmentActions_;
    QMenu* trayMenu_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QAction* configAction_ = nullptr;
    QAction* exitAction_ = nullptr;
    QAction* autostartAction_ = nullptr;
    QAction* checkUpdateAction_ = nullptr;
    QAction* checkUpdateSeparator_ = nullptr;
    QIcon normalIcon_, unpluggedIcon_;
    bool trayNormal_ = false;
    std::unique_ptr<platform::Timer> tickTimer_;

    int exitFlag_ = 0;
    bool windowCreated_ = false;
    bool startupComplete_ = false;
    std::string buildFailure_;
    bool showOnFirstConnection_ = true;
    bool startedHidden_ = false;
    std::function<bool()> trayAvailable_;
    std::vector<QString> balloons_;
    bool noMouseBalloonShown_ = false;
    bool noMouseNoticeOpen_ = false;
    bool noMouseNoticeClosedByArrival_ = false;
    bool uninstallRequested_ = false;
    bool showing_ = false;
    bool shutDown_ = false;
    int updateCount_ = 0;
    int uiLocks_ = 0;
    std::vector<std::pair<QPointer<QWidget>, bool>> savedEnabled_;
    ControlFactory controls_{s_.menus};
    std::unique_ptr<StatusLine> status_;
    bool userWrite_ = false;
    bool writeProgressShown_ = false;
    uint32_t userWriteStart_ = 0;
    std::unique_ptr<FileStartFolder> startFolders_;
    std::unique_ptr<ConfigFolderGate> gate_;
    std::unique_ptr<ProfileFileWatch> watch_;
    std::unique_ptr<platform::Timer> watchTimer_;
    bool stepMouseKnown_ = false;
    bool deviceChangePending_ = false;
    bool watching_ = false;  // the folder watch runs (from the post-start step to shutdown)
    bool deviceHandlerInstalled_ = false;
    bool waitLockedUi_ = false;
    int heldSteps_ = 0;
};

}  // namespace kt57::gui
