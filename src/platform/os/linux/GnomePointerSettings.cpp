/*
 * Reads and changes pointer settings by running the gsettings program, and picks the backend for
 * the current session. A factory returns a wrapper that probes nothing until its first call; then
 * GNOME's settings are tried first, X server pointer control second, and last a backend that
 * refuses everything and logs both reasons. Environment, program runner and X11 access all come in
 * as replaceable probes, so the choice can be made without a real desktop.
 */
#include "platform/os/linux/GnomePointerSettings.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/Log.h"

extern char** environ;

namespace kt57::platform {

namespace {

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// gsettings prints numbers of some types with their type in front ("int32 400", "uint32 5").
std::string StripTypePrefix(const std::string& text) {
    // Text without a known type in front is returned as it is, so a quoted string containing a
    // blank is not cut.
    const auto blank = text.find(' ');
    if (blank != std::string::npos &&
        (text.rfind("int", 0) == 0 || text.rfind("uint", 0) == 0 || text.rfind("double", 0) == 0))
        return text.substr(blank + 1);
    return text;
}

}  // namespace

// Runs a program found through PATH, without a shell, and returns its standard output. None means
// it could not be started, did not exit normally or returned a non-zero code. The call blocks
// until the program ends.
std::optional<std::string> RunProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::nullopt;
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes as its
    // standard output does not inherit the flag and stays open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers refer to the strings in argv, which outlives the spawn; posix_spawnp does not
    // modify them despite the non-const type.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held the write end, the read loop below would never see the end of the
    // output.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return std::nullopt;
    }
    std::string output;
    char buffer[512];
    // Reads to the end before waiting: a child with more output than the pipe holds would
    // otherwise block on writing and never exit.
    for (;;) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    // Collects the child so that it does not remain as a zombie; a signal during the wait only
    // repeats it.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    // May be an empty string, which still means success; Set depends on that, since it looks only
    // at whether there is a value.
    return output;
}

GnomePointerSettings::GnomePointerSettings(Log& log, ProgramRunner runner, bool sessionBusPresent)
    : log_(log), runner_(std::move(runner)), sessionBusPresent_(sessionBusPresent) {}

// Tests with a real read of one key, so a missing gsettings program and a missing schema both
// count as unreachable.
bool GnomePointerSettings::Reachable(const ProgramRunner& runner, bool sessionBusPresent) {
    return sessionBusPresent && runner &&
           runner({"gsettings", "get", kSchema, "speed"}).has_value();
}

bool GnomePointerSettings::Available() {
    // The first answer is kept, good or bad, so the probe runs once per object and the message
    // below appears at most once.
    if (!available_) {
        // gsettings without a session bus falls back to an in-memory store: it "succeeds" and
        // changes nothing, so the bus is required first.
        available_ = Reachable(runner_, sessionBusPresent_);
        if (!*available_)
            log_.Write(
                "Pointer settings: this desktop offers no supported way to change them (GNOME "
                "settings through gsettings); pointer speed, acceleration and double-click time "
                "of the profile are left as they are.");
    }
    return *available_;
}

std::optional<std::string> GnomePointerSettings::Get(const char* key) {
    if (!Available()) return std::nullopt;
    auto output = runner_({"gsettings", "get", kSchema, key});
    if (!output) return std::nullopt;
    return StripTypePrefix(Trim(*output));
}

bool GnomePointerSettings::Set(const char* key, const std::string& value) {
    if (!Available()) return false;
    return runner_({"gsettings", "set", kSchema, key, value}).has_value();
}

std::optional<int> GnomePointerSettings::GetAcceleration() {
    const auto value = Get("accel-profile");
    // The text still has the single quotes gsettings prints around strings, so the comparison
    // includes them.
    if (!value) return std::nullopt;
    // 'default' follows the device, which for mice is the adaptive profile.
    return *value == "'flat'" ? 0 : 1;
}

bool GnomePointerSettings::SetAcceleration(int acceleration) {
    return Set("accel-profile", acceleration != 0 ? "adaptive" : "flat");
}

std::optional<int> GnomePointerSettings::GetMouseSpeed() {
    const auto value = Get("speed");
    if (!value) return std::nullopt;
    char* end = nullptr;
    const double speed = std::strtod(value->c_str(), &end);
    // No digits were consumed, so the text is not a number.
    if (end == value->c_str()) return std::nullopt;
    // Maps -1.0 … 1.0 onto 1 … 20 with 0.0 at 10: 0.2 gives 12, and -1.0 gives 0, which is raised
    // to 1.
    return std::clamp(static_cast<int>(std::lround(speed * 10.0 + 10.0)), 1, 20);
}

bool GnomePointerSettings::SetMouseSpeed(int speed) {
    // The reverse mapping: 12 gives 0.2, 1 gives -0.9 and 20 gives 1.0. Speeds outside the range
    // are held at the ends.
    const double value = std::clamp((speed - 10) / 10.0, -1.0, 1.0);
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", value);
    return Set("speed", text);
}

std::optional<int> GnomePointerSettings::GetDoubleClickTime() {
    const auto value = Get("double-click");
    if (!value) return std::nullopt;
    char* end = nullptr;
    const long ms = std::strtol(value->c_str(), &end, 10);
    if (end == value->c_str()) return std::nullopt;
    return static_cast<int>(ms);
}

bool GnomePointerSettings::SetDoubleClickTime(int milliseconds) {
    return Set("double-click", std::to_string(milliseconds));
}

NoPointerSettings::NoPointerSettings(Log& log, std::string why) : log_(log), why_(std::move(why)) {}

// Every getter and setter comes through here, so the first use of any of them logs the reason, and
// later ones stay quiet.
void NoPointerSettings::Tell() {
    if (told_) return;
    told_ = true;
    log_.Write("Pointer settings: this desktop offers no supported way to change them (" + why_ +
               "); pointer speed, acceleration and double-click time of the profile are left as "
               "they are.");
}

