#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/os/wayland/WatcherThread.h"

namespace kt57::platform {

// Hyprland: listens to its event socket (".socket2.sock": lines "EVENT>>DATA") and, on
// "activewindowv2" (a window came to the front) and "openwindow" (a new one), asks the request
// socket (".socket.sock") for the window's pid ("j/activewindow", "j/clients").
class HyprlandForegroundWindowWatcher : public WatcherThread {
  public:
    struct Sockets {
        std::string events;    // .socket2.sock
        std::string requests;  // .socket.sock
    };
    // The sockets of the instance HYPRLAND_INSTANCE_SIGNATURE names: in
    // $XDG_RUNTIME_DIR/hypr/SIGNATURE/ (current releases) or /tmp/hypr/SIGNATURE/ (older ones).
    // Nothing when the signature is unsafe as a folder name or no event socket exists.
    static std::optional<Sockets> FindSockets(std::string_view runtimeDir,
                                              std::string_view signature);

    // The pid of the window at address (as the events write it: hexadecimal, no "0x") in a reply
    // of "j/activewindow" (one object) or "j/clients" (a list); 0 when it names none.
    static int64_t PidOfWindow(std::string_view reply, std::string_view address);

    HyprlandForegroundWindowWatcher(EventLoop& loop, Log& log, Sockets sockets);
    ~HyprlandForegroundWindowWatcher() override;

  protected:
    bool Open(std::string& why) override;
    void Listen(int wakeFd) override;
    void Close() override;

  private:
    void OnLine(std::string_view line, int wakeFd);
    std::string Request(std::string_view command, int wakeFd) const;

    Sockets sockets_;
    int fd_ = -1;
};

}  // namespace kt57::platform
