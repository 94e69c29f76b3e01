#pragma once

#include <cstdint>
#include <string>

class QWidget;

namespace kt57 {
class HostServices;
class KeyNames;
struct MacroRecord;
}  // namespace kt57

namespace kt57::gui {

class SkinMenus;
class TSkin;
class TSkinButton;

// What the macro window hands a mode page while the mode is open. Everything lives as long as
// the window is open in that mode (from Open to Close).
struct MacroModePageContext {
    HostServices& host;
    TSkin& skin;         // the mode's skin, loaded from the skins folder
    QWidget& form;       // the macro window: parent for the page's controls
    SkinMenus& menus;    // makes and shows the skinned popup menus
    MacroRecord& macro;  // the working copy (currentMacro); copied back to the caller on OK
    const KeyNames& keyNames;
    std::string skinsFolder;  // with a trailing separator
    int mode = 0;             // 0 key combination, 1 mouse-button fire, 2 key fire
};

// The content and rules of one of the dialog modes 0 … 2 of the macro window (key combination,
// mouse-button fire, key fire). The macro window keeps the common frame: it loads the mode's
// skin, places and titles the window, sets "Ok" / "Cancel" / "Caption Title", runs it modally,
// switches key capture on and off, and copies the record back to the caller on OK. A mode for
// which no page is registered is declined (result 2).
class MacroWindowModePage {
  public:
    virtual ~MacroWindowModePage() = default;

    // The mode's skin is loaded and the frame's captions are set: set the mode's own element
    // texts and kinds, create and place the page's controls on their elements, and load the
    // fields from context.macro (the caller's record). The context stays valid until Close.
    virtual void Open(MacroModePageContext& context) = 0;

    // A click on an element of the mode's skin other than "Ok", "Cancel" and "Exit".
    virtual void ElementClicked(TSkinButton& element) = 0;

    // "Ok": write the fields into context.macro. False when the fields do not make a valid
    // assignment (no key, no key or modifier); the window then closes with 2 and the caller's
    // record stays as it was.
    virtual bool Commit() = 0;

    // True when the mode captures keys (modes 0 and 2): the window switches its key capture on
    // while the mode is open and the program is the active application.
    virtual bool WantsKeyCapture() const = 0;

    // The key capture field (TntCenterEditKeyboard), or none. While it is visible and has the
    // focus, every key press goes to KeyCaptured and no key reaches any widget.
    virtual QWidget* CaptureField() const = 0;

    // A key press taken while the capture field had the focus: its display name and its step
    // word (the capture field's Tag).
    virtual void KeyCaptured(const std::u16string& name, uint16_t stepWord) = 0;

    // The window is closing (after Commit on OK, or on Cancel): hide or delete the controls.
    // The context must not be used afterwards.
    virtual void Close() = 0;
};

}  // namespace kt57::gui
