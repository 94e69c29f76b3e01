#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace kt57 {

inline constexpr int kUserColourSlots = 16;  // "A" … "P"
inline constexpr int kShownUserColours = 9;  // A … I are the cells "UserDef1" … "UserDef9"
inline constexpr int32_t kEmptyUserColour = -1;

// The user colour slots of the colour chooser and the file `customDefineColor.txt` that keeps
// them, one line per slot: "Color%c=%06X" (colours 0x00BBGGRR, so red is in the last digits).
class UserColours {
  public:
    static constexpr const char* kFileName = "customDefineColor.txt";

    UserColours() { Clear(); }

    // The slots of the file; a slot without a valid line (wrong letter, no number, the value −1)
    // takes its default. A missing file gives all defaults.
    void LoadUserColours(const std::filesystem::path& path);
    // Writes the 16 lines atomically (a failed write leaves the old file).
    bool SaveUserColours(const std::filesystem::path& path, std::string* error = nullptr) const;
    // Sets every slot to its default.
    void Clear();

    // The slot's colour, 0 for an empty slot or a slot out of range.
    uint32_t UserColour(int slot) const;
    int32_t RawSlot(int slot) const;
    void SetUserColour(int slot, int32_t colour);
    // The first shown slot (A … I, or A … H when skipNinth) holding the colour, or −1.
    int FindUserColour(uint32_t colour, bool skipNinth) const;
    // The first empty shown slot (the ninth skipped when skipNinth), or −1.
    int FreeUserSlot(bool skipNinth) const;

    // The file text of the slots.
    std::string FileText() const;

    static int32_t DefaultColour(int slot);

  private:
    std::array<int32_t, kUserColourSlots> slots_{};
};

}  // namespace kt57
