#pragma once

#include <cstddef>
#include <cstdint>

#include "support/ByteOrder.h"

namespace kt57 {

// Assignment kinds (bits 0 … 6 of AssignmentCode::type).
enum AssignmentKind : uint8_t {
    kKindMouse = 0,           // buttons, double click, tilt, scroll, fire button
    kKindButtonFire = 2,      // auto-repeat of a mouse button
    kKindKeyCombination = 3,  // shortcut
    kKindKeyFire = 4,         // auto-repeat of a key
    kKindMultimedia = 5,
    kKindEditing = 6,  // fixed key combination
    kKindWindows = 7,  // Windows function, single modifier key, button off
    kKindMacro = 8,
    kKindDeviceFunction = 9,  // handled by the mouse or reported to the program
};

// Bit 7 of AssignmentCode::type: repeat until the button is pressed again.
inline constexpr uint8_t kTypeRepeatUntilPress = 0x80;

// Function numbers (subtype) the program acts on; they are language-table indices of the names.
inline constexpr uint8_t kSubtypeUnknown = 0;
inline constexpr uint8_t kSubtypeAssignMacro = 7;
inline constexpr uint8_t kSubtypeLeftClick = 13;
inline constexpr uint8_t kSubtypeFn = 56;
inline constexpr uint8_t kSubtypeLaunchProgram = 76;
inline constexpr uint8_t kSubtypeButtonOff = 77;
inline constexpr uint8_t kSubtypeAssignString = 101;

// Event words that carry an entry index in their low bits (kind 9): the mouse reports the low
// byte when the button is pressed, and the program launches the program or types the text of
// that entry.
inline constexpr uint16_t kEventLaunchProgram = 0x3080;
inline constexpr uint16_t kEventTypeText = 0x30C0;
inline constexpr uint16_t kEventEntryIndexMask = 0x003F;
// Entry indices a launch or text word can carry: the 16 assignment entries of a profile.
inline constexpr uint16_t kAssignmentEntryCount = 16;

inline constexpr size_t kAssignmentEventCapacity = 125;

// What one mouse button does on one layer, exactly as the mouse stores it (254 bytes). Event
// words are kept as little-endian bytes so the struct can be copied to and from device blocks
// and files unchanged on any host.
struct AssignmentCode {
    uint8_t type;         // 0: kind in bits 0 … 6, kTypeRepeatUntilPress in bit 7
    uint8_t subtype;      // 1: function number (language index of its name), 0 = unknown
    uint8_t repeatCount;  // 2: 0 = while held, n = played n times per press
    uint8_t eventCount;   // 3: valid event words, 0 … 125
    uint8_t events[kAssignmentEventCapacity * 2];  // 4: 16-bit event words

    uint8_t Kind() const { return type & 0x7F; }
    // Word i (0 … 124); 0 for an index outside the array.
    uint16_t Event(size_t i) const {
        return i < kAssignmentEventCapacity ? LoadLE16(events + 2 * i) : 0;
    }
    void SetEvent(size_t i, uint16_t word) {
        if (i < kAssignmentEventCapacity) StoreLE16(events + 2 * i, word);
    }

    bool operator==(const AssignmentCode&) const = default;
};

// Whether the mouse keeps the same bytes for both codes: all of them but the function number,
// which the mouse does not keep.
inline bool SameAsMouseKeepsIt(AssignmentCode a, AssignmentCode b) {
    a.subtype = 0;
    b.subtype = 0;
    return a == b;
}

static_assert(sizeof(AssignmentCode) == 254);
static_assert(offsetof(AssignmentCode, subtype) == 1);
static_assert(offsetof(AssignmentCode, repeatCount) == 2);
static_assert(offsetof(AssignmentCode, eventCount) == 3);
static_assert(offsetof(AssignmentCode, events) == 4);

// The program's fixed templates, numbered 1 … 67 in table order.
inline constexpr int kTemplateCount = 67;

enum TemplateNumber : int {
    kTemplateAssignMacro = 1,
    kTemplateKeyboardRepeat = 2,
    kTemplateMouseButtonRepeat = 3,
    kTemplateHotKey = 4,
    kTemplateLeftClick = 5,
    kTemplateRightClick = 6,
    kTemplateMiddleClick = 7,
    kTemplateBrowserBackward = 8,
    kTemplateBrowserForward = 9,
    kTemplateDoubleClick = 10,
    kTemplateFireButton = 13,
    kTemplateDpiUp = 51,
    kTemplateDpiDown = 52,
    kTemplateFn = 56,
    kTemplateButtonOff = 57,
    kTemplateAltKey = 59,
    kTemplateCtrlKey = 60,
    kTemplateShiftKey = 61,
    kTemplateLaunchProgram = 66,
    kTemplateAssignString = 67,
};

// Template 1 … 67; nullptr for any other number.
const AssignmentCode* AssignmentTemplate(int number);

// The number (1 … 67) of a pointer into the template table, 0 for any other pointer.
int TemplateNumberOf(const AssignmentCode* code);

}  // namespace kt57
