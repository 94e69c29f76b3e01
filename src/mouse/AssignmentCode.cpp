#include "mouse/AssignmentCode.h"

#include <array>
#include <initializer_list>

namespace kt57 {

namespace {

AssignmentCode MakeTemplate(uint8_t kind, uint8_t subtype, uint8_t repeat,
                            std::initializer_list<uint16_t> events) {
    AssignmentCode code{};
    code.type = kind;
    code.subtype = subtype;
    code.repeatCount = repeat;
    code.eventCount = static_cast<uint8_t>(events.size());
    size_t i = 0;
    for (uint16_t word : events) code.SetEvent(i++, word);
    return code;
}

// The four dialog templates have no events, yet hold a 10 ms delay word in their first slot; the
// mouse ignores it (eventCount 0) but the bytes are part of the template all the same.
AssignmentCode MakeDialogTemplate(uint8_t kind, uint8_t subtype, uint8_t repeat) {
    AssignmentCode code = MakeTemplate(kind, subtype, repeat, {});
    code.SetEvent(0, 0xC00A);
    return code;
}

std::array<AssignmentCode, kTemplateCount> BuildTemplates() {
    return {{
        MakeDialogTemplate(8, 7, 1),                                       // 1 Assign Macro
        MakeDialogTemplate(4, 17, 0),                                      // 2 Keyboard keys
        MakeDialogTemplate(2, 18, 0),                                      // 3 Mouse click
        MakeDialogTemplate(3, 19, 0),                                      // 4 Combo Key
        MakeTemplate(0, 13, 0, {0x2001}),                                  // 5 Left Click
        MakeTemplate(0, 14, 0, {0x2002}),                                  // 6 Right Click
        MakeTemplate(0, 15, 0, {0x2004}),                                  // 7 Middle Click
        MakeTemplate(0, 20, 0, {0x2008}),                                  // 8 Browser backward
        MakeTemplate(0, 21, 0, {0x2010}),                                  // 9 Browser forward
        MakeTemplate(0, 16, 2, {0x2001, 0xC014, 0x6001, 0xC014}),          // 10 Double Click
        MakeTemplate(0, 57, 0, {0x2080}),                                  // 11 Tilt left
        MakeTemplate(0, 58, 0, {0x2040}),                                  // 12 Tilt right
        MakeTemplate(0, 61, 0, {0x2001, 0xC014, 0x6001, 0xC014}),          // 13 Fire button
        MakeTemplate(0, 59, 1, {0x2100}),                                  // 14 Scroll up
        MakeTemplate(0, 60, 1, {0x2F00}),                                  // 15 Scroll down
        MakeTemplate(5, 22, 0, {0x1183}),                                  // 16 Open player
        MakeTemplate(5, 23, 0, {0x10B6}),                                  // 17 Pre Track
        MakeTemplate(5, 24, 0, {0x10B5}),                                  // 18 Next Track
        MakeTemplate(5, 25, 0, {0x10CD}),                                  // 19 Play / pause
        MakeTemplate(5, 26, 0, {0x10B7}),                                  // 20 Stop
        MakeTemplate(5, 27, 0, {0x10E2}),                                  // 21 Mute
        MakeTemplate(5, 28, 0, {0x10E9}),                                  // 22 Volume +
        MakeTemplate(5, 29, 0, {0x10EA}),                                  // 23 Volume -
        MakeTemplate(6, 36, 0, {0x0100, 0x0006}),                          // 24 Copy
        MakeTemplate(6, 37, 0, {0x0100, 0x001B}),                          // 25 Cut
        MakeTemplate(6, 38, 0, {0x0100, 0x0011}),                          // 26 New
        MakeTemplate(6, 39, 0, {0x0100, 0x0012}),                          // 27 Open
        MakeTemplate(6, 40, 0, {0x0100, 0x0019}),                          // 28 Paste
        MakeTemplate(6, 41, 0, {0x0100, 0x0013}),                          // 29 Print
        MakeTemplate(6, 42, 0, {0x0100, 0x001C}),                          // 30 Redo
        MakeTemplate(6, 43, 0, {0x0100, 0x0016}),                          // 31 Save
        MakeTemplate(6, 44, 0, {0x0100, 0x0004}),                          // 32 Select All
        MakeTemplate(6, 45, 0, {0x0100, 0x001D}),                          // 33 Undo
        MakeTemplate(7, 49, 0, {0x0100, 0x0009}),                          // 34 Find
        MakeTemplate(7, 46, 0, {0x1194}),                                  // 35 My computer
        MakeTemplate(7, 47, 0, {0x1223}),                                  // 36 www Home
        MakeTemplate(7, 48, 1, {0x0400, 0x003D, 0xC00A, 0x403D, 0x4400}),  // 37 Close windows
        MakeTemplate(7, 50, 1,
                     {0x0400, 0x002C, 0xC00A, 0x402C, 0x4400, 0xC00A, 0x001B, 0xC00A,
                      0x401B}),  // 38 Maximized
        MakeTemplate(7, 51, 1,
                     {0x0400, 0x002C, 0xC00A, 0x402C, 0x4400, 0xC00A, 0x0011, 0xC00A,
                      0x4011}),                         // 39 Minimized
        MakeTemplate(7, 52, 0, {0x0800, 0x0007}),       // 40 Show Desktop
        MakeTemplate(7, 53, 0, {0x0800, 0x0015}),       // 41 Run
        MakeTemplate(7, 63, 0, {0x1192}),               // 42 Calculator
        MakeTemplate(7, 64, 0, {0x118A}),               // 43 E-Mail
        MakeTemplate(7, 65, 0, {0x122A}),               // 44 www Favorites
        MakeTemplate(7, 66, 0, {0x1225}),               // 45 www Forward
        MakeTemplate(7, 67, 0, {0x1224}),               // 46 www Back
        MakeTemplate(7, 68, 0, {0x1226}),               // 47 www Stop
        MakeTemplate(7, 69, 0, {0x1227}),               // 48 www Refresh
        MakeTemplate(7, 70, 0, {0x1221}),               // 49 www Search
        MakeTemplate(9, 30, 1, {0x3004}),               // 50 DPI cycle
        MakeTemplate(9, 31, 1, {0x3005}),               // 51 DPI up
        MakeTemplate(9, 32, 1, {0x3006}),               // 52 DPI down
        MakeTemplate(9, 33, 1, {0x3001}),               // 53 Report rate cycle
        MakeTemplate(9, 34, 1, {0x3002}),               // 54 Report rate +
        MakeTemplate(9, 35, 1, {0x3003}),               // 55 Report rate -
        MakeTemplate(9, 56, 1, {0x3007}),               // 56 FN
        MakeTemplate(7, 77, 1, {}),                     // 57 Button off
        MakeTemplate(7, 62, 0, {0x0800}),               // 58 Windows key
        MakeTemplate(7, 106, 0, {0x0400}),              // 59 ALT key
        MakeTemplate(7, 105, 0, {0x0100}),              // 60 CTRL key
        MakeTemplate(7, 107, 0, {0x0200}),              // 61 SHIFT key
        MakeTemplate(9, 71, 1, {0x30F0}),               // 62 Open Driver
        MakeTemplate(9, 73, 1, {0x30F1}),               // 63 Profile cycle
        MakeTemplate(9, 74, 1, {0x30F2}),               // 64 Profile up
        MakeTemplate(9, 75, 1, {0x30F3}),               // 65 Profile down
        MakeTemplate(9, 76, 1, {kEventLaunchProgram}),  // 66 Launch Program
        MakeTemplate(9, 101, 1, {kEventTypeText}),      // 67 Assign a string
    }};
}

const std::array<AssignmentCode, kTemplateCount>& Templates() {
    static const std::array<AssignmentCode, kTemplateCount> templates = BuildTemplates();
    return templates;
}

}  // namespace

const AssignmentCode* AssignmentTemplate(int number) {
    if (number < 1 || number > kTemplateCount) return nullptr;
    return &Templates()[static_cast<size_t>(number - 1)];
}

int TemplateNumberOf(const AssignmentCode* code) {
    const auto& table = Templates();
    for (size_t i = 0; i < table.size(); ++i) {
        if (code == &table[i]) return static_cast<int>(i) + 1;
    }
    return 0;
}

}  // namespace kt57
