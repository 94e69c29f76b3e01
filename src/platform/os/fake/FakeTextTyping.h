/*
 * Keeps accepted texts in call order for later inspection.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/os/TextTyping.h"

namespace kt57::platform {

// Records what would have been typed.
class FakeTextTyping : public TextTyping {
  public:
    bool available = true;
    std::vector<std::u16string> typed;

    bool TypeText(const std::u16string& text) override {
        // A refused text is not recorded, so typed holds successes only.
        if (!available) return false;
        typed.push_back(text);
        return true;
    }
};

}  // namespace kt57::platform
