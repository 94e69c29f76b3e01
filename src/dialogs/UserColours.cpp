/*
 * Keeps the colour slots in memory and turns them into text lines and back. A slot holds either a
 * 24-bit colour or a negative value for empty, and both loading and setting keep to that. Loading
 * starts from the defaults and replaces them line by line, while saving formats all slots and
 * hands the text to an atomic write. The two searches look only at the shown slots at the front.
 */
#include "dialogs/UserColours.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "support/AtomicFile.h"

namespace kt57 {

// Slots 8 to 15 default to 0, which is black and not empty, so no slot is free after Clear.
int32_t UserColours::DefaultColour(int slot) {
    static constexpr int32_t kDefaults[8] = {0x0000FF, 0x007FFF, 0x00FFFF, 0x00FF00,
                                             0xFF0000, 0xFFFF00, 0xFF00FF, 0xFFFFFF};
    return slot >= 0 && slot < 8 ? kDefaults[slot] : 0;
}

void UserColours::Clear() {
    for (int i = 0; i < kUserColourSlots; ++i) slots_[i] = DefaultColour(i);
}

void UserColours::LoadUserColours(const std::filesystem::path& path) {
    Clear();
    // Sixteen short lines; a file far larger than that is no file of ours and takes the defaults.
    constexpr size_t kLimit = 64 * 1024;
    const FileRead file = ReadRegularFile(path, kLimit);
    if (file.status != FileReadStatus::kRead) return;
    std::istringstream in(std::string(file.bytes.begin(), file.bytes.end()));
    std::string line;
    // The line's position selects the slot and its letter must agree: the third line has to be
    // "ColorC". A bad line still uses up its slot, so the later ones do not shift.
    for (int slot = 0; slot < kUserColourSlots && std::getline(in, line); ++slot) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        char key[256] = {};
        unsigned int value = 0;
        if (std::sscanf(line.c_str(), "%255[^=]=%X", key, &value) != 2) continue;
        const std::string expected = std::string("Color") + static_cast<char>('A' + slot);
        if (expected != key) continue;
        if (value == 0xFFFFFFFFu) continue;  // an empty slot in the file takes its default
        // A colour has 24 bits; anything above them is damage, not a colour.
        slots_[slot] = static_cast<int32_t>(value & 0xFFFFFF);
    }
}

std::string UserColours::FileText() const {
    std::string text;
    for (int slot = 0; slot < kUserColourSlots; ++slot) {
        char line[32];
        // Red gives "ColorA=0000FF" and an empty slot "ColorA=FFFFFFFF", which loading turns into
        // the default.
        std::snprintf(
            line, sizeof line, "Color%c=%06X\n", static_cast<char>('A' + slot),
            static_cast<unsigned int>(slots_[slot]) & (slots_[slot] < 0 ? 0xFFFFFFFFu : 0xFFFFFFu));
        text += line;
    }
    return text;
}

bool UserColours::SaveUserColours(const std::filesystem::path& path, std::string* error) const {
    const std::string text = FileText();
    return WriteFileAtomically(path, text.data(), text.size(), error);
}

uint32_t UserColours::UserColour(int slot) const {
    const int32_t raw = RawSlot(slot);
    return raw < 0 ? 0 : static_cast<uint32_t>(raw);
}

int32_t UserColours::RawSlot(int slot) const {
    return slot >= 0 && slot < kUserColourSlots ? slots_[slot] : kEmptyUserColour;
}

void UserColours::SetUserColour(int slot, int32_t colour) {
    if (slot < 0 || slot >= kUserColourSlots) return;
    // Cut to 24 bits, so that a stored colour is never negative: 0x12FF0000 becomes 0xFF0000.
    slots_[slot] = colour < 0 ? kEmptyUserColour : (colour & 0xFFFFFF);
}

// Compares the whole value, so a colour with bits above the 24 matches no slot.
int UserColours::FindUserColour(uint32_t colour, bool skipNinth) const {
    const int shown = skipNinth ? kShownUserColours - 1 : kShownUserColours;
    for (int i = 0; i < shown; ++i)
        if (slots_[i] >= 0 && static_cast<uint32_t>(slots_[i]) == colour) return i;
    return -1;
}

int UserColours::FreeUserSlot(bool skipNinth) const {
    const int shown = skipNinth ? kShownUserColours - 1 : kShownUserColours;
    for (int i = 0; i < shown; ++i)
        if (slots_[i] < 0) return i;
    return -1;
}

}  // namespace kt57
