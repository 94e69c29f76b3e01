/*
 * Moves profile names and program paths between a device's records and the profile manager dialog.
 * Mode 0 fills the kept block, shows the dialog and writes back only after its first button; the
 * other modes write back without showing anything. The two OpenProfileManager overloads hand over
 * to each other by mode, so mode 0 must stay handled in the rectangle one and the rest in the
 * block one, or they would call each other without end.
 */
#include "dialogs/ProfileManagerFlow.h"

#include "device/TClassDevice.h"
#include "mouse/ProfileRecord.h"
#include "skin/SkinDefinition.h"
#include "skin/SkinIni.h"

#include <cstdlib>

namespace kt57::gui {

namespace {

constexpr const char* kMainSkinIni = "skin_main.ini";
constexpr const char* kProfileManagementElement = "Profile Management";

}  // namespace

bool ProfileManagerFlow::Fill(ProfileManagerData& block) const {
    TClassDevice* device = Device();
    if (!device) return false;
    block.selectedProfile = device->shownProfile;
    for (int p = 0; p < kManagedProfiles; ++p) {
        // A profile without a record leaves its entries in the block as they were, so a reused
        // block keeps the earlier texts there.
        if (ProfileRecord* record = device->GetProfileRecord(p)) {
            block.SetName(p, record->profileName.Text());
            block.SetPath(p, record->programPath.Text());
        }
    }
    return true;
}

int ProfileManagerFlow::WriteBack(const ProfileManagerData& block) {
    TClassDevice* device = Device();
    if (!device) return -1;
    for (int p = 0; p < kManagedProfiles; ++p) {
        char16_t* program = nullptr;
        if (ProfileRecord* record = device->GetProfileRecord(p, &program)) {
            record->profileName.SetText(block.Name(p));
            record->programPath.SetText(block.Path(p));
        }
        // The table the profile switching matches window programs against.
        const std::u16string path = block.Path(p);
        auto& slot = device->profilePrograms[static_cast<size_t>(p)];
        // Zeroed first and filled with at most size - 1 units, so a shorter path leaves no tail of
        // the old one and the last unit stays zero.
        slot.fill(0);
        std::copy(path.begin(), path.begin() + std::min(path.size(), slot.size() - 1),
                  slot.begin());
    }
    // Selected after the loop, so the records and the program table already hold the new texts
    // when the profile changes and the refresh runs.
    const int selected = device->SelectProfile(block.selectedProfile);
    if (refresh_) refresh_(selected);
    return selected;
}

// Both sides move by the same amount, so the size stays: {100, 50, 900, 650} with elementRight 200
// gives {300, 50, 1100, 650}.
WindowRect ProfileManagerFlow::PlacementBeside(const WindowRect& main, int elementRight) {
    return {main.left + elementRight, main.top, main.right + elementRight, main.bottom};
}

WindowRect ProfileManagerFlow::MainWindowPlacement() const {
    const WindowRect main = host_.MainWindowBounds();
    if (main.right <= main.left || main.bottom <= main.top) return {};
    // The element as the main window's skin lays it out (OffsetX moves every element).
    const auto ini = SkinIni::Load(JoinSkinPath(host_.SkinsFolder(), kMainSkinIni));
    if (!ini) return {};
    // strtol turns an empty or non-numeric value into 0, so such an OffsetX moves nothing.
    const int offsetX =
        static_cast<int>(std::strtol(ini->Value("SCREEN", "OffsetX").c_str(), nullptr, 10));
    for (const std::string& key : ini->Keys("BUTTONPOS")) {
        const auto line = ParseElementLine(ini->Value("BUTTONPOS", key));
        if (line && line->name == kProfileManagementElement)
            return PlacementBeside(main, line->x + offsetX + line->width);
    }
    return {};
}

int ProfileManagerFlow::OpenProfileManager(int mode, const WindowRect& rect) {
    if (mode == 0) {
        if (!Fill(block_)) return -1;
        const bool empty = rect.right <= rect.left || rect.bottom <= rect.top;
        const WindowRect place = empty ? MainWindowPlacement() : rect;
        if (form_.ShowProfileManager("skin_profile_manager.ini", block_, place, *this) !=
            kDialogFirstButton)
            return -1;
        return WriteBack(block_);
    }
    return OpenProfileManager(mode, block_);
}

int ProfileManagerFlow::OpenProfileManager(int mode, ProfileManagerData& block) {
    // The caller's block is not used in mode 0; the dialog works on the kept one.
    if (mode == 0) return OpenProfileManager(0, WindowRect{});
    // A negative mode overwrites the caller's block from the device first; a positive one writes
    // the block as it was given.
    if (mode < 0 && !Fill(block)) return -1;
    return WriteBack(block);
}

}  // namespace kt57::gui
