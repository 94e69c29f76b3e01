#pragma once

#include <memory>
#include <string>

namespace kt57::platform {

class Log;

// Types a text into the window that has the keyboard focus, as if the user typed it.
class TextTyping {
  public:
    virtual ~TextTyping() = default;
    // False when nothing could be typed (no way to inject keys on this desktop).
    virtual bool TypeText(const std::u16string& text) = 0;
};

// On X11 through the XTest extension, on Wayland through the compositor's virtual keyboard
// (zwp_virtual_keyboard_v1); where neither is offered typing is unsupported and the log says so
// once.
std::unique_ptr<TextTyping> CreateSystemTextTyping(Log& log);

}  // namespace kt57::platform
