#include "support/KeyNames.h"

namespace kt57 {

namespace {

// Set-1 scan code → {plain, extended, extended-injected} slots.
constexpr std::array<ScanCodeEntry, kScanCodeTableSize> kScanCodeTable = {{
    /* 0x00 */ {{}, {}, {}},
    /* 0x01 */ {{u"Esc", 0x0029}, {}, {}},
    /* 0x02 */ {{u"1", 0x001E}, {}, {}},
    /* 0x03 */ {{u"2", 0x001F}, {}, {}},
    /* 0x04 */ {{u"3", 0x0020}, {}, {}},
    /* 0x05 */ {{u"4", 0x0021}, {}, {}},
    /* 0x06 */ {{u"5", 0x0022}, {}, {}},
    /* 0x07 */ {{u"6", 0x0023}, {}, {}},
    /* 0x08 */ {{u"7", 0x0024}, {}, {}},
    /* 0x09 */ {{u"8", 0x0025}, {}, {}},
    /* 0x0A */ {{u"9", 0x0026}, {}, {}},
    /* 0x0B */ {{u"0", 0x0027}, {}, {}},
    /* 0x0C */ {{u"-_", 0x002D}, {}, {}},
    /* 0x0D */ {{u"=+", 0x002E}, {}, {}},
    /* 0x0E */ {{u"Backspace", 0x002A}, {}, {}},
    /* 0x0F */ {{u"TAB", 0x002B}, {}, {}},
    /* 0x10 */ {{u"Q", 0x0014}, {}, {u"Prev Track", 0x80B6}},
    /* 0x11 */ {{u"W", 0x001A}, {}, {}},
    /* 0x12 */ {{u"E", 0x0008}, {}, {}},
    /* 0x13 */ {{u"R", 0x0015}, {}, {}},
    /* 0x14 */ {{u"T", 0x0017}, {}, {}},
    /* 0x15 */ {{u"Y", 0x001C}, {}, {}},
    /* 0x16 */ {{u"U", 0x0018}, {}, {}},
    /* 0x17 */ {{u"I", 0x000C}, {}, {}},
    /* 0x18 */ {{u"O", 0x0012}, {}, {}},
    /* 0x19 */ {{u"P", 0x0013}, {}, {u"Next Track", 0x80B5}},
    /* 0x1A */ {{u"[{", 0x002F}, {}, {}},
    /* 0x1B */ {{u"]}", 0x0030}, {}, {}},
    /* 0x1C */ {{u"Enter", 0x0028}, {u"NPAD Enter", 0x0058}, {}},
    /* 0x1D */ {{u"L-CTRL", 0x00E0}, {u"R-CTRL", 0x00E4}, {}},
    /* 0x1E */ {{u"A", 0x0004}, {}, {}},
    /* 0x1F */ {{u"S", 0x0016}, {}, {}},
    /* 0x20 */ {{u"D", 0x0007}, {}, {u"Mute", 0x80E2}},
    /* 0x21 */ {{u"F", 0x0009}, {}, {u"Calculator", 0x8192}},
    /* 0x22 */ {{u"G", 0x000A}, {}, {u"Play/Pause", 0x80CD}},
    /* 0x23 */ {{u"H", 0x000B}, {}, {}},
    /* 0x24 */ {{u"J", 0x000D}, {}, {u"Stop", 0x80B7}},
    /* 0x25 */ {{u"K", 0x000E}, {}, {}},
    /* 0x26 */ {{u"L", 0x000F}, {}, {}},
    /* 0x27 */ {{u";:", 0x0033}, {}, {}},
    /* 0x28 */ {{u"'\"", 0x0034}, {}, {}},
    /* 0x29 */ {{u"`~", 0x0035}, {}, {}},
    /* 0x2A */ {{u"L-SHIFT", 0x00E1}, {}, {}},
    /* 0x2B */ {{u"\\|", 0x0031}, {}, {}},
    /* 0x2C */ {{u"Z", 0x001D}, {}, {}},
    /* 0x2D */ {{u"X", 0x001B}, {}, {}},
    /* 0x2E */ {{u"C", 0x0006}, {}, {u"Volume-", 0x80EA}},
    /* 0x2F */ {{u"V", 0x0019}, {}, {}},
    /* 0x30 */ {{u"B", 0x0005}, {}, {u"Volume+", 0x80E9}},
    /* 0x31 */ {{u"N", 0x0011}, {}, {}},
    /* 0x32 */ {{u"M", 0x0010}, {}, {u"WWW Home", 0x8223}},
    /* 0x33 */ {{u",<", 0x0036}, {}, {}},
    /* 0x34 */ {{u".>", 0x0037}, {}, {}},
    /* 0x35 */ {{u"/?", 0x0038}, {u"NPAD /", 0x0054}, {}},
    /* 0x36 */ {{}, {u"R-SHIFT", 0x00E5}, {}},
    /* 0x37 */ {{u"NPAD *", 0x0055}, {u"PrintScreen", 0x0046}, {}},
    /* 0x38 */ {{u"L-ALT", 0x00E2}, {u"R-ALT", 0x00E6}, {}},
    /* 0x39 */ {{u"Spacebar", 0x002C}, {}, {}},
    /* 0x3A */ {{u"CapsLock", 0x0039}, {}, {}},
    /* 0x3B */ {{u"F1", 0x003A}, {}, {}},
    /* 0x3C */ {{u"F2", 0x003B}, {}, {}},
    /* 0x3D */ {{u"F3", 0x003C}, {}, {}},
    /* 0x3E */ {{u"F4", 0x003D}, {}, {}},
    /* 0x3F */ {{u"F5", 0x003E}, {}, {}},
    /* 0x40 */ {{u"F6", 0x003F}, {}, {}},
    /* 0x41 */ {{u"F7", 0x0040}, {}, {}},
    /* 0x42 */ {{u"F8", 0x0041}, {}, {}},
    /* 0x43 */ {{u"F9", 0x0042}, {}, {}},
    /* 0x44 */ {{u"F10", 0x0043}, {}, {}},
    /* 0x45 */ {{u"Pause", 0x0048}, {u"NumLock", 0x0053}, {}},
    /* 0x46 */ {{u"ScrollLock", 0x0047}, {}, {}},
    /* 0x47 */ {{u"NPAD 7", 0x005F}, {u"Home", 0x004A}, {}},
    /* 0x48 */ {{u"NPAD 8", 0x0060}, {u"Up", 0x0052}, {}},
    /* 0x49 */ {{u"NPAD 9", 0x0061}, {u"PageUp", 0x004B}, {}},
    /* 0x4A */ {{u"NPAD -", 0x0056}, {}, {}},
    /* 0x4B */ {{u"NPAD 4", 0x005C}, {u"Left", 0x0050}, {}},
    /* 0x4C */ {{u"NPAD 5", 0x005D}, {}, {}},
    /* 0x4D */ {{u"NPAD 6", 0x005E}, {u"Right", 0x004F}, {}},
    /* 0x4E */ {{u"NPAD +", 0x0057}, {}, {}},
    /* 0x4F */ {{u"NPAD 1", 0x0059}, {u"End", 0x004D}, {}},
    /* 0x50 */ {{u"NPAD 2", 0x005A}, {u"Down", 0x0051}, {}},
    /* 0x51 */ {{u"NPAD 3", 0x005B}, {u"PageDown", 0x004E}, {}},
    /* 0x52 */ {{u"NPAD 0", 0x0062}, {u"Insert", 0x0049}, {}},
    /* 0x53 */ {{u"NPAD .", 0x0063}, {u"Delete", 0x004C}, {}},
    /* 0x54 */ {{}, {}, {}},
    /* 0x55 */ {{}, {}, {}},
    /* 0x56 */ {{u"\\|", 0x0064}, {}, {}},
    /* 0x57 */ {{u"F11", 0x0044}, {}, {}},
    /* 0x58 */ {{u"F12", 0x0045}, {}, {}},
    /* 0x59 */ {{}, {}, {}},
    /* 0x5A */ {{}, {}, {}},
    /* 0x5B */ {{}, {u"L-WIN", 0x00E3}, {}},
    /* 0x5C */ {{}, {u"R-WIN", 0x00E7}, {}},
    /* 0x5D */ {{}, {u"Menu", 0x0065}, {}},
    /* 0x5E */ {{}, {}, {}},
    /* 0x5F */ {{}, {}, {}},
    /* 0x60 */ {{}, {}, {}},
    /* 0x61 */ {{}, {}, {}},
    /* 0x62 */ {{}, {}, {}},
    /* 0x63 */ {{}, {}, {}},
    /* 0x64 */ {{u"F13", 0x0068}, {}, {}},
    /* 0x65 */ {{u"F14", 0x0069}, {}, {u"WWW Search", 0x8221}},
    /* 0x66 */ {{u"F15", 0x006A}, {}, {u"WWW Favorites", 0x822A}},
    /* 0x67 */ {{u"F16", 0x006B}, {}, {u"WWW Refresh", 0x8227}},
    /* 0x68 */ {{u"F17", 0x006C}, {}, {u"WWW Stop", 0x8226}},
    /* 0x69 */ {{u"F18", 0x006D}, {}, {u"WWW Forward", 0x8225}},
    /* 0x6A */ {{u"F19", 0x006E}, {}, {u"WWW Back", 0x8224}},
    /* 0x6B */ {{u"F20", 0x006F}, {}, {u"MyComputer", 0x8194}},
    /* 0x6C */ {{u"F21", 0x0070}, {}, {u"E-Mail", 0x818A}},
    /* 0x6D */ {{u"F22", 0x0071}, {}, {u"MediaSelect", 0x8183}},
    /* 0x6E */ {{u"F23", 0x0072}, {}, {}},
    /* 0x6F */ {{}, {}, {}},
    /* 0x70 */ {{u"KANA", 0x0088}, {}, {}},
    /* 0x71 */ {{u"HANJA/KANJI", 0x0091}, {}, {}},
    /* 0x72 */ {{u"KANA/HANGUL", 0x0090}, {}, {}},
    /* 0x73 */ {{u"\\", 0x0087}, {}, {}},
    /* 0x74 */ {{}, {}, {}},
    /* 0x75 */ {{}, {}, {}},
    /* 0x76 */ {{u"F24", 0x0073}, {}, {}},
    /* 0x77 */ {{}, {}, {}},
    /* 0x78 */ {{}, {}, {}},
    /* 0x79 */ {{u"Convert", 0x008A}, {}, {}},
    /* 0x7A */ {{}, {}, {}},
    /* 0x7B */ {{u"NonConvert", 0x008B}, {}, {}},
    /* 0x7C */ {{}, {}, {}},
    /* 0x7D */ {{u"Yen", 0x0089}, {}, {}},
    /* 0x7E */ {{}, {}, {}},
    /* 0x7F */ {{}, {}, {}},
}};

// The service reads names into a buffer of 128 characters, terminator included.
constexpr size_t kSystemNameMaxLength = 127;

}  // namespace

const std::array<ScanCodeEntry, kScanCodeTableSize>& ScanCodeTable() {
    return kScanCodeTable;
}

ScanCodeSlot ScanCodeTableSlot(uint32_t scanCode, uint16_t variant) {
    if (scanCode >= kScanCodeTableSize) return {};
    const ScanCodeEntry& entry = kScanCodeTable[scanCode];
    switch (variant & kKeyVariantMask) {
        case kKeyVariantPlain:
            return entry.plain;
        case kKeyVariantExtended:
            return entry.extended;
        case kKeyVariantExtendedInjected:
            return entry.extendedInjected;
        default:
            return {};
    }
}

KeyNames::KeyNames(const KeyNameService& service) : service_(service) {
    BuildReverseTables();
}

void KeyNames::BuildReverseTables() {
    keyboard_.fill({});
    consumer_.fill({});
    constexpr uint16_t kVariants[] = {kKeyVariantPlain, kKeyVariantExtended,
                                      kKeyVariantExtendedInjected};
    for (uint16_t scan = 0; scan < kScanCodeTableSize; ++scan) {
        for (uint16_t variant : kVariants) {
            ScanCodeSlot slot = ScanCodeTableSlot(scan, variant);
            if (slot.code == kNoKey) continue;
            ReverseEntry entry{slot.name, scan, variant};
            if (slot.code & kConsumerKeyFlag) {
                uint16_t usage = slot.code & 0x7FFF;
                if (usage < consumer_.size()) consumer_[usage] = entry;
            } else if (slot.code < keyboard_.size()) {
                keyboard_[slot.code] = entry;
            }
        }
    }
    // Usage 0x32 (the non-US hash key) has no scan code of its own: it shares the backslash key.
    if (keyboard_[0x32].scanCode == 0) keyboard_[0x32] = keyboard_[0x31];
    // The two Korean keys are reported as extended scan codes 0xF1 and 0xF2.
    if (keyboard_[0x91].scanCode == 0x71) {
        keyboard_[0x91].scanCode = 0xF1;
        keyboard_[0x91].variant = kKeyVariantExtended;
    }
    if (keyboard_[0x90].scanCode == 0x72) {
        keyboard_[0x90].scanCode = 0xF2;
        keyboard_[0x90].variant = kKeyVariantExtended;
    }
}

std::u16string KeyNames::SystemName(uint32_t scanCode, bool extended) const {
    if (scanCode > 0xFF) return {};
    auto ask = [this, scanCode](bool ext) {
        // The "don't care about left and right" bit (1 << 25) stays clear, so left and right
        // keys keep distinct names.
        uint32_t request = ((scanCode & 0xFF) << 16) | (ext ? (1u << 24) : 0u);
        std::u16string text = service_.KeyNameText(request);
        if (text.size() > kSystemNameMaxLength) text.resize(kSystemNameMaxLength);
        return text;
    };
    std::u16string text = ask(extended);
    if (text.empty() && scanCode == 0x36 && extended) text = ask(false);
    // The key at 0x73 (Japanese ro / Brazilian slash) must not read like backslash or yen.
    if (scanCode == 0x73 && !extended && text.size() == 1 &&
        (text[0] == u'\\' || text[0] == u'\uFFE5')) {
        text[0] = u'\uFF3C';
    }
    return text;
}

KeyEventName KeyNames::KeyFromEvent(uint32_t virtualKey, uint32_t scanCode,
                                    uint32_t hookFlags) const {
    const uint16_t variant = static_cast<uint16_t>((hookFlags << 8) & kKeyVariantMask);
    if (scanCode == 0 && variant == kKeyVariantExtendedInjected) {
        scanCode = service_.ScanCodeFromVirtualKey(virtualKey);
    }
    KeyEventName result;
    if (scanCode > 0 && scanCode < kScanCodeTableSize) {
        ScanCodeSlot slot = ScanCodeTableSlot(scanCode, variant);
        result.code = slot.code;
        if (variant == kKeyVariantPlain || variant == kKeyVariantExtended) {
            result.name = SystemName(scanCode, variant == kKeyVariantExtended);
        }
        if (result.name.empty()) result.name = std::u16string(slot.name);
        return result;
    }
    if ((scanCode == 0xF1 || scanCode == 0xF2) && (hookFlags & kHookFlagExtended)) {
        ScanCodeSlot slot = ScanCodeTableSlot(scanCode == 0xF1 ? 0x71 : 0x72, kKeyVariantPlain);
        result.code = slot.code;
        result.name = SystemName(scanCode, true);
        if (result.name.empty()) result.name = std::u16string(slot.name);
    }
    return result;
}

KeyCodeName KeyNames::KeyNameFromCode(uint16_t code) const {
    KeyCodeName result;
    if (code & kConsumerKeyFlag) {
        uint16_t usage = code & 0x7FFF;
        if (usage > 0 && usage < consumer_.size()) {
            const ReverseEntry& entry = consumer_[usage];
            result = {std::u16string(entry.name), entry.scanCode, entry.variant};
        }
        return result;
    }
    if (code > 0 && code < keyboard_.size()) {
        const ReverseEntry& entry = keyboard_[code];
        if (entry.scanCode == 0) return result;  // no key of the table has this usage
        result.scanCode = entry.scanCode;
        result.variant = entry.variant;
        if (entry.variant == kKeyVariantPlain || entry.variant == kKeyVariantExtended) {
            result.name = SystemName(entry.scanCode, entry.variant == kKeyVariantExtended);
        }
        if (result.name.empty()) result.name = std::u16string(entry.name);
    }
    return result;
}

}  // namespace kt57
