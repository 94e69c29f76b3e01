#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "device/ProfileCount.h"

namespace kt57 {
class DeviceRegistry;
class TClassDeviceKT57Mx;

// What the utility knows of the mouse's files in the configuration folder (the five profile
// files and Config_KT57Mx.ini), so that what another program (kt57ctl) writes there while the
// utility runs is taken in rather than written over.
//
// For each file it keeps the bytes last seen and, for a profile, the record the profile in
// memory was last loaded from or saved as: the window's edits of a profile are what memory holds
// beyond that record. The main window looks at the files on its timer (FilesChanged, no lock)
// and, under the folder's lock, at the start of every step:
//  - a profile another program changed that has no edits here is loaded;
//  - one that has edits here too is left for the user: keep ours (their file becomes what our
//    edits are measured against, and the next save writes ours) or take theirs (loaded);
//  - a changed active profile in the settings file is followed;
//  - after any of these the mouse may hold something else than the utility last wrote, so the
//    next write sends the whole profile.
// After each step, still under the lock, the files that hold what memory holds become known:
// the utility's own writes never come back as changes.
class ProfileFileWatch {
  public:
    explicit ProfileFileWatch(DeviceRegistry& registry);

    enum class Choice { kKeepOurs, kTakeTheirs };
    // Asked (without the lock) for a profile that another program changed while it has edits
    // here.
    using Asker = std::function<Choice(int profile)>;
    void SetAsker(Asker asker) { asker_ = std::move(asker); }
    // Something another program wrote was taken in: the pages and the profile menu show it.
    void SetTakenHandler(std::function<void()> handler) { taken_ = std::move(handler); }

    // Whether a file differs from what was last seen (a cheap look, without the lock).
    bool FilesChanged() const;
    // Under the lock: takes in what others changed (see above); the profiles changed here and
    // there, which are left as they are for Resolve.
    std::vector<int> TakeOtherChanges();
    // Without the lock: asks about each profile. A taken profile is loaded by the next
    // TakeOtherChanges, unless its file changed again meanwhile (then it is asked again).
    void Resolve(const std::vector<int>& profiles);
    // Under the lock, at the end of a step: every file that holds what memory holds is ours.
    // mouseKnown: the step wrote the whole profile to the mouse or read it from the mouse, so
    // the program knows again what the mouse holds.
    void AdoptFiles(bool mouseKnown);

    // The window has edits of the profile beyond the record it was loaded from or saved as.
    bool EditedHere(int profile) const;

  private:
    // A file as it was read: how the read went, its size and bytes.
    struct Seen {
        int status = -1;
        uint64_t size = 0;
        std::vector<uint8_t> bytes;
        bool operator==(const Seen&) const = default;
    };
    TClassDeviceKT57Mx* Mouse() const;
    Seen ReadProfile(int profile) const;
    Seen ReadSettings() const;
    // Forgets what the program knows of the mouse's memory: the next write sends every block.
    void ForgetMouse();

    DeviceRegistry& registry_;
    Asker asker_;
    std::function<void()> taken_;
    bool started_ = false;
    std::array<Seen, kProfileCount> seen_{};
    // The valid record each profile was last loaded from or saved as; none: measured against
    // the factory profile, as a reload would put it.
    std::array<std::optional<std::vector<uint8_t>>, kProfileCount> base_{};
    // Answered "take theirs" for the file as it was then.
    std::array<std::optional<Seen>, kProfileCount> take_{};
    // Changed here and there, not yet answered: a step does not make them ours.
    std::array<bool, kProfileCount> pending_{};
    Seen settings_;
    bool mouseStale_ = false;
};

}  // namespace kt57
