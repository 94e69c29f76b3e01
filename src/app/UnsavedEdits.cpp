/*
 * Tells whether a profile in memory differs from its file on disk, by comparing whole records byte
 * for byte, and a device counts as edited at its first such profile.
 */
#include "app/UnsavedEdits.h"

#include <cstring>
#include <memory>

#include "mouse/ProfileFiles.h"
#include "mouse/TClassDeviceKT57Mx.h"

namespace kt57::gui {

bool ProfileHasUnsavedEdits(const TClassDeviceKT57Mx& mouse, int profile) {
    if (profile < 0 || profile >= kProfileCount) return false;
    const ProfileRecord* shown = mouse.Storage().RecordAt(profile);
    if (!shown) return false;
    // Two records are about 85 KB: on the heap.
    auto memory = std::make_unique<ProfileRecord>(*shown);
    auto stored = std::make_unique<ProfileRecord>();
    const ProfileFileRead read = ReadProfileFile(mouse.Files().ProfileFilePath(profile), *stored);
    // Without a valid file the factory profile is the baseline, replacing whatever the read left
    // behind.
    if (read.status != ProfileFileStatus::kValid) *stored = FactoryProfile(profile);
    // Derived data is recomputed in both copies, so stale values there don't count as edits; the
    // live record stays untouched.
    UpdateRecordDerivedData(*memory);
    UpdateRecordDerivedData(*stored);
    return std::memcmp(memory.get(), stored.get(), sizeof(ProfileRecord)) != 0;
}

bool DeviceHasUnsavedEdits(const TClassDevice& device) {
    // Null for other device classes, which therefore report no edits.
    const auto* mouse = dynamic_cast<const TClassDeviceKT57Mx*>(&device);
    if (!mouse) return false;
    for (int p = 0; p < kProfileCount; ++p)
        if (ProfileHasUnsavedEdits(*mouse, p)) return true;
    return false;
}

}  // namespace kt57::gui
