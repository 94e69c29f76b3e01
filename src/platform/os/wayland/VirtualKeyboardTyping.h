#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/TextTyping.h"

namespace kt57::platform {

// Types on Wayland compositors that offer zwp_virtual_keyboard_v1 (the wlroots ones): the text
// is cut into runs of at most kKeysPerKeymap different characters; for each run a keymap is sent
// in which key i carries the i-th character's keysym alone, then each character is the press and
// release of its key. The connection and the keyboard are made at the first text and kept (the
// keyboard stays a device of the seat); a connection the compositor closed is made again at the
// next text. Where the compositor offers no virtual keyboard, typing is unsupported and the log
// says so once.
class VirtualKeyboardTextTyping : public TextTyping {
  public:
    static constexpr int kFirstKeycode = 9;  // xkb key code; the protocol's is 8 less
    static constexpr int kKeysPerKeymap = 255 - kFirstKeycode + 1;

    // displayName empty: $WAYLAND_DISPLAY.
    explicit VirtualKeyboardTextTyping(Log& log, std::string displayName = {});
    ~VirtualKeyboardTextTyping() override;
    bool TypeText(const std::u16string& text) override;

    // The keymap (xkb text format) whose key kFirstKeycode + i carries keysyms[i].
    static std::string KeymapOfKeysyms(const std::vector<uint32_t>& keysyms);

    // One run of the text: the keysyms of its keys and, per character, the index of its key.
    struct Run {
        std::vector<uint32_t> keysyms;
        std::vector<int> keys;
    };
    // Characters without a keysym are left out.
    static std::vector<Run> RunsOfText(const std::u16string& text,
                                       int keysPerKeymap = kKeysPerKeymap);

  private:
    struct Connection;
    bool Connect();
    void Disconnect();
    bool Type(const std::u16string& text);
    void Unsupported(const std::string& why);

    std::unique_ptr<Connection> connection_;

    Log& log_;
    std::string displayName_;
    bool logged_ = false;
};

}  // namespace kt57::platform
