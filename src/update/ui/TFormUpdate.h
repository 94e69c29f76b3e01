#pragma once

#include <QImage>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/EventLoop.h"
#include "skin/SkinHost.h"
#include "skin/SkinImageControl.h"
#include "skin/TSkin.h"
#include "skin/TSkinView.h"
#include "update/FirmwareUpdater.h"
#include "update/UpdateOffers.h"

class QLineEdit;

namespace kt57 {
class HostServices;
class TClassDevice;
}  // namespace kt57

namespace kt57::gui {

class FileStartFolder;

// "title|pattern.HEX" of the firmware update as a Qt file dialog filter.
QString QtFirmwareFilter(const std::string& filter);

// The update window: a borderless modal window with two skinned views. The update list
// ("skin_update_hint.ini") offers the devices whose firmware is older than (or not supported
// by) the program's built-in image and runs the ticked ones; the firmware view
// ("skin_update_exe.ini") shows the state and progress of one update and offers the update from
// a local firmware file. It also keeps the count of offered updates that the main window shows.
//
// There is no download server: nothing marks the software package or a downloadable firmware
// file as available, so every item is updated from the built-in image and "Download" stays
// disabled. An item that would need a download fails with "Data download failed!".
class TFormUpdate : public QWidget {
  public:
    static constexpr int kListLines = 10;
    static constexpr int kModalCancel = 2;
    static constexpr uint32_t kBuiltInStartDelayMs = 100;

    // The firmware open dialog: gets a Qt filter, gives the chosen path or none.
    using FileChooser = std::function<std::optional<std::string>(const QString& filter)>;
    // The folder dialog of "Download".
    using FolderChooser = std::function<std::optional<std::string>()>;

    TFormUpdate(HostServices& host, SkinHost& skinHost, std::string skinsFolder,
                UpdateOffers& offers, FirmwareUpdater& updater, QWidget* parent = nullptr);
    ~TFormUpdate() override;

    // Opens the window modally and returns when it closes: kModalCancel (also when a skin could
    // not be loaded or the window is already open). listFlag asks for the list even when the
    // built-in flag is set; builtIn updates the current device from the built-in image at once.
    int ShowUpdateWindow(int listFlag, int builtIn);
    // Closes the window (as "Close" does); an update that runs finishes first.
    void CloseWindow();

    // Marks the devices that have an update and shows the count on the main window.
    bool RecountUpdates();
    bool IsSoftwareUpdateAvailable() const { return offers_.softwareUpdateAvailable; }
    bool IsUpdateWindowVisible() const { return open_ && isVisible(); }
    std::u16string UpdateListText() const;
    std::u16string UpdateItemText(const TClassDevice* device) const;
    // Works through the ticked items (the firmware view shows each update). True when every
    // item went through.
    bool DownloadUpdates(const std::string& folder, bool saveOnly);

    // The release notes text (lines) from which the list lines take their hints.
    void SetReleaseNotes(std::vector<std::u16string> lines) { notes_ = std::move(lines); }
    // Replace the dialogs (tests, or a host with dialogs of its own).
    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    void SetFolderChooser(FolderChooser chooser) { chooseFolder_ = std::move(chooser); }
    // Where the firmware file and download folder dialogs start.
    void SetStartFolders(FileStartFolder* folders) { startFolders_ = folders; }

    // Renders the list view (with the device offered) and the firmware view in the middle of
    // the device's update, named after their skin files: "skin_update_hint", "skin_update_exe".
    // Nothing while the window is open or a skin is missing.
    std::vector<std::pair<std::string, QImage>> RenderForTour(TClassDevice* device);

    // ---- state, for the application and tests --------------------------------------------
    TSkin* ListSkin() const { return listSkin_.get(); }
    TSkin* FirmwareSkin() const { return firmwareSkin_.get(); }
    bool IsListView() const { return listView_; }
    bool IsBuiltInStart() const { return builtInStart_; }
    // -1 none, 0 the software package, i + 1 the device with index i.
    int SlotItem(int line) const { return line >= 0 && line < kListLines ? slotItems_[line] : -1; }
    QLineEdit* FileNameField() const { return fileName_; }
    bool UpdateRunning() const { return updateRunning_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape acts as the shown view's Cancel / Close / Exit, Enter as the list's "Update".
    void keyPressEvent(QKeyEvent* event) override;

  private:
    class FileField;

    bool CreateSkins();
    void DestroySkins();
    void PlaceAndStyle();
    // Lists the software item (when available) and the devices of the given indices.
    void FillList(const std::vector<int>& devices);
    // Indices of the devices with updateAvailable, in index order.
    std::vector<int> OfferedDevices() const;
    // The item cannot be fetched (there is no download source): the failure texts.
    void ReportDownloadFailed(const std::u16string& fileName);
    void RefreshButtons();
    bool AnyTickedOffered() const;
    bool AnyTickedNeedsDownload() const;
    bool NeedsDownload(int slot) const;
    void ShowListView();
    void ShowFirmwareView();
    void MakeCurrent(bool list);
    void OnElement(TSkin& skin, TSkinButton& e);
    void OnListLine(TSkinButton& e, int line);
    void OnUpdate();
    void OnDownload();
    void OnBrowse(TSkin& skin);
    void BuiltInStart();
    // RunFirmwareUpdate with this window's elements; the main window stays locked meanwhile.
    int RunUpdate(TClassDevice& device, bool showVersion, bool builtIn);
    void RunModal();
    std::u16string Text(int index) const;

    HostServices& host_;
    SkinHost& skinHost_;
    std::string skinsFolder_;
    UpdateOffers& offers_;
    FirmwareUpdater& updater_;

    SkinImageControl* listImage_ = nullptr;
    SkinImageControl* firmwareImage_ = nullptr;
    QLineEdit* fileName_ = nullptr;
    std::unique_ptr<FileField> field_;
    std::unique_ptr<TSkin> listSkin_;
    std::unique_ptr<TSkin> firmwareSkin_;
    std::unique_ptr<TSkinView> firmwareView_;
    std::unique_ptr<platform::Timer> builtInTimer_;

    bool open_ = false;
    bool closeRequested_ = false;
    bool listView_ = false;
    bool builtInStart_ = false;
    bool saveOnlyRunning_ = false;
    bool updateRunning_ = false;
    std::array<int, kListLines> slotItems_{};
    std::vector<std::u16string> notes_;
    FileChooser chooseFile_;
    FileStartFolder* startFolders_ = nullptr;
    FolderChooser chooseFolder_;
};

}  // namespace kt57::gui
