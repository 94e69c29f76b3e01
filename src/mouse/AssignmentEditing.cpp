#include "mouse/AssignmentEditing.h"

#include <algorithm>

#include "mouse/AssignmentMenu.h"

namespace kt57 {

void AssignTemplate(AssignmentEntry& entry, const AssignmentCode& tmpl) {
    entry.assignment = tmpl;
}

void SetFireEvents(AssignmentCode& code, uint16_t press, int speed, int count) {
    const auto release = static_cast<uint16_t>((press & 0x3FFF) | 0x4000);
    const auto delay = static_cast<uint16_t>(0xC000 | std::clamp(speed, 1, 255));
    code.SetEvent(0, press);
    code.SetEvent(1, delay);
    code.SetEvent(2, release);
    code.SetEvent(3, delay);
    code.eventCount = 4;
    code.repeatCount = static_cast<uint8_t>(std::clamp(count, 0, 255));
}

bool AssignLaunchOrText(MouseStorage& storage, int entry, const AssignmentCode& tmpl,
                        std::u16string_view text, int profile) {
    // A zero unit at the start counts as empty too, since the stored text would end right there.
    if (text.empty() || text.find(u'\0') == 0) return false;
    PathField* field = nullptr;
    if (tmpl.subtype == kSubtypeLaunchProgram) {
        field = storage.LaunchPathAt(entry, nullptr, profile);
    } else if (tmpl.subtype == kSubtypeAssignString) {
        field = storage.EntryTextAt(entry, nullptr, profile);
    }
    AssignmentEntry* target = storage.EntryAt(entry, profile);
    // Both lookups come before the first write, so a failure leaves string and code untouched. A
    // template of another function arrives here with field still null.
    if (field == nullptr || target == nullptr) return false;
    field->SetText(text);  // clears the field, keeps at most 520 units and the terminator
    target->assignment = tmpl;
    // Entry 5 turns the launch word 0x3080 into 0x3085. The OR relies on the low six bits being
    // zero in the template.
    const uint16_t word = target->assignment.Event(0);
    target->assignment.SetEvent(0, static_cast<uint16_t>(word | (entry & kEventEntryIndexMask)));
    return true;
}

std::u16string FileNamePart(std::u16string_view path) {
    // "C:\Games/run.exe" gives "run.exe"; a path that ends in a separator gives an empty string.
    const size_t slash = path.find_last_of(u"/\\");
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string AssignmentText(const MouseStorage& storage, int entry,
                              const LanguageTextFn& languageText, MacroTextSource* macroTexts,
                              int profile) {
    const ProfileRecord* record = storage.RecordAt(profile);
    if (record == nullptr || entry < 0 || entry >= kEntryCount) return {};
    const AssignmentEntry& item = record->Entry(entry);
    const AssignmentCode& code = item.assignment;

    int mode = -1;
    // The mask drops the repeat-until-press bit, so type 0x82 still counts as button fire.
    switch (code.type & 0x0F) {
        case kKindButtonFire:
            mode = kModeFireButton;
            break;
        case kKindKeyCombination:
            mode = kModeShortcut;
            break;
        case kKindKeyFire:
            mode = kModeFireKey;
            break;
        case kKindMacro:
            mode = kModeMacroSelect;
            break;
        default:
            break;
    }
    if (mode >= 0) {
        if (macroTexts) return macroTexts->MacroDisplayText(mode, item);
        // The library's name rule: the 16th unit of a macro name is always treated as zero.
        if (mode == kModeMacroSelect) return ReadUtf16Field(item.name.bytes, 15);
        return languageText(code.subtype);
    }

    // A code without its function number (from an imported file, which is not normalised) is
    // shown as the function it matches, or as "Button off" when it matches none.
    uint8_t subtype = code.subtype;
    if (subtype == kSubtypeUnknown) {
        // Recognition works on a copy, because asking for the text must not alter the stored
        // profile.
        AssignmentCode recognised = code;
        NormaliseAssignmentCode(recognised);
        // A code without events is left alone by the normalising step, so its number is still 0
        // here and it also reads as "Button off".
        subtype = recognised.subtype == kSubtypeUnknown ? kSubtypeButtonOff : recognised.subtype;
    }
    switch (subtype) {
        case kSubtypeLaunchProgram: {
            const std::u16string path = record->launchPaths[entry].Text();
            if (!path.empty()) return FileNamePart(path);
            // The result is used without a null check, so this name and "AssignString" must stay
            // in the menu table.
            return languageText(FindMenuItem("AssignLaunch")->caption);
        }
        case kSubtypeAssignString: {
            std::u16string text = record->entryTexts[entry].Text();
            if (!text.empty()) return text;
            return languageText(FindMenuItem("AssignString")->caption);
        }
        default:
            return languageText(subtype);
    }
}

}  // namespace kt57
