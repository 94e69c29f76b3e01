/*
 * Adapts the device object's element calls to the skin engine, widening ASCII names to UTF-16 and
 * passing each call on to the owned skin. Showing and destruction go to two callbacks instead,
 * either of which may be empty. The skin pointer is used unchecked, so the view must be built with
 * a skin.
 */
#include "mouse/pages/PageSkinView.h"

#include "mouse/pages/PageText.h"

namespace kt57::gui {

PageSkinView::PageSkinView(std::unique_ptr<TSkin> skin, std::function<void()> onShow,
                           std::function<void()> onDestroy)
    : skin_(std::move(skin)), onShow_(std::move(onShow)), onDestroy_(std::move(onDestroy)) {}

PageSkinView::~PageSkinView() {
    // Members are destroyed after this body, so the skin still exists while the callback lets go
    // of it.
    if (onDestroy_) onDestroy_();
}

void PageSkinView::SetElementText(const std::string& element, const std::u16string& text) {
    skin_->SetText(Name(element), text);
}

void PageSkinView::SetElementTextStyle(const std::string& element, const ElementTextStyle& style) {
    const TSkinButton* e = skin_->FindElement(Name(element));
    if (!e) return;
    // Only the size and three colours change; the rest comes from the element itself.
    skin_->SetTextLayoutColours(Name(element), e->caption, e->alignment, style.fontSize,
                                style.textColour, style.highlightColour, style.highlightColour2,
                                e->textStyles[kStyleNormal].styleSet, !e->enabled, e->wordWrap,
                                e->fitText);
}

void PageSkinView::SetElementTextColour(const std::string& element, uint32_t colour) {
    skin_->SetTextColour(Name(element), colour, true);
}

void PageSkinView::SetElementEnabled(const std::string& element, bool enabled) {
    skin_->SetEnabled(Name(element), enabled);
}

void PageSkinView::SetElementPicture(const std::string& element, const std::string& file) {
    const std::u16string name = Name(element);
    const TSkinButton* e = skin_->FindElement(name);
    if (!e) return;
    // An element of another kind has to become a picture before a file is loaded into it.
    if (e->kind != kPicture) skin_->MakePicture(name, {});
    skin_->LoadPicture(name, skin_->Definition().givenFolder, file);
}

void PageSkinView::Show() {
    if (onShow_) onShow_();
}

void PageSkinView::ResetPointerState() {
    skin_->ResetMouse();
}

void PageSkinView::SetFont(const std::u16string& fontName, int charset) {
    skin_->SetFont(ToQString(fontName), charset, true);
}

}  // namespace kt57::gui
