#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "macro/MacroEvent.h"

namespace kt57 {

inline constexpr int kMacroStepCapacity = 125;

// One line of the step list: the text shown and (event word << 16) | step kind.
struct MacroStep {
    std::u16string text;
    uint32_t value = 0;

    uint16_t Word() const { return StepWord(value); }
    uint32_t Kind() const { return StepKind(value); }
    bool IsDelay() const { return Kind() == kStepDelay; }

    bool operator==(const MacroStep&) const = default;
};

// What the step-editing functions of the macro window offer at the moment.
struct StepEditingState {
    bool editingPossible = false;
    bool insertDelay = false;  // "INSERT DELAY BEFORE" / "AFTER" and "Insert_Delay"
    bool startRecord = false;  // "Start Record before" / "after"
    bool editDelay = false;
    bool deleteSteps = false;  // "Delete" and "Macro_Item_Delete"
    bool moveUp = false;
    bool moveDown = false;
    bool insertPage = false;  // "Macro_Item_Insert"
    bool deleteAll = false;   // "Macro_Item_Delete_All"

    bool operator==(const StepEditingState&) const = default;
};

// The step list of the macro window as a model: entries, multi-selection, focused entry, top row,
// and the in-place delay editor. It never holds more than 125 entries. The view draws from it
// and forwards the user's actions; the editor commits the entries into the macro afterwards.
class MacroStepList {
  public:
    // A delay entry: "%d ms".
    static MacroStep DelayStep(int ms);
    static std::u16string DelayText(int ms);
    // The in-place editor's rule: a trailing "ms" dropped, trimmed, read as a decimal number
    // (10 when it is none) and clamped to 1 … 16383.
    static int ParseDelayText(std::u16string_view text);

    int Count() const { return static_cast<int>(steps_.size()); }
    bool Empty() const { return steps_.empty(); }
    bool IsFull() const { return Count() >= kMacroStepCapacity; }
    bool IsValid(int index) const { return index >= 0 && index < Count(); }
    const MacroStep& At(int index) const { return steps_.at(static_cast<size_t>(index)); }
    const std::vector<MacroStep>& Steps() const { return steps_; }
    std::vector<uint16_t> Words() const;

    void Clear();
    // Inserts at index (appends when index is outside 0 … Count() − 1). False, and nothing
    // changes, when the list already holds 125 entries. The new entry is not selected.
    bool Insert(int index, MacroStep step);
    bool Append(MacroStep step) { return Insert(-1, std::move(step)); }
    void Replace(int index, MacroStep step);

    // ---- selection, focus, scrolling ----------------------------------------------------
    bool IsSelected(int index) const;
    void SetSelected(int index, bool on);
    // The selection becomes the one entry (none for an invalid index), which is also focused.
    void SelectOnly(int index);
    void ClearSelection();
    int SelectedCount() const;
    int FirstSelected() const;  // −1 when nothing is selected
    int LastSelected() const;
    int Focused() const { return focused_; }
    void SetFocused(int index) { focused_ = IsValid(index) ? index : -1; }
    // The selection becomes the focused entry alone (none when nothing is focused).
    void ReduceSelectionToFocus();

    int TopRow() const { return topRow_; }
    void SetTopRow(int row);
    // Rows the view shows at once (for keeping moved or inserted entries in view); at least 1.
    int VisibleRows() const { return visibleRows_; }
    void SetVisibleRows(int rows) { visibleRows_ = rows < 1 ? 1 : rows; }
    void ScrollIntoView(int index);

    // ---- user actions -------------------------------------------------------------------
    // Left click in the list: with exactly one entry selected the focus moves to it.
    void AfterLeftClick();
    // Right button press on an entry: it becomes the only selected entry unless it already is
    // selected, and it is focused.
    void RightClick(int index);

    // Deletes every selected entry; the first deleted position (or the last entry when that is
    // past the end) becomes the single selected, focused entry. False when nothing is selected.
    bool DeleteSelected();
    // Moves the selected entries one place (−1 up, +1 down), keeping them selected and the focus
    // on its entry. False (nothing moves) with fewer than two entries, no focused entry, or when
    // the block of selected entries would leave the list.
    bool MoveSelected(int direction);
    // Inserts a delay before the selected entry (or after it) and makes it the single selected,
    // focused entry; returns its index, −1 when the list is full. An empty selection inserts at
    // the start (before) or the end (after).
    int InsertDelay(bool after, int ms = 20);

    // ---- in-place delay editor ----------------------------------------------------------
    // Opens the editor on a delay entry; false for any other entry.
    bool BeginDelayEdit(int index);
    int DelayEditIndex() const { return delayEdit_; }
    bool IsEditingDelay() const { return delayEdit_ >= 0; }
    // Ends the edit: accept takes the typed text (ParseDelayText), otherwise the entry's stored
    // duration stays. Returns the entry index that was edited, −1 when no edit was open.
    int FinishDelayEdit(std::u16string_view text, bool accept);

    // The enabling rules of the step-editing functions.
    StepEditingState UpdateStepEditing(bool macroSelected, bool recording,
                                       bool insertPageLoaded) const;

  private:
    std::vector<MacroStep> steps_;
    std::vector<bool> selected_;
    int focused_ = -1;
    int topRow_ = 0;
    int visibleRows_ = 10;
    int delayEdit_ = -1;
};

}  // namespace kt57
