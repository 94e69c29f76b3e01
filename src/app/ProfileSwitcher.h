#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/MainWindowHandler.h"
#include "platform/os/ForegroundWindow.h"

namespace kt57 {

class DeviceRegistry;

// Profile switching by the program in front: when a top-level window of another program appears
// or is activated, every device's profiles are matched against that program's path and message
// 1136 (profile + 256 × device index) is posted to have the match selected. Two profiles of one
// device bound to the same program select the later one (the highest profile index).
//
// A profile matches when its record's program path (set in the profile manager) or the device's
// own profile-program table names the program, compared without regard to case.
//
// Switches never nest: each device has at most one wanted profile (the last program in front
// wins; the same report from two watchers is one request) and at most one message 1136 on its
// way. A request that arrives while a switch or another exchange with a mouse runs (the user
// interface is locked, a device waits for a reply) is kept and run once that has ended, never
// inside its wait. A switch to the profile a mouse already holds as it is does nothing.
class ProfileSwitcher {
  public:
    ProfileSwitcher(DeviceRegistry& registry, platform::ForegroundWindowWatcher* watcher,
                    int64_t ownProcessId);
    ~ProfileSwitcher();

    // The shell hook's switch: with remember the wish is stored; "on" turns the hook on only when
    // the stored wish is on; "off" always turns it off. While it is off, window events are
    // dropped (the dialogs that hold it off want no switch while they are open).
    void SetShellHook(bool active, bool remember);
    bool Active() const { return active_; }
    bool Remembered() const { return remembered_; }

    // An exchange with the mice begins (on) or ends (off): the user interface is locked. Window
    // events that arrive meanwhile are kept, and the last one per device is switched to when the
    // last exchange has ended.
    void HoldForExchange(bool on);

    // One window event; the number of profiles that matched.
    int OnWindowEvent(const platform::ForegroundWindowEvent& event);
    // The matching alone.
    int MatchProgram(const std::u16string& programPath);

    // The main window's handling of message 1136: `run` selects and applies the request it is
    // given (the latest wanted for that device), unless another switch or exchange is running,
    // in which case the request is kept and posted again when that has ended; a request for the
    // profile the mouse already holds as it is never runs.
    using Runner = std::function<void(const WindowMessage& request)>;
    void HandleRequest(const WindowMessage& message, const Runner& run);

    // Whether a switch runs now, and whether requests are waiting.
    bool Switching() const { return running_; }
    bool HasWaitingRequests() const { return !wanted_.empty(); }

  private:
    struct Wanted {
        int device;
        int profile;
    };
    void Want(int device, int profile);
    // Whether an exchange with a mouse is running (a switch, a locked interface, a command or an
    // acknowledged write waiting for its reply).
    bool Busy() const;
    // Whether the device already holds the profile, so a switch would change nothing.
    bool AlreadyHeld(int device, int profile) const;
    // Posts message 1136 for each device with a wanted profile and none on its way; when an
    // exchange still runs, looks again a little later.
    void Resume();
    bool InFlight(int device) const;
    void SetInFlight(int device, bool on);

    DeviceRegistry& registry_;
    platform::ForegroundWindowWatcher* watcher_;
    int64_t ownProcessId_;
    bool active_ = false;
    bool remembered_ = false;
    bool watcherStarted_ = false;
    int holds_ = 0;
    bool running_ = false;
    bool retryPosted_ = false;
    // In the order the devices were first wanted; one entry per device.
    std::vector<Wanted> wanted_;
    std::vector<int> inFlight_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kt57
