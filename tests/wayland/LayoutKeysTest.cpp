/*
 * Checks that LayoutKeys finds the key, with or without Shift, that types a character in a given
 * layout. Each case compiles its layout with xkbcommon, turns the keymap into text and looks up
 * one keysym in it. Text that is no keymap must be refused.
 */
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/os/wayland/KWinFakeInputTyping.h"

namespace kt57::platform {
namespace {

// The keymap a compositor would send for the layout, as text.
std::string KeymapOfLayout(const char* layout) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{"evdev", "pc105", layout, "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    std::string text;
    if (keymap) {
        char* s = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        text = s;
        free(s);
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return text;
}

TEST(LayoutKeysTest, EachCharacterIsTheKeyOfTheUsersLayout) {
    using Stroke = LayoutKeys::Stroke;
    struct Case {
        const char* layout;
        // For Latin-1 characters the keysym equals the code point, so 'a' and 0xDF stand as they
        // are; the € below is 0x1000000 plus U+20AC.
        uint32_t keysym;
        // Keys are Linux evdev codes, 8 below the XKB keycodes: 'a' is 30 here and 38 in the
        // keymap. No value means the layout cannot type the character.
        std::optional<Stroke> stroke;
    };
    const Case cases[] = {
        {"us", 'a', Stroke{30, false}},
        {"us", 'A', Stroke{30, true}},
        {"us", '1', Stroke{2, false}},
        {"us", '!', Stroke{2, true}},
        {"us", ' ', Stroke{57, false}},
        {"us", XKB_KEY_Tab, Stroke{15, false}},
        {"us", XKB_KEY_Return, Stroke{28, false}},
        {"us", 0x10020AC, std::nullopt},  // no € on a US keyboard
        {"us", 0xDF, std::nullopt},       // nor ß
        {"de", 'z', Stroke{21, false}},   // the German layout swaps Y and Z
        {"de", 'Y', Stroke{44, true}},
        {"de", 0xDF, Stroke{12, false}},  // ß where the US minus is
        {"de", '"', Stroke{3, true}},
    };
    for (const Case& c : cases) {
        const auto keys = LayoutKeys::FromKeymap(KeymapOfLayout(c.layout));
        ASSERT_TRUE(keys) << c.layout;
        EXPECT_EQ(keys->Find(c.keysym), c.stroke) << c.layout << " keysym " << std::hex << c.keysym;
    }
    EXPECT_FALSE(LayoutKeys::FromKeymap("xkb_keymap { this is no keymap"));
}

}  // namespace
}  // namespace kt57::platform
