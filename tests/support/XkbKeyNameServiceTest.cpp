#include "support/XkbKeyNameService.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Log.h"
#include "support/EvdevScanCodes.h"
#include "support/KeyNames.h"

namespace kt57 {
namespace {

TEST(EvdevScanCodesTest, MapsHookScanCodesToEvdevKeys) {
    struct Case {
        uint32_t scan;
        bool extended;
        uint32_t evdev;
    } cases[] = {
        {0x01, false, 1},    // KEY_ESC: plain codes up to 83 are their own evdev code
        {0x1E, false, 30},   // KEY_A
        {0x53, false, 83},   // KEY_KPDOT
        {0x45, false, 119},  // the hook's Pause is plain 0x45 ...
        {0x45, true, 69},    // ... and its Num Lock extended 0x45
        {0x36, false, 54},   // Right Shift, with or without the extended flag
        {0x36, true, 54},    // (the hook marks it extended)
        {0x1C, true, 96},    // keypad Enter
        {0x1D, true, 97},    // Right Ctrl
        {0x56, false, 86},   // the extra key of 102-key keyboards
        {0x73, false, 89},   // Japanese ro
        {0x7D, false, 124},  // yen
        {0x76, false, 194},  // F24
        {0xF1, true, 123},   // Hanja
        {0xF2, true, 122},   // Hangul
        {0x22, true, 164},   // play/pause
        {0x00, false, 0},    // no key
        {0x54, false, 0},    // a gap in the table
        {0x1E, true, 0},     // no extended A
        {0x80, false, 0},    // beyond the table
        {0xF1, false, 0},    // Hanja only as an extended code
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EvdevFromSet1(c.scan, c.extended), c.evdev)
            << std::hex << c.scan << (c.extended ? " extended" : "");
    }
}

#ifdef KT57_HAVE_XKBCOMMON

uint32_t Request(uint32_t scan, bool extended) {
    return (scan << 16) | (extended ? 1u << 24 : 0);
}

// Sets the layout libxkbcommon takes from the environment and puts the caller's XKB_DEFAULT_*
// variables back afterwards, so a variant or option of the machine does not change the keymap.
class XkbKeyNameServiceTest : public ::testing::Test {
  protected:
    static constexpr const char* kVariables[] = {"XKB_DEFAULT_RULES", "XKB_DEFAULT_MODEL",
                                                 "XKB_DEFAULT_LAYOUT", "XKB_DEFAULT_VARIANT",
                                                 "XKB_DEFAULT_OPTIONS"};

    void SetUp() override {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }

    void TearDown() override {
        for (size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i]) {
                setenv(kVariables[i], saved_[i]->c_str(), 1);
            } else {
                unsetenv(kVariables[i]);
            }
        }
    }

    static void UseLayout(const char* layout) { setenv("XKB_DEFAULT_LAYOUT", layout, 1); }

    std::vector<std::optional<std::string>> saved_;
};

struct LabelCase {
    uint32_t scan;
    bool extended;
    std::u16string name;
};

void ExpectLabels(const KeyNameService& service, const std::vector<LabelCase>& cases) {
    for (const LabelCase& c : cases) {
        EXPECT_EQ(service.KeyNameText(Request(c.scan, c.extended)), c.name)
            << std::hex << c.scan << (c.extended ? " extended" : "");
    }
}

TEST_F(XkbKeyNameServiceTest, UsLayoutNamesPrintableKeysOnly) {
    UseLayout("us");
    auto service = XkbKeyNameService::Create();
    if (!service) GTEST_SKIP() << "no xkb keymap can be made on this machine";
    ExpectLabels(*service, {
                               {0x1E, false, u"A"},
                               {0x15, false, u"Y"},
                               {0x02, false, u"1"},
                               {0x0C, false, u"-"},
                               {0x28, false, u"'"},
                               {0x2B, false, u"\\"},
                               // No character on the cap: left to the built-in table.
                               {0x1C, true, u""},   // keypad Enter
                               {0x1C, false, u""},  // Enter
                               {0x0F, false, u""},  // Tab
                               {0x0E, false, u""},  // Backspace
                               {0x01, false, u""},  // Esc
                               {0x39, false, u""},  // space
                               {0x1D, false, u""},  // Left Ctrl
                               {0x3B, false, u""},  // F1
                               {0x47, false, u""},  // keypad 7 (Home in the base level)
                               {0x37, false, u""},  // keypad *, which types a character
                               {0x4A, false, u""},  // keypad -
                               {0x47, true, u""},   // Home
                               {0x54, false, u""},  // no key at all
                           });
}

