#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppOptions.h"
#include "app/AppWindows.h"
#include "app/StartupTrace.h"
#include "device/ApplicationContext.h"
#include "platform/Log.h"
#include "platform/os/ForegroundWindow.h"
#include "platform/os/Launcher.h"
#include "platform/os/PointerSettings.h"
#include "platform/os/TextTyping.h"
#include "skin/SkinImagePrefetch.h"

namespace kt57 {
class EmulatedKt57;
class KeyNameService;
class KeyNames;
class LanguageState;
class MacroAssignments;
class MacroLibrary;
class MouseStorage;
class ProfileFiles;
class ProfileSwitcher;
namespace platform {
class EmulatedHidBus;
}  // namespace platform
}  // namespace kt57

namespace kt57::gui {

class AppSkinHost;
class DialogEnvironment;
class GuiHostServices;
class SingleInstance;
class SkinMenus;
class TForm1;
class TFormHint;

class Kt57Application;

// What a run is made of. Empty members take the program's defaults; tests and later windows
// replace them.
struct AppEnvironment {
    // The loop; default the Qt loop.
    std::function<std::unique_ptr<platform::EventLoop>()> makeLoop;
    // The HID backend for real hardware; default the hidapi backend.
    std::function<std::unique_ptr<platform::HidController>(platform::EventLoop&, platform::Log&)>
        makeSystemController;
    // Folder of the single-instance lock and socket; default the user's runtime folder.
    QString runtimeFolder;
    // Folder of the executable ("Icon.ico", "skins/", "config/"); default the running program's.
    std::string programFolder;
    // Plain start-up messages and the exit of the process: tests keep them quiet.
    bool quiet = false;
    // Skin images decoded ahead (StartImagePrefetch); none decodes each when it is needed.
    std::unique_ptr<SkinImagePrefetch> imagePrefetch;
    // Desktop services; default the system's.
    std::unique_ptr<platform::ForegroundWindowWatcher> watcher;
    std::unique_ptr<platform::Launcher> launcher;
    std::unique_ptr<platform::TextTyping> typing;
    std::unique_ptr<platform::PointerSettings> pointer;
    // The device classes; none = the KT57 mouse alone.
    std::vector<DeviceFactory> deviceFactories;
    // The skin engine's host; default one on the run's loop. Tests override its desktop queries.
    std::function<std::unique_ptr<AppSkinHost>(platform::EventLoop&)> makeSkinHost;

    // The later windows, created in the order main window, macro manager, message box, editing
    // dialog, update window. Each factory gets the application (for its context, host and
    // main window); none = the program's own window.
    std::function<std::unique_ptr<MacroManagerWindow>(Kt57Application&)> makeMacroWindow;
    std::function<std::unique_ptr<EditDialogWindow>(Kt57Application&)> makeEditDialog;
    std::function<std::unique_ptr<UpdateWindow>(Kt57Application&)> makeUpdateWindow;
    // The modal loop, file dialog and popups of the editing dialog; default the desktop's.
    std::function<std::unique_ptr<DialogEnvironment>(SkinMenus&)> makeDialogEnvironment;
    // Each window that wants to be in the screenshot tour adds its renderer here (the
    // program's own windows are always in it).
    std::function<void(Kt57Application&, ScreenshotTour&)> addToTour;
};

// The utility's application object: single-instance check, start-up, the windows in their
// order, the post-start step and shutdown.
class Kt57Application {
  public:
    Kt57Application(AppOptions options, AppEnvironment environment = {});
    ~Kt57Application();
    Kt57Application(const Kt57Application&) = delete;
    Kt57Application& operator=(const Kt57Application&) = delete;

    // Creates the windows and runs the single-instance check and start-up. False when this copy
    // does not run on (a second start, "Destroy", or a start-up failure); ExitCode() says how
    // the process should end.
    bool Start();
    // The post-start step (after all windows exist).
    void FinishStartup();
    // Starts decoding the skin images the first windows show (the main window and the mouse's
    // pages), from the skins folder Start will use. Called before Qt starts, so the decoding
    // runs beside Qt's own start-up.
    static std::unique_ptr<SkinImagePrefetch> StartImagePrefetch(const std::string& programFolder);
    // Renders every window of the tour into the folder; 0 on success.
    int RunScreenshotTour(const QString& folder);
    // Whether the program is to end (tray "Exit", message 1135); the exit handler runs once.
    bool ExitRequested() const { return exitRequested_; }
    void SetExitHandler(std::function<void()> handler) { exitHandler_ = std::move(handler); }
    int ExitCode() const { return exitCode_; }

