#pragma once

#include <span>
#include <string_view>

#include "mouse/AssignmentCode.h"

namespace kt57 {

// When a menu item is offered. The tests are the current device's answers, asked each time the
// menu pops up; hidden items are never shown but their templates still recognise codes.
enum class MenuOffer {
    kAlways,
    kHidden,
    kMouse,               // the device offers mouse functions
    kMouseAndDpi,         // … and DPI functions
    kMouseAndReportRate,  // … and report-rate functions
    kMouseAndFn,          // … and FN (not while the FN layer is shown)
};

// The device's answers to the offer questions.
struct DeviceOffers {
    bool mouseFunctions = true;
    bool dpiFunctions = true;
    bool reportRateFunctions = true;
    bool fn = false;
};

// One item of the button-assignment menu. The GUI builds its menu from this tree, and
// FindTemplate walks the same tree, so the two cannot drift apart.
struct AssignmentMenuItem {
    std::string_view name;  // component name ("MouseBtnLeft"); the GUI dispatches on it
    int caption;            // language index of the caption
    int templateNumber;     // 1 … 67, 0 for an item that only holds a submenu
    MenuOffer offer;
    std::span<const AssignmentMenuItem> submenu;

    const AssignmentCode* Template() const { return AssignmentTemplate(templateNumber); }
    bool IsOffered(const DeviceOffers& offers) const;
};

// The button-assignment menu, top level, in item order.
std::span<const AssignmentMenuItem> ButtonAssignmentMenu();

// Looks an item up by component name anywhere in the tree; nullptr when there is none.
const AssignmentMenuItem* FindMenuItem(std::string_view name);

// Recognises a code: depth first in item order (a submenu before the item holding it), the first
// template of the same kind that either belongs to a kind built by a dialog (macro, fire button,
// fire key, key combination: any code of the kind matches) or has the code's repeat count, event
// count and events. nullptr when none matches.
const AssignmentCode* FindTemplate(std::span<const AssignmentMenuItem> menu,
                                   const AssignmentCode& code);

// What NormaliseAssignmentCode did to a code.
enum class Normalised {
    Unchanged,
    FunctionRestored,     // the function number the mouse does not keep was put back
    ReplacedByButtonOff,  // the code was not recognised
};

// Puts back the function number the mouse does not keep. Codes with a function number or no
// events, and macros, are left alone; an unrecognised code becomes "Button off".
Normalised NormaliseAssignmentCode(AssignmentCode& code);
// The same; true when the code changed in any way.
bool NormaliseAssignment(AssignmentCode& code);

// True when the code is "Left Click": by its function number, or, for a code without one (from an
// imported file), by the function it is recognised as.
bool IsLeftClick(const AssignmentCode& code);

}  // namespace kt57
