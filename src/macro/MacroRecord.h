#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "macro/MacroEvent.h"
#include "mouse/AssignmentCode.h"
#include "mouse/AssignmentEntry.h"
#include "support/ByteOrder.h"
#include "support/Utf16Field.h"

namespace kt57 {

inline constexpr size_t kMacroNameMaxLength = 15;
inline constexpr size_t kMacroEventCapacity = kAssignmentEventCapacity;  // 125

// recordFlags bits.
inline constexpr uint8_t kRecordDelays = 0x01;
inline constexpr uint8_t kRecordFixedDelay = 0x02;
inline constexpr uint8_t kRecordAfter = 0x04;
inline constexpr uint8_t kDefaultRecordFlags = kRecordDelays | kRecordAfter;
inline constexpr int32_t kDefaultFixedDelay = 20;

// One macro: editor choices and the device part. The layout is the one of a profile's assignment
// entry, so library slots, exchange files and profile entries are copied byte for byte. Byte
// alignment only (no padding); multi-byte numbers go through the little-endian helpers.
struct MacroRecord {
    Utf16Field<16> name;             // 0: at most 15 characters
    uint8_t repeatValue;             // 32: the editor's repetition number, 1 … 255
    uint8_t recordFlags;             // 33: kRecordDelays | kRecordFixedDelay | kRecordAfter
    uint8_t fixedDelayBytes[4];      // 34: signed ms used for a fixed delay, 1 … 1000
    uint8_t repeatTimesMode;         // 38
    uint8_t repeatUntilPressMode;    // 39
    uint8_t repeatUntilReleaseMode;  // 40
    uint8_t noModifier;              // 41: key combinations: "None" chosen
    uint8_t modifierFlags[4];        // 42: key combinations: Ctrl, Shift, Alt, Win chosen
    AssignmentCode assignment;       // 46: what the mouse plays

    int32_t FixedDelay() const { return LoadLE32Signed(fixedDelayBytes); }
    void SetFixedDelay(int32_t ms) { StoreLE32Signed(fixedDelayBytes, ms); }

    // The name as the library treats it: the 16th unit never counts.
    std::u16string Name() const { return ReadUtf16Field(name.bytes, kMacroNameMaxLength); }
    // Stores at most 15 characters of the text.
    void SetName(std::u16string_view text) { name.SetText(text.substr(0, kMacroNameMaxLength)); }

    bool IsMacro() const { return assignment.Kind() == kKindMacro; }
    MacroEvent Event(size_t i) const { return {assignment.Event(i)}; }

    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this); }

    static MacroRecord FromEntry(const AssignmentEntry& entry) {
        MacroRecord record;
        std::memcpy(&record, &entry, sizeof record);
        return record;
    }
    AssignmentEntry ToEntry() const {
        AssignmentEntry entry;
        std::memcpy(&entry, this, sizeof entry);
        return entry;
    }

    bool operator==(const MacroRecord&) const = default;
};

static_assert(sizeof(MacroRecord) == 300);
static_assert(sizeof(MacroRecord) == sizeof(AssignmentEntry));
static_assert(offsetof(MacroRecord, repeatValue) == 32);
static_assert(offsetof(MacroRecord, recordFlags) == 33);
static_assert(offsetof(MacroRecord, fixedDelayBytes) == 34);
static_assert(offsetof(MacroRecord, repeatTimesMode) == 38);
static_assert(offsetof(MacroRecord, repeatUntilPressMode) == 39);
static_assert(offsetof(MacroRecord, repeatUntilReleaseMode) == 40);
static_assert(offsetof(MacroRecord, noModifier) == 41);
static_assert(offsetof(MacroRecord, modifierFlags) == 42);
static_assert(offsetof(MacroRecord, assignment) == 46);

inline constexpr size_t kMacroEditorBytes = offsetof(MacroRecord, assignment);  // 46

// The device part of a new macro: kind 8, function 7, played once, no events.
AssignmentCode MacroTemplate();

// All zero, then the macro template, repeat-times mode, delays recorded with "Record After",
// fixed delay 20 ms, one repetition.
void ResetMacro(MacroRecord& record);
MacroRecord DefaultMacro();

}  // namespace kt57
