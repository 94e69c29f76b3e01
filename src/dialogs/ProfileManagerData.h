/*
 * Holds the names and paths of a fixed number of profiles as a plain value that can be copied and
 * compared, with accessors that check the profile number and cut long texts.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/Utf16Field.h"

namespace kt57 {

inline constexpr int kManagedProfiles = 5;
inline constexpr size_t kProfileNameMaxLength = 20;
inline constexpr size_t kProfilePathMaxLength = 520;

// The block the main window and the profile manager exchange: the chosen profile and every
// profile's name and program path.
struct ProfileManagerData {
    int32_t selectedProfile = 0;
    // One unit longer than the longest text SetName() lets through; the paths are sized the same
    // way.
    std::array<Utf16Field<kProfileNameMaxLength + 1>, kManagedProfiles> profileNames{};
    std::array<Utf16Field<kProfilePathMaxLength + 1>, kManagedProfiles> profilePaths{};

    static bool ValidProfile(int p) { return p >= 0 && p < kManagedProfiles; }
    // A profile number out of range, such as -1 or 5, reads as an empty text, and the setters
    // ignore it.
    std::u16string Name(int p) const { return ValidProfile(p) ? profileNames[p].Text() : u""; }
    std::u16string Path(int p) const { return ValidProfile(p) ? profilePaths[p].Text() : u""; }
    void SetName(int p, std::u16string_view text) {
        if (ValidProfile(p)) profileNames[p].SetText(text.substr(0, kProfileNameMaxLength));
    }
    void SetPath(int p, std::u16string_view text) {
        if (ValidProfile(p)) profilePaths[p].SetText(text.substr(0, kProfilePathMaxLength));
    }

    bool operator==(const ProfileManagerData&) const = default;
};

}  // namespace kt57
