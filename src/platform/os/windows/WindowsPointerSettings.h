#pragma once

#include "platform/os/PointerSettings.h"

namespace kt57::platform {

// The pointer settings of the Windows desktop: SystemParametersInfo's mouse speed (1 … 20, 10
// the neutral speed, as the desktop itself counts), "enhance pointer precision" (the
// acceleration: the third value of SPI_GETMOUSE; the two thresholds are left as they are) and
// the double-click time (GetDoubleClickTime; SPI_SETDOUBLECLICKTIME, else SetDoubleClickTime).
// Changes are written to the user profile and broadcast, as the control panel does.
class WindowsPointerSettings : public PointerSettings {
  public:
    explicit WindowsPointerSettings(Log& log);

    std::optional<int> GetAcceleration() override;
    bool SetAcceleration(int acceleration) override;
    std::optional<int> GetMouseSpeed() override;
    bool SetMouseSpeed(int speed) override;
    std::optional<int> GetDoubleClickTime() override;
    bool SetDoubleClickTime(int milliseconds) override;

  private:
    void Failed(const char* what);
    Log& log_;
};

}  // namespace kt57::platform
