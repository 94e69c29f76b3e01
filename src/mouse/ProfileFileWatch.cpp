#include "mouse/ProfileFileWatch.h"

#include <cstring>
#include <memory>

#include "device/DeviceRegistry.h"
#include "mouse/ProfileFiles.h"
#include "mouse/TClassDeviceKT57Mx.h"
#include "mouse/UnsavedEdits.h"
#include "support/AtomicFile.h"

namespace kt57 {

namespace {

// Far above the one line the settings file holds.
constexpr size_t kMaxSettingsBytes = 64 * 1024;

}  // namespace

ProfileFileWatch::ProfileFileWatch(DeviceRegistry& registry) : registry_(registry) {}

TClassDeviceKT57Mx* ProfileFileWatch::Mouse() const {
    // Every KT57 mouse object of the run shares one storage and one set of files.
    for (int i = 0; i < registry_.DeviceCount(); ++i)
        if (auto* mouse = dynamic_cast<TClassDeviceKT57Mx*>(registry_.DeviceAt(i))) return mouse;
    return nullptr;
}

ProfileFileWatch::Seen ProfileFileWatch::ReadProfile(int profile) const {
    Seen seen;
    const TClassDeviceKT57Mx* mouse = Mouse();
    if (!mouse) return seen;
    // One byte more than a record tells a longer file without reading it whole.
    FileRead read = ReadRegularFile(mouse->Files().ProfileFilePath(profile), ProfileRecord::kSize);
    seen.status = static_cast<int>(read.status);
    seen.size = read.fileSize;
    seen.bytes = std::move(read.bytes);
    return seen;
}

ProfileFileWatch::Seen ProfileFileWatch::ReadSettings() const {
    Seen seen;
    const TClassDeviceKT57Mx* mouse = Mouse();
    if (!mouse) return seen;
    FileRead read = ReadRegularFile(mouse->Files().SettingsFilePath(), kMaxSettingsBytes);
    seen.status = static_cast<int>(read.status);
    seen.size = read.fileSize;
    seen.bytes = std::move(read.bytes);
    return seen;
}

namespace {

// The record a file holds, when it holds a valid one.
bool ValidRecord(int status, const std::vector<uint8_t>& bytes, ProfileRecord& record) {
    if (status != static_cast<int>(FileReadStatus::kRead) || bytes.size() != ProfileRecord::kSize)
        return false;
    std::memcpy(&record, bytes.data(), ProfileRecord::kSize);
    return record.ChecksumMatches();
}

}  // namespace

bool ProfileFileWatch::FilesChanged() const {
    if (!started_ || !Mouse()) return false;
    for (int p = 0; p < kProfileCount; ++p)
        if (!(ReadProfile(p) == seen_[static_cast<size_t>(p)])) return true;
    return !(ReadSettings() == settings_);
}

bool ProfileFileWatch::EditedHere(int profile) const {
    const TClassDeviceKT57Mx* mouse = Mouse();
    if (!mouse || profile < 0 || profile >= kProfileCount) return false;
    const auto& base = base_[static_cast<size_t>(profile)];
    if (!base) return ProfileDiffersFrom(*mouse, profile, nullptr);
    auto record = std::make_unique<ProfileRecord>();
    std::memcpy(record.get(), base->data(), ProfileRecord::kSize);
    return ProfileDiffersFrom(*mouse, profile, record.get());
}

void ProfileFileWatch::ForgetMouse() {
    TClassDeviceKT57Mx* mouse = Mouse();
    if (!mouse) return;
    // No valid block is all zeros (their check words start from a fixed value), so every block
    // differs from these and the next write sends them all.
    MouseStorage& storage = mouse->Storage();
    std::memset(&storage.devicePerformanceCopy, 0, sizeof storage.devicePerformanceCopy);
    for (auto& block : storage.deviceButtonCopy) std::memset(&block, 0, sizeof block);
}

std::vector<int> ProfileFileWatch::TakeOtherChanges() {
    std::vector<int> left;
    TClassDeviceKT57Mx* mouse = Mouse();
    if (!started_ || !mouse) return left;
    bool took = false;

    const Seen settings = ReadSettings();
    if (!(settings == settings_)) {
        settings_ = settings;
        // Another program wrote the active profile: it wrote the mouse too.
        const int active = mouse->Files().ReadActiveProfile();
        for (int i = 0; i < registry_.DeviceCount(); ++i)
            if (auto* m = dynamic_cast<TClassDeviceKT57Mx*>(registry_.DeviceAt(i)))
                m->activeProfile = active;
        took = true;
    }

    auto record = std::make_unique<ProfileRecord>();
    for (int p = 0; p < kProfileCount; ++p) {
        const auto i = static_cast<size_t>(p);
        pending_[i] = false;
        Seen seen = ReadProfile(p);
        if (seen == seen_[i]) continue;
        if (!ValidRecord(seen.status, seen.bytes, *record)) {
            // Nothing to take from a file that holds no record; the next save writes ours.
            seen_[i] = std::move(seen);
            take_[i].reset();
            continue;
        }
        const bool taken = take_[i] && *take_[i] == seen;
        if (!taken && EditedHere(p)) {
            pending_[i] = true;
            left.push_back(p);
            continue;
        }
        *mouse->Storage().RecordAt(p) = *record;
        base_[i] = seen.bytes;
        seen_[i] = std::move(seen);
        take_[i].reset();
        took = true;
    }
    if (took) {
        // What the mouse holds is no longer known: the other program may have written it.
        mouseStale_ = true;
        ForgetMouse();
        if (taken_) taken_();
    }
    return left;
}

void ProfileFileWatch::Resolve(const std::vector<int>& profiles) {
    auto record = std::make_unique<ProfileRecord>();
    for (int p : profiles) {
        if (p < 0 || p >= kProfileCount) continue;
        const auto i = static_cast<size_t>(p);
        Seen seen = ReadProfile(p);
        const Choice choice = asker_ ? asker_(p) : Choice::kKeepOurs;
        if (choice == Choice::kTakeTheirs) {
            take_[i] = std::move(seen);
            continue;
        }
        // Ours stays in memory and is measured against their file: the next save writes it.
        if (ValidRecord(seen.status, seen.bytes, *record)) base_[i] = seen.bytes;
        seen_[i] = std::move(seen);
        take_[i].reset();
        pending_[i] = false;
    }
}

void ProfileFileWatch::AdoptFiles(bool mouseKnown) {
    TClassDeviceKT57Mx* mouse = Mouse();
    if (!mouse) return;
    auto record = std::make_unique<ProfileRecord>();
    for (int p = 0; p < kProfileCount; ++p) {
        const auto i = static_cast<size_t>(p);
        Seen seen = ReadProfile(p);
        if (started_ && seen == seen_[i]) continue;
        // Held by the lock since the step began, the folder changed only by this program,
        // except for a profile changed here and there that waits for the user's answer and that
        // the step did not load.
        const bool valid = ValidRecord(seen.status, seen.bytes, *record);
        if (started_ && pending_[i] &&
            !(valid &&
              std::memcmp(record.get(), mouse->Storage().RecordAt(p), ProfileRecord::kSize) == 0))
            continue;
        if (valid)
            base_[i] = seen.bytes;
        else if (!started_)
            base_[i].reset();
        seen_[i] = std::move(seen);
        take_[i].reset();
        pending_[i] = false;
    }
    settings_ = ReadSettings();
    started_ = true;
    if (mouseKnown)
        mouseStale_ = false;
    else if (mouseStale_)
        ForgetMouse();  // a step that loaded files set the copies from a record again
}

}  // namespace kt57
