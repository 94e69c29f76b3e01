#pragma once

#include <memory>
#include <string>

#include "device/HostServices.h"
#include "update/ui/UpdateProgressRouting.h"

namespace kt57 {
class LanguageState;
class MacroAssignments;
class ProfileSwitcher;
}  // namespace kt57

namespace kt57::gui {

class TForm1;
class TFormHint;
class MacroManagerWindow;
class EditDialogWindow;
class UpdateWindow;

// HostServices of the utility: every window operation goes to the window that owns it — the main
// window, the message box, and the macro, editing and update windows. Before the main window
// exists the operations do nothing and dialogs decline.
class GuiHostServices : public HostServices {
  public:
    GuiHostServices(platform::EventLoop& loop, platform::HidController& controller,
                    LanguageState& language);
    ~GuiHostServices() override;

    void SetFolders(std::string skinsFolder, std::string configFolder) {
        skinsFolder_ = std::move(skinsFolder);
        configFolder_ = std::move(configFolder);
    }
    void SetMainWindow(TForm1* main) { main_ = main; }
    void SetWindows(MacroManagerWindow* macro, TFormHint* hint, EditDialogWindow* edit,
                    UpdateWindow* update);
    void SetMacroAssignments(MacroAssignments* macros) { macros_ = macros; }
    void SetProfileSwitcher(ProfileSwitcher* switcher) { switcher_ = switcher; }

    bool IsUserInterfaceEnabled() const override;
    std::u16string LanguageText(int index) const override;
    std::string LanguageCode(bool first) const override;
    std::u16string AssignmentText(TClassDevice* device, int entry) const override;
    std::u16string MacroDisplayText(int kind, const AssignmentEntry* entry) const override;
    std::string SkinsFolder() const override { return skinsFolder_; }
    std::string ConfigFolder() const override { return configFolder_; }

    WindowRect MainWindowBounds() const override;
    bool IsMainWindowVisible() const override;
    int MainWindowState() const override;
    std::u16string MainFontName() const override;
    int MainFontCharset() const override;
    platform::HidController* HidController() const override { return &controller_; }
    void CloseWindows(bool all) override;
    void EnableUserInterface(bool on) override;
    bool SetKeyboardHook(bool on) override;
    void SetShellHook(bool active, bool remember) override;
    void RefreshProfileMenu() override;
    void SetUpdateCount(int count) override;

    std::unique_ptr<platform::Timer> CreateTimer(uint32_t intervalMs, bool enabled,
                                                 std::function<void()> handler) override;

    bool HandleAssignmentMenuItem(int itemTag, int entry, AssignmentEntry* record) override;

    bool ExportProfile(int profile) override;
    bool ImportProfile(int profile) override;

    bool RunFirmwareUpdate(TClassDevice* device, const std::string& fileName) override;
    void SetProgressRange(int minimum, int maximum) override;
    void SetProgressPosition(int position) override;
    void FillProgress() override;
    void ShowUpdateStatus(int languageIndex) override;
    void SetUpdateSkin(SkinView* skin, const std::string& statusElement,
                       const std::string& progressElement) override;
    void ClearUpdateSkin() override;

    bool ChooseColour(uint32_t& colour, int kind, uint8_t* extra) override;

    void ShowPlainMessage(const std::string& text) override;
    int ShowMessageBox(const std::string& skinIni, const std::u16string& text,
                       const std::u16string& caption, int buttons) override;
    int ShowEditDialog(int mode, AssignmentEntry* record) override;
    int OpenProfileManager() override;
    int ShowProfileManager(int profile) override;
    int ShowLightSyncDialog(const std::string& skinIni, LightSyncBlock* block) override;
    int ShowColourDialog() override;
    void SetLightSyncIcons(uint32_t typeMask, bool preview) override;
    int ShowMacroManager(int mode, AssignmentEntry* record) override;
    void MacroKeyEvent(uint16_t keyCode, bool down) override;
    bool RefreshMacroAssignment(AssignmentEntry* record) override;
    bool RelinkMacroAssignment(AssignmentEntry* record) override;
    bool RefreshComboAssignment(AssignmentEntry* record) override;
    bool RecountUpdates() override;
    void ShowUpdateWindow(int p1, int p2) override;
    bool IsSoftwareUpdateAvailable() const override;
    bool IsUpdateWindowVisible() const override;
    std::u16string UpdateListText(int index) const override;

    // Plain start-up messages are shown as boxes unless quiet (tests, the screenshot tour).
    void SetQuietPlainMessages(bool quiet) { quietPlain_ = quiet; }
    const std::vector<std::string>& PlainMessages() const { return plainMessages_; }
    bool KeyboardHookOn() const { return keyboardHook_; }
    // Where a running firmware update shows its state and progress.
    const UpdateProgressRouting& ProgressRouting() const { return progress_; }

    // A file that had to be saved was not (a profile file, the settings file, the emulated
    // mouse's state file). The user is told with one message box ("Data write failed!") once no
    // write holds the window locked: a box in the middle of a transfer would stall its waits.
    // Failures that come while one is pending are told by that one.
    void ReportSaveFailure();
    uint64_t SaveFailureBoxesShown() const { return saveFailureBoxes_; }
    // A profile file that was damaged (kept aside, replaced by the factory profile) or cannot be
    // read (left as it is): the text is shown in a message box, as a failed save is, once
    // start-up has finished (over the main window, not before it) and no write holds the window
    // locked; each text once.
    void ReportFileProblem(const std::u16string& text);
    const std::vector<std::u16string>& FileProblemsShown() const { return fileProblemsShown_; }
    // Start-up has shown what it shows: file problems noted before are told now.
    void StartupFinished();

  private:
    platform::EventLoop& loop_;
    platform::HidController& controller_;
    LanguageState& language_;
    std::string skinsFolder_, configFolder_;
    TForm1* main_ = nullptr;
    TFormHint* hint_ = nullptr;
    MacroManagerWindow* macro_ = nullptr;
    EditDialogWindow* edit_ = nullptr;
    UpdateWindow* update_ = nullptr;
    MacroAssignments* macros_ = nullptr;
    ProfileSwitcher* switcher_ = nullptr;
    void ShowPendingSaveFailure();
    void ShowPendingFileProblems();

    bool quietPlain_ = false;
    // A firmware download holds the folder's lock.
    bool firmwareStep_ = false;
    bool keyboardHook_ = false;
    int uiLocks_ = 0;
    bool saveFailurePending_ = false;
    bool saveFailurePosted_ = false;
    uint64_t saveFailureBoxes_ = 0;
    std::vector<std::u16string> fileProblems_, fileProblemsShown_;
    bool fileProblemsPosted_ = false;
    bool startupFinished_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<std::string> plainMessages_;
    UpdateProgressRouting progress_{*this};
};

}  // namespace kt57::gui
