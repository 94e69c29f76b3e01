#include <gtest/gtest.h>

#include "macro/ui/Set1ScanCode.h"
#include "support/KeyNameService.h"
#include "support/KeyNames.h"

namespace kt57::gui {
namespace {

// X11 / xkb key codes as Qt reports them, through the set-1 conversion, to the key codes the
// key-name table gives: plain keys, E0 keys, the keys the hook flags oddly, multimedia keys.
TEST(Set1ScanCode, XkbKeycodesReachTheRightKeyCodes) {
    BuiltInKeyNameService service;
    KeyNames names(service);
    struct Case {
        uint32_t xkb;
        uint16_t code;
    };
    const Case cases[] = {
        {38, 0x0004},   // A
        {9, 0x0029},    // Escape
        {36, 0x0028},   // Return
        {104, 0x0058},  // keypad Enter
        {37, 0x00E0},   // left Ctrl
        {105, 0x00E4},  // right Ctrl
        {50, 0x00E1},   // left Shift
        {62, 0x00E5},   // right Shift
        {108, 0x00E6},  // right Alt
        {111, 0x0052},  // Up
        {80, 0x0060},   // keypad 8
        {77, 0x0053},   // Num Lock
        {127, 0x0048},  // Pause
        {107, 0x0046},  // Print Screen
        {133, 0x00E3},  // left Super
        {95, 0x0044},   // F11
        {202, 0x0073},  // F24
        {123, 0x80E9},  // volume up
        {172, 0x80CD},  // play / pause
        {180, 0x8223},  // browser home
        {5, 0x0000},    // nothing
        {0, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xkb);
        const Set1ScanCode key = Set1FromXkbKeycode(c.xkb);
        EXPECT_EQ(names.KeyFromEvent(key.virtualKey, key.scanCode, key.flags).code, c.code);
    }
}

TEST(Set1ScanCode, WindowsNativeScanCodeCarriesTheExtendedBit) {
    EXPECT_EQ(Set1FromWindowsScanCode(0x11D, 0xA3), (Set1ScanCode{0x1D, 0x01, 0xA3}));
    EXPECT_EQ(Set1FromWindowsScanCode(0x01E, 0x41), (Set1ScanCode{0x1E, 0x00, 0x41}));
}

}  // namespace
}  // namespace kt57::gui
