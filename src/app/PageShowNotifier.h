#pragma once

#include <functional>
#include <memory>
#include <string>

#include "device/SkinView.h"

namespace kt57 {
class TClassDevice;
}  // namespace kt57

namespace kt57::gui {

// A device's page skin that reports each Show() after the page is on screen. The device layer
// changes its page on its own (a reload, a device change, the registry's selection); the main
// window follows through this report instead of only through its own tab clicks.
class NotifyingPageSkin : public SkinView {
  public:
    NotifyingPageSkin(std::unique_ptr<SkinView> inner, std::function<void()> onShown);
    ~NotifyingPageSkin() override;

    SkinView& Inner() const { return *inner_; }

    void SetElementText(const std::string& element, const std::u16string& text) override;
    void SetElementTextStyle(const std::string& element, const ElementTextStyle& style) override;
    void SetElementTextColour(const std::string& element, uint32_t colour) override;
    void SetElementEnabled(const std::string& element, bool enabled) override;
    void SetElementPicture(const std::string& element, const std::string& file) override;
    void Show() override;
    void ResetPointerState() override;
    void SetFont(const std::u16string& fontName, int charset) override;

  private:
    std::unique_ptr<SkinView> inner_;
    std::function<void()> onShown_;
};

// Wraps the page skins another factory makes for one device in NotifyingPageSkin. The skins it
// makes do not refer to it: it may go once the device's page skins are built.
class PageShowNotifier : public PageSkinFactory {
  public:
    using Handler = std::function<void(const TClassDevice& device, int page)>;
    PageShowNotifier(PageSkinFactory& inner, const TClassDevice& device, Handler onShown);

    std::unique_ptr<SkinView> CreatePageSkin(int page, const std::string& skinsFolder,
                                             const std::string& iniName,
                                             SkinView* mainSkin) override;

  private:
    PageSkinFactory& inner_;
    const TClassDevice& device_;
    Handler onShown_;
};

}  // namespace kt57::gui
