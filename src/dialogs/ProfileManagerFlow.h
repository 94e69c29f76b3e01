#pragma once

#include <functional>

#include "dialogs/TFormEdit.h"

namespace kt57 {
class TClassDevice;
}

namespace kt57::gui {

// The main window's profile manager: fills the block from the current device, runs the dialog
// and writes names and paths back into the device's profile records (and its program table,
// which the profile switching matches against), then selects the chosen profile.
class ProfileManagerFlow : public ProfileManagerHost {
  public:
    // refresh: the main window's refresh after names, paths or the profile changed (may be empty).
    // device: the device whose profiles are managed; default: the host's current device.
    ProfileManagerFlow(HostServices& host, TFormEdit& form, std::function<void(int)> refresh = {},
                       std::function<TClassDevice*()> device = {})
        : host_(host), form_(form), refresh_(std::move(refresh)), device_(std::move(device)) {}

    // Mode 0: fill, show, and on OK write back; 1: write back the kept block; −1: refill from
    // the device and write back. Returns the selected profile, or −1 when cancelled (or there
    // is no device). Mode 0 with an empty rectangle is the main window's "Profile Management":
    // the dialog goes to MainWindowPlacement().
    int OpenProfileManager(int mode, const WindowRect& rect);
    int OpenProfileManager(int mode, ProfileManagerData& block) override;

    // Where "Profile Management" opens the dialog: the main window's screen rectangle moved
    // right by the right edge of that element (window coordinates) of the main window's skin.
    // Empty (the dialog is then centred) without a main window or without the element.
    WindowRect MainWindowPlacement() const;
    // The main window's rectangle moved right by elementRight.
    static WindowRect PlacementBeside(const WindowRect& main, int elementRight);

    ProfileManagerData& Block() { return block_; }

  private:
    bool Fill(ProfileManagerData& block) const;
    int WriteBack(const ProfileManagerData& block);

    HostServices& host_;
    TFormEdit& form_;
    TClassDevice* Device() const { return device_ ? device_() : host_.CurrentDevice(); }

    std::function<void(int)> refresh_;
    std::function<TClassDevice*()> device_;
    ProfileManagerData block_;
};

}  // namespace kt57::gui
