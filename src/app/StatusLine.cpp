#include "app/StatusLine.h"

#include "skin/TSkin.h"

namespace kt57::gui {

namespace {
constexpr const char16_t* kElement = u"Status Line";
// The caption that shares the line's row in the default skin; it steps aside while the line shows.
constexpr const char16_t* kSharedRow = u"Not Support Caption";
constexpr int kPoints = 11;
constexpr int kLeftAligned = -1;
}  // namespace

StatusLine::StatusLine(platform::EventLoop& loop) : timer_(loop.CreateTimer()) {
    timer_->SetInterval(kShowMs);
    timer_->SetHandler([this] { Clear(); });
}

void StatusLine::SetSkin(TSkin* skin) {
    skin_ = skin;
    Draw();
}

void StatusLine::Show(const std::u16string& text, bool failure) {
    text_ = text;
    failure_ = failure;
    Draw();
    // A new answer gets its own full time.
    timer_->Stop();
    if (!text_.empty()) timer_->Start();
}

void StatusLine::Clear() {
    timer_->Stop();
    text_.clear();
    failure_ = false;
    Draw();
    if (cleared_) cleared_();
}

void StatusLine::Draw() {
    if (!skin_) return;
    const TSkinButton* line = skin_->FindElement(kElement);
    if (!line) return;
    const TSkinButton* shared = skin_->FindElement(kSharedRow);
    const bool overlap = shared && shared->bounds.left <= line->bounds.right &&
                         line->bounds.left <= shared->bounds.right &&
                         shared->bounds.top <= line->bounds.bottom &&
                         line->bounds.top <= shared->bounds.bottom;
    // Of two elements on one place only one is shown (a hidden one is not drawn): the one going
    // away is hidden first, so that its last drawing does not cover the other.
    if (text_.empty()) {
        skin_->SetVisible(kElement, false);
        if (overlap) skin_->SetVisible(kSharedRow, true);
    } else if (overlap) {
        skin_->SetVisible(kSharedRow, false);
    }
    // A caption: drawn in one colour in every state, never reacting to the mouse.
    skin_->SetTextLayout(kElement, text_, kLeftAligned, kPoints,
                         failure_ ? kFailureColour : kSuccessColour, kBold, true, false, true);
    if (!text_.empty()) {
        skin_->SetVisible(kElement, true);
        skin_->Redraw(kElement, false);
    }
}

}  // namespace kt57::gui
