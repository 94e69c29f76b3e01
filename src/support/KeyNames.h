#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/KeyNameService.h"

namespace kt57 {

// Key codes (16 bits): 0 = no key; 0x0001 … 0x00FF a usage of the HID Keyboard/Keypad page;
// bit 15 set = a usage of the HID Consumer page in the low 15 bits.
inline constexpr uint16_t kNoKey = 0x0000;
inline constexpr uint16_t kConsumerKeyFlag = 0x8000;

// Variant of a key event: the low-level hook flags shifted left by 8; only two bits matter.
inline constexpr uint16_t kKeyVariantExtended = 0x0100;  // E0-prefixed key
inline constexpr uint16_t kKeyVariantInjected = 0x1000;  // injected by software
inline constexpr uint16_t kKeyVariantMask = kKeyVariantExtended | kKeyVariantInjected;
inline constexpr uint16_t kKeyVariantPlain = 0x0000;
inline constexpr uint16_t kKeyVariantExtendedInjected = 0x1100;

// Hook flag bits as the keyboard hook reports them.
inline constexpr uint32_t kHookFlagExtended = 0x01;
inline constexpr uint32_t kHookFlagInjected = 0x10;

// One slot of the built-in scan-code table: the fixed name and the key code (empty slot: no
// name, code 0).
struct ScanCodeSlot {
    std::u16string_view name;
    uint16_t code = kNoKey;
};

// The three slots of one set-1 scan code.
struct ScanCodeEntry {
    ScanCodeSlot plain;
    ScanCodeSlot extended;
    ScanCodeSlot extendedInjected;
};

inline constexpr int kScanCodeTableSize = 128;

// The built-in table, indexed by scan code 0x00 … 0x7F.
const std::array<ScanCodeEntry, kScanCodeTableSize>& ScanCodeTable();

// The slot of a scan code for a variant (plain, extended or extended-injected); an empty slot
// for scan codes beyond the table and for every other variant (a plain injected key).
ScanCodeSlot ScanCodeTableSlot(uint32_t scanCode, uint16_t variant);

struct KeyEventName {
    std::u16string name;  // may be empty
    uint16_t code = kNoKey;
};

struct KeyCodeName {
    std::u16string name;  // may be empty
    uint16_t scanCode = 0;
    uint16_t variant = 0;
};

// Key codes and display names of keyboard events and of stored key codes. Names come from the
// key-name service where it gives one, else from the built-in table. Holds the reverse tables
// (by keyboard usage and by consumer usage), built once from the scan-code table.
class KeyNames {
  public:
    explicit KeyNames(const KeyNameService& service);

    // A key event of the keyboard hook → key code (0 = none) and name.
    KeyEventName KeyFromEvent(uint32_t virtualKey, uint32_t scanCode, uint32_t hookFlags) const;

    // A stored key code → name, scan code and variant (empty name, 0, 0 for unknown codes).
    KeyCodeName KeyNameFromCode(uint16_t code) const;

    // The service's name of a scan code (empty above 255), with the right-shift retry and the
    // full-width reverse solidus for the key at scan code 0x73.
    std::u16string SystemName(uint32_t scanCode, bool extended) const;

  private:
    struct ReverseEntry {
        std::u16string_view name;
        uint16_t scanCode = 0;
        uint16_t variant = 0;
    };

    void BuildReverseTables();

    const KeyNameService& service_;
    std::array<ReverseEntry, 256> keyboard_{};
    std::array<ReverseEntry, 1024> consumer_{};
};

}  // namespace kt57
