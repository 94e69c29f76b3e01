#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/AppWindows.h"
#include "device/LightSyncData.h"
#include "dialogs/DialogEnvironment.h"
#include "dialogs/ProfileManagerFlow.h"
#include "dialogs/TFormEdit.h"

namespace kt57::gui {

// The editing dialog of the utility: one TFormEdit for the whole run (colour chooser, profile
// manager, launch and text dialogs, lighting synchronisation), the profile manager's flow and
// the lighting data of `lightSyncData.bin`, loaded at start-up and saved after every OK.
class AppEditDialog : public EditDialogWindow {
  public:
    // refresh: what the main window does after the profile manager changed names, paths or the
    // selected profile (the argument is the selected profile).
    AppEditDialog(HostServices& host, SkinHost& skinHost, SkinMenus& menus,
                  std::unique_ptr<DialogEnvironment> environment, const std::string& configFolder,
                  std::function<void(int)> refresh);
    ~AppEditDialog() override;

    // Mode 0: the launch dialog, 1: the text dialog, both on an empty field; the text is then
    // ProgramPathText(). Other modes are declined.
    int ShowEditDialog(int mode, AssignmentEntry* record) override;
    int ShowTextDialog(const std::string& skinIni, const std::u16string& name,
                       const std::u16string& field, const std::u16string& secondHint,
                       const std::u16string& prompt, const std::u16string& title) override;
    std::u16string ProgramPathText() const override;
    // The selected profile, or −1 when cancelled.
    int OpenProfileManager() override;
    int ShowProfileManager(int profile) override;
    // With no block: the program's lighting data (the working copy is edited, and after OK the
    // file image is replaced, saved and handed to the taking-part devices).
    int ShowLightSyncDialog(const std::string& skinIni, LightSyncBlock* block) override;
    int ShowColourDialog() override;
    bool ChooseColour(uint32_t& colour, int kind, uint8_t* extra) override;
    void SetLightSyncIcons(uint32_t typeMask, bool preview) override;
    void CloseWindow() override;

    // Runs when a file the dialogs keep (user colours, lighting data) could not be written.
    void SetSaveFailedHandler(std::function<void()> handler);

    // Reads `lightSyncData.bin` (defaults, written back, for a missing or damaged file).
    bool LoadLightSync(std::string* error = nullptr);

    TFormEdit& Form() { return *form_; }
    ProfileManagerFlow& Flow() { return *flow_; }
    const LightSyncBlock& LightSync() const { return lightSync_; }
    const LightSyncFile& LightSyncStore() const { return lightSyncFile_; }

  private:
    HostServices& host_;
    std::unique_ptr<DialogEnvironment> environment_;
    std::unique_ptr<TFormEdit> form_;
    std::unique_ptr<ProfileManagerFlow> flow_;
    LightSyncFile lightSyncFile_;
    LightSyncBlock lightSync_;  // the file image
    std::function<void()> saveFailed_;
};

}  // namespace kt57::gui