    // ---- parts, for the windows and tests ------------------------------------------------
    const AppOptions& Options() const { return options_; }
    ApplicationContext& Context() const { return *context_; }
    platform::EventLoop& Loop() const { return context_->Loop(); }
    DeviceRegistry& Registry() const { return context_->Registry(); }
    GuiHostServices& Host() const;
    LanguageState& Language() const { return *language_; }
    MouseStorage& Storage() const { return *storage_; }
    ProfileFiles& Files() const { return *files_; }
    MacroLibrary& Macros() const { return *macroLibrary_; }
    SkinMenus& Menus() const { return *menus_; }
    AppSkinHost& SkinHostOf() const { return *skinHost_; }
    TForm1* MainWindow() const { return main_.get(); }
    TFormHint* MessageBox() const { return hint_.get(); }
    MacroManagerWindow* MacroWindow() const { return macro_.get(); }
    EditDialogWindow* EditDialog() const { return edit_.get(); }
    UpdateWindow* Updates() const { return update_.get(); }
    KeyNames& KeyNameTable() const { return *keyNames_; }
    MacroAssignments& Assignments() const { return *macroAssignments_; }
    SingleInstance* Instance() const { return instance_.get(); }
    ProfileSwitcher* Switcher() const { return switcher_.get(); }
    platform::ForegroundWindowWatcher* Watcher() const { return env_.watcher.get(); }
    platform::Launcher* Launcher() const { return env_.launcher.get(); }
    platform::TextTyping* Typing() const { return env_.typing.get(); }
    platform::PointerSettings* Pointer() const { return env_.pointer.get(); }
    EmulatedKt57* EmulatedMouse() const { return emulated_.get(); }
    platform::EmulatedHidBus* EmulatedBus() const { return bus_; }
    const std::string& SkinsFolder() const { return skinsFolder_; }
    const std::string& ConfigFolder() const { return configFolder_; }
    platform::Log& LogSink() { return log_; }
    // The start-up timestamps (KT57_STARTUP_TRACE).
    StartupTrace& Trace() { return trace_; }

  private:
    bool CheckSingleInstance();
    // A save of the mouse's files or of the emulated mouse's state failed: said on stderr, and
    // the user gets a message box.
    void SaveFailed(const std::string& sentence);
    bool StartupInitialisation();
    bool MakeContext(std::string& error);
    void Pump(uint32_t ms, const std::function<bool()>& done);
    void OnExit();
    // An element's handler or a modal window's loop is on the stack: what they use must stay.
    bool HandlersRunning() const;
    void AfterProfileManager();

    AppOptions options_;
    AppEnvironment env_;
    platform::StderrLog log_;
    StartupTrace trace_;
    int exitCode_ = 0;
    bool exitRequested_ = false;
    std::function<void()> exitHandler_;
    // An exit asked for while handlers ran: it is retried until they have returned.
    std::unique_ptr<platform::Timer> exitRetry_;
    uint32_t exitAskedAt_ = 0;
    std::string skinsFolder_, configFolder_;

    std::unique_ptr<platform::EventLoop> ownLoop_;  // until the context takes it
    platform::EventLoop* loopForWait_ = nullptr;
    std::unique_ptr<LanguageState> language_;
    std::unique_ptr<ApplicationContext> context_;
    platform::EmulatedHidBus* bus_ = nullptr;
    std::unique_ptr<EmulatedKt57> emulated_;
    std::unique_ptr<MouseStorage> storage_;
    std::unique_ptr<ProfileFiles> files_;
    std::unique_ptr<MacroLibrary> macroLibrary_;
    std::unique_ptr<KeyNameService> keyNameService_;
    std::unique_ptr<KeyNames> keyNames_;
    std::unique_ptr<MacroAssignments> macroAssignments_;
    std::unique_ptr<ProfileSwitcher> switcher_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<AppSkinHost> skinHost_;
    std::unique_ptr<SkinMenus> menus_;
    std::unique_ptr<TForm1> main_;
    std::unique_ptr<MacroManagerWindow> macro_;
    std::unique_ptr<TFormHint> hint_;
    std::unique_ptr<EditDialogWindow> edit_;
    std::unique_ptr<UpdateWindow> update_;
};

}  // namespace kt57::gui
