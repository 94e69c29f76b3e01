/*
 * Holds the firmware updater, the offers and the window that uses both. An update can be started
 * from that window or through RunFirmwareUpdate, which drives the same updater without showing it.
 * Both share one firmware image, so a second update is refused while the host reports one running.
 */
#include "app/AppUpdateWindow.h"

#include "device/HostServices.h"
#include "device/TClassDevice.h"
#include "update/BuiltInFirmware.h"

namespace kt57::gui {

namespace {

// The file field of an update started without the window: the file is already chosen.
class GivenFile : public FirmwareFileField {
  public:
    explicit GivenFile(std::string file) : file_(std::move(file)) {}
    void SetFieldEnabled(bool) override {}
    void ShowFieldText(const std::u16string&) override {}
    // The suggested argument is ignored, and each request gets the same file without asking
    // anyone.
    std::optional<std::string> ChooseFirmwareFile(const std::string&) override { return file_; }

  private:
    std::string file_;
};

}  // namespace

AppUpdateWindow::AppUpdateWindow(HostServices& host, SkinHost& skinHost,
                                 const std::string& skinsFolder, platform::EventLoop& loop)
    : host_(host),
      updater_(loop, host, flash_, Kt57BuiltInFirmware(), DefaultUnlockBlocks()),
      offers_(Kt57BuiltInFirmware()) {
    // The form takes the offers and the updater, so it is created after them and, being declared
    // last, destroyed first.
    form_ = std::make_unique<TFormUpdate>(host, skinHost, skinsFolder, offers_, updater_);
}

AppUpdateWindow::~AppUpdateWindow() = default;

bool AppUpdateWindow::RecountUpdates() {
    return form_->RecountUpdates();
}

void AppUpdateWindow::ShowUpdateWindow(int p1, int p2) {
    form_->ShowUpdateWindow(p1, p2);
}

bool AppUpdateWindow::IsSoftwareUpdateAvailable() const {
    return form_->IsSoftwareUpdateAvailable();
}

bool AppUpdateWindow::IsUpdateWindowVisible() const {
    return form_->IsUpdateWindowVisible();
}

std::u16string AppUpdateWindow::UpdateListText(int index) const {
    if (index < 0) return form_->UpdateListText();
    const TClassDevice* device = host_.DeviceAt(index);
    return device ? form_->UpdateItemText(device) : std::u16string();
}

bool AppUpdateWindow::RunFirmwareUpdate(TClassDevice* device, const std::string& fileName) {
    // False covers a missing device and a busy updater as well as a failed download.
    if (!device || host_.IsFirmwareUpdateRunning()) return false;
    const bool builtIn = fileName.empty();
    GivenFile field(fileName);
    // An empty name passes no file field and sets builtIn; a given name passes the field, which
    // lives on this stack frame for the whole call.
    const int result = updater_.RunFirmwareUpdate(*device, builtIn ? nullptr : &field,
                                                  /*showVersion=*/true, builtIn, "", "", nullptr);
    // A zero result is not enough on its own; the last download must also have ended as Succeeded.
    return result == 0 && updater_.LastOutcome() == DownloadOutcome::Succeeded;
}

void AppUpdateWindow::CloseWindow() {
    form_->CloseWindow();
}

}  // namespace kt57::gui