std::optional<int> NoPointerSettings::GetAcceleration() {
    Tell();
    return std::nullopt;
}

bool NoPointerSettings::SetAcceleration(int) {
    Tell();
    return false;
}

std::optional<int> NoPointerSettings::GetMouseSpeed() {
    Tell();
    return std::nullopt;
}

bool NoPointerSettings::SetMouseSpeed(int) {
    Tell();
    return false;
}

std::optional<int> NoPointerSettings::GetDoubleClickTime() {
    Tell();
    return std::nullopt;
}

bool NoPointerSettings::SetDoubleClickTime(int) {
    Tell();
    return false;
}

namespace {

bool IsSet(const std::optional<std::string>& value) {
    return value.has_value() && !value->empty();
}

// $XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME", "GNOME-Classic:GNOME",
// "KDE"). Unset, it tells nothing; set, GNOME must be one of its entries, because gsettings
// also reads and writes GNOME's schema on other desktops where nothing applies it.
bool DesktopMayBeGnome(const std::optional<std::string>& desktops) {
    if (!IsSet(desktops)) return true;
    size_t start = 0;
    // Each turn takes the entry up to the next colon. For "ubuntu:GNOME" the first is "UBUNTU" and
    // the second matches; after the last entry start passes the size and the loop ends.
    while (start <= desktops->size()) {
        size_t end = desktops->find(':', start);
        if (end == std::string::npos) end = desktops->size();
        std::string entry = desktops->substr(start, end - start);
        std::transform(entry.begin(), entry.end(), entry.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        // Compares only the beginning, so variants such as "GNOME-Classic" count as well.
        if (entry.rfind("GNOME", 0) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Tries the cheap environment checks before running gsettings or opening a display. It returns a
// backend in every case, and the reasons gathered on the way are used only by the last one.
std::unique_ptr<PointerSettings> ChoosePointerSettings(Log& log,
                                                       const PointerSettingsProbes& probes) {
    auto env = [&probes](const char* name) -> std::optional<std::string> {
        // Without an environment probe every variable counts as unset.
        if (!probes.environment) return std::nullopt;
        return probes.environment(name);
    };

    std::string gnomeWhy;
    if (!DesktopMayBeGnome(env("XDG_CURRENT_DESKTOP"))) {
        gnomeWhy = "not a GNOME session";
    } else if (!IsSet(env("DBUS_SESSION_BUS_ADDRESS"))) {
        gnomeWhy = "no session bus";
    } else if (!GnomePointerSettings::Reachable(probes.runner, true)) {
        gnomeWhy = std::string("gsettings cannot read ") + GnomePointerSettings::kSchema;
    } else {
        return std::make_unique<GnomePointerSettings>(log, probes.runner, true);
    }

    std::string x11Why;
    const auto sessionType = env("XDG_SESSION_TYPE");
    // DISPLAY alone does not prove an X11 session, because XWayland sets it under Wayland too;
    // hence the Wayland checks that follow.
    if (!IsSet(env("DISPLAY"))) {
        x11Why = "$DISPLAY is not set";
    } else if (IsSet(env("WAYLAND_DISPLAY")) || (sessionType && *sessionType == "wayland")) {
        x11Why = "a Wayland session, which the X server's pointer control does not reach";
    } else if (!probes.openX11) {
        x11Why = "libX11 is not available";
    } else if (auto control = probes.openX11(x11Why)) {
        return std::make_unique<X11PointerSettings>(log, std::move(control));
    } else if (x11Why.empty()) {
        // Used only when the failed open left no reason of its own in x11Why.
        x11Why = "the X display cannot be opened";
    }
    return std::make_unique<NoPointerSettings>(
        log, "GNOME settings: " + gnomeWhy + "; X server pointer control: " + x11Why);
}

// Chooses the backend at the first call and hands every call on to it.
class ChosenPointerSettings : public PointerSettings {
  public:
    ChosenPointerSettings(Log& log, PointerSettingsProbes probes)
        : log_(log), probes_(std::move(probes)) {}

    std::optional<int> GetAcceleration() override { return Backend().GetAcceleration(); }
    bool SetAcceleration(int value) override { return Backend().SetAcceleration(value); }
    std::optional<int> GetMouseSpeed() override { return Backend().GetMouseSpeed(); }
    bool SetMouseSpeed(int value) override { return Backend().SetMouseSpeed(value); }
    std::optional<int> GetDoubleClickTime() override { return Backend().GetDoubleClickTime(); }
    bool SetDoubleClickTime(int value) override { return Backend().SetDoubleClickTime(value); }

  private:
    PointerSettings& Backend() {
        // The choice holds for the life of the object; later changes to the environment are not
        // noticed.
        if (!backend_) backend_ = ChoosePointerSettings(log_, probes_);
        return *backend_;
    }

    Log& log_;
    PointerSettingsProbes probes_;
    std::unique_ptr<PointerSettings> backend_;
};

}  // namespace

std::unique_ptr<PointerSettings> CreatePointerSettings(Log& log, PointerSettingsProbes probes) {
    return std::make_unique<ChosenPointerSettings>(log, std::move(probes));
}

std::unique_ptr<PointerSettings> CreateSystemPointerSettings(Log& log) {
    PointerSettingsProbes probes;
    probes.environment = [](const char* name) -> std::optional<std::string> {
        // An unset variable gives none and an empty one an empty string; IsSet treats both as not
        // set.
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    probes.runner = RunProgram;
    probes.openX11 = OpenX11PointerControl;
    return CreatePointerSettings(log, std::move(probes));
}

}  // namespace kt57::platform
