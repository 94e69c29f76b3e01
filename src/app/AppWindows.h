#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "device/HostServices.h"

namespace kt57::gui {

// The secondary windows of the utility as the main window and HostServices reach them. Each window
// class implements its interface and is handed to the application in the order of creation: main
// window, macro manager, message box, editing dialog, update window. A test that leaves a window
// out gets the declining form below: dialogs return 2 (cancelled), questions false, nothing is
// shown.

// The macro window (TFormSetup): macro manager, macro selection, shortcut and fire modes.
class MacroManagerWindow {
  public:
    virtual ~MacroManagerWindow() = default;
    // Opens the window modally in a mode (0 … 4) on a 300-byte working record; 1 = OK.
    virtual int ShowMacroManager(int mode, AssignmentEntry* record) = 0;
    // A key event from the program's keyboard capture.
    virtual void MacroKeyEvent(uint16_t keyCode, bool down) = 0;
    virtual void CloseWindow() = 0;
};

// The editing dialog (TFormEdit): launch and text dialogs, profile manager, colour chooser,
// lighting synchronisation.
class EditDialogWindow {
  public:
    virtual ~EditDialogWindow() = default;
    virtual int ShowEditDialog(int mode, AssignmentEntry* record) = 0;
    // The launch and text dialogs: skin, name field, path field at opening, second hint, prompt
    // and title; 1 for OK. After OK the chosen text is ProgramPathText().
    virtual int ShowTextDialog(const std::string& skinIni, const std::u16string& name,
                               const std::u16string& field, const std::u16string& secondHint,
                               const std::u16string& prompt, const std::u16string& title) = 0;
    virtual std::u16string ProgramPathText() const = 0;
    virtual int OpenProfileManager() = 0;
    virtual int ShowProfileManager(int profile) = 0;
    virtual int ShowLightSyncDialog(const std::string& skinIni, LightSyncBlock* block) = 0;
    virtual int ShowColourDialog() = 0;
    virtual bool ChooseColour(uint32_t& colour, int kind, uint8_t* extra) = 0;
    virtual void SetLightSyncIcons(uint32_t typeMask, bool preview) = 0;
    virtual void CloseWindow() = 0;
};

// The update window (TFormUpdate) and the firmware update flow.
class UpdateWindow {
  public:
    virtual ~UpdateWindow() = default;
    virtual bool RecountUpdates() = 0;
    virtual void ShowUpdateWindow(int p1, int p2) = 0;
    virtual bool IsSoftwareUpdateAvailable() const = 0;
    virtual bool IsUpdateWindowVisible() const = 0;
    virtual std::u16string UpdateListText(int index) const = 0;
    virtual bool RunFirmwareUpdate(TClassDevice* device, const std::string& fileName) = 0;
    virtual void CloseWindow() = 0;
};

// The declining forms of the windows, for set-ups that leave a window out: every question is
// declined.
class DecliningMacroManager : public MacroManagerWindow {
  public:
    int ShowMacroManager(int, AssignmentEntry*) override { return kDialogOtherButton; }
    void MacroKeyEvent(uint16_t, bool) override {}
    void CloseWindow() override {}
};

class DecliningEditDialog : public EditDialogWindow {
  public:
    int ShowEditDialog(int, AssignmentEntry*) override { return kDialogOtherButton; }
    int ShowTextDialog(const std::string&, const std::u16string&, const std::u16string&,
                       const std::u16string&, const std::u16string&,
                       const std::u16string&) override {
        return kDialogOtherButton;
    }
    std::u16string ProgramPathText() const override { return {}; }
    int OpenProfileManager() override { return kDialogOtherButton; }
    int ShowProfileManager(int) override { return kDialogOtherButton; }
    int ShowLightSyncDialog(const std::string&, LightSyncBlock*) override {
        return kDialogOtherButton;
    }
    int ShowColourDialog() override { return kDialogOtherButton; }
    bool ChooseColour(uint32_t&, int, uint8_t*) override { return false; }
    void SetLightSyncIcons(uint32_t, bool) override {}
    void CloseWindow() override {}
};

class DecliningUpdateWindow : public UpdateWindow {
  public:
    // Nothing counts updates yet: the main window shows none.
    explicit DecliningUpdateWindow(HostServices* host = nullptr) : host_(host) {}
    bool RecountUpdates() override {
        if (host_) host_->SetUpdateCount(0);
        return false;
    }
    void ShowUpdateWindow(int, int) override {}
    bool IsSoftwareUpdateAvailable() const override { return false; }
    bool IsUpdateWindowVisible() const override { return false; }
    std::u16string UpdateListText(int) const override { return {}; }
    bool RunFirmwareUpdate(TClassDevice*, const std::string&) override { return false; }
    void CloseWindow() override {}

  private:
    HostServices* host_;
};

// One picture of the screenshot tour: the file name without folder and extension
// ("skin_main-1") and the rendered window.
using TourShot = std::pair<QString, QImage>;
// Renders one window in every state worth looking at.
using TourRenderer = std::function<std::vector<TourShot>()>;

// The screenshot tour: every skinned window adds its renderer (one line); Run writes the PNGs.
class ScreenshotTour {
  public:
    void Add(TourRenderer renderer) { renderers_.push_back(std::move(renderer)); }
    // Writes every picture as DIR/<name>.png; the names written, or none with *error set.
    std::vector<QString> Run(const QString& folder, QString* error = nullptr) const;

  private:
    std::vector<TourRenderer> renderers_;
};

}  // namespace kt57::gui
