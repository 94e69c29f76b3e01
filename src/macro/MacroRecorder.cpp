/*
 * Turns keyboard hook events into key and delay steps in the editor's step list. An event is first
 * checked for repeats, then timed, then given to the capture field or, while recording, to
 * InsertStep. The insert position steers both where steps land and whether a start clears the
 * macro, so it has to be set before StartStopRecording. Stopping commits the list and selects the
 * macro again.
 */
#include "macro/MacroRecorder.h"

namespace kt57 {

namespace {

// Keyboard LANG1 and LANG2: the keyboard reports only their press, so a release is added.
bool IsPressOnlyKey(uint16_t code) {
    return code == 0x90 || code == 0x91;
}

}  // namespace

MacroRecorder::MacroRecorder(MacroEditor& editor, const platform::EventLoop& clock, HookSwitch hook)
    : editor_(editor), clock_(clock), hook_(std::move(hook)) {}

void MacroRecorder::SetHookWish(bool on, bool remember) {
    // Forgetting the last key lets the same key open the next recording. With firstSeen_ false the
    // first event has a pause of 0, so no delay step leads the list.
    lastCode_ = 0;
    lastFlags_ = 0;
    firstSeen_ = false;
    if (remember) hookWish_ = on;
    if (hook_) hook_(on);
}

void MacroRecorder::ApplicationActivated(bool active) {
    if (hook_) hook_(active && hookWish_);
}

bool MacroRecorder::InsertStep(MacroStep step, bool isDelay) {
    MacroStepList& list = editor_.Steps();
    if (list.Count() > kMacroStepCapacity - 1) return false;
    const bool inside = insertPosition_ >= 0 && insertPosition_ < list.Count();
    list.Insert(inside ? insertPosition_ : -1, std::move(step));
    if (isDelay) {
        if (insertPosition_ >= 0) ++insertPosition_;
        return true;
    }
    if (insertPosition_ < 0) {
        list.SelectOnly(list.Count() - 1);
        list.ScrollIntoView(list.Count() - 1);
    } else {
        // At position 2 of 5 the step lands at 2, is selected, and the next goes to 3. A position
        // past the end was appended, so the last step is shown.
        const int shown = insertPosition_ < list.Count() ? insertPosition_ : list.Count() - 1;
        list.SelectOnly(shown);
        list.ScrollIntoView(shown);
        ++insertPosition_;
    }
    return true;
}

KeyEventOutcome MacroRecorder::MacroKeyEvent(uint32_t virtualKey, uint32_t scanCode, uint32_t flags,
                                             const KeyEventContext& context) {
    KeyEventOutcome outcome;
    const bool capture = context.captureFocused;
    // Whatever becomes of the event, a keystroke meant for the recorder or the capture field
    // must not reach other programs or the window's fields (auto-repeats of a held key included).
    outcome.withhold = context.windowActive && (capture || recording_);

    const KeyEventName key = editor_.Keys().KeyFromEvent(virtualKey, scanCode, flags);
    bool down = (flags & kHookFlagReleased) == 0;
    const bool pressOnly = IsPressOnlyKey(key.code);
    if (pressOnly) {
        // With no release in between, a second press would look like a repeat; clearing the last
        // code lets it through.
        lastCode_ = 0;
        down = true;
    }
    // A held key repeats code and flags and leaves here before lastTime_ moves, so a release after
    // 300 ms still measures 300. The release itself differs in bit 0x80.
    if (key.code == 0 || (key.code == lastCode_ && (flags & kHookFlagsCompared) == lastFlags_)) {
        return outcome;
    }
    outcome.accepted = true;
    lastCode_ = key.code;
    lastFlags_ = flags & kHookFlagsCompared;
    const uint32_t now = clock_.TickCount();
    if (!firstSeen_) {
        firstSeen_ = true;
        lastTime_ = now;
    }
    uint32_t pause = now - lastTime_;  // unsigned: survives the wrap of the tick count
    if (pause > kMaxRecordedPauseMs) pause = kMaxRecordedPauseMs;
    lastTime_ = now;

    const MacroEvent event = MacroEvent::Key(key.code, down);
    // The capture field takes precedence over a running recording. A release is accepted but
    // neither captured nor recorded.
    if (capture) {
        if (down) {
            outcome.captured = true;
            outcome.captureName = key.name;
            outcome.captureWord = event.word;
        }
        return outcome;
    }
    if (!recording_) return outcome;

    const MacroRecord& macro = editor_.CurrentMacro();
    const bool delays = (macro.recordFlags & kRecordDelays) != 0;
    int delay = static_cast<int>(pause);
    // A pause of 0 gets no delay step, even with a fixed delay; a fixed value below 1 counts as 1.
    if (delays && (macro.recordFlags & kRecordFixedDelay) && delay != 0) {
        delay = macro.FixedDelay() > 0 ? macro.FixedDelay() : 1;
    }
    if (delays && delay != 0) InsertStep(MacroStepList::DelayStep(delay), true);
    const bool inserted =
        InsertStep({key.name, StepValue(event.word, down ? kStepKeyDown : kStepKeyUp)}, false);
    if (pressOnly && inserted) {
        if (delays) InsertStep(MacroStepList::DelayStep(10), true);
        const MacroEvent release = event.Released();
        InsertStep({key.name, StepValue(release.word, kStepKeyUp)}, false);
    }
    if (editor_.Steps().Count() > kMacroStepCapacity - 1) {
        StartStopRecording(false);
        outcome.stoppedRecording = true;
    }
    return outcome;
}

void MacroRecorder::StartStopRecording(bool start) {
    MacroStepList& list = editor_.Steps();
    MacroLibrary& library = editor_.Library();
    if (start) {
        recording_ = true;
        // Only the working copy loses its steps here; the library slot keeps the old ones until a
        // commit.
        if (insertPosition_ == -1) {
            editor_.CurrentMacro().assignment = MacroTemplate();
            editor_.RebuildFromCurrent(false);
        }
        library.NameUnnamedMacros(false);
        SetHookWish(true, true);
        return;
    }
    recording_ = false;
    const int top = list.TopRow();
    const int focused = list.Focused();
    SetHookWish(false, true);
    // An empty list is not committed, so stopping before any key leaves the slot's stored steps
    // alone.
    if (!list.Empty()) {
        editor_.Commit();
        // Reload the macro as stored, then put the view back where it was.
        library.SelectMacro(library.Selected());
        editor_.RebuildFromCurrent(false);
        MacroStepList& rebuilt = editor_.Steps();
        rebuilt.SetTopRow(top);
        rebuilt.SetFocused(focused);
        rebuilt.ReduceSelectionToFocus();
    }
}

bool MacroRecorder::ToggleFromRecordButton() {
    insertRecording_ = false;
    // A selection is needed only to start; a running recording can be stopped without one.
    if (!recording_ && !editor_.Library().HasSelection()) return false;
    insertPosition_ = -1;
    StartStopRecording(!recording_);
    return true;
}

void MacroRecorder::ToggleFromStepMenu(bool after) {
    const MacroStepList& list = editor_.Steps();
    const int selected = list.FirstSelected();
    if (list.SelectedCount() >= 1 && list.IsValid(selected)) {
        // After the last step this equals the list's count, which InsertStep treats as appending.
        // Without a valid selection, -1 records the whole macro anew.
        insertPosition_ = after ? selected + 1 : selected;
    } else {
        insertPosition_ = -1;
    }
    StartStopRecording(!recording_);
}

}  // namespace kt57
