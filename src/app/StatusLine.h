#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/EventLoop.h"

namespace kt57::gui {

class TSkin;

// The short answer the main window gives to an action (saved, imported, a failed write …) on its
// "Status Line" element: shown for kShowMs, success in the accent colour, failure in red. A skin
// without the element shows nothing.
class StatusLine {
  public:
    static constexpr uint32_t kShowMs = 3000;
    static constexpr uint32_t kSuccessColour = 0xFBB720;  // the accent, 0x00BBGGRR
    static constexpr uint32_t kFailureColour = 0x3C3CFF;  // red

    explicit StatusLine(platform::EventLoop& loop);

    // Runs when the answer goes (after kShowMs, or cleared).
    void SetClearedHandler(std::function<void()> handler) { cleared_ = std::move(handler); }
    // The skin the line is drawn on (the main skin); none clears it.
    void SetSkin(TSkin* skin);
    void Show(const std::u16string& text, bool failure);
    void Clear();
    bool Showing() const { return !text_.empty(); }
    const std::u16string& Text() const { return text_; }
    bool Failure() const { return failure_; }

  private:
    void Draw();
    std::unique_ptr<platform::Timer> timer_;
    TSkin* skin_ = nullptr;
    std::u16string text_;
    bool failure_ = false;
    std::function<void()> cleared_;
};

}  // namespace kt57::gui
