#include "support/XkbKeyNameService.h"

#include "platform/Log.h"

#ifdef KT57_HAVE_XKBCOMMON
#include <xkbcommon/xkbcommon.h>

#include "support/EvdevScanCodes.h"
#endif

namespace kt57 {

#ifdef KT57_HAVE_XKBCOMMON

namespace {

// xkb key codes are the evdev codes shifted by the 8 codes X11 reserves.
constexpr uint32_t kXkbKeycodeOffset = 8;

// Dead keys type nothing by themselves, but their caps show the accent: name them by the spacing
// form of it, as a layout with a dead circumflex labels that key "^".
char32_t DeadKeyCharacter(xkb_keysym_t sym) {
    switch (sym) {
        case XKB_KEY_dead_grave:
            return U'`';
        case XKB_KEY_dead_acute:
            return U'\u00B4';
        case XKB_KEY_dead_circumflex:
            return U'^';
        case XKB_KEY_dead_tilde:
            return U'~';
        case XKB_KEY_dead_macron:
            return U'\u00AF';
        case XKB_KEY_dead_breve:
            return U'\u02D8';
        case XKB_KEY_dead_abovedot:
            return U'\u02D9';
        case XKB_KEY_dead_diaeresis:
            return U'\u00A8';
        case XKB_KEY_dead_abovering:
            return U'\u02DA';
        case XKB_KEY_dead_doubleacute:
            return U'\u02DD';
        case XKB_KEY_dead_caron:
            return U'\u02C7';
        case XKB_KEY_dead_cedilla:
            return U'\u00B8';
        case XKB_KEY_dead_ogonek:
            return U'\u02DB';
        default:
            return 0;
    }
}

bool IsKeypadKeysym(xkb_keysym_t sym) {
    return sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_9;
}

// Space, the C0 and C1 controls, delete and no-break space type nothing one could print on a cap.
bool IsLabelCharacter(char32_t c) {
    if (c <= 0x20) return false;
    if (c >= 0x7F && c <= 0xA0) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c <= 0x10FFFF;
}

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
        return;
    }
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

// The cap label of a base-level keysym, or empty when the key has none.
std::u16string LabelOfKeysym(xkb_keysym_t sym) {
    if (IsKeypadKeysym(sym)) return {};
    char32_t c = DeadKeyCharacter(sym);
    // Caps show the sharp s as it is; newer libxkbcommon versions would upper-case it to the
    // rarely used capital sharp s.
    if (c == 0 && sym == XKB_KEY_ssharp) c = U'\u00DF';
    if (c == 0) {
        c = xkb_keysym_to_utf32(xkb_keysym_to_upper(sym));
        // Some keysyms have an upper-case form without a character; the key's own will do.
        if (c == 0) c = xkb_keysym_to_utf32(sym);
    }
    if (!IsLabelCharacter(c)) return {};
    std::u16string label;
    AppendUtf16(label, c);
    return label;
}

const char* NameOrNull(const std::string& name) {
    return name.empty() ? nullptr : name.c_str();
}

}  // namespace

std::unique_ptr<XkbKeyNameService> XkbKeyNameService::Create(const XkbLayoutNames& names) {
    // The default flags keep the include paths and the XKB_DEFAULT_* variables, so the keymap
    // follows the data and layout the user's session is set up with.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == nullptr) return nullptr;
    const xkb_rule_names rmlvo = {NameOrNull(names.rules), NameOrNull(names.model),
                                  NameOrNull(names.layout), NameOrNull(names.variant),
                                  NameOrNull(names.options)};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS);
    // The keymap keeps its own reference to the context.
    xkb_context_unref(context);
    if (keymap == nullptr) return nullptr;
    return std::unique_ptr<XkbKeyNameService>(new XkbKeyNameService(keymap));
}

XkbKeyNameService::XkbKeyNameService(xkb_keymap* keymap) : keymap_(keymap) {}

XkbKeyNameService::~XkbKeyNameService() {
    xkb_keymap_unref(keymap_);
}

std::u16string XkbKeyNameService::KeyNameText(uint32_t request) const {
    const uint32_t scanCode = (request >> 16) & 0xFF;
    const bool extended = (request & (1u << 24)) != 0;
    const uint32_t evdev = EvdevFromSet1(scanCode, extended);
    if (evdev == 0) return {};
    const xkb_keycode_t key = evdev + kXkbKeycodeOffset;
    if (key < xkb_keymap_min_keycode(keymap_) || key > xkb_keymap_max_keycode(keymap_)) return {};
    // Layout 0, level 0: the first layout's unshifted symbol, whatever the keyboard's state.
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap_, key, 0, 0, &syms);
    if (count != 1) return {};
    return LabelOfKeysym(syms[0]);
}

uint32_t XkbKeyNameService::ScanCodeFromVirtualKey(uint32_t virtualKey) const {
    return builtIn_.ScanCodeFromVirtualKey(virtualKey);
}

#endif  // KT57_HAVE_XKBCOMMON

std::unique_ptr<KeyNameService> CreateSystemKeyNameService(platform::Log* log) {
#if defined(_WIN32)
    (void)log;
    return std::make_unique<WindowsKeyNameService>();
#else
#if defined(KT57_HAVE_XKBCOMMON)
    if (auto service = XkbKeyNameService::Create()) return service;
    if (log != nullptr) {
        log->Write(
            "key names: no keymap of the keyboard layout could be made; using the built-in "
            "key names");
    }
#else
    if (log != nullptr) {
        log->Write("key names: built without libxkbcommon; using the built-in key names");
    }
#endif
    return std::make_unique<BuiltInKeyNameService>();
#endif
}

}  // namespace kt57
