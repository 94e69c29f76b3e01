#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/Log.h"
#include "platform/os/wayland/VirtualKeyboardTyping.h"

namespace kt57::platform {
namespace {

using Typing = VirtualKeyboardTextTyping;

// What a client makes of the keys of a run under its keymap, as xkbcommon reads it.
std::string TypedUnder(const Typing::Run& run) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const std::string text = Typing::KeymapOfKeysyms(run.keysyms);
    xkb_keymap* keymap = xkb_keymap_new_from_string(
        context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    std::string typed;
    if (keymap == nullptr) {
        ADD_FAILURE() << "the keymap does not compile:\n" << text;
    } else {
        xkb_state* state = xkb_state_new(keymap);
        for (int key : run.keys) {
            char utf8[16];
            const int n = xkb_state_key_get_utf8(
                state, static_cast<xkb_keycode_t>(key + Typing::kFirstKeycode), utf8, sizeof(utf8));
            typed.append(utf8, n > 0 ? static_cast<size_t>(n) : 0);
        }
        xkb_state_unref(state);
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return typed;
}

TEST(VirtualKeyboardKeymapTest, EachRunTypesItsTextUnderItsKeymap) {
    struct Case {
        std::u16string text;
        int perKeymap;
        std::vector<std::string> runs;  // what each run types
    };
    const Case cases[] = {
        {u"Hello, World!", Typing::kKeysPerRun, {"Hello, World!"}},
        {u"Grüße € 5 \u00A0ok", Typing::kKeysPerRun, {"Grüße € 5 \u00A0ok"}},
        {u"a\tb\nc", Typing::kKeysPerRun, {"a\tb\rc"}},  // line ends are the Return key
        {u"smile \U0001F600!", Typing::kKeysPerRun, {"smile \U0001F600!"}},  // a surrogate pair
        {u"x\u0001y\u007F\u0085z", Typing::kKeysPerRun, {"xyz"}},  // control characters go
        {u"abcabcd", 3, {"abcabc", "d"}},  // a run ends when its keys are all used
        {u"", Typing::kKeysPerRun, {}},
    };
    for (const Case& c : cases) {
        const auto runs = Typing::RunsOfText(c.text, c.perKeymap);
        ASSERT_EQ(runs.size(), c.runs.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_LE(static_cast<int>(runs[i].keysyms.size()), c.perKeymap);
            EXPECT_EQ(TypedUnder(runs[i]), c.runs[i]);
        }
    }
}

TEST(VirtualKeyboardKeymapTest, ALongTextOfManyCharactersFitsTheKeyCodes) {
    std::u16string text;
    for (char16_t c = 0x4E00; c < 0x4E00 + 600; ++c) text += c;
    const auto runs = Typing::RunsOfText(text);
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(static_cast<int>(runs[0].keysyms.size()), Typing::kKeysPerRun);
    // The highest key code a keymap uses is 255, the last X11 clients can take.
    EXPECT_EQ(Typing::kFirstKeycode + Typing::kKeysPerKeymap - 1, 255);
    EXPECT_LE(2 * Typing::kKeysPerRun, Typing::kKeysPerKeymap);
    std::string all;
    for (const auto& r : runs) all += TypedUnder(r);
    EXPECT_EQ(all.size(), 600u * 3);  // each a three-byte UTF-8 character
}

// What a client makes of the texts when it looks each run's keys up `lag` keymaps late (an X11
// client under XWayland takes the newest map it has when it reads a key).
std::string TypedLate(const std::vector<std::u16string>& texts, size_t lag) {
    Typing::KeymapHalves halves;
    std::vector<std::vector<uint32_t>> keymaps;              // each keymap sent, in order
    std::vector<std::pair<size_t, std::vector<int>>> typed;  // keys and the keymap they were for
    for (const std::u16string& text : texts)
        for (const Typing::Run& run : Typing::RunsOfText(text)) {
            const auto placed = halves.Place(run);
            if (placed.newKeymap) keymaps.push_back(placed.keysyms);
            typed.emplace_back(keymaps.size() - 1, placed.keys);
        }
    std::string out;
    for (const auto& [keymap, keys] : typed) {
        Typing::Run read;
        read.keysyms = keymaps[std::min(keymap + lag, keymaps.size() - 1)];
        read.keys = keys;
        out += TypedUnder(read);
    }
    return out;
}

TEST(VirtualKeyboardKeymapTest, AClientOneKeymapLateStillReadsEveryCharacter) {
    std::u16string cjk;
    std::string cjkUtf8;
    for (char16_t c = 0x4E00; c < 0x4E00 + 300; ++c) {
        cjk += c;
        cjkUtf8 += static_cast<char>(0xE0 | (c >> 12));
        cjkUtf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        cjkUtf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
    std::u16string kana;
    std::string kanaUtf8;
    for (char16_t c = 0x3041; c < 0x3041 + 40; ++c) {
        kana += c;
        kanaUtf8 += static_cast<char>(0xE0 | (c >> 12));
        kanaUtf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        kanaUtf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
    struct Case {
        std::vector<std::u16string> texts;
        std::string expected;
    };
    const Case cases[] = {
        {{cjk}, cjkUtf8},                                    // three keymaps for one text
        {{u"abc", kana, u"abc"}, "abc" + kanaUtf8 + "abc"},  // texts right after each other
        {{cjk, u"ok", cjk}, cjkUtf8 + "ok" + cjkUtf8},
        {{u"same", u"same", u"mesa"}, "samesamemesa"},  // no new keymap needed
    };
    for (const Case& c : cases)
        for (size_t lag : {0u, 1u}) EXPECT_EQ(TypedLate(c.texts, lag), c.expected) << "lag " << lag;
}

TEST(VirtualKeyboardKeymapTest, NoCompositorMeansNothingTypedAndOneMessage) {
    MemoryLog log;
    Typing typing(log, "/nonexistent/wayland-socket");
    EXPECT_FALSE(typing.TypeText(u"abc"));
    EXPECT_FALSE(typing.TypeText(u"abc"));
    EXPECT_EQ(log.Count("text entry is not supported"), 1u);
}

}  // namespace
}  // namespace kt57::platform
