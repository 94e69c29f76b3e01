#pragma once

#include <memory>

#include "platform/os/TextTyping.h"

namespace kt57::platform {

// Types through the XTest extension: each character becomes the key press and release of the
// key that carries its keysym (with Shift when it sits on the shifted level); a character no key
// carries is put for the moment on a spare key code. libX11 and libXtst are loaded at run time;
// without them, without a display or without the extension, typing is unsupported and the log
// says so once.
class XTestTextTyping : public TextTyping {
  public:
    explicit XTestTextTyping(Log& log);
    ~XTestTextTyping() override;
    bool TypeText(const std::u16string& text) override;

    // The keysym of a Unicode character (Latin-1 directly, the rest as 0x01000000 + code point;
    // control characters Tab, line feed and carriage return as their keys). 0 for none.
    static unsigned long KeysymOfCharacter(char32_t c);

  private:
    struct Api;
    bool Open();
    void Unsupported(const char* why);

    Log& log_;
    std::unique_ptr<Api> api_;
    bool logged_ = false;
};

}  // namespace kt57::platform
