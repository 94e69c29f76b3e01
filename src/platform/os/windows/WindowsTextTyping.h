#pragma once

#include <windows.h>

#include <vector>

#include "platform/os/TextTyping.h"

namespace kt57::platform {

// Types through SendInput as Unicode key events (KEYEVENTF_UNICODE), so the text arrives as it is
// whatever the keyboard layout: a key down and a key up per UTF-16 unit (a character outside the
// basic plane is its two surrogates, as the system expects).
class WindowsTextTyping : public TextTyping {
  public:
    explicit WindowsTextTyping(Log& log);
    bool TypeText(const std::u16string& text) override;

    // The events that type text.
    static std::vector<INPUT> UnicodeEvents(const std::u16string& text);

  private:
    Log& log_;
    bool logged_ = false;
};

}  // namespace kt57::platform
