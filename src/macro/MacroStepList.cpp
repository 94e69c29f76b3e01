#include "macro/MacroStepList.h"

#include <algorithm>
#include <string>

namespace kt57 {

MacroStep MacroStepList::DelayStep(int ms) {
    const MacroEvent event = MacroEvent::Delay(ms);
    return {DelayText(event.DelayMs()), StepValue(event.word, kStepDelay)};
}

std::u16string MacroStepList::DelayText(int ms) {
    std::u16string text;
    for (char c : std::to_string(ms)) text.push_back(static_cast<char16_t>(c));
    return text + u" ms";
}

namespace {

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

// A decimal integer with an optional sign and nothing else; none when it is not one or does not
// fit into 32 bits.
std::optional<long long> ParseInteger(std::u16string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == u'+' || text.front() == u'-') {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    long long value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > 0x7FFFFFFFLL + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 0x7FFFFFFFLL || value < -0x80000000LL) return std::nullopt;
    return value;
}

}  // namespace

int MacroStepList::ParseDelayText(std::u16string_view text) {
    text = Trim(text);
    if (text.size() >= 2) {
        const char16_t m = text[text.size() - 2];
        const char16_t s = text[text.size() - 1];
        if ((m == u'm' || m == u'M') && (s == u's' || s == u'S')) text.remove_suffix(2);
    }
    const auto value = ParseInteger(Trim(text));
    const long long ms = value ? *value : 10;
    return static_cast<int>(std::clamp<long long>(ms, kMacroDelayMin, kMacroDelayMax));
}

std::vector<uint16_t> MacroStepList::Words() const {
    std::vector<uint16_t> words;
    words.reserve(steps_.size());
    for (const MacroStep& step : steps_) words.push_back(step.Word());
    return words;
}

void MacroStepList::Clear() {
    steps_.clear();
    selected_.clear();
    focused_ = -1;
    topRow_ = 0;
    delayEdit_ = -1;
}

bool MacroStepList::Insert(int index, MacroStep step) {
    if (IsFull()) return false;
    if (!IsValid(index)) index = Count();
    steps_.insert(steps_.begin() + index, std::move(step));
    selected_.insert(selected_.begin() + index, false);
    if (focused_ >= index) ++focused_;
    if (delayEdit_ >= index) ++delayEdit_;
    return true;
}

void MacroStepList::Replace(int index, MacroStep step) {
    if (IsValid(index)) steps_[static_cast<size_t>(index)] = std::move(step);
}

bool MacroStepList::IsSelected(int index) const {
    return IsValid(index) && selected_[static_cast<size_t>(index)];
}

void MacroStepList::SetSelected(int index, bool on) {
    if (IsValid(index)) selected_[static_cast<size_t>(index)] = on;
}

void MacroStepList::SelectOnly(int index) {
    ClearSelection();
    SetSelected(index, true);
    SetFocused(index);
}

void MacroStepList::ClearSelection() {
    std::fill(selected_.begin(), selected_.end(), false);
}

int MacroStepList::SelectedCount() const {
    return static_cast<int>(std::count(selected_.begin(), selected_.end(), true));
}

int MacroStepList::FirstSelected() const {
    for (int i = 0; i < Count(); ++i) {
        if (selected_[static_cast<size_t>(i)]) return i;
    }
    return -1;
}

int MacroStepList::LastSelected() const {
    for (int i = Count() - 1; i >= 0; --i) {
        if (selected_[static_cast<size_t>(i)]) return i;
    }
    return -1;
}

void MacroStepList::ReduceSelectionToFocus() {
    ClearSelection();
    SetSelected(focused_, true);
}

void MacroStepList::SetTopRow(int row) {
    const int last = std::max(0, Count() - 1);
    topRow_ = std::clamp(row, 0, last);
}

void MacroStepList::ScrollIntoView(int index) {
    if (!IsValid(index)) return;
    if (index < topRow_) {
        topRow_ = index;
    } else if (index >= topRow_ + visibleRows_) {
        topRow_ = index - visibleRows_ + 1;
    }
}

