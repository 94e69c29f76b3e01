#include "mouse/AssignmentMenu.h"

#include <cstring>

namespace kt57 {

namespace {

using Item = AssignmentMenuItem;
using enum MenuOffer;

constexpr Item kMacroItems[] = {
    {"MacroSelect", 55, 1, kAlways, {}},
};

constexpr Item kMultiMediaItems[] = {
    {"MediaCenter", 22, 16, kAlways, {}}, {"PreviousTrack", 23, 17, kAlways, {}},
    {"NextTrack", 24, 18, kAlways, {}},   {"PlayPause", 25, 19, kAlways, {}},
    {"Stop", 26, 20, kAlways, {}},        {"Mute", 27, 21, kAlways, {}},
    {"VolInc", 28, 22, kAlways, {}},      {"VolDec", 29, 23, kAlways, {}},
};

constexpr Item kProfileItems[] = {
    {"ProfileCycle", 73, 63, kAlways, {}},
    {"ProfileUp", 74, 64, kAlways, {}},
    {"ProfileDown", 75, 65, kAlways, {}},
};

constexpr Item kDpiItems[] = {
    {"DpiCycle", 30, 50, kAlways, {}},
    {"DpiInc", 31, 51, kAlways, {}},
    {"DpiDec", 32, 52, kAlways, {}},
};

constexpr Item kReportRateItems[] = {
    {"ReportRateCycle", 33, 53, kAlways, {}},
    {"ReportRateInc", 34, 54, kAlways, {}},
    {"ReportRateDec", 35, 55, kAlways, {}},
};

constexpr Item kWindowItems[] = {
    {"Calculator", 63, 42, kAlways, {}},  {"Email", 64, 43, kAlways, {}},
    {"Favorites", 65, 44, kAlways, {}},   {"WebForward", 66, 45, kAlways, {}},
    {"WebBackward", 67, 46, kAlways, {}}, {"WebStop", 68, 47, kAlways, {}},
    {"MyComputer", 46, 35, kAlways, {}},  {"WebRefresh", 69, 48, kAlways, {}},
    {"ACHome", 47, 36, kAlways, {}},      {"WebSearch", 70, 49, kAlways, {}},
    {"Desktop", 52, 40, kAlways, {}},     {"Execute", 53, 41, kHidden, {}},
    {"CloseWindow", 48, 37, kHidden, {}}, {"Max", 50, 38, kHidden, {}},
    {"Min", 51, 39, kHidden, {}},
};

constexpr Item kEditorItems[] = {
    {"Cut", 37, 25, kAlways, {}},    {"Copy", 36, 24, kAlways, {}},
    {"Paste", 40, 28, kAlways, {}},  {"Cancel", 45, 33, kAlways, {}},
    {"Repeat", 42, 30, kHidden, {}}, {"SelectAll", 44, 32, kAlways, {}},
    {"Search", 49, 34, kAlways, {}}, {"New", 38, 26, kAlways, {}},
    {"Save", 43, 31, kAlways, {}},   {"Open", 39, 27, kAlways, {}},
    {"Print", 41, 29, kHidden, {}},
};

constexpr Item kTopItems[] = {
    {"Macro", 7, 0, kHidden, kMacroItems},
    {"MacroManagement", 54, 1, kAlways, {}},
    {"AssignLaunch", 76, 66, kAlways, {}},
    {"AssignString", 101, 67, kAlways, {}},
    {"MultiMedia", 8, 0, kAlways, kMultiMediaItems},
    {"Profile", 72, 0, kHidden, kProfileItems},
    {"Dpi", 9, 0, kMouseAndDpi, kDpiItems},
    {"ReportRate", 10, 0, kMouseAndReportRate, kReportRateItems},
    {"Window", 12, 0, kAlways, kWindowItems},
    {"Editor", 11, 0, kAlways, kEditorItems},
    {"MouseBtnLeft", 13, 5, kMouse, {}},
    {"MouseBtnRight", 14, 6, kMouse, {}},
    {"MouseBtnMid", 15, 7, kMouse, {}},
    {"MouseBtn4B", 20, 8, kMouse, {}},
    {"MouseBtn5F", 21, 9, kMouse, {}},
    {"MouseBtnLDBClick", 16, 10, kMouse, {}},
    {"FireButton", 61, 13, kMouse, {}},
    {"MouseBtnRepeat", 18, 3, kMouse, {}},
    {"KeyboardRepeat", 17, 2, kAlways, {}},
    {"HotKey", 19, 4, kAlways, {}},
    {"ScrollUp", 59, 14, kHidden, {}},
    {"ScrollDown", 60, 15, kHidden, {}},
    {"TiltLeft", 57, 11, kHidden, {}},
    {"TiltRight", 58, 12, kHidden, {}},
    {"WindowsKey", 62, 58, kHidden, {}},
    {"Shift", 56, 56, kMouseAndFn, {}},
    {"OpenDriver", 71, 62, kHidden, {}},
    {"KeyDisabled", 77, 57, kAlways, {}},
};

// Kinds whose codes are built by a dialog from the user's input rather than copied from a fixed
// template: their templates carry no events, so any code of the kind is theirs. Without this, fire
// buttons, fire keys and key combinations read back from the mouse would match nothing and be
// replaced by "Button off", losing what the user set up.
bool IsBuiltByDialog(uint8_t kind) {
    return kind == kKindMacro || kind == kKindButtonFire || kind == kKindKeyCombination ||
           kind == kKindKeyFire;
}

bool Matches(const AssignmentCode& tmpl, const AssignmentCode& code) {
    if (tmpl.Kind() != code.Kind()) return false;
    if (IsBuiltByDialog(tmpl.Kind())) return true;
    return tmpl.repeatCount == code.repeatCount && tmpl.eventCount == code.eventCount &&
           std::memcmp(tmpl.events, code.events, 2u * tmpl.eventCount) == 0;
}

const Item* FindByName(std::span<const Item> menu, std::string_view name) {
    for (const Item& item : menu) {
        if (item.name == name) return &item;
        if (const Item* found = FindByName(item.submenu, name)) return found;
    }
    return nullptr;
}

}  // namespace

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
        if (const AssignmentCode* found = FindTemplate(item.submenu, code)) return found;
        const AssignmentCode* tmpl = item.Template();
        if (tmpl != nullptr && Matches(*tmpl, code)) return tmpl;
    }
    return nullptr;
}

Normalised NormaliseAssignmentCode(AssignmentCode& code) {
    if (code.subtype != kSubtypeUnknown || code.eventCount == 0) return Normalised::Unchanged;
    const AssignmentCode* tmpl = FindTemplate(ButtonAssignmentMenu(), code);
    if (tmpl == nullptr) {
        code = *AssignmentTemplate(kTemplateButtonOff);
        return Normalised::ReplacedByButtonOff;
    }
    if (tmpl->Kind() == kKindMacro) return Normalised::Unchanged;
    code.subtype = tmpl->subtype;
    return Normalised::FunctionRestored;
}

bool NormaliseAssignment(AssignmentCode& code) {
    return NormaliseAssignmentCode(code) != Normalised::Unchanged;
}

bool IsLeftClick(const AssignmentCode& code) {
    AssignmentCode recognised = code;
    NormaliseAssignmentCode(recognised);
    return recognised.subtype == kSubtypeLeftClick;
}

}  // namespace kt57
