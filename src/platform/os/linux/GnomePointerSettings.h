#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/PointerSettings.h"

namespace kt57::platform {

class Log;

// Runs a program with a fixed argument vector (argv[0] looked up on PATH, never through a shell)
// and returns what it wrote on standard output; none when it could not be started or did not
// exit with status 0.
using ProgramRunner = std::function<std::optional<std::string>(const std::vector<std::string>&)>;
std::optional<std::string> RunProgram(const std::vector<std::string>& argv);

// The pointer settings of GNOME desktops (org.gnome.desktop.peripherals.mouse), through the
// gsettings tool. Speed 1 … 20 maps onto GNOME's -1 … 1 with 10 at 0; acceleration 0 is the
// "flat" profile and 1 the "adaptive" one. Whether the desktop offers the settings is found out
// at the first use: without a session bus, or when gsettings cannot read the schema, every get
// gives none and every set fails, and the log says so once.
class GnomePointerSettings : public PointerSettings {
  public:
    static constexpr const char* kSchema = "org.gnome.desktop.peripherals.mouse";

    GnomePointerSettings(Log& log, ProgramRunner runner, bool sessionBusPresent);

    std::optional<int> GetAcceleration() override;
    bool SetAcceleration(int acceleration) override;
    std::optional<int> GetMouseSpeed() override;
    bool SetMouseSpeed(int speed) override;
    std::optional<int> GetDoubleClickTime() override;
    bool SetDoubleClickTime(int milliseconds) override;

    bool Available();

  private:
    std::optional<std::string> Get(const char* key);
    bool Set(const char* key, const std::string& value);

    Log& log_;
    ProgramRunner runner_;
    bool sessionBusPresent_;
    std::optional<bool> available_;
};

}  // namespace kt57::platform
