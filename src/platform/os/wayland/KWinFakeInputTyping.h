#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/os/TextTyping.h"

namespace kt57::platform {

// The keys of the user's keyboard layout (its first group): which key, with or without Shift,
// gives a keysym.
class LayoutKeys {
  public:
    struct Stroke {
        uint32_t evdevCode = 0;  // the key code the compositor's input speaks (xkb's less 8)
        bool shift = false;
        bool operator==(const Stroke& o) const {
            return evdevCode == o.evdevCode && shift == o.shift;
        }
    };
    // Nothing when the keymap (xkb text format) does not compile.
    static std::optional<LayoutKeys> FromKeymap(const std::string& keymapText);
    // The first key that gives the keysym unshifted, else shifted; nothing when no key does.
    std::optional<Stroke> Find(uint32_t keysym) const;

  private:
    std::map<uint32_t, Stroke> strokes_;
};

// Types on KDE Plasma through KWin's fake-input interface (org_kde_kwin_fake_input, version 4
// or later), where KWin lets this program use it: the interface presses keys, not characters, so
// each character becomes the key of the user's layout (from the seat's keymap) that gives it,
// with Shift when that key's second level does. A character the layout has no key for is left out
// and the log says so once. Where the interface is not offered, typing is unsupported and the log
// says so once. The connection is kept between texts.
class KWinFakeInputTextTyping : public TextTyping {
  public:
    static constexpr uint32_t kLeftShift = 42;  // KEY_LEFTSHIFT

    explicit KWinFakeInputTextTyping(Log& log, std::string displayName = {});
    ~KWinFakeInputTextTyping() override;
    bool TypeText(const std::u16string& text) override;

    struct Connection;

  private:
    bool Connect();
    void Disconnect();
    void Say(const std::string& message, bool& said);

    Log& log_;
    std::string displayName_;
    std::unique_ptr<Connection> connection_;
    bool saidUnsupported_ = false;
    bool saidMissing_ = false;
};

}  // namespace kt57::platform
