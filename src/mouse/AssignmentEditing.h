#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "mouse/AssignmentEntry.h"
#include "mouse/MouseStorage.h"

namespace kt57 {

// Language text by index (the current language table).
using LanguageTextFn = std::function<std::u16string(int index)>;

// Modes of the macro window, which also names the assignments it builds.
enum MacroWindowMode : int {
    kModeShortcut = 0,
    kModeFireButton = 1,
    kModeFireKey = 2,
    kModeMacroManager = 3,
    kModeMacroSelect = 4,
};

// The labels of the assignments the macro window builds, as that window shows them. The macro
// model implements it.
class MacroTextSource {
  public:
    virtual ~MacroTextSource() = default;
    virtual std::u16string MacroDisplayText(int mode, const AssignmentEntry& entry) = 0;
};

// Copies the template into the entry's AssignmentCode; the editor bytes stay as they are.
void AssignTemplate(AssignmentEntry& entry, const AssignmentCode& tmpl);

// The events of a fire assignment, as the fire-button and fire-key pages write them: the press,
// a delay of `speed` (1 … 255), its release, the delay again; played `count` times (0 … 255).
void SetFireEvents(AssignmentCode& code, uint16_t press, int speed, int count);

// Stores a launch ("Launch Program" template) or text ("Assign a string" template) assignment
// for entry 0 … 15 of a profile (−1 = shown), once the dialog has produced `text`: the entry's
// launch path or text becomes the text (at most 520 characters), the entry gets the template with
// the entry index in the low bits of its event. False, and nothing changes, for an empty text,
// another template or an entry or profile out of range.
bool AssignLaunchOrText(MouseStorage& storage, int entry, const AssignmentCode& tmpl,
                        std::u16string_view text, int profile = -1);

// The text shown for a button's entry (−1 = shown profile). macroTexts gives the labels of macro
// window assignments; without one, a macro shows its stored name and the other dialog kinds the
// name of their function.
std::u16string AssignmentText(const MouseStorage& storage, int entry,
                              const LanguageTextFn& languageText,
                              MacroTextSource* macroTexts = nullptr, int profile = -1);

// The file name part of a path, with folders separated by '/' or '\'.
std::u16string FileNamePart(std::u16string_view path);

}  // namespace kt57
