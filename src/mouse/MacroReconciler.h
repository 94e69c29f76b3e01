#pragma once

#include "mouse/AssignmentEntry.h"

namespace kt57 {

// Reconciles the assignment entries the mouse class adopts from the mouse with the macro library:
// the mouse keeps only the device part of an entry, so a macro gets its name (and the library a
// new macro when none has its events) and a key combination its modifier choices back. The macro
// model implements it; the mouse layer cannot reach the library itself.
class MacroReconciler {
  public:
    virtual ~MacroReconciler() = default;
    // An entry of kind 8 (macro) read from the mouse.
    virtual void RefreshMacroAssignment(AssignmentEntry& entry) = 0;
    // An entry of kind 3 (key combination) read from the mouse.
    virtual void RefreshComboAssignment(AssignmentEntry& entry) = 0;
};

}  // namespace kt57
