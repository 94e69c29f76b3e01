#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/TextTyping.h"

namespace kt57::platform {

// Types on Wayland compositors that offer zwp_virtual_keyboard_v1 (the wlroots ones): the text
// is cut into runs of at most kKeysPerRun different characters; each run's characters get keys of
// one half of a keymap whose other half keeps the previous run's keys (of this text or the one
// before), so a client that looks a key up only after the next keymap has reached it (an X11
// client under XWayland reads keys with the newest map it has) still reads the character the key
// was typed for. A keymap that takes a half's keys away is sent only once the client has had time
// to read them (such a client may be a few keymaps behind), and so is a keyboard's second keymap
// (an X server under XWayland that got it right after the first keys on a keyboard it had just
// taken up was seen to leave its clients the first keymap for the second one's keys). A run whose
// characters all have keys in the last run's half sends no keymap. A new keymap is sent and the
// compositor's round trip awaited before its keys, so the client has it first; each run's keys are
// handled by the compositor before the next keymap goes. The connection and the keyboard are made
// at the first text and kept (the keyboard stays a device of the seat); a connection the compositor
// closed is made again at the next text. A keyboard that is the seat's first is announced to the
// seat's clients only as it is made, and each asks for its own keyboard in its own time (keys sent
// before that are lost to it, with no event to tell): the first keys on it wait a while after it
// was made. Where the compositor offers no virtual keyboard, typing
// is unsupported and the log says so once.
class VirtualKeyboardTextTyping : public TextTyping {
  public:
    static constexpr int kFirstKeycode = 9;  // xkb key code; the protocol's is 8 less
    static constexpr int kKeysPerKeymap = 255 - kFirstKeycode + 1;
    // The keys of one half of a keymap: the most different characters one run types.
    static constexpr int kKeysPerRun = kKeysPerKeymap / 2;

    // displayName empty: $WAYLAND_DISPLAY.
    explicit VirtualKeyboardTextTyping(Log& log, std::string displayName = {});
    ~VirtualKeyboardTextTyping() override;
    bool TypeText(const std::u16string& text) override;

    // The keymap (xkb text format) whose key kFirstKeycode + i carries keysyms[i] (none for 0).
    static std::string KeymapOfKeysyms(const std::vector<uint32_t>& keysyms);

    // One run of the text: the keysyms of its keys and, per character, the index of its key.
    struct Run {
        std::vector<uint32_t> keysyms;
        std::vector<int> keys;
    };
    // Characters without a keysym are left out.
    static std::vector<Run> RunsOfText(const std::u16string& text, int keysPerRun = kKeysPerRun);

    // The keymaps successive runs are typed under: each run goes into the half the previous run
    // did not use, that one kept as it was.
    class KeymapHalves {
      public:
        struct Placed {
            bool newKeymap = false;         // false: the run's keys are all in the last keymap
            int half = 0;                   // the half of the keymap the run's keys are in
            std::vector<uint32_t> keysyms;  // the keymap's keys (kKeysPerKeymap, 0 = none)
            std::vector<int> keys;          // per character, the index of its key
        };
        Placed Place(const Run& run);
        void Reset();

      private:
        std::vector<uint32_t> slots_ = std::vector<uint32_t>(kKeysPerKeymap, 0);
        int lastHalf_ = 1;
    };

  private:
    struct Connection;
    bool Connect();
    void Disconnect();
    bool Type(const std::u16string& text);
    void Unsupported(const std::string& why);

    std::unique_ptr<Connection> connection_;
    KeymapHalves halves_;
    // When keys of each half were last typed (NowMs), and how many.
    uint32_t halfTypedAt_[2] = {0, 0};
    size_t halfKeys_[2] = {0, 0};
    // When the connection's keyboard was made, and whether it was the seat's first keyboard
    // (whose clients may not have taken it up yet).
    uint32_t keyboardAddedAt_ = 0;
    bool awaitTakeUp_ = false;

    Log& log_;
    std::string displayName_;
    bool logged_ = false;
};

}  // namespace kt57::platform