void MacroStepList::AfterLeftClick() {
    if (SelectedCount() == 1 && focused_ != FirstSelected()) focused_ = FirstSelected();
}

void MacroStepList::RightClick(int index) {
    if (!IsValid(index)) return;
    if (!IsSelected(index)) SelectOnly(index);
    focused_ = index;
}

bool MacroStepList::DeleteSelected() {
    const int first = FirstSelected();
    if (first < 0) return false;
    for (int i = Count() - 1; i >= 0; --i) {
        if (selected_[static_cast<size_t>(i)]) {
            steps_.erase(steps_.begin() + i);
            selected_.erase(selected_.begin() + i);
        }
    }
    delayEdit_ = -1;
    int next = first;
    if (next >= Count()) next = Count() - 1;
    SelectOnly(next);
    SetTopRow(topRow_);
    return true;
}

bool MacroStepList::MoveSelected(int direction) {
    if (direction != -1 && direction != 1) return false;
    if (Count() < 2 || !IsValid(focused_)) return false;
    const int first = FirstSelected();
    const int last = LastSelected();
    if (first < 0 || first + direction < 0 || last + direction >= Count()) return false;

    auto moveOne = [&](int i) {
        const int j = i + direction;
        std::swap(steps_[static_cast<size_t>(i)], steps_[static_cast<size_t>(j)]);
        const bool a = selected_[static_cast<size_t>(i)];
        selected_[static_cast<size_t>(i)] = selected_[static_cast<size_t>(j)];
        selected_[static_cast<size_t>(j)] = a;
        if (focused_ == i) {
            focused_ = j;
        } else if (focused_ == j) {
            focused_ = i;
        }
    };
    if (direction < 0) {
        for (int i = first; i <= last; ++i) {
            if (selected_[static_cast<size_t>(i)]) moveOne(i);
        }
    } else {
        for (int i = last; i >= first; --i) {
            if (selected_[static_cast<size_t>(i)]) moveOne(i);
        }
    }
    // Keep the moved block in view; a block taller than the list shows from its start.
    const int top = first + direction;
    const int bottom = last + direction;
    if (bottom - top + 1 > visibleRows_) {
        topRow_ = top;
    } else {
        ScrollIntoView(bottom);
        ScrollIntoView(top);
    }
    return true;
}

int MacroStepList::InsertDelay(bool after, int ms) {
    if (IsFull()) return -1;
    int position = FirstSelected();
    if (position < 0) {
        position = after ? Count() : 0;
    } else if (after) {
        ++position;
    }
    if (position > Count()) position = Count();
    Insert(position, DelayStep(ms));
    SelectOnly(position);
    ScrollIntoView(position);
    return position;
}

bool MacroStepList::BeginDelayEdit(int index) {
    if (!IsValid(index) || !At(index).IsDelay()) return false;
    delayEdit_ = index;
    return true;
}

int MacroStepList::FinishDelayEdit(std::u16string_view text, bool accept) {
    const int index = delayEdit_;
    delayEdit_ = -1;
    if (!IsValid(index)) return -1;
    const int ms = accept ? ParseDelayText(text) : MacroEvent{At(index).Word()}.DelayMs();
    Replace(index, DelayStep(ms));
    return index;
}

StepEditingState MacroStepList::UpdateStepEditing(bool macroSelected, bool recording,
                                                  bool insertPageLoaded) const {
    StepEditingState state;
    state.editingPossible = macroSelected && !recording && (Empty() || IsValid(focused_));
    state.deleteAll = macroSelected && !recording && !Empty();
    if (!state.editingPossible) return state;
    const int count = SelectedCount();
    const int first = FirstSelected();
    const int last = LastSelected();
    state.insertDelay = count == 1 && Count() <= kMacroStepCapacity - 1;
    state.startRecord = state.insertDelay;
    state.editDelay = count == 1 && At(first).IsDelay();
    state.deleteSteps = count >= 1;
    state.moveUp = count >= 1 && first != 0;
    state.moveDown = count >= 1 && last != Count() - 1;
    state.insertPage = insertPageLoaded && count == 1 && Count() < kMacroStepCapacity;
    return state;
}

}  // namespace kt57
