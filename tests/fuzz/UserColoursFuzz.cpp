// The user colours file of the colour chooser: every slot comes out a colour or empty, and the
// file the slots are written to reads back as the same slots.
#include "FuzzSupport.h"
#include "dialogs/UserColours.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kt57;
    const auto path = fuzz::ScratchFolder() / UserColours::kFileName;
    fuzz::WriteBytes(path, data, size);
    UserColours colours;
    colours.LoadUserColours(path);
    for (int slot = 0; slot < kUserColourSlots; ++slot) {
        const int32_t raw = colours.RawSlot(slot);
        fuzz::Require(raw == kEmptyUserColour || (raw >= 0 && raw <= 0xFFFFFF),
                      "a slot holds a 24-bit colour or is empty");
    }
    (void)colours.FindUserColour(colours.UserColour(0), true);
    (void)colours.FreeUserSlot(false);

    fuzz::Require(colours.SaveUserColours(path), "the slots can be saved");
    UserColours reread;
    reread.LoadUserColours(path);
    for (int slot = 0; slot < kUserColourSlots; ++slot)
        fuzz::Require(reread.RawSlot(slot) == colours.RawSlot(slot) ||
                          (colours.RawSlot(slot) == kEmptyUserColour &&
                           reread.RawSlot(slot) == UserColours::DefaultColour(slot)),
                      "saved slots read back");
    return 0;
}