TEST_F(XkbKeyNameServiceTest, GermanLayoutNamesTheLayoutsCaps) {
    UseLayout("de");
    auto service = XkbKeyNameService::Create();
    if (!service) GTEST_SKIP() << "no xkb keymap can be made on this machine";
    ExpectLabels(*service, {
                               {0x1E, false, u"A"},
                               {0x15, false, u"Z"},
                               {0x2C, false, u"Y"},
                               {0x28, false, u"\u00C4"},  // Ä, upper-cased like the cap
                               {0x27, false, u"\u00D6"},  // Ö
                               {0x1A, false, u"\u00DC"},  // Ü
                               {0x0C, false, u"\u00DF"},  // ß stays as the cap shows it
                               {0x2B, false, u"#"},
                               {0x56, false, u"<"},
                               {0x29, false, u"^"},       // dead circumflex
                               {0x0D, false, u"\u00B4"},  // dead acute
                               {0x1C, true, u""},
                           });
}

TEST_F(XkbKeyNameServiceTest, KeyNamesUseTheLayoutAndFallBackToTheTable) {
    UseLayout("de");
    auto service = XkbKeyNameService::Create();
    if (!service) GTEST_SKIP() << "no xkb keymap can be made on this machine";
    KeyNames keys(*service);

    struct EventCase {
        uint32_t scan;
        uint32_t flags;
        uint16_t code;
        std::u16string name;
    } events[] = {
        {0x1E, 0, 0x0004, u"A"},
        {0x15, 0, 0x001C, u"Z"},
        {0x1C, kHookFlagExtended, 0x0058, u"NPAD Enter"},
        {0x1D, kHookFlagExtended, 0x00E4, u"R-CTRL"},
        {0x36, kHookFlagExtended, 0x00E5, u"R-SHIFT"},
        {0x39, 0, 0x002C, u"Spacebar"},
        {0x22, kHookFlagExtended | kHookFlagInjected, 0x80CD, u"Play/Pause"},
    };
    for (const EventCase& c : events) {
        KeyEventName key = keys.KeyFromEvent(0, c.scan, c.flags);
        EXPECT_EQ(key.code, c.code) << std::hex << c.scan;
        EXPECT_EQ(key.name, c.name) << std::hex << c.scan;
    }

    struct CodeCase {
        uint16_t code;
        std::u16string name;
    } codes[] = {
        {0x0004, u"A"},
        {0x001D, u"Y"},  // usage Z sits at scan 0x2C, labelled Y on this layout
        {0x0032, u"#"},  // the non-US hash usage shares the key at scan 0x2B
        {0x0058, u"NPAD Enter"},
        {0x80E9, u"Volume+"},
    };
    for (const CodeCase& c : codes) {
        EXPECT_EQ(keys.KeyNameFromCode(c.code).name, c.name) << std::hex << c.code;
    }
}

TEST_F(XkbKeyNameServiceTest, JapaneseRoKeyIsToldApartFromBackslash) {
    UseLayout("jp");
    auto service = XkbKeyNameService::Create();
    if (!service) GTEST_SKIP() << "no xkb keymap can be made on this machine";
    KeyNames keys(*service);
    KeyEventName ro = keys.KeyFromEvent(0, 0x73, 0);
    EXPECT_EQ(ro.code, 0x0087);
    EXPECT_EQ(ro.name, u"\uFF3C");
}

TEST_F(XkbKeyNameServiceTest, FactoryUsesTheLayoutWhenItCanAndSaysSoWhenItCannot) {
    UseLayout("de");
    if (!XkbKeyNameService::Create()) GTEST_SKIP() << "no xkb keymap can be made on this machine";
    platform::MemoryLog log;
    auto system = CreateSystemKeyNameService(&log);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->KeyNameText(Request(0x15, false)), u"Z");
    EXPECT_EQ(system->ScanCodeFromVirtualKey(0xB3), 0x22u);  // play/pause, from the table
    EXPECT_TRUE(log.Lines().empty());

    UseLayout("kt57-no-such-layout");
    ASSERT_EQ(XkbKeyNameService::Create(), nullptr);
    auto builtIn = CreateSystemKeyNameService(&log);
    ASSERT_NE(builtIn, nullptr);
    EXPECT_EQ(builtIn->KeyNameText(Request(0x1C, true)), u"NPAD Enter");
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Count("built-in"), 1u);

    EXPECT_NE(CreateSystemKeyNameService(nullptr), nullptr);  // no log to tell: still a service
}

#endif  // KT57_HAVE_XKBCOMMON

}  // namespace
}  // namespace kt57
