/*
 * Keeps two forms of one macro in step: the record in the library's working copy and the list of
 * steps being edited. RebuildFromCurrent turns events into steps, an edit changes the list, and
 * Commit packs the list back into the record and stores it in the selected slot. Events the list
 * cannot show are lost in the rebuild, so the next commit writes the macro without them. Code that
 * changes the events of the working copy directly has to rebuild before it commits, or the old
 * list overwrites the change.
 */
#include "macro/MacroEditor.h"

#include <string>

namespace kt57 {

namespace {

std::u16string NumberText(long long value) {
    std::u16string text;
    for (char c : std::to_string(value)) text.push_back(static_cast<char16_t>(c));
    return text;
}

// The repetition field read as a number; 1 when it is not one. Stored in a byte.
uint8_t RepeatValueOf(std::u16string_view text) {
    while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
    // Nine digits fit the sum below without overflow. Longer text counts as no number and gives 1,
    // whereas "300" is read and gives 255.
    if (text.empty() || text.size() > 9) return 1;
    long long value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return 1;
        value = value * 10 + (c - u'0');
    }
    // The field itself keeps 1 … 255; a value outside that range is kept inside it here.
    if (value < 1) return 1;
    if (value > 255) return 255;
    return static_cast<uint8_t>(value);
}

}  // namespace

std::u16string MouseButtonName(uint16_t buttonBits) {
    switch (buttonBits & 0xFF) {
        case kMacroButtonLeft:
            return u"Left";
        case kMacroButtonRight:
            return u"Right";
        case kMacroButtonMiddle:
            return u"Middle";
        case kMacroButtonBackward:
            return u"Backward";
        case kMacroButtonForward:
            return u"Forward";
        default:
            return {};
    }
}

std::optional<MacroStep> StepForEvent(MacroEvent event, const KeyNames& keyNames) {
    if (event.IsDelay()) {
        return MacroStepList::DelayStep(event.DelayMs());
    }
    if (!event.IsPressOrRelease()) return std::nullopt;  // bits 15–14 = 10
    const bool release = event.IsRelease();
    switch (event.DeviceBits()) {
        // Keyboard and consumer steps share one lookup because KeyCode() sets bit 15 for consumer
        // usages: word 0x10E9 is looked up as 0x80E9, word 0x0004 as 0x0004.
        case 0:
        case 1: {
            std::u16string name = keyNames.KeyNameFromCode(event.KeyCode()).name;
            if (name.empty()) return std::nullopt;
            return MacroStep{std::move(name),
                             StepValue(event.word, release ? kStepKeyUp : kStepKeyDown)};
        }
        case 2: {
            std::u16string name = MouseButtonName(event.word);
            if (name.empty()) return std::nullopt;
            return MacroStep{std::move(name),
                             StepValue(event.word, release ? kStepMouseUp : kStepMouseDown)};
        }
        default:
            return std::nullopt;
    }
}

MacroStepList StepsOfRecord(const MacroRecord& record, const KeyNames& keyNames) {
    MacroStepList list;
    // The count comes from the record, so it is cut to the capacity before it is used as an index
    // bound.
    const size_t count = record.assignment.eventCount < kMacroEventCapacity
                             ? record.assignment.eventCount
                             : kMacroEventCapacity;
    for (size_t i = 0; i < count; ++i) {
        if (auto step = StepForEvent(record.Event(i), keyNames)) list.Append(std::move(*step));
    }
    return list;
}

MacroEditor::MacroEditor(MacroLibrary& library, const KeyNames& keyNames)
    : library_(library), keyNames_(keyNames) {}

void MacroEditor::SetRepeatMode(RepeatMode mode) {
    MacroRecord& m = CurrentMacro();
    m.repeatTimesMode = mode == RepeatMode::kTimes;
    m.repeatUntilPressMode = mode == RepeatMode::kUntilPress;
    m.repeatUntilReleaseMode = mode == RepeatMode::kUntilRelease;
}

MacroEditor::RepeatMode MacroEditor::CurrentRepeatMode() const {
    const MacroRecord& m = library_.CurrentMacro();
    if (m.repeatTimesMode == 1) return RepeatMode::kTimes;
    if (m.repeatUntilPressMode == 1) return RepeatMode::kUntilPress;
    // A record with none of the modes set (a factory entry) counts as until-release.
    return RepeatMode::kUntilRelease;
}

void MacroEditor::RebuildFromCurrent(bool fields) {
    MacroRecord& m = CurrentMacro();
    const int top = steps_.TopRow();
    const int rows = steps_.VisibleRows();
    steps_ = MacroStepList{};
    // The row count belongs to the list object, so it is carried over to the empty list here and
    // again to the one StepsOfRecord returns. The saved top row is put back once the steps are in
    // place.
    steps_.SetVisibleRows(rows);
    if (m.IsMacro()) {
        steps_ = StepsOfRecord(m, keyNames_);
        steps_.SetVisibleRows(rows);
        for (const MacroStep& step : steps_.Steps()) {
            if (step.IsDelay()) m.recordFlags |= kRecordDelays;
        }
    }
    steps_.SetTopRow(top);
    if (fields) {
        // A stored 0 is shown as 1, the smallest value the field keeps.
        repeatText_ = NumberText(m.repeatValue != 0 ? m.repeatValue : 1);
        fixedDelayText_ = NumberText(m.FixedDelay());
    }
}

