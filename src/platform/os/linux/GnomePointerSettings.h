#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/PointerSettings.h"
#include "platform/os/linux/X11PointerSettings.h"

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
    // Whether gsettings (through runner) reads the schema, with a session bus present; what
    // Available finds out, without telling the log.
    static bool Reachable(const ProgramRunner& runner, bool sessionBusPresent);

  private:
    std::optional<std::string> Get(const char* key);
    bool Set(const char* key, const std::string& value);

    Log& log_;
    ProgramRunner runner_;
    bool sessionBusPresent_;
    std::optional<bool> available_;
};

// Does nothing: every get gives none and every set fails. The first use tells the log why, once.
class NoPointerSettings : public PointerSettings {
  public:
    // why: what the desktop lacks, as the inside of a sentence.
    NoPointerSettings(Log& log, std::string why);

    std::optional<int> GetAcceleration() override;
    bool SetAcceleration(int acceleration) override;
    std::optional<int> GetMouseSpeed() override;
    bool SetMouseSpeed(int speed) override;
    std::optional<int> GetDoubleClickTime() override;
    bool SetDoubleClickTime(int milliseconds) override;

  private:
    void Tell();

    Log& log_;
    std::string why_;
    bool told_ = false;
};

// What the choice of a backend looks at; the system factory fills it from the process.
struct PointerSettingsProbes {
    // An environment variable; none when it is not set.
    std::function<std::optional<std::string>(const char* name)> environment;
    // Runs gsettings (RunProgram).
    ProgramRunner runner;
    // Opens the X server's pointer control (OpenX11PointerControl).
    std::function<std::unique_ptr<XPointerControlAccess>(std::string& why)> openX11;
};

// Pointer settings that choose their backend at the first use (so a run that never touches
// them starts no program and opens no display): GNOME's settings when this is a GNOME session
// (no other desktop named in $XDG_CURRENT_DESKTOP, a session bus, and gsettings reads the
// schema); else the X server's pointer control when $DISPLAY is set, the session is no Wayland
// session (there the X server's control does not reach the desktop's pointer), libX11 loads and
// the display opens; else NoPointerSettings, saying why.
std::unique_ptr<PointerSettings> CreatePointerSettings(Log& log, PointerSettingsProbes probes);

}  // namespace kt57::platform
