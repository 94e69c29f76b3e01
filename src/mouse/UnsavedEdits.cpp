#include "mouse/UnsavedEdits.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "mouse/ProfileFiles.h"
#include "mouse/TClassDeviceKT57Mx.h"

namespace kt57 {

namespace {

constexpr int kBasicColourCount = 8;  // the backlight page's swatches; index 8 = multi-colour

// What the backlight page writes into a record whenever it shows it: the swatch that holds the
// light colour (the colour put into the first swatch when none does) and its index, or the
// multi-colour index. Derived from the light colour and effect, so both sides get it.
void MatchBasicColour(ProfileRecord& record) {
    HostSettings& hs = record.hostSettings;
    const uint8_t* rgb = record.performance.lightColour;
    const uint32_t colour = rgb[0] | (uint32_t{rgb[1]} << 8) | (uint32_t{rgb[2]} << 16);
    int found = -1;
    for (int k = 0; k < kBasicColourCount && found < 0; ++k)
        if ((hs.BasicColour(k) & 0xFFFFFF) == colour) found = k;
    if (found < 0) {
        hs.SetBasicColour(0, colour);
        found = 0;
    }
    const bool multi = (record.performance.lightEffect & kLightEffectMultiColour) != 0;
    hs.SetBasicColourIndex(multi ? kBasicColourCount : found);
}

}  // namespace

bool ProfileHasUnsavedEdits(const TClassDeviceKT57Mx& mouse, int profile) {
    if (profile < 0 || profile >= kProfileCount) return false;
    auto file = std::make_unique<ProfileRecord>();
    const ProfileFileRead read = ReadProfileFile(mouse.Files().ProfileFilePath(profile), *file);
    return ProfileDiffersFrom(mouse, profile,
                              read.status == ProfileFileStatus::kValid ? file.get() : nullptr);
}

bool ProfileDiffersFrom(const TClassDeviceKT57Mx& mouse, int profile, const ProfileRecord* file) {
    if (profile < 0 || profile >= kProfileCount) return false;
    const ProfileRecord* shown = mouse.Storage().RecordAt(profile);
    if (!shown) return false;
    // Two records are about 85 KB: on the heap.
    auto memory = std::make_unique<ProfileRecord>(*shown);
    auto stored = std::make_unique<ProfileRecord>();
    if (file)
        *stored = *file;
    else
        *stored = FactoryProfile(profile);
    if (profile == mouse.activeProfile) {
        // The settings the mouse's status report hands back (report rate, current stage, light)
        // come back from the mouse after a reload: where the record holds what the mouse holds,
        // nothing is lost (the mouse's own DPI button changes the stage, for one).
        const auto* held = reinterpret_cast<const uint8_t*>(&mouse.Storage().devicePerformanceCopy);
        const auto* now = reinterpret_cast<const uint8_t*>(&memory->performance);
        auto* kept = reinterpret_cast<uint8_t*>(&stored->performance);
        for (size_t at : {0, 1, 2, 3, 4, 5, 63, 64, 65})
            if (now[at] == held[at]) kept[at] = now[at];
    }
    for (ProfileRecord* r : {memory.get(), stored.get()}) {
        MatchBasicColour(*r);
        UpdateRecordDerivedData(*r);
    }
    return std::memcmp(memory.get(), stored.get(), sizeof(ProfileRecord)) != 0;
}

bool DeviceHasUnsavedEdits(const TClassDevice& device) {
    const auto* mouse = dynamic_cast<const TClassDeviceKT57Mx*>(&device);
    if (!mouse) return false;
    for (int p = 0; p < kProfileCount; ++p)
        if (ProfileHasUnsavedEdits(*mouse, p)) return true;
    return false;
}

}  // namespace kt57
