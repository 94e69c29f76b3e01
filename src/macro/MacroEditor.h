#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "macro/MacroLibrary.h"
#include "macro/MacroStepList.h"
#include "support/KeyNames.h"

namespace kt57 {

// The name of a mouse-button step ("Left", "Right", "Middle", "Backward", "Forward"); empty for
// any other button bits.
std::u16string MouseButtonName(uint16_t buttonBits);

// The step-list entry of an event, or none when the list does not show it: keys without a name,
// unknown mouse buttons, and words of no known kind.
std::optional<MacroStep> StepForEvent(MacroEvent event, const KeyNames& keyNames);

// The steps of a macro as the step list shows them.
MacroStepList StepsOfRecord(const MacroRecord& record, const KeyNames& keyNames);

// The UI-free half of the macro manager: the library's working copy and its step list, the
// repetition field, and the edits that end in a commit of the list into the macro.
class MacroEditor {
  public:
    MacroEditor(MacroLibrary& library, const KeyNames& keyNames);

    MacroLibrary& Library() { return library_; }
    const MacroLibrary& Library() const { return library_; }
    MacroRecord& CurrentMacro() { return library_.CurrentMacro(); }
    MacroStepList& Steps() { return steps_; }
    const MacroStepList& Steps() const { return steps_; }
    const KeyNames& Keys() const { return keyNames_; }

    // The text of the repetition field (read when committing) and of the fixed-delay field.
    const std::u16string& RepeatText() const { return repeatText_; }
    void SetRepeatText(std::u16string text) { repeatText_ = std::move(text); }
    const std::u16string& FixedDelayText() const { return fixedDelayText_; }

    // The repetition mode of currentMacro: exactly one of the three mode bytes becomes 1.
    enum class RepeatMode { kTimes, kUntilPress, kUntilRelease };
    void SetRepeatMode(RepeatMode mode);
    RepeatMode CurrentRepeatMode() const;

    // Rebuilds the step list from currentMacro (keys without a name and unknown words are
    // dropped; a delay switches delay recording on); with fields also the repetition and
    // fixed-delay texts.
    void RebuildFromCurrent(bool fields);

    // Writes the step list back into currentMacro and its selected slot. Fails with more than
    // 125 steps or no selected macro.
    bool Commit();
    // The OK of the macro manager: names every unnamed macro and saves the library; false when
    // the file could not be written (the library stays as it is in memory).
    bool SaveLibrary();

    // Selects and loads a macro, then rebuilds the list and the fields.
    void SelectMacro(int index);
    // Looks up currentMacro's name in the library and selects that macro (none when the name is
    // unknown, which resets currentMacro), then rebuilds the list and the fields. Used when the
    // window opens on a record and when a refresh of the open window is carried out (after
    // reloadLibrary has read the file again).
    int ReselectByName(bool reloadLibrary);

    // "BUTTON_New" with the text of the name field: an unnamed macro is reused or a macro is
    // created, under the typed name when no macro has it, else unnamed. Selects it; −1 when the
    // library is full and no unnamed macro exists.
    int NewMacroFromName(std::u16string_view typed);
    // "BUTTON_Copy": a copy of currentMacro named "Copy-%05d" (0 … 99, the first free one),
    // selected. −1 when no name is free or the library is full.
    int CopyMacro();

    // ---- backup of an insert-recording ------------------------------------------------
    // Takes the backup (currentMacro and the list's top row, focus and size) unless one exists.
    void TakeBackup();
    // Cancel of the insert page: currentMacro comes back from the backup (keeping its current
    // name), the list is rebuilt and scrolled and focused as before. False without a backup.
    bool RestoreBackup();
    void DropBackup() { library_.Backup().valid = false; }

    // ---- step edits, each ending in a commit -------------------------------------------
    bool DeleteSelectedSteps();
    bool DeleteAllSteps();  // after the user confirmed
    bool MoveSteps(int direction);
    // Inserts a 20 ms delay before or after the selected step and opens the in-place editor on
    // it; returns its index, −1 when nothing was inserted.
    int InsertDelay(bool after);
    bool BeginDelayEdit(int index) { return steps_.BeginDelayEdit(index); }
    // Ends an open in-place edit (Enter: accept; Escape: keep) and commits; the top row stays.
    bool FinishDelayEdit(std::u16string_view text, bool accept);

    StepEditingState UpdateStepEditing(bool recording, bool insertPageLoaded) const {
        return steps_.UpdateStepEditing(library_.HasSelection(), recording, insertPageLoaded);
    }

  private:
    MacroLibrary& library_;
    const KeyNames& keyNames_;
    MacroStepList steps_;
    std::u16string repeatText_ = u"1";
    std::u16string fixedDelayText_ = u"20";
};

}  // namespace kt57
