#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "macro/MacroEditor.h"
#include "platform/EventLoop.h"

namespace kt57 {

// Hook flag bits the recorder looks at: extended (0x01), injected (0x10), released (0x80).
inline constexpr uint32_t kHookFlagReleased = 0x80;
inline constexpr uint32_t kHookFlagsCompared = 0x91;
inline constexpr uint32_t kMaxRecordedPauseMs = 5000;

// What the window says about itself when a key event arrives.
struct KeyEventContext {
    bool windowActive = false;    // the macro window is the active window
    bool captureFocused = false;  // the key capture field is visible and has the focus
};

// What became of a key event.
struct KeyEventOutcome {
    bool withhold = false;  // the keystroke goes no further
    bool accepted = false;  // not a repeat and a known key
    bool captured = false;  // a press went into the capture field
    std::u16string captureName;
    uint16_t captureWord = 0;
    bool stoppedRecording = false;  // the list reached its limit
};

// Turns key events of the keyboard hook into macro steps: repeat suppression, measured pauses
// (at most 5,000 ms) or a fixed delay, the press-only IME keys, insertion at a position of the
// step list, and starting and stopping with their effects on the macro. Time comes from the
// loop's clock; nothing here ever waits.
class MacroRecorder {
  public:
    // Switches the keyboard hook on or off (the main window's SetKeyboardHook); may be empty.
    using HookSwitch = std::function<void(bool on)>;

    MacroRecorder(MacroEditor& editor, const platform::EventLoop& clock, HookSwitch hook = {});

    bool IsRecording() const { return recording_; }
    bool IsInsertRecording() const { return insertRecording_; }
    void SetInsertRecording(bool on) { insertRecording_ = on; }
    int InsertPosition() const { return insertPosition_; }
    void SetInsertPosition(int position) { insertPosition_ = position; }
    bool HookWish() const { return hookWish_; }

    // Resets the repeat and pause tracking and switches the hook; remember keeps the wish for
    // the application's reactivation.
    void SetHookWish(bool on, bool remember);
    // The application was deactivated (hook off, wish kept) or activated (hook as wished).
    void ApplicationActivated(bool active);

    KeyEventOutcome MacroKeyEvent(uint32_t virtualKey, uint32_t scanCode, uint32_t flags,
                                  const KeyEventContext& context);

    // Start or stop. Starting with insert position −1 replaces the whole content; an unnamed
    // macro gets a "New-%05d" name. Stopping commits the list (when it has entries) and reloads
    // the selected macro.
    void StartStopRecording(bool start);
    // The record buttons of the page: toggles recording of the whole macro. False (nothing
    // happens; the window shows its hint) when starting without a selected macro.
    bool ToggleFromRecordButton();
    // The step menu's "Start Record before/after": toggles recording at the selected step.
    void ToggleFromStepMenu(bool after);

    // Inserts a step at the insert position (or appends); false when the list is full.
    bool InsertStep(MacroStep step, bool isDelay);

  private:
    MacroEditor& editor_;
    const platform::EventLoop& clock_;
    HookSwitch hook_;
    bool recording_ = false;
    bool insertRecording_ = false;
    int insertPosition_ = -1;
    uint16_t lastCode_ = 0;
    uint32_t lastFlags_ = 0;
    bool firstSeen_ = false;
    uint32_t lastTime_ = 0;
    bool hookWish_ = false;
};

}  // namespace kt57
