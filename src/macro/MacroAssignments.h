#pragma once

#include <string>

#include "macro/MacroLibrary.h"
#include "mouse/AssignmentEditing.h"
#include "mouse/MacroReconciler.h"
#include "mouse/ProfileFiles.h"
#include "support/KeyNames.h"
#include "support/LanguageTextIds.h"

namespace kt57 {

// The label of an assignment built by the macro window, as that window shows it: the macro's
// name (modes 3, 4), the key combination "Ctrl+Shift+A" (mode 0), the fire button's menu text
// (mode 1) or the fire key's name (mode 2).
std::u16string MacroDisplayText(int mode, const MacroRecord& record, const KeyNames& keyNames,
                                const LanguageTextFn& languageText);

// Rebuilds the modifier bytes of a key combination from its first four events.
void RefreshComboAssignment(MacroRecord& record);

// The macro side of the mouse model: the labels of macro-window assignments for AssignmentText,
// and the reconciliation of profile entries with the library after a read from the mouse or a
// profile import. It is the mouse class's MacroReconciler and ProfileFiles' MacroRelinker.
class MacroAssignments : public MacroTextSource, public MacroRelinker, public MacroReconciler {
  public:
    MacroAssignments(MacroLibrary& library, const KeyNames& keyNames, LanguageTextFn languageText);

    std::u16string MacroDisplayText(int mode, const AssignmentEntry& entry) override;

    // Entries of kind 8 read from the mouse.
    void RefreshMacroAssignment(AssignmentEntry& entry) override;
    // Entries of kind 8 of an imported profile (called by ProfileFiles::ImportProfile).
    void RelinkMacroAssignment(AssignmentEntry& entry) override;
    // Entries of kind 3 read from the mouse.
    void RefreshComboAssignment(AssignmentEntry& entry) override;

    // Every entry of a profile record after a read from the mouse (macros and key combinations)
    // or after an import (macros only).
    void ReconcileAfterRead(AssignmentEntry* entries, int count);
    void ReconcileAfterImport(AssignmentEntry* entries, int count);

  private:
    MacroLibrary& library_;
    const KeyNames& keyNames_;
    LanguageTextFn languageText_;
};

}  // namespace kt57
