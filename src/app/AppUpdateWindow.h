#pragma once

#include <memory>
#include <string>

#include "app/AppWindows.h"
#include "update/FirmwareImage.h"
#include "update/FirmwareUpdater.h"
#include "update/UpdateOffers.h"
#include "update/ui/TFormUpdate.h"

namespace kt57::gui {

// The update window of the utility: one TFormUpdate for the whole run with the update offers,
// the firmware image being sent and the updater that sends it.
class AppUpdateWindow : public UpdateWindow {
  public:
    AppUpdateWindow(HostServices& host, SkinHost& skinHost, const std::string& skinsFolder,
                    platform::EventLoop& loop);
    ~AppUpdateWindow() override;

    bool RecountUpdates() override;
    void ShowUpdateWindow(int p1, int p2) override;
    bool IsSoftwareUpdateAvailable() const override;
    bool IsUpdateWindowVisible() const override;
    // −1: the offered items one a line (the update tool's hint); otherwise the item text of the
    // device with that index (empty for none).
    std::u16string UpdateListText(int index) const override;
    // The whole update of one device without the window: from the named Intel HEX file, or from
    // the built-in image when the name is empty. True only when the download succeeded.
    bool RunFirmwareUpdate(TClassDevice* device, const std::string& fileName) override;
    void CloseWindow() override;

    TFormUpdate& Form() { return *form_; }
    FirmwareUpdater& Updater() { return updater_; }
    UpdateOffers& Offers() { return offers_; }

  private:
    HostServices& host_;
    FirmwareImage flash_;
    FirmwareUpdater updater_;
    UpdateOffers offers_;
    std::unique_ptr<TFormUpdate> form_;
};

}  // namespace kt57::gui
