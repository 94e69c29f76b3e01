#include "mouse/AssignmentMenu.h"

#include <cstring>

#include "support/LanguageTextIds.h"

namespace kt57 {

namespace {

using Item = AssignmentMenuItem;
using enum MenuOffer;

// Each row gives the name, caption text, template number, offer rule and submenu. Template 1 is
// also used by MacroManagement in the top table, so two names lead to the same code.
constexpr Item kMacroItems[] = {
    {"MacroSelect", kTextMenuSelectMacro, 1, kAlways, {}},
};

constexpr Item kMultiMediaItems[] = {
    {"MediaCenter", kTextMenuOpenPlayer, 16, kAlways, {}},
    {"PreviousTrack", kTextMenuPreviousTrack, 17, kAlways, {}},
    {"NextTrack", kTextMenuNextTrack, 18, kAlways, {}},
    {"PlayPause", kTextMenuPlayPause, 19, kAlways, {}},
    {"Stop", kTextMenuStop, 20, kAlways, {}},
    {"Mute", kTextMenuMute, 21, kAlways, {}},
    {"VolInc", kTextMenuVolumeUp, 22, kAlways, {}},
    {"VolDec", kTextMenuVolumeDown, 23, kAlways, {}},
};

constexpr Item kProfileItems[] = {
    {"ProfileCycle", kTextMenuProfileCycle, 63, kAlways, {}},
    {"ProfileUp", kTextMenuProfileUp, 64, kAlways, {}},
    {"ProfileDown", kTextMenuProfileDown, 65, kAlways, {}},
};

constexpr Item kDpiItems[] = {
    {"DpiCycle", kTextMenuDpiCycle, 50, kAlways, {}},
    {"DpiInc", kTextMenuDpiUp, 51, kAlways, {}},
    {"DpiDec", kTextMenuDpiDown, 52, kAlways, {}},
};

constexpr Item kReportRateItems[] = {
    {"ReportRateCycle", kTextMenuReportRateCycle, 53, kAlways, {}},
    {"ReportRateInc", kTextMenuReportRateUp, 54, kAlways, {}},
    {"ReportRateDec", kTextMenuReportRateDown, 55, kAlways, {}},
};

// Hidden rows still take part in the searches. Removing Execute, for example, would make a Run
// code without its number end up as "Button off".
constexpr Item kWindowItems[] = {
    {"Calculator", kTextMenuCalculator, 42, kAlways, {}},
    {"Email", kTextMenuEmail, 43, kAlways, {}},
    {"Favorites", kTextMenuWebFavourites, 44, kAlways, {}},
    {"WebForward", kTextMenuWebForward, 45, kAlways, {}},
    {"WebBackward", kTextMenuWebBack, 46, kAlways, {}},
    {"WebStop", kTextMenuWebStop, 47, kAlways, {}},
    {"MyComputer", kTextMenuMyComputer, 35, kAlways, {}},
    {"WebRefresh", kTextMenuWebRefresh, 48, kAlways, {}},
    {"ACHome", kTextMenuWebHome, 36, kAlways, {}},
    {"WebSearch", kTextMenuWebSearch, 49, kAlways, {}},
    {"Desktop", kTextMenuShowDesktop, 40, kAlways, {}},
    {"Execute", kTextMenuRun, 41, kHidden, {}},
    {"CloseWindow", kTextMenuCloseWindow, 37, kHidden, {}},
    {"Max", kTextMenuMaximise, 38, kHidden, {}},
    {"Min", kTextMenuMinimise, 39, kHidden, {}},
};

// Some names differ from the function behind them: Cancel is undo (template 33) and Repeat is redo
// (template 30).
constexpr Item kEditorItems[] = {
    {"Cut", kTextMenuCut, 25, kAlways, {}},     {"Copy", kTextMenuCopy, 24, kAlways, {}},
    {"Paste", kTextMenuPaste, 28, kAlways, {}}, {"Cancel", kTextMenuUndo, 33, kAlways, {}},
    {"Repeat", kTextMenuRedo, 30, kHidden, {}}, {"SelectAll", kTextMenuSelectAll, 32, kAlways, {}},
    {"Search", kTextMenuFind, 34, kAlways, {}}, {"New", kTextMenuNew, 26, kAlways, {}},
    {"Save", kTextMenuSave, 31, kAlways, {}},   {"Open", kTextMenuOpen, 27, kAlways, {}},
    {"Print", kTextMenuPrint, 29, kHidden, {}},
};

// A template number of 0 marks a row that only opens a submenu. The submenu tables must be defined
// above this one. The row named Shift stands for the FN function, template 56, not for the Shift
// key, which is template 61.
constexpr Item kTopItems[] = {
    {"Macro", kTextMenuAssignMacro, 0, kHidden, kMacroItems},
    {"MacroManagement", kTextMenuMacroManager, 1, kAlways, {}},
    {"AssignLaunch", kTextMenuLaunchProgram, 66, kAlways, {}},
    {"AssignString", kTextMenuAssignString, 67, kAlways, {}},
    {"MultiMedia", kTextMenuMultimedia, 0, kAlways, kMultiMediaItems},
    {"Profile", kTextMenuProfile, 0, kHidden, kProfileItems},
    {"Dpi", kTextMenuDpiSwitch, 0, kMouseAndDpi, kDpiItems},
    {"ReportRate", kTextMenuReportRate, 0, kMouseAndReportRate, kReportRateItems},
    {"Window", kTextMenuWindows, 0, kAlways, kWindowItems},
    {"Editor", kTextMenuBasicCommands, 0, kAlways, kEditorItems},
    {"MouseBtnLeft", kTextMenuLeftClick, 5, kMouse, {}},
    {"MouseBtnRight", kTextMenuRightClick, 6, kMouse, {}},
    {"MouseBtnMid", kTextMenuMiddleClick, 7, kMouse, {}},
    {"MouseBtn4B", kTextMenuBrowserBackward, 8, kMouse, {}},
    {"MouseBtn5F", kTextMenuBrowserForward, 9, kMouse, {}},
    {"MouseBtnLDBClick", kTextMenuDoubleClick, 10, kMouse, {}},
    {"FireButton", kTextMenuFireButton, 13, kMouse, {}},
    {"MouseBtnRepeat", kTextMenuMouseClick, 3, kMouse, {}},
    {"KeyboardRepeat", kTextMenuKeyboardKeys, 2, kAlways, {}},
    {"HotKey", kTextMenuComboKey, 4, kAlways, {}},
    {"ScrollUp", kTextMenuScrollUp, 14, kHidden, {}},
    {"ScrollDown", kTextMenuScrollDown, 15, kHidden, {}},
    {"TiltLeft", kTextMenuTiltLeft, 11, kHidden, {}},
    {"TiltRight", kTextMenuTiltRight, 12, kHidden, {}},
    {"WindowsKey", kTextMenuWindowsKey, 58, kHidden, {}},
    {"Shift", kTextMenuFn, 56, kMouseAndFn, {}},
    {"OpenDriver", kTextMenuOpenDriver, 62, kHidden, {}},
    {"KeyDisabled", kTextMenuButtonOff, 57, kAlways, {}},
};

// Kinds whose codes are built by a dialog from the user's input rather than copied from a fixed
// template: their templates carry no events, so any code of the kind is theirs. Without this, fire
// buttons, fire keys and key combinations read back from the mouse would match nothing and be
// replaced by "Button off", losing what the user set up.
bool IsBuiltByDialog(uint8_t kind) {
    return kind == kKindMacro || kind == kKindButtonFire || kind == kKindKeyCombination ||
           kind == kKindKeyFire;
}

// "Launch Program" and "Assign a string" carry the index of their entry (0 … 15) in the low bits
// of their one event word; the template holds the bare word.
bool CarriesEntryIndex(const AssignmentCode& tmpl) {
    return tmpl.Kind() == kKindDeviceFunction && tmpl.eventCount == 1 &&
           (tmpl.Event(0) == kEventLaunchProgram || tmpl.Event(0) == kEventTypeText);
}

bool Matches(const AssignmentCode& tmpl, const AssignmentCode& code) {
    if (tmpl.Kind() != code.Kind()) return false;
    if (IsBuiltByDialog(tmpl.Kind())) return true;
    if (tmpl.repeatCount != code.repeatCount || tmpl.eventCount != code.eventCount) return false;
    if (CarriesEntryIndex(tmpl)) {
        const uint16_t word = code.Event(0);
        return (word & ~kEventEntryIndexMask) == tmpl.Event(0) &&
               (word & kEventEntryIndexMask) < kAssignmentEntryCount;
    }
    return std::memcmp(tmpl.events, code.events, 2u * tmpl.eventCount) == 0;
}

// Searches depth first, testing an item before its submenu, and ends at empty submenus. Names
// should be unique in the whole tree, since the first hit wins. The pointer refers to a constant
// table and stays valid.
const Item* FindByName(std::span<const Item> menu, std::string_view name) {
    for (const Item& item : menu) {
        if (item.name == name) return &item;
        if (const Item* found = FindByName(item.submenu, name)) return found;
    }
    return nullptr;
}

}  // namespace

// Judges this item alone and knows nothing of its parent: ProfileUp is offered by this test
// although the Profile row that holds it is hidden.
bool AssignmentMenuItem::IsOffered(const DeviceOffers& offers) const {
    switch (offer) {
        case kAlways:
            return true;
        case kHidden:
            return false;
        case kMouse:
            return offers.mouseFunctions;
        case kMouseAndDpi:
            return offers.mouseFunctions && offers.dpiFunctions;
        case kMouseAndReportRate:
            return offers.mouseFunctions && offers.reportRateFunctions;
        case kMouseAndFn:
            return offers.mouseFunctions && offers.fn;
    }
    // Reached only by a value outside the listed offers, which then counts as not offered.
    return false;
}

std::span<const AssignmentMenuItem> ButtonAssignmentMenu() {
    return kTopItems;
}

const AssignmentMenuItem* FindMenuItem(std::string_view name) {
    return FindByName(kTopItems, name);
}

const AssignmentCode* FindTemplate(std::span<const AssignmentMenuItem> menu,
                                   const AssignmentCode& code) {
    for (const Item& item : menu) {
        // The submenu comes before the item's own template, and the first match in that order is
        // returned. The recursion ends because an empty submenu yields null.
        if (const AssignmentCode* found = FindTemplate(item.submenu, code)) return found;
        const AssignmentCode* tmpl = item.Template();
        if (tmpl != nullptr && Matches(*tmpl, code)) return tmpl;
    }
    return nullptr;
}

Normalised NormaliseAssignmentCode(AssignmentCode& code) {
    // Codes that already have a number are taken as they are, even if their events fit another
    // function. Codes without events offer nothing to recognise, and without this test they would
    // be replaced or matched to "Button off".
    if (code.subtype != kSubtypeUnknown || code.eventCount == 0) return Normalised::Unchanged;
    const AssignmentCode* tmpl = FindTemplate(ButtonAssignmentMenu(), code);
    if (tmpl == nullptr) {
        // The whole code is overwritten, events and repeat settings included. A mouse code with
        // the single word 0x2003 fits no template and ends here with function number 77.
        code = *AssignmentTemplate(kTemplateButtonOff);
        return Normalised::ReplacedByButtonOff;
    }
    // A macro code keeps number 0 and is reported as unchanged, so callers can still meet an
    // unknown number after this call.
    if (tmpl->Kind() == kKindMacro) return Normalised::Unchanged;
    // Only the number is filled in; events, repeat count and the repeat-until-press bit stay as
    // they were. A mouse code with repeat count 0 and the single word 0x2001 gets 13, the left
    // click.
    code.subtype = tmpl->subtype;
    return Normalised::FunctionRestored;
}

bool NormaliseAssignment(AssignmentCode& code) {
    // True covers both outcomes that modify the code; a caller that must tell a restored number
    // from a lost function needs NormaliseAssignmentCode.
    return NormaliseAssignmentCode(code) != Normalised::Unchanged;
}

bool IsLeftClick(const AssignmentCode& code) {
    // The copy keeps the caller's code unchanged while a left click stored without its number is
    // still recognised.
    AssignmentCode recognised = code;
    NormaliseAssignmentCode(recognised);
    return recognised.subtype == kSubtypeLeftClick;
}

}  // namespace kt57
