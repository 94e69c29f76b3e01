/*
 * Turns a change of foreground program into profile requests. The watcher's events pass through
 * OnWindowEvent(), which drops them while switching is off or when they come from this process,
 * and MatchProgram() then compares the path with the profiles of every registered device. Matches
 * are posted to the registry as requests rather than applied here.
 */
#include "app/ProfileSwitcher.h"

#include "device/DeviceRegistry.h"
#include "device/TClassDevice.h"

namespace kt57 {

namespace {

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
    // Stored before it is used below, so a call with both arguments true switches on at once.
    // Without remember, a call can pause and resume switching, but cannot turn it on while the
    // remembered choice is off.
    if (remember) remembered_ = active;
    active_ = active && remembered_;
    // The watcher runs from the first activation on; while the hook is off its events are
    // dropped here, which is cheaper than restarting the desktop connection on every lock.
    if (active_ && watcher_ && !watcherStarted_) {
        // Set so that Start() is called once at most; the destructor reads it to decide whether to
        // call Stop().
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
    int posted = 0;
    for (int d = 0; d < registry_.DeviceCount(); ++d) {
        TClassDevice* device = registry_.DeviceAt(d);
        if (device == nullptr) continue;
        for (int p = 0; p < kProfileCount; ++p) {
            // Starts as null, so a record that supplies no path counts as no match and
            // ProgramProfile() is asked instead.
            char16_t* path = nullptr;
            device->GetProfileRecord(p, &path);
            const bool byRecord =
                path != nullptr && path[0] != 0 && EqualIgnoringCase(programPath, path);
            if (byRecord || device->ProgramProfile(p, programPath) >= 0) {
                registry_.PostProfileRequest(p, d);
                ++posted;
            }
        }
    }
    // Counts requests, not devices: the scan does not stop at a match, so two matching profiles on
    // one device add 2.
    return posted;
}

}  // namespace kt57
