#include "support/KeyNames.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace kt57 {
namespace {

constexpr uint32_t kExtended = kHookFlagExtended;
constexpr uint32_t kInjected = kHookFlagInjected;

uint32_t Request(uint32_t scan, bool extended) {
    return (scan << 16) | (extended ? 1u << 24 : 0);
}

// A key-name service with the names a test gives it, recording what it was asked.
class FakeKeyNameService : public KeyNameService {
  public:
    std::u16string KeyNameText(uint32_t request) const override {
        requests.push_back(request);
        auto it = names.find(request);
        return it == names.end() ? std::u16string() : it->second;
    }
    uint32_t ScanCodeFromVirtualKey(uint32_t virtualKey) const override {
        auto it = scanCodes.find(virtualKey);
        return it == scanCodes.end() ? 0 : it->second;
    }
    std::map<uint32_t, std::u16string> names;
    std::map<uint32_t, uint32_t> scanCodes;
    mutable std::vector<uint32_t> requests;
};

TEST(KeyNamesTest, EventsGiveKeyCodesAndNames) {
    FakeKeyNameService service;
    service.names[Request(0x1E, false)] = u"Q";  // a layout where this key is labelled Q
    KeyNames keys(service);
    struct Case {
        uint32_t scan;
        uint32_t flags;
        uint16_t code;
        std::u16string name;
    } cases[] = {
        {0x1E, 0, 0x0004, u"Q"},  // the system's name wins
        {0x1F, 0, 0x0016, u"S"},  // no system name: the table's
        {0x1D, 0, 0x00E0, u"L-CTRL"},
        {0x1D, kExtended, 0x00E4, u"R-CTRL"},
        {0x1C, kExtended, 0x0058, u"NPAD Enter"},
        {0x22, kExtended | kInjected, 0x80CD, u"Play/Pause"},
        {0x1E, kInjected, 0x0000, u""},              // injected but not extended: nothing
        {0x1E, kExtended | kInjected, 0x0000, u""},  // empty extended-injected slot
        {0x80, 0, 0x0000, u""},
        {0xF1, 0, 0x0000, u""},  // 0xF1 counts only when extended
        {0xF1, kExtended, 0x0091, u"HANJA/KANJI"},
        {0xF2, kExtended, 0x0090, u"KANA/HANGUL"},
        {0x73, 0, 0x0087, u"\\"},
    };
    for (const Case& c : cases) {
        KeyEventName key = keys.KeyFromEvent(0, c.scan, c.flags);
        EXPECT_EQ(key.code, c.code) << std::hex << c.scan << "/" << c.flags;
        EXPECT_EQ(key.name, c.name) << std::hex << c.scan << "/" << c.flags;
    }
}

TEST(KeyNamesTest, SystemIsAskedOnlyForPlainAndExtendedKeys) {
    FakeKeyNameService service;
    service.names[Request(0x22, false)] = u"G";
    service.names[Request(0x1D, true)] = u"Ctrl (right)";
    service.names[Request(0xF1, true)] = u"Hanja";
    service.names[Request(0x54, false)] = u"SysRq";
    service.scanCodes[0xB3] = 0x22;
    KeyNames keys(service);

    KeyEventName ctrl = keys.KeyFromEvent(0xA3, 0x1D, kExtended);
    EXPECT_EQ(ctrl.name, u"Ctrl (right)");
    EXPECT_EQ(service.requests, std::vector<uint32_t>{0x011D0000u});  // bit 25 never set

    service.requests.clear();
    KeyEventName play = keys.KeyFromEvent(0xB3, 0x22, kExtended | kInjected);
    EXPECT_EQ(play.name, u"Play/Pause");
    EXPECT_TRUE(service.requests.empty());
    // An injected extended key without a scan code gets one from the virtual key.
    EXPECT_EQ(keys.KeyFromEvent(0xB3, 0, kExtended | kInjected).code, 0x80CD);
    EXPECT_EQ(keys.KeyFromEvent(0xB3, 0, kExtended).code, 0);  // only when injected

    EXPECT_EQ(keys.KeyFromEvent(0, 0xF1, kExtended).name, u"Hanja");
    // A scan code without a slot: no key code, but the system's name.
    KeyEventName sysrq = keys.KeyFromEvent(0, 0x54, 0);
    EXPECT_EQ(sysrq.code, 0);
    EXPECT_EQ(sysrq.name, u"SysRq");
}

TEST(KeyNamesTest, SystemNameCorrections) {
    FakeKeyNameService service;
    KeyNames keys(service);
    // Right shift asked as extended and unknown there: asked again as plain.
    service.names[Request(0x36, false)] = u"Right Shift";
    EXPECT_EQ(keys.KeyFromEvent(0, 0x36, kExtended).name, u"Right Shift");
    EXPECT_EQ(service.requests, (std::vector<uint32_t>{0x01360000u, 0x00360000u}));
    EXPECT_EQ(keys.KeyFromEvent(0, 0x36, kExtended).code, 0x00E5);

    // The key at 0x73 never reads as backslash or yen.
    for (std::u16string given : {std::u16string(u"\\"), std::u16string(u"\uFFE5")}) {
        service.names[Request(0x73, false)] = given;
        EXPECT_EQ(keys.SystemName(0x73, false), u"\uFF3C");
        EXPECT_EQ(keys.KeyFromEvent(0, 0x73, 0).name, u"\uFF3C");
    }
    service.names[Request(0x73, false)] = u"\u308D";
    EXPECT_EQ(keys.SystemName(0x73, false), u"\u308D");
    service.names[Request(0x2B, false)] = u"\\";
    EXPECT_EQ(keys.SystemName(0x2B, false), u"\\");  // the real backslash key stays

    service.requests.clear();
    EXPECT_EQ(keys.SystemName(0x100, false), u"");
    EXPECT_TRUE(service.requests.empty());

    // Names are read into a 128-character buffer.
    service.names[Request(0x1E, false)] = std::u16string(200, u'x');
    EXPECT_EQ(keys.SystemName(0x1E, false).size(), 127u);
}

TEST(KeyNamesTest, CodesGiveNamesScanCodesAndVariants) {
    FakeKeyNameService service;
    KeyNames keys(service);
    struct Case {
        uint16_t code;
        std::u16string name;
        uint16_t scan;
        uint16_t variant;
    } cases[] = {
        {0x80E9, u"Volume+", 0x30, 0x1100},
        {0x8192, u"Calculator", 0x21, 0x1100},
        {0x0032, u"\\|", 0x2B, 0x0000},  // shares the backslash key's entry
        {0x0031, u"\\|", 0x2B, 0x0000},
        {0x0064, u"\\|", 0x56, 0x0000},
        {0x0091, u"HANJA/KANJI", 0xF1, 0x0100},
        {0x0090, u"KANA/HANGUL", 0xF2, 0x0100},
        {0x00E5, u"R-SHIFT", 0x36, 0x0100},
        {0x0004, u"A", 0x1E, 0x0000},
        {0x8000, u"", 0, 0},
        {0x0000, u"", 0, 0},
        {0x00FF, u"", 0, 0},
        {0x8001, u"", 0, 0},
        {0x8400, u"", 0, 0},  // consumer usage 1024 is beyond the table
    };
    for (const Case& c : cases) {
        KeyCodeName key = keys.KeyNameFromCode(c.code);
        EXPECT_EQ(key.name, c.name) << std::hex << c.code;
        EXPECT_EQ(key.scanCode, c.scan) << std::hex << c.code;
        EXPECT_EQ(key.variant, c.variant) << std::hex << c.code;
    }

    // System names for keyboard keys, never for consumer keys.
    service.names[Request(0x2B, false)] = u"#";
    service.names[Request(0xF1, true)] = u"Hanja";
    service.names[Request(0x30, false)] = u"B";
    EXPECT_EQ(keys.KeyNameFromCode(0x0032).name, u"#");
    EXPECT_EQ(keys.KeyNameFromCode(0x0091).name, u"Hanja");
    EXPECT_EQ(keys.KeyNameFromCode(0x80E9).name, u"Volume+");
}

TEST(KeyNamesTest, EveryNamedCodeLeadsBackToItsKeyEvent) {
    BuiltInKeyNameService service;
    KeyNames keys(service);
    int checked = 0;
    for (uint32_t code = 1; code < 0x8400; code = (code == 0xFF) ? 0x8001 : code + 1) {
        KeyCodeName key = keys.KeyNameFromCode(static_cast<uint16_t>(code));
        if (key.scanCode == 0) {
            EXPECT_TRUE(key.name.empty()) << std::hex << code;
            continue;
        }
        ++checked;
        EXPECT_FALSE(key.name.empty()) << std::hex << code;
        KeyEventName event = keys.KeyFromEvent(0, key.scanCode, key.variant >> 8);
        // 0x32 has no key of its own and comes back as the key it borrows.
        EXPECT_EQ(event.code, code == 0x32 ? 0x31 : code) << std::hex << code;
        EXPECT_EQ(event.name, key.name) << std::hex << code;
    }
    EXPECT_GT(checked, 0);
}

TEST(KeyNamesTest, BuiltInServiceNamesKeysFromTheTable) {
    BuiltInKeyNameService service;
    EXPECT_EQ(service.KeyNameText(Request(0x1E, false)), u"A");
    EXPECT_EQ(service.KeyNameText(Request(0x1D, true)), u"R-CTRL");
    EXPECT_EQ(service.KeyNameText(Request(0x1E, true)), u"");
    EXPECT_EQ(service.KeyNameText(Request(0xF1, true)), u"");
    EXPECT_EQ(service.ScanCodeFromVirtualKey(0xAF), 0x30u);  // volume up
    EXPECT_EQ(service.ScanCodeFromVirtualKey(0x41), 0u);
    // With the built-in service the table's own names come out.
    KeyNames keys(service);
    EXPECT_EQ(keys.KeyFromEvent(0xAF, 0, kExtended | kInjected).name, u"Volume+");
    EXPECT_EQ(keys.KeyFromEvent(0, 0x2A, 0).name, u"L-SHIFT");
}

}  // namespace
}  // namespace kt57
