#pragma once

#include <string>

#include "platform/os/wayland/WatcherThread.h"

struct sd_bus;
struct sd_bus_slot;
struct sd_bus_message;

namespace kt57::platform {

// KDE Plasma and GNOME: the compositor itself runs a small piece of ours (a KWin script, a GNOME
// Shell extension) that calls WindowActivated(pid as text) on our object on the session bus:
//   service   org.kt57project.KT57
//   object    /org/kt57project/KT57/ForegroundWindow
//   interface org.kt57project.KT57.ForegroundWindow
// Only calls from the connection that owns the compositor's own bus name (org.kde.KWin,
// org.gnome.Shell) are taken; any other caller is answered with AccessDenied. For KWin, Start
// writes the script to a private runtime folder and has KWin load and start it (Stop unloads it);
// for GNOME it asks whether the extension answers and says once how to install it when it does
// not.
class DesktopBridgeWatcher : public WatcherThread {
  public:
    enum class Desktop { kKWin, kGnomeShell };
    static constexpr const char* kService = "org.kt57project.KT57";
    static constexpr const char* kObject = "/org/kt57project/KT57/ForegroundWindow";
    static constexpr const char* kInterface = "org.kt57project.KT57.ForegroundWindow";
    static constexpr const char* kKWinScriptName = "kt57-foreground-window";
    // The GNOME Shell extension's object (it answers Ping with its version).
    static constexpr const char* kShellBridgeObject = "/org/kt57project/KT57/ShellBridge";
    static constexpr const char* kShellBridgeInterface = "org.kt57project.KT57.ShellBridge";

    // busAddress empty: the user's session bus. scriptFolder: where the KWin script is written
    // (empty: $XDG_RUNTIME_DIR/kt57).
    DesktopBridgeWatcher(EventLoop& loop, Log& log, Desktop desktop, std::string busAddress = {},
                         std::string scriptFolder = {});
    ~DesktopBridgeWatcher() override;

    static int OnMethod(sd_bus_message* m, void* self, void* error);

  protected:
    bool Open(std::string& why) override;
    void Listen(int wakeFd) override;
    void Close() override;

  private:
    bool LoadKWinScript(std::string& why);
    void CheckGnomeExtension();
    const char* TrustedName() const;

    Desktop desktop_;
    std::string busAddress_;
    std::string scriptFolder_;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    bool scriptLoaded_ = false;
};

}  // namespace kt57::platform
