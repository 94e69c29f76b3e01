#pragma once

#include <cstdint>

// One 16-bit step of a macro as the mouse plays it:
//   bits 15–14  00 press, 01 release, 11 delay (bits 13–0 = milliseconds)
//   bits 13–12  00 keyboard usage, 01 consumer usage, 10 mouse buttons (for press and release)
//   bits 11–0   the usage or the button bits
namespace kt57 {

// Step kinds of the editor's step list; they choose the pictures drawn for a step.
enum MacroStepKind : uint32_t {
    kStepKeyDown = 0,
    kStepKeyUp = 1,
    kStepDelay = 2,
    kStepMouseDown = 3,
    kStepMouseUp = 4,
};

inline constexpr uint16_t kMacroReleaseBit = 0x4000;
inline constexpr uint16_t kMacroDelayBits = 0xC000;
inline constexpr uint16_t kMacroConsumerBit = 0x1000;
inline constexpr uint16_t kMacroMouseBit = 0x2000;
inline constexpr int kMacroDelayMin = 1;
inline constexpr int kMacroDelayMax = 16383;

// Mouse button bits of a mouse step (low byte).
enum MacroMouseButton : uint16_t {
    kMacroButtonLeft = 1,
    kMacroButtonRight = 2,
    kMacroButtonMiddle = 4,
    kMacroButtonBackward = 8,
    kMacroButtonForward = 16,
};

struct MacroEvent {
    uint16_t word = 0;

    bool IsDelay() const { return (word & 0xC000) == kMacroDelayBits; }
    int DelayMs() const { return word & 0x3FFF; }
    bool IsRelease() const { return (word & 0xC000) == kMacroReleaseBit; }
    bool IsPressOrRelease() const { return (word & 0x8000) == 0; }
    // Device bits 13–12 of a press or release: 0 keyboard, 1 consumer, 2 mouse, 3 nothing known.
    int DeviceBits() const { return (word >> 12) & 0x3; }
    // The key code of a key or consumer step as the key-name tables know it (consumer usages
    // carry bit 15 there).
    uint16_t KeyCode() const {
        const uint16_t usage = word & 0x0FFF;
        return DeviceBits() == 1 ? static_cast<uint16_t>(usage | 0x8000) : usage;
    }

    // A delay of ms, clamped to the range a delay word can hold.
    static MacroEvent Delay(int ms) {
        if (ms < kMacroDelayMin) ms = kMacroDelayMin;
        if (ms > kMacroDelayMax) ms = kMacroDelayMax;
        return {static_cast<uint16_t>(kMacroDelayBits | ms)};
    }
    // The step of a key code (keyboard usage, or a consumer usage with bit 15 set).
    static MacroEvent Key(uint16_t keyCode, bool down) {
        uint16_t w = keyCode & 0x0FFF;
        if (!down) w |= kMacroReleaseBit;
        if (keyCode & 0x8000) w |= kMacroConsumerBit;
        return {w};
    }
    static MacroEvent Mouse(uint16_t buttonBits, bool down) {
        return {static_cast<uint16_t>(kMacroMouseBit | (buttonBits & 0xFF) |
                                      (down ? 0 : kMacroReleaseBit))};
    }
    // The release that matches a press.
    MacroEvent Released() const {
        return {static_cast<uint16_t>((word & 0x3FFF) | kMacroReleaseBit)};
    }

    bool operator==(const MacroEvent&) const = default;
};

// The value a step-list entry carries: the event word in the upper half, the kind in the lower.
inline constexpr uint32_t StepValue(uint16_t word, uint32_t kind) {
    return (static_cast<uint32_t>(word) << 16) | kind;
}
inline constexpr uint16_t StepWord(uint32_t value) {
    return static_cast<uint16_t>(value >> 16);
}
inline constexpr uint32_t StepKind(uint32_t value) {
    return value & 0xFFFF;
}

}  // namespace kt57
