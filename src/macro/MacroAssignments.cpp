/*
 * Labels macro-window assignments and brings profile entries into line with the macro library. The
 * class methods convert an AssignmentEntry to a MacroRecord and let a free function or the library
 * work on that; the refreshing and relinking ones then write the record back over the entry. A
 * read from the mouse refreshes macros and key combinations, an import relinks macros only.
 */
#include "macro/MacroAssignments.h"

namespace kt57 {

namespace {

std::u16string KeyNameOfWord(uint16_t word, const KeyNames& keyNames) {
    return keyNames.KeyNameFromCode(MacroEvent{word}.KeyCode()).name;
}

}  // namespace

std::u16string MacroDisplayText(int mode, const MacroRecord& record, const KeyNames& keyNames,
                                const LanguageTextFn& languageText) {
    const AssignmentCode& code = record.assignment;
    switch (mode) {
        case kModeMacroManager:
        case kModeMacroSelect:
            return record.Name();
        case kModeShortcut: {
            static constexpr const char16_t* kModifiers[4] = {u"Ctrl", u"Shift", u"Alt", u"Win"};
            std::u16string text;
            auto add = [&text](std::u16string_view part) {
                if (part.empty()) return;
                if (!text.empty()) text += u'+';
                text += part;
            };
            if (!record.noModifier) {
                for (int i = 0; i < 4; ++i) {
                    if (record.modifierFlags[i]) add(kModifiers[i]);
                }
            }
            // The key is event 4, after the four modifier events, so a shorter code shows its
            // modifiers alone. A key without a name adds nothing, not even a plus sign.
            if (code.eventCount >= 5) add(KeyNameOfWord(code.Event(4), keyNames));
            return text;
        }
        case kModeFireButton: {
            int index = kTextLbClick;
            if (code.eventCount > 0) {
                // The low byte is compared as a whole: 2 picks the right-button text, 4 the middle
                // one, and any other value, like a code without events, keeps the left one.
                const int button = code.Event(0) & 0xFF;
                if (button == kMacroButtonRight) index = kTextRbClick;
                if (button == kMacroButtonMiddle) index = kTextMbClick;
            }
            return languageText ? languageText(index) : std::u16string();
        }
        case kModeFireKey:
            if (code.eventCount == 0) return {};
            return KeyNameOfWord(code.Event(0), keyNames);
        default:
            return {};
    }
}

void RefreshComboAssignment(MacroRecord& record) {
    const AssignmentCode& code = record.assignment;
    if (code.eventCount < 4) return;
    // Only the low 12 bits, the usage, decide: 0x00E0 sets the flag, while 0x4000, a release
    // without a usage, clears it. MacroDisplayText ignores the flags while noModifier is set, so
    // that byte is cleared too.
    for (int i = 0; i < 4; ++i) record.modifierFlags[i] = (code.Event(i) & 0x0FFF) != 0 ? 1 : 0;
    record.noModifier = 0;
}

MacroAssignments::MacroAssignments(MacroLibrary& library, const KeyNames& keyNames,
                                   LanguageTextFn languageText)
    : library_(library), keyNames_(keyNames), languageText_(std::move(languageText)) {}

std::u16string MacroAssignments::MacroDisplayText(int mode, const AssignmentEntry& entry) {
    return kt57::MacroDisplayText(mode, MacroRecord::FromEntry(entry), keyNames_, languageText_);
}

void MacroAssignments::RefreshMacroAssignment(AssignmentEntry& entry) {
    MacroRecord record = MacroRecord::FromEntry(entry);
    library_.RefreshMacroAssignment(record);
    entry = record.ToEntry();
}

void MacroAssignments::RelinkMacroAssignment(AssignmentEntry& entry) {
    MacroRecord record = MacroRecord::FromEntry(entry);
    library_.RelinkMacroAssignment(record);
    entry = record.ToEntry();
}

void MacroAssignments::RefreshComboAssignment(AssignmentEntry& entry) {
    MacroRecord record = MacroRecord::FromEntry(entry);
    kt57::RefreshComboAssignment(record);
    entry = record.ToEntry();
}

void MacroAssignments::ReconcileAfterRead(AssignmentEntry* entries, int count) {
    for (int i = 0; i < count; ++i) {
        // The kind is taken once, before the entry is rewritten, so the second test does not
        // depend on what the macro refresh leaves in it.
        const uint8_t kind = entries[i].assignment.Kind();
        if (kind == kKindMacro) RefreshMacroAssignment(entries[i]);
        if (kind == kKindKeyCombination) RefreshComboAssignment(entries[i]);
    }
}

void MacroAssignments::ReconcileAfterImport(AssignmentEntry* entries, int count) {
    for (int i = 0; i < count; ++i) {
        if (entries[i].assignment.Kind() == kKindMacro) RelinkMacroAssignment(entries[i]);
    }
}

}  // namespace kt57
