#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/EventLoop.h"
#include "platform/hid/HidController.h"

namespace kt57 {

class DeviceRegistry;
class SkinView;
class TClassDevice;
struct AssignmentEntry;
struct AssignmentCode;
struct LightSyncBlock;

struct WindowRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// What a message box or dialog returns: its first button (OK, Yes), or any other way out (the
// other button, closing it).
inline constexpr int kDialogFirstButton = 1;
inline constexpr int kDialogOtherButton = 2;

// The flat set of operations through which device classes, the skin engine and the secondary
// windows reach the main window and each other without knowing their classes.
//
// The few pieces of state the host keeps itself (three counters and flags, the command-line
// flags and the firmware-update state) live here; the device operations forward to the
// registry that attached itself; everything that needs a window is virtual, implemented by the
// GUI and, for the command-line tool and tests, by HeadlessHostServices.
class HostServices {
  public:
    virtual ~HostServices();

    // ---- state ---------------------------------------------------------------------------
    bool MenuSkinningActive() const { return menuSkinningActive_; }
    void SetMenuSkinningActive(bool on) { menuSkinningActive_ = on; }
    // Counter of open modal windows; never below 0.
    bool ModalWindowOpen() const { return modalWindows_ != 0; }
    void ModalWindowCount(bool open);
    // Nesting of skin element event handlers; never below 0.
    bool SkinEventActive() const { return skinEvents_ != 0; }
    void SkinEventNesting(bool on);

    bool IsFirmwareUpdateRunning() const { return firmwareUpdateRunning_; }
    bool IsDownloadPhase() const { return downloadPhase_; }
    void SetDownloadPhase(bool on) { downloadPhase_ = on; }
    TClassDevice* DeviceUnderUpdate() const { return deviceUnderUpdate_; }
    // Called by the firmware update flow around the whole update of one device.
    void SetFirmwareUpdate(bool running, TClassDevice* device);

    bool IsDemoMode() const { return demoMode_; }
    bool IsBetaMode() const { return betaMode_; }
    void SetCommandLineModes(bool demo, bool beta) {
        demoMode_ = demo;
        betaMode_ = beta;
    }

    virtual bool IsUserInterfaceEnabled() const = 0;

    // ---- devices (forwarded to the registry; none / 0 while no registry is attached) ------
    TClassDevice* DeviceAt(int index) const;
    int DeviceCount() const;
    TClassDevice* CurrentDevice() const;
    void PostDeviceNotification(int code, const TClassDevice* device);
    void SendTickReport(int index);
    uint32_t LightSyncDeviceMask() const;
    void BroadcastLightSync(const LightSyncBlock* effect, int p1, int p2, int type);

    void AttachRegistry(DeviceRegistry* registry) { registry_ = registry; }
    DeviceRegistry* Registry() const { return registry_; }

    // ---- texts ---------------------------------------------------------------------------
    // The text of the current language table; "[???]" for a negative index.
    virtual std::u16string LanguageText(int index) const = 0;
    virtual std::string LanguageCode(bool first) const = 0;
    virtual std::u16string AssignmentText(TClassDevice* device, int entry) const = 0;
    virtual std::u16string MacroDisplayText(int kind, const AssignmentEntry* entry) const = 0;

    // ---- folders (with a trailing separator) ---------------------------------------------
    virtual std::string SkinsFolder() const = 0;
    virtual std::string ConfigFolder() const = 0;

    // ---- main window ---------------------------------------------------------------------
    virtual WindowRect MainWindowBounds() const = 0;
    virtual bool IsMainWindowVisible() const = 0;
    virtual int MainWindowState() const = 0;
    virtual std::u16string MainFontName() const = 0;
    virtual int MainFontCharset() const = 0;
    virtual platform::HidController* HidController() const = 0;
    virtual void CloseWindows(bool all) = 0;
    // Nested lock: false locks (counting), true unlocks; the state returns when the count is 0.
    virtual void EnableUserInterface(bool on) = 0;
    virtual bool SetKeyboardHook(bool on) = 0;
    void SetMouseHook() {}  // there is no mouse hook
    virtual void SetShellHook(bool active, bool remember) = 0;
    virtual void RefreshProfileMenu() = 0;
    virtual void SetUpdateCount(int count) = 0;

    // ---- controls ------------------------------------------------------------------------
    virtual std::unique_ptr<platform::Timer> CreateTimer(uint32_t intervalMs, bool enabled,
                                                         std::function<void()> handler) = 0;

    // ---- menus ---------------------------------------------------------------------------
    virtual bool HandleAssignmentMenuItem(int itemTag, int entry, AssignmentEntry* record) = 0;

    // ---- files ---------------------------------------------------------------------------
    virtual bool ExportProfile(int profile) = 0;
    virtual bool ImportProfile(int profile) = 0;

    // ---- firmware ------------------------------------------------------------------------
    virtual bool RunFirmwareUpdate(TClassDevice* device, const std::string& fileName) = 0;
    virtual void SetProgressRange(int minimum, int maximum) = 0;
    virtual void SetProgressPosition(int position) = 0;
    virtual void FillProgress() = 0;
    virtual void ShowUpdateStatus(int languageIndex) = 0;
    virtual void SetUpdateSkin(SkinView* skin, const std::string& statusElement,
                               const std::string& progressElement) = 0;
    virtual void ClearUpdateSkin() = 0;

    // ---- colours -------------------------------------------------------------------------
    // True (and colour/extra updated) only when the user changed the colour.
    virtual bool ChooseColour(uint32_t& colour, int kind, uint8_t* extra) = 0;

    // ---- dialogs -------------------------------------------------------------------------
    // A plain (unskinned) message box with a fixed English text, for start-up failures.
    virtual void ShowPlainMessage(const std::string& text) = 0;
    // Returns the button pressed: kDialogFirstButton, or kDialogOtherButton for any other way out.
    virtual int ShowMessageBox(const std::string& skinIni, const std::u16string& text,
                               const std::u16string& caption, int buttons) = 0;
    virtual int ShowEditDialog(int mode, AssignmentEntry* record) = 0;
    virtual int OpenProfileManager() = 0;
    virtual int ShowProfileManager(int profile) = 0;
    virtual int ShowLightSyncDialog(const std::string& skinIni, LightSyncBlock* block) = 0;
    virtual int ShowColourDialog() = 0;
    virtual void SetLightSyncIcons(uint32_t typeMask, bool preview) = 0;
    virtual int ShowMacroManager(int mode, AssignmentEntry* record) = 0;
    virtual void MacroKeyEvent(uint16_t keyCode, bool down) = 0;
    virtual bool RefreshMacroAssignment(AssignmentEntry* record) = 0;
    virtual bool RelinkMacroAssignment(AssignmentEntry* record) = 0;
    virtual bool RefreshComboAssignment(AssignmentEntry* record) = 0;
    virtual bool RecountUpdates() = 0;
    virtual void ShowUpdateWindow(int p1, int p2) = 0;
    virtual bool IsSoftwareUpdateAvailable() const = 0;
    virtual bool IsUpdateWindowVisible() const = 0;
    virtual std::u16string UpdateListText(int index) const = 0;

  private:
    bool menuSkinningActive_ = false;
    int modalWindows_ = 0;
    int skinEvents_ = 0;
    bool firmwareUpdateRunning_ = false;
    bool downloadPhase_ = false;
    TClassDevice* deviceUnderUpdate_ = nullptr;
    bool demoMode_ = false;
    bool betaMode_ = false;
    DeviceRegistry* registry_ = nullptr;
};

}  // namespace kt57
