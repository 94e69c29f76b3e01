#pragma once

#include <functional>
#include <memory>
#include <string>

#include "device/SkinView.h"
#include "skin/TSkin.h"

namespace kt57::gui {

// One configuration page's skin as the device object holds it: the device owns this view, the
// view owns the TSkin. The pages are told when the view shows itself and when it goes away, so
// they never keep a skin the device has freed.
class PageSkinView : public kt57::SkinView {
  public:
    PageSkinView(std::unique_ptr<TSkin> skin, std::function<void()> onShow,
                 std::function<void()> onDestroy);
    ~PageSkinView() override;

    TSkin& Skin() const { return *skin_; }

    void SetElementText(const std::string& element, const std::u16string& text) override;
    void SetElementTextStyle(const std::string& element, const ElementTextStyle& style) override;
    void SetElementTextColour(const std::string& element, uint32_t colour) override;
    void SetElementEnabled(const std::string& element, bool enabled) override;
    void SetElementPicture(const std::string& element, const std::string& file) override;
    void Show() override;
    void ResetPointerState() override;
    void SetFont(const std::u16string& fontName, int charset) override;

  private:
    std::unique_ptr<TSkin> skin_;
    std::function<void()> onShow_;
    std::function<void()> onDestroy_;
};

}  // namespace kt57::gui