bool MacroEditor::Commit() {
    // Both refusals come before the first write, so a failed commit leaves the record and its slot
    // as they were.
    if (steps_.Count() > kMacroStepCapacity || !library_.HasSelection()) return false;
    MacroRecord& m = CurrentMacro();
    AssignmentCode& code = m.assignment;
    const std::vector<uint16_t> words = steps_.Words();
    // Events beyond the new size keep their old words; eventCount alone marks where the macro
    // ends.
    for (size_t i = 0; i < words.size(); ++i) code.SetEvent(i, words[i]);
    code.eventCount = static_cast<uint8_t>(words.size());
    // The flag is cleared for every mode and set again only for until-press, so a change of mode
    // leaves no stale bit. Until-press does not touch repeatCount.
    code.type &= static_cast<uint8_t>(~kTypeRepeatUntilPress);
    m.repeatValue = RepeatValueOf(repeatText_);
    switch (CurrentRepeatMode()) {
        case RepeatMode::kTimes:
            code.repeatCount = m.repeatValue;
            break;
        case RepeatMode::kUntilPress:
            code.type |= kTypeRepeatUntilPress;
            break;
        case RepeatMode::kUntilRelease:
            code.repeatCount = 0;
            break;
    }
    library_.StoreCurrentMacro(library_.Selected());
    return true;
}

bool MacroEditor::SaveLibrary() {
    // Names are given before saving so that they reach the file.
    library_.NameUnnamedMacros(true);
    return library_.Save();
}

void MacroEditor::SelectMacro(int index) {
    library_.SelectMacro(index);
    // RebuildFromCurrent keeps the top row, so it is reset first to show a newly selected macro
    // from its start.
    steps_.SetTopRow(0);
    RebuildFromCurrent(true);
}

int MacroEditor::ReselectByName(bool reloadLibrary) {
    if (reloadLibrary) library_.Load();
    const std::u16string name = CurrentMacro().Name();
    SelectMacro(library_.FindMacroByName(name));
    return library_.Selected();
}

int MacroEditor::NewMacroFromName(std::u16string_view typed) {
    // The name is cut before the lookup, so two typed names that differ only beyond the maximum
    // length count as the same and the second macro stays unnamed.
    const std::u16string name(typed.substr(0, kMacroNameMaxLength));
    const bool free = library_.FindMacroByName(name) < 0;
    const std::u16string use = free ? name : std::u16string();
    int index = library_.FirstUnnamedMacro();
    if (index >= 0) {
        // Reusing a slot builds the blank macro in the working copy and stores it over the slot,
        // which replaces whatever the working copy held.
        ResetMacro(CurrentMacro());
        CurrentMacro().SetName(use);
        library_.StoreCurrentMacro(index);
    } else {
        index = library_.NewMacro(use);
    }
    if (index < 0) return -1;
    SelectMacro(index);
    return index;
}

int MacroEditor::CopyMacro() {
    const MacroRecord copy = CurrentMacro();
    // The name is sought before a macro is created, so running out of names leaves the library
    // unchanged. The source is held by value meanwhile and put into the working copy once the new
    // macro exists.
    const std::u16string name = library_.FirstFreeName(u"Copy-", 0, 99);
    if (name.empty()) return -1;
    const int index = library_.NewMacro(u"");
    if (index < 0) return -1;
    CurrentMacro() = copy;
    library_.RenameMacro(index, name);
    SelectMacro(index);
    return index;
}

void MacroEditor::TakeBackup() {
    MacroBackup& backup = library_.Backup();
    // An existing backup wins, so repeated calls keep the state from before the first one.
    if (backup.valid) return;
    backup.macro = CurrentMacro();
    backup.topRow = steps_.TopRow();
    backup.focused = steps_.Focused();
    backup.stepCount = steps_.Count();
    backup.valid = true;
}

bool MacroEditor::RestoreBackup() {
    MacroBackup& backup = library_.Backup();
    if (!backup.valid) return false;
    // The present name is moved into the backup before the record is copied back, so a rename made
    // since then survives the cancel.
    backup.macro.name = CurrentMacro().name;
    CurrentMacro() = backup.macro;
    backup.valid = false;
    // Stopping the recording already committed the recorded steps into the slot; the slot goes
    // back too, or selecting the macro again would bring the cancelled steps back.
    if (library_.HasSelection()) library_.StoreCurrentMacro(library_.Selected());
    RebuildFromCurrent(true);
    // Position and focus are set after the rebuild because it replaces the whole list.
    steps_.SetTopRow(backup.topRow);
    steps_.SetFocused(backup.focused);
    steps_.ReduceSelectionToFocus();
    return true;
}

bool MacroEditor::DeleteSelectedSteps() {
    if (!steps_.DeleteSelected()) return false;
    steps_.ReduceSelectionToFocus();
    return Commit();
}

bool MacroEditor::DeleteAllSteps() {
    // Checked before clearing, since Commit would refuse without a selection and leave an empty
    // list beside an unchanged macro.
    if (!library_.HasSelection()) return false;
    steps_.Clear();
    return Commit();
}

bool MacroEditor::MoveSteps(int direction) {
    if (!steps_.MoveSelected(direction)) return false;
    return Commit();
}

int MacroEditor::InsertDelay(bool after) {
    const int index = steps_.InsertDelay(after);
    if (index < 0) return -1;
    steps_.BeginDelayEdit(index);
    // The delay is in the macro as soon as it is inserted, even while its editor is still open.
    Commit();
    return index;
}

bool MacroEditor::FinishDelayEdit(std::u16string_view text, bool accept) {
    const int top = steps_.TopRow();
    // A negative result ends the call without a commit; otherwise the list is committed whether or
    // not the text was accepted.
    if (steps_.FinishDelayEdit(text, accept) < 0) return false;
    const bool ok = Commit();
    steps_.SetTopRow(top);
    return ok;
}

}  // namespace kt57
