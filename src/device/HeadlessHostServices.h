/*
 * Stands in for the GUI behind HostServices: a caller configures it, hands it to device code, then
 * reads back what that code asked for. Queries about windows give empty, zero or false values, and
 * requests for user input give the refusal result, so the calling code takes its cancelled path.
 * Some calls leave a trace in counters, message lists or last-set values, which the accessors
 * expose. The modal count, the firmware-update state and the attached registry are still kept by
 * the HostServices base.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "device/HostServices.h"

namespace kt57 {

// HostServices without windows, for the command-line tool and tests: message boxes give the
// configured answer, dialogs and menus decline, and what would change a window is counted so a
// caller can see it happened.
class HeadlessHostServices : public HostServices {
  public:
    using TextSource = std::function<std::u16string(int index)>;

    // The loop is kept by reference and not owned, so it must outlive this object.
    explicit HeadlessHostServices(platform::EventLoop& loop);

    // ---- configuration -------------------------------------------------------------------
    // Language texts; without a source, "[???]" for a negative index and "[n]" otherwise.
    void SetTextSource(TextSource source) { textSource_ = std::move(source); }
    // Changes only the answer to LanguageCode(false); LanguageCode(true) stays "EN" whatever is
    // set here.
    void SetLanguageCode(std::string code) { languageCode_ = std::move(code); }
    void SetFolders(std::string skinsFolder, std::string configFolder);
    // Stored as a bare pointer without taking ownership: the controller must stay alive while it
    // is set here, and null takes it away again.
    void SetHidController(platform::HidController* controller) { controller_ = controller; }
    // The button every message box "presses": 1 = the first, 2 = otherwise (the default).
    void SetMessageBoxAnswer(int answer) { messageBoxAnswer_ = answer; }

    // ---- what happened -------------------------------------------------------------------
    struct Counters {
        int messageBoxes = 0;
        int closeWindows = 0;    // CloseWindows(true)
        int closeSecondary = 0;  // CloseWindows(false)
        int refreshProfileMenu = 0;
        int recountUpdates = 0;
        int shellHookOn = 0;
        int shellHookOff = 0;
        int lightSyncIcons = 0;
    };
    // A live reference, not a snapshot. To measure one step, copy the struct first and subtract:
    // refreshProfileMenu at 2 before and 3 after means one refresh.
    const Counters& Count() const { return counters_; }
    const std::vector<std::u16string>& MessageBoxTexts() const { return messageBoxTexts_; }
    // Texts stand in call order and repeats are kept. A later ShowPlainMessage may move the
    // elements, so do not hold a reference to one across further calls.
    const std::vector<std::string>& PlainMessages() const { return plainMessages_; }
    bool ShellHookActive() const { return shellHookActive_; }
    // The last value passed to SetUpdateCount, not a sum: setting 3 and then 1 reads 1.
    int UpdateCount() const { return updateCount_; }
    uint32_t LightSyncIconMask() const { return lightSyncIconMask_; }
    // A depth rather than a flag: IsUserInterfaceEnabled is true only at 0, so at 2 the interface
    // still counts as locked after one release.
    int UserInterfaceLocks() const { return uiLocks_; }

    // ---- HostServices --------------------------------------------------------------------
    bool IsUserInterfaceEnabled() const override { return uiLocks_ == 0; }
    std::u16string LanguageText(int index) const override;
    std::string LanguageCode(bool first) const override { return first ? "EN" : languageCode_; }
    std::u16string AssignmentText(TClassDevice*, int) const override { return {}; }
    std::u16string MacroDisplayText(int, const AssignmentEntry*) const override { return {}; }
    std::string SkinsFolder() const override { return skinsFolder_; }
    std::string ConfigFolder() const override { return configFolder_; }

    // All four edges are 0, so code that centres something on the main window works with an empty
    // rectangle at the origin.
    WindowRect MainWindowBounds() const override { return {}; }
    bool IsMainWindowVisible() const override { return false; }
    int MainWindowState() const override { return 0; }
    std::u16string MainFontName() const override { return {}; }
    int MainFontCharset() const override { return 0; }
    // Null until SetHidController is called, so a caller must be ready for no controller.
    platform::HidController* HidController() const override { return controller_; }
    void CloseWindows(bool all) override;
    void EnableUserInterface(bool on) override;
    bool SetKeyboardHook(bool) override { return false; }
    void SetShellHook(bool active, bool remember) override;
    void RefreshProfileMenu() override { ++counters_.refreshProfileMenu; }
    void SetUpdateCount(int count) override { updateCount_ = count; }

    // The returned unique_ptr makes the caller the timer's owner.
    std::unique_ptr<platform::Timer> CreateTimer(uint32_t intervalMs, bool enabled,
                                                 std::function<void()> handler) override;

    bool HandleAssignmentMenuItem(int, int, AssignmentEntry*) override { return false; }

    bool ExportProfile(int) override { return false; }
    bool ImportProfile(int) override { return false; }

    // Refuses at once and leaves the firmware-update state of the base class as the caller set it.
    bool RunFirmwareUpdate(TClassDevice*, const std::string&) override { return false; }
    void SetProgressRange(int, int) override {}
    void SetProgressPosition(int) override {}
    void FillProgress() override {}
    void ShowUpdateStatus(int) override {}
    void SetUpdateSkin(SkinView*, const std::string&, const std::string&) override {}
    void ClearUpdateSkin() override {}

    // False goes with an untouched colour and extra, which keeps the interface's promise that they
    // change only on true.
    bool ChooseColour(uint32_t&, int, uint8_t*) override { return false; }

    void ShowPlainMessage(const std::string& text) override { plainMessages_.push_back(text); }
    int ShowMessageBox(const std::string& skinIni, const std::u16string& text,
                       const std::u16string& caption, int buttons) override;
    // The record is left as it was, so a caller that applies edits only on kDialogFirstButton
    // changes nothing.
    int ShowEditDialog(int, AssignmentEntry*) override { return kDialogOtherButton; }
    int OpenProfileManager() override { return kDialogOtherButton; }
    int ShowProfileManager(int) override { return kDialogOtherButton; }
    int ShowLightSyncDialog(const std::string&, LightSyncBlock*) override {
        return kDialogOtherButton;
    }
    int ShowColourDialog() override { return kDialogOtherButton; }
    void SetLightSyncIcons(uint32_t typeMask, bool preview) override;
    int ShowMacroManager(int, AssignmentEntry*) override { return kDialogOtherButton; }
    void MacroKeyEvent(uint16_t, bool) override {}
    bool RefreshMacroAssignment(AssignmentEntry*) override { return false; }
    bool RelinkMacroAssignment(AssignmentEntry*) override { return false; }
    bool RefreshComboAssignment(AssignmentEntry*) override { return false; }
    bool RecountUpdates() override;
    void ShowUpdateWindow(int, int) override {}
    bool IsSoftwareUpdateAvailable() const override { return false; }
    bool IsUpdateWindowVisible() const override { return false; }
    std::u16string UpdateListText(int) const override { return {}; }

  private:
    platform::EventLoop& loop_;
    TextSource textSource_;
    std::string languageCode_ = "EN";
    std::string skinsFolder_;
    std::string configFolder_;
    platform::HidController* controller_ = nullptr;
    // Starts as the refusing answer, so code that asks before acting does not go ahead unless a
    // test opts in with 1.
    int messageBoxAnswer_ = kDialogOtherButton;
    Counters counters_;
    std::vector<std::u16string> messageBoxTexts_;
    std::vector<std::string> plainMessages_;
    bool shellHookActive_ = false;
    bool shellHookRemembered_ = false;
    bool shellHookWanted_ = true;
    int updateCount_ = 0;
    uint32_t lightSyncIconMask_ = 0;
    int uiLocks_ = 0;
};

}  // namespace kt57
