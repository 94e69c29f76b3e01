#pragma once

#include <cstdint>
#include <string>

#include "platform/os/ForegroundWindow.h"

namespace kt57 {

class DeviceRegistry;

// Profile switching by the program in front: when a top-level window of another program appears
// or is activated, every device's profiles are matched against that program's path and message
// 1136 (profile + 256 × device index) is posted for each match, in device and profile order, so
// the last match — the highest profile index — is the one finally selected.
//
// A profile matches when its record's program path (set in the profile manager) or the device's
// own profile-program table names the program, compared without regard to case.
class ProfileSwitcher {
  public:
    ProfileSwitcher(DeviceRegistry& registry, platform::ForegroundWindowWatcher* watcher,
                    int64_t ownProcessId);
    ~ProfileSwitcher();

    // The shell hook's switch: with remember the wish is stored; "on" turns the hook on only when
    // the stored wish is on; "off" always turns it off.
    void SetShellHook(bool active, bool remember);
    bool Active() const { return active_; }
    bool Remembered() const { return remembered_; }

    // One window event; the number of messages posted.
    int OnWindowEvent(const platform::ForegroundWindowEvent& event);
    // The matching alone.
    int MatchProgram(const std::u16string& programPath);

  private:
    DeviceRegistry& registry_;
    platform::ForegroundWindowWatcher* watcher_;
    int64_t ownProcessId_;
    bool active_ = false;
    bool remembered_ = false;
    bool watcherStarted_ = false;
};

}  // namespace kt57
