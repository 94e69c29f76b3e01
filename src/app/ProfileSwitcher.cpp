#include "app/ProfileSwitcher.h"

#include <algorithm>

#include "device/DeviceRegistry.h"
#include "device/TClassDevice.h"
#include "mouse/TClassDeviceKT57Mx.h"

namespace kt57 {

namespace {

// How long a request waits before it looks again when a device is in the middle of a command
// that no lock announces (a status read): short against the time a switch may take.
constexpr uint32_t kBusyRetryMs = 10;

// Folds ASCII letters only; accented letters must match exactly.
char16_t Fold(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c - u'A' + u'a');
    return c;
}

bool EqualIgnoringCase(const std::u16string& a, const char16_t* b) {
    size_t i = 0;
    for (; i < a.size(); ++i) {
        // The terminator test comes first so that b is never read past its end. The final check
        // after the loop rejects a longer b, such as "abc" against "ab".
        if (b[i] == 0 || Fold(a[i]) != Fold(b[i])) return false;
    }
    return b[i] == 0;
}

std::u16string Utf16(const std::string& utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = 0;
        int extra = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c >> 4) == 14) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c >> 3) == 30) {
            cp = c & 0x07;
            extra = 3;
        } else {
            // A byte that cannot start a sequence becomes the replacement character, and decoding
            // goes on with the next byte.
            cp = 0xFFFD;
        }
        ++i;
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        // Code points beyond 16 bits need a surrogate pair: 0x1F600 leaves 0xF600, which gives
        // 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

}  // namespace

ProfileSwitcher::ProfileSwitcher(DeviceRegistry& registry,
                                 platform::ForegroundWindowWatcher* watcher, int64_t ownProcessId)
    : registry_(registry), watcher_(watcher), ownProcessId_(ownProcessId) {}

ProfileSwitcher::~ProfileSwitcher() {
    if (watcher_ && watcherStarted_) watcher_->Stop();
}

void ProfileSwitcher::SetShellHook(bool active, bool remember) {
    if (remember) remembered_ = active;
    active_ = active && remembered_;
    // What held it off (a dialog, no device listed) wants no switch, not even one kept before.
    if (!active_) wanted_.clear();
    // The watcher runs from the first activation on; while the hook is off its events are
    // dropped here, which is cheaper than restarting the desktop connection on every lock.
    if (active_ && watcher_ && !watcherStarted_) {
        watcherStarted_ = true;
        watcher_->Start([this](const platform::ForegroundWindowEvent& e) { OnWindowEvent(e); });
    }
}

int ProfileSwitcher::OnWindowEvent(const platform::ForegroundWindowEvent& event) {
    if (!active_) return 0;
    // The utility's own windows never switch profiles.
    if (event.processId != 0 && event.processId == ownProcessId_) return 0;
    return MatchProgram(Utf16(event.programPath));
}

int ProfileSwitcher::MatchProgram(const std::u16string& programPath) {
    // A path that cannot be read (a process of another user) selects nothing.
    if (programPath.size() < 2) return 0;
    int matched = 0;
    for (int d = 0; d < registry_.DeviceCount(); ++d) {
        TClassDevice* device = registry_.DeviceAt(d);
        if (device == nullptr) continue;
        for (int p = 0; p < kProfileCount; ++p) {
            char16_t* path = nullptr;
            device->GetProfileRecord(p, &path);
            const bool byRecord =
                path != nullptr && path[0] != 0 && EqualIgnoringCase(programPath, path);
            if (byRecord || device->ProgramProfile(p, programPath) >= 0) {
                // A later match of the same device replaces an earlier one.
                Want(d, p);
                ++matched;
            }
        }
    }
    if (matched > 0) Resume();
    return matched;
}

void ProfileSwitcher::HoldForExchange(bool on) {
    if (on) {
        ++holds_;
        return;
    }
    if (holds_ > 0 && --holds_ == 0) Resume();
}

void ProfileSwitcher::Want(int device, int profile) {
    for (Wanted& w : wanted_) {
        if (w.device == device) {
            w.profile = profile;
            return;
        }
    }
    wanted_.push_back({device, profile});
}

bool ProfileSwitcher::InFlight(int device) const {
    return std::find(inFlight_.begin(), inFlight_.end(), device) != inFlight_.end();
}

void ProfileSwitcher::SetInFlight(int device, bool on) {
    const auto found = std::find(inFlight_.begin(), inFlight_.end(), device);
    if (on && found == inFlight_.end()) inFlight_.push_back(device);
    if (!on && found != inFlight_.end()) inFlight_.erase(found);
}

bool ProfileSwitcher::Busy() const {
    if (running_ || holds_ > 0) return true;
    for (int d = 0; d < registry_.DeviceCount(); ++d) {
        const TClassDevice* device = registry_.DeviceAt(d);
        if (device == nullptr) continue;
        if (device->busy) return true;
        if (const auto* mouse = dynamic_cast<const TClassDeviceKT57Mx*>(device);
            mouse && mouse->AcknowledgedWriteBusy())
            return true;
    }
    return false;
}

bool ProfileSwitcher::AlreadyHeld(int device, int profile) const {
    const auto* mouse = dynamic_cast<const TClassDeviceKT57Mx*>(registry_.DeviceAt(device));
    return mouse != nullptr && mouse->HoldsProfile(profile);
}

void ProfileSwitcher::Resume() {
    // The end of the switch and the end of the lock look again themselves.
    if (wanted_.empty() || running_ || holds_ > 0) return;
    if (Busy()) {
        // A command waits for its reply without locking anything: look again shortly, from the
        // loop rather than from inside that wait.
        if (retryPosted_) return;
        TClassDevice* device = nullptr;
        for (int d = 0; d < registry_.DeviceCount() && device == nullptr; ++d)
            device = registry_.DeviceAt(d);
        if (device == nullptr) return;
        retryPosted_ = true;
        std::weak_ptr<bool> alive = alive_;
        device->Loop().PostDelayed(kBusyRetryMs, [this, alive] {
            if (alive.expired()) return;
            retryPosted_ = false;
            Resume();
        });
        return;
    }
    for (const Wanted& w : wanted_) {
        if (InFlight(w.device)) continue;
        SetInFlight(w.device, true);
        registry_.PostProfileRequest(w.profile, w.device);
    }
}

void ProfileSwitcher::HandleRequest(const WindowMessage& message, const Runner& run) {
    if (message.message != kMsgProfileRequest) return;
    const int device = static_cast<int>(message.wParam >> 8);
    int profile = static_cast<int>(message.wParam & 0xFF);
    if (InFlight(device)) {
        // The message this object posted: it stands for the latest profile wanted since, and for
        // nothing when the wish was dropped meanwhile.
        SetInFlight(device, false);
        const auto found = std::find_if(wanted_.begin(), wanted_.end(),
                                        [&](const Wanted& w) { return w.device == device; });
        if (found == wanted_.end()) {
            Resume();
            return;
        }
        profile = found->profile;
        wanted_.erase(found);
    }
    if (Busy()) {
        // Arrived inside another exchange's wait: kept for when that has ended.
        Want(device, profile);
        Resume();
        return;
    }
    if (!AlreadyHeld(device, profile)) {
        running_ = true;
        run({kMsgProfileRequest,
             static_cast<uint64_t>(profile) + 256u * static_cast<uint64_t>(device),
             message.lParam});
        running_ = false;
    }
    Resume();
}

}  // namespace kt57
