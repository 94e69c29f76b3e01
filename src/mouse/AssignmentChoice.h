#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mouse/AssignmentEntry.h"
#include "mouse/ProfileRecord.h"
#include "support/KeyNames.h"

namespace kt57 {

// A button function written as text, the way kt57ctl takes it:
//   a function of the assignment menu by its English name ("Volume +", "Play / pause", …),
//   off                              the "Button off" function,
//   key:KEYS or shortcut:KEYS        a key combination: modifiers Ctrl, Shift, Alt, Win, then
//                                    one key by the name the program shows ("Ctrl+Shift+F5",
//                                    "A", "Ctrl"),
//   fire-key:KEY[,SPEED[,COUNT]]     key fire,
//   fire-button:BUTTON[,SPEED[,COUNT]]  mouse-button fire (left, right or middle),
//   macro:NAME                       a macro of the library, with its repetition mode,
//   text:TEXT                        type a text (at most 520 characters),
//   launch:PATH                      launch a program (at most 520 characters).
// Applying one gives the entry exactly what the assignment menu item and its dialog give it.
struct AssignmentChoice {
    enum class Kind { Template, KeyCombination, FireKey, FireButton, Macro, Launch, Text };
    Kind kind = Kind::Template;
    int templateNumber = 0;  // the menu item's template (Template)
    // KeyCombination: the "None" choice (no modifier given), the four modifiers (Ctrl, Shift,
    // Alt, Win) and the key's step word (0 = modifiers only). FireKey: the key's step word.
    bool noModifier = false;
    bool modifiers[4] = {false, false, false, false};
    uint16_t keyWord = 0;
    int button = 0;            // FireButton: 0 left, 1 right, 2 middle
    std::optional<int> speed;  // FireKey, FireButton: 1 … 255 (none: as the dialog opens)
    std::optional<int> count;  // 0 … 255 (none: as the dialog opens)
    std::u16string text;       // Macro: the name; Launch, Text: the path or text
};

// The result of reading a function text: the choice, or one sentence (without its final period)
// and, for an unknown name, the closest known names.
struct AssignmentChoiceParse {
    std::optional<AssignmentChoice> choice;
    std::string error;
    std::vector<std::string> closest;
};

AssignmentChoiceParse ParseAssignmentChoice(std::string_view text, const KeyNames& keys);

// The macro selection of the macro window: gives the working record what choosing the macro
// named `name` in it and confirming does (its name, events and repetition mode). False when
// there is no such macro; the record is then unchanged.
using MacroChooser = std::function<bool(std::u16string_view name, AssignmentEntry& working)>;

// Gives entry 0 … 15 of the record the function, as the window's assignment menu item and its
// dialog would. False (record unchanged) for an entry out of range, or a macro the chooser does
// not have (or no chooser).
bool ApplyAssignmentChoice(ProfileRecord& record, int entry, const AssignmentChoice& choice,
                           const MacroChooser& macros = {});

// One function name the menu offers by name (its English caption text), in menu order.
struct NamedFunction {
    std::string name;
    int templateNumber = 0;
    bool hidden = false;  // a template the menu keeps but never shows
    std::string form;     // for functions built by a dialog: the text form that builds them
};
const std::vector<NamedFunction>& NamedFunctions();

// The written forms besides the names, each with a one-line description.
struct FunctionForm {
    std::string form;
    std::string description;
};
const std::vector<FunctionForm>& FunctionForms();

// The known function names (forms' keywords included) closest to a text, best first, at most
// `limit`; none when nothing is close.
std::vector<std::string> ClosestFunctionNames(std::string_view text, size_t limit = 3);

// Every key name the key tables know, with its key code, in code order (keyboard, then
// consumer keys).
struct NamedKey {
    std::u16string name;
    uint16_t code = 0;
};
std::vector<NamedKey> KnownKeyNames(const KeyNames& keys);

// The key code named `name` (ASCII letters compared without case), 0 when none.
uint16_t KeyCodeByName(const KeyNames& keys, std::u16string_view name);

}  // namespace kt57
