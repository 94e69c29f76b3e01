#pragma once

#include <string>

#include "update/BuiltInFirmware.h"

namespace kt57 {

class HostServices;
class TClassDevice;

// The count of available updates the main window shows on its update tool, and the texts that
// name the offered items. State of the update window, kept here so the core and the command-line
// tool count the same way.
class UpdateOffers {
  public:
    explicit UpdateOffers(const BuiltInFirmware& builtIn) : builtIn_(builtIn) {}

    // The software package item (never set by anything yet: there is no download server).
    bool softwareUpdateAvailable = false;
    bool softwareDeselected = true;
    // A download transfer or DownloadUpdates is working; counting waits for them.
    bool transferRunning = false;
    bool updatesRunning = false;
    // File name of the software package ("Valtrix KT57 %d.%d.%d.%d Setup.exe").
    std::u16string softwarePackageName;

    // Marks every usable device that supports firmware updates and whose firmware is unsupported
    // or older than the built-in image; shows the count with SetUpdateCount. False (and nothing
    // done) while a transfer or DownloadUpdates runs. A stand-in built-in image is offered to
    // emulated devices only.
    bool RecountUpdates(HostServices& host) const;
    // Whether the device would be offered an update now (the test of RecountUpdates).
    bool OffersUpdate(const TClassDevice& device) const;
    // "<display name>(<firmware file title>, V: <built-in version>)"; the package name without a
    // device.
    std::u16string UpdateItemText(const TClassDevice* device) const;
    // A line break and UpdateItemText for the software item (when available) and each device with
    // updateAvailable; empty texts left out.
    std::u16string UpdateListText(HostServices& host) const;

  private:
    const BuiltInFirmware& builtIn_;
};

}  // namespace kt57
