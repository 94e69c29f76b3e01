#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "device/HostServices.h"
#include "device/LightSyncData.h"
#include "dialogs/ColourRequest.h"
#include "dialogs/DialogEnvironment.h"
#include "dialogs/ProfileManagerData.h"
#include "dialogs/UserColours.h"
#include "platform/EventLoop.h"
#include "skin/ColourPlaneWidget.h"
#include "skin/TSkin.h"

namespace kt57::gui {

class SkinMenus;

// The main window's side of the profile manager: "Profile Apply" (mode 1: write the block's
// names and paths into the profiles and select its profile) and the refill after "Import"
// (mode −1: the block refilled from the device, then applied).
class ProfileManagerHost {
  public:
    virtual ~ProfileManagerHost() = default;
    virtual int OpenProfileManager(int mode, ProfileManagerData& block) = 0;
};

// A line edit that only takes digits (and editing keys) and reports what the user typed.
class CenterEdit : public QLineEdit {
    Q_OBJECT
  public:
    CenterEdit(QWidget* parent, int maxLength);
    bool placed = false;  // could be put on its element
};

// The multi-purpose skinned dialog window: the colour chooser, the profile manager, the launch
// and text dialogs and the lighting synchronisation dialog. One mode is open at a time; each
// mode loads its own skin when it opens and frees it when it closes. Every mode is modal,
// centred over the main window and counted as an open modal window.
class TFormEdit : public QWidget {
    Q_OBJECT
  public:
    enum class Mode { None, Colour, ProfileManager, Text, LightSync };

    TFormEdit(HostServices& host, SkinHost& skinHost, SkinMenus& menus, DialogEnvironment& env,
              QWidget* parent = nullptr);
    ~TFormEdit() override;

    // Runs when a file the dialog keeps (the user colours) could not be written; the choice made
    // still counts for this run.
    void SetSaveFailedHandler(std::function<void()> handler) { saveFailed_ = std::move(handler); }

    // ---- colour chooser: 1 for OK (request updated, user colours saved), 2 otherwise
    int ShowColourDialog(const ColourPreview& preview, const std::string& skinIni,
                         ColourRequest& request, const std::filesystem::path& userColourFile);
    // The DPI page's entry: true (colour and extra updated) only on OK with a changed choice.
    bool ChooseColour(const ColourPreview& preview, uint32_t& colour, int kind, uint8_t* extra);

    // ---- profile manager: 1 for OK (block overwritten with the dialog's copy), 2 otherwise.
    // An empty rectangle centres the dialog over the main window.
    int ShowProfileManager(const std::string& skinIni, ProfileManagerData& block,
                           const WindowRect& rect, ProfileManagerHost& manager);

    // ---- launch and text dialogs: 1 for OK, 2 otherwise; then ProgramPathText() holds the text
    int ShowEditDialog(const std::string& skinIni, const std::u16string& name,
                       const std::u16string& fieldText, const std::u16string& secondHint,
                       const std::u16string& prompt, const std::u16string& title);
    std::u16string ProgramPathText() const;

    // ---- lighting synchronisation: 1 for OK (block updated), 2 otherwise
    int ShowLightSyncDialog(const std::string& skinIni, LightSyncBlock& block);
    void SetLightSyncIcons(uint32_t typeMask, bool preview);

    // ---- for the colour panel, the screenshot tour and tests
    // The colour panel (or its bar) moved to a colour.
    void PanelColourChanged(uint32_t colour);
    Mode CurrentMode() const { return mode_; }
    TSkin* Skin() const { return skin_.get(); }
    QLineEdit* NameEdit() const { return nameEdit_; }
    QLineEdit* PathEdit() const { return pathEdit_; }
    CenterEdit* ChannelEdit(int channel) const { return channelEdits_[channel]; }
    CenterEdit* PlayTimeEdit() const { return playTimeEdit_; }
    QLineEdit* HexEdit() const { return hexEdit_; }
    ColourPlaneWidget* ColourPanel() const { return panel_; }
    const ColourRequest& Request() const { return request_; }
    const UserColours& Colours() const { return colours_; }
    const LightSyncBlock& SyncState() const { return sync_; }
    const ProfileManagerData& ProfileCopy() const { return profileCopy_; }
    bool PreviewTimerRunning() const { return previewTimer_ && previewTimer_->IsRunning(); }

