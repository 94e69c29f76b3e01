#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/os/PointerSettings.h"

namespace kt57::platform {

// Pointer settings held in memory, for tests and for runs against an emulated mouse (which must
// not change the real desktop). Every successful set is recorded in order.
class FakePointerSettings : public PointerSettings {
  public:
    int acceleration = 0;
    int mouseSpeed = 10;
    int doubleClickTime = 500;
    // Makes every get and set fail, as on a desktop without a settings service.
    bool unavailable = false;
    // "acceleration=1", "speed=12", "double-click=550", in the order they were set.
    std::vector<std::string> changes;

    std::optional<int> GetAcceleration() override;
    bool SetAcceleration(int value) override;
    std::optional<int> GetMouseSpeed() override;
    bool SetMouseSpeed(int value) override;
    std::optional<int> GetDoubleClickTime() override;
    bool SetDoubleClickTime(int value) override;
};

}  // namespace kt57::platform
