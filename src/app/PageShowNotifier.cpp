#include "app/PageShowNotifier.h"

namespace kt57::gui {

NotifyingPageSkin::NotifyingPageSkin(std::unique_ptr<SkinView> inner, std::function<void()> onShown)
    : inner_(std::move(inner)), onShown_(std::move(onShown)) {}

NotifyingPageSkin::~NotifyingPageSkin() = default;

void NotifyingPageSkin::SetElementText(const std::string& element, const std::u16string& text) {
    inner_->SetElementText(element, text);
}

void NotifyingPageSkin::SetElementTextStyle(const std::string& element,
                                            const ElementTextStyle& style) {
    inner_->SetElementTextStyle(element, style);
}

void NotifyingPageSkin::SetElementTextColour(const std::string& element, uint32_t colour) {
    inner_->SetElementTextColour(element, colour);
}

void NotifyingPageSkin::SetElementEnabled(const std::string& element, bool enabled) {
    inner_->SetElementEnabled(element, enabled);
}

void NotifyingPageSkin::SetElementPicture(const std::string& element, const std::string& file) {
    inner_->SetElementPicture(element, file);
}

void NotifyingPageSkin::Show() {
    inner_->Show();
    if (onShown_) onShown_();
}

void NotifyingPageSkin::ResetPointerState() {
    inner_->ResetPointerState();
}

void NotifyingPageSkin::SetFont(const std::u16string& fontName, int charset) {
    inner_->SetFont(fontName, charset);
}

PageShowNotifier::PageShowNotifier(PageSkinFactory& inner, const TClassDevice& device,
                                   Handler onShown)
    : inner_(inner), device_(device), onShown_(std::move(onShown)) {}

std::unique_ptr<SkinView> PageShowNotifier::CreatePageSkin(int page, const std::string& skinsFolder,
                                                           const std::string& iniName,
                                                           SkinView* mainSkin) {
    std::unique_ptr<SkinView> skin = inner_.CreatePageSkin(page, skinsFolder, iniName, mainSkin);
    if (!skin) return skin;
    const TClassDevice* device = &device_;
    return std::make_unique<NotifyingPageSkin>(std::move(skin), [handler = onShown_, device, page] {
        if (handler) handler(*device, page);
    });
}

}  // namespace kt57::gui
