#pragma once

#include <memory>
#include <string>

#include "support/KeyNameService.h"

struct xkb_keymap;

namespace kt57::platform {
class Log;
}

namespace kt57 {

// The names of an xkb keyboard layout. An empty field is left to libxkbcommon, which takes it
// from XKB_DEFAULT_RULES, XKB_DEFAULT_MODEL, XKB_DEFAULT_LAYOUT, XKB_DEFAULT_VARIANT or
// XKB_DEFAULT_OPTIONS when set and from its built-in defaults otherwise.
struct XkbLayoutNames {
    std::string rules;
    std::string model;
    std::string layout;
    std::string variant;
    std::string options;
};

#ifdef KT57_HAVE_XKBCOMMON
// Key names from the keyboard layout on Linux. A printable key is named by the character it
// types in the layout's base level, upper-cased the way key caps are labelled ("A", "1", "Ä" on
// a German layout; a dead key by its spacing accent). Every other key (modifiers, function and
// navigation keys, the numeric pad, space and the control characters) gets no name here, so the
// caller names it from the built-in table, which says "NPAD 7" and "Spacebar" where the layout
// only knows a keysym.
class XkbKeyNameService : public KeyNameService {
  public:
    // Null when libxkbcommon cannot make a keymap of these names (no xkb data installed, an
    // unknown layout).
    static std::unique_ptr<XkbKeyNameService> Create(const XkbLayoutNames& names = {});

    ~XkbKeyNameService() override;
    XkbKeyNameService(const XkbKeyNameService&) = delete;
    XkbKeyNameService& operator=(const XkbKeyNameService&) = delete;

    std::u16string KeyNameText(uint32_t request) const override;

    // Virtual-key codes are the Windows hook's; only the built-in table knows the ones that
    // matter (the multimedia keys that arrive without a scan code).
    uint32_t ScanCodeFromVirtualKey(uint32_t virtualKey) const override;

  private:
    explicit XkbKeyNameService(xkb_keymap* keymap);

    xkb_keymap* keymap_;
    BuiltInKeyNameService builtIn_;
};
#endif

// The key-name service of this system: the Windows one on Windows; on Linux the keyboard
// layout's through libxkbcommon when a keymap can be made, else the built-in table (reported
// once to log when one is given).
std::unique_ptr<KeyNameService> CreateSystemKeyNameService(platform::Log* log = nullptr);

}  // namespace kt57
