#pragma once

#include <cstddef>
#include <cstdint>

#include "mouse/AssignmentCode.h"
#include "support/Utf16Field.h"

namespace kt57 {

// One 300-byte assignment entry of a profile: the macro window's editor fields followed by the
// AssignmentCode the mouse executes. It has the macro record's layout (name at 0, editor choices
// at 32 … 45, device part at 46), so macro code can copy between the two byte for byte.
struct AssignmentEntry {
    Utf16Field<16> name;        // 0: macro name, at most 15 characters
    uint8_t editorFields[14];   // 32: repetition, recording and modifier choices of the editor
    AssignmentCode assignment;  // 46: the part the mouse sees

    bool operator==(const AssignmentEntry&) const = default;
};

static_assert(sizeof(AssignmentEntry) == 300);
static_assert(offsetof(AssignmentEntry, editorFields) == 32);
static_assert(offsetof(AssignmentEntry, assignment) == 46);

inline constexpr size_t kEditorFieldsSize = offsetof(AssignmentEntry, assignment);

}  // namespace kt57