    // Open a mode without running it modally (the screenshot tour); CloseForTour ends it as Cancel.
    bool OpenColourForTour(const std::string& skinIni, const ColourRequest& request,
                           const std::filesystem::path& userColourFile);
    bool OpenProfileManagerForTour(const std::string& skinIni, const ProfileManagerData& block,
                                   ProfileManagerHost& manager, const WindowRect& rect = {});
    bool OpenEditForTour(const std::string& skinIni, const std::u16string& fieldText,
                         const std::u16string& secondHint, const std::u16string& prompt,
                         const std::u16string& title);
    bool OpenLightSyncForTour(const std::string& skinIni, const LightSyncBlock& block);
    void CloseForTour();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    bool LoadSkin(const std::string& skinIni);
    void FreeSkin();
    void Centre(const WindowRect& rect);
    int RunModal();
    // Fires the first usable element of names as a click would; with none, fallback (when not
    // 0) becomes the result.
    void PressButton(std::initializer_list<std::u16string_view> names, int fallback);
    void OnElement(TSkin& skin, TSkinButton& e);
    std::u16string Text(int index) const { return host_.LanguageText(index); }
    void Label(std::u16string_view name, const std::u16string& text, int size, uint32_t colour);
    // A command button's caption in the common button style (grey, white when hovered or pressed,
    // dark grey when disabled, bold): without a style the text takes the inverse of the button's
    // colour.
    void ButtonCaption(std::u16string_view name, const std::u16string& text);
    void Place(QWidget* control, std::u16string_view element);

    // colour part (shared with the synchronisation mode)
    void SetUpColourElements();
    void RefreshColour(bool withRadioAndPanel);
    void ColourElementClicked(TSkinButton& e, bool& handled);
    void ChannelEdited(int channel);
    void PreviewTimerFired();
    void PreviewColour();
    void SetChannel(int channel, int value);
    void PlacePanel();
    void ShowPanel(bool enabled);
    int CheckedUserCell() const;
    // Checks the user cell that holds the current colour (none when no slot holds it) and
    // enables "AppendToUser" by the opening rule.
    void MatchUserCell();
    void HexEdited();

    // profile manager part
    void ShowProfile(int profile, bool name, bool path);
    void CommitField(QLineEdit* edit);
    void RevertField(QLineEdit* edit);
    // The field's text differs from the selected profile's stored name or path.
    bool FieldEdited(const QLineEdit* edit) const;
    void ProfileElementClicked(TSkinButton& e);

    // synchronisation part
    void ShowSyncEffect(bool preview);
    void ShowSyncColours(bool preview);
    void SyncPreview(int type);
    void SyncElementClicked(TSkinButton& e);

    HostServices& host_;
    SkinHost& skinHost_;
    SkinMenus& menus_;
    DialogEnvironment& env_;
    std::unique_ptr<TSkin> skin_;
    Mode mode_ = Mode::None;
    int result_ = 0;

    // colour
    ColourRequest request_;
    ColourRequest opening_;
    ColourPreview preview_;
    UserColours colours_;
    std::array<CenterEdit*, 3> channelEdits_{};
    CenterEdit* playTimeEdit_ = nullptr;
    bool suppressEdits_ = false;
    QLineEdit* hexEdit_ = nullptr;  // on "rgb_edit"
    bool hexPlaced_ = false;
    bool suppressHex_ = false;
    std::unique_ptr<platform::Timer> previewTimer_;
    ColourPlaneWidget* panel_ = nullptr;
    bool panelPlaced_ = false;
    bool barPlaced_ = false;

    // profile manager and text
    QLineEdit* nameEdit_ = nullptr;
    QLineEdit* pathEdit_ = nullptr;
    ProfileManagerData profileCopy_;
    ProfileManagerData* profileCaller_ = nullptr;
    ProfileManagerHost* profileHost_ = nullptr;
    QString fileDialogName_;

    // synchronisation
    LightSyncBlock sync_;
    bool syncMark_ = false;
    std::function<void()> saveFailed_;
};

}  // namespace kt57::gui
