#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kt57::test {

// Polls cond until it holds or the time is up (between tries: step, which runs pending work
// such as the event loop, or a short pause when none is given).
bool PollUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit,
               const std::function<void()>& step = {});

// A Sway of its own for a test: headless, software rendering, no input devices, no XWayland, in
// a private runtime folder with a configuration file written here. As root it runs in a user
// namespace of its own (Sway refuses to run as root). Stopped with its clients on destruction.
class HeadlessSway {
  public:
    HeadlessSway();
    ~HeadlessSway();
    HeadlessSway(const HeadlessSway&) = delete;
    HeadlessSway& operator=(const HeadlessSway&) = delete;

    // False with the reason (and Sway's log) when Sway is missing or did not come up.
    bool Start(std::string& why);

    const std::string& Folder() const { return folder_; }
    const std::string& IpcSocket() const { return ipcSocket_; }
    // The absolute path of the Wayland socket.
    std::string WaylandSocket() const { return folder_ + "/" + waylandDisplay_; }

    // Starts program with the session's environment (plus extra "NAME=VALUE" entries) and waits
    // until it writes "ready" on its standard output; its pid, or -1.
    pid_t StartClient(const std::vector<std::string>& argv,
                      const std::vector<std::string>& extraEnvironment = {});
    // Waits until the client has written text on its standard output since the last wait for it
    // (or since "ready").
    bool WaitForOutput(pid_t client, const std::string& text);
    // swaymsg COMMAND; true when Sway ran it.
    bool Command(const std::string& command);
    std::string Log() const;

  private:
    std::vector<std::string> Environment() const;

    std::string folder_;
    std::string ipcSocket_;
    std::string waylandDisplay_;
    pid_t sway_ = -1;
    std::vector<pid_t> clients_;
    std::vector<int> clientOutputs_;
    std::vector<std::string> clientText_;
    bool ReadUntil(size_t client, const std::string& text);
};

// The whole content of a file ("" when it cannot be read).
std::string ReadWholeFile(const std::string& path);

}  // namespace kt57::test
