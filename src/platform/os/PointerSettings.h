#pragma once

#include <memory>
#include <optional>

namespace kt57::platform {

class Log;

// The desktop's pointer settings that a mouse profile carries: pointer speed (1 … 20, 10 being
// the desktop's neutral speed), pointer acceleration (0 off, 1 on) and the double-click time in
// milliseconds. A getter gives none when the desktop offers no way to read the value; a setter
// returns false when the value could not be applied.
class PointerSettings {
  public:
    virtual ~PointerSettings() = default;

    virtual std::optional<int> GetAcceleration() = 0;
    virtual bool SetAcceleration(int acceleration) = 0;
    virtual std::optional<int> GetMouseSpeed() = 0;
    virtual bool SetMouseSpeed(int speed) = 0;
    virtual std::optional<int> GetDoubleClickTime() = 0;
    virtual bool SetDoubleClickTime(int milliseconds) = 0;
};

// The backend of this platform. Where the desktop offers no way to change the settings it does
// nothing, and says so once in the log.
std::unique_ptr<PointerSettings> CreateSystemPointerSettings(Log& log);

}  // namespace kt57::platform
