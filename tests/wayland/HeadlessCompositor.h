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

// A compositor of a test's own, in a private runtime folder, stopped with its clients on
// destruction.
class HeadlessCompositor {
  public:
    HeadlessCompositor();
    virtual ~HeadlessCompositor();
    HeadlessCompositor(const HeadlessCompositor&) = delete;
    HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

    const std::string& Folder() const { return folder_; }
    // The absolute path of the Wayland socket.
    std::string WaylandSocket() const { return folder_ + "/" + waylandDisplay_; }

    // Starts program with the session's environment (plus extra "NAME=VALUE" entries) and waits
    // until it writes "ready" on its standard output; its pid, or -1.
    pid_t StartClient(const std::vector<std::string>& argv,
                      const std::vector<std::string>& extraEnvironment = {});
    // Waits until the client has written text on its standard output since the last wait for it
    // (or since "ready").
    bool WaitForOutput(pid_t client, const std::string& text);
    // Starts program like StartClient, for one that writes no "ready": its pid, or -1.
    pid_t StartProgram(const std::vector<std::string>& argv,
                       const std::vector<std::string>& extraEnvironment = {});
    // Runs program with the session's environment to its end (at most 30 s); its exit status, or
    // -1 when it did not end normally.
    int RunProgram(const std::vector<std::string>& argv);
    // Ends a client and waits for it.
    void EndClient(pid_t client);
    // The compositor's log.
    std::string Log() const;

  protected:
    virtual std::vector<std::string> Environment() const;
    // Starts the compositor (argv, with extra environment) and waits for its Wayland socket.
    bool Launch(std::vector<std::string> argv, const std::vector<std::string>& extraEnvironment,
                const std::function<bool()>& alsoReady, std::string& why);
    bool ReadUntil(size_t client, const std::string& text);

    std::string folder_;
    std::string waylandDisplay_;
    pid_t compositor_ = -1;
    std::vector<pid_t> clients_;
    std::vector<int> clientOutputs_;
    std::vector<std::string> clientText_;
};

// Sway, headless: software rendering, no input devices, XWayland (started when the first X11
// client connects; where Xwayland is installed), a configuration file written here. As root it
// runs in a user namespace of its own as an ordinary user mapped to root (Sway refuses to run as
// root, and XWayland cannot start in a namespace without a mapping).
class HeadlessSway : public HeadlessCompositor {
  public:
    // False with the reason (and Sway's log) when Sway is missing or did not come up.
    bool Start(std::string& why);
    const std::string& IpcSocket() const { return ipcSocket_; }
    // The X display of its XWayland (":N"); empty when it has none.
    const std::string& XDisplay() const { return xDisplay_; }
    // swaymsg COMMAND; true when Sway ran it.
    bool Command(const std::string& command);
    // The answer to swaymsg -t TYPE (its JSON text; "" when Sway gave none).
    std::string Query(const std::string& type);

  protected:
    std::vector<std::string> Environment() const override;

  private:
    std::string ipcSocket_;
    std::string xDisplay_;
};

// KWin on its virtual back end, on the given session bus, its scripting interface answering.
// The programs named are let use its fake-input interface (KWin offers it to a program whose
// desktop entry lists it in X-KDE-Wayland-Interfaces).
class HeadlessKWin : public HeadlessCompositor {
  public:
    static bool Available();
    bool Start(const std::string& busAddress, const std::vector<std::string>& fakeInputPrograms,
               std::string& why);

  protected:
    std::vector<std::string> Environment() const override;

  private:
    std::string busAddress_;
};

// The whole content of a file ("" when it cannot be read).
std::string ReadWholeFile(const std::string& path);

}  // namespace kt57::test
