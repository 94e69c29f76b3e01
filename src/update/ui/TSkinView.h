#pragma once

#include <functional>
#include <string>

#include "skin/TSkin.h"
#include "update/ui/ProgressSkinView.h"

namespace kt57::gui {

// The SkinView face of a live TSkin: lets the core (the firmware update's status and progress)
// write into a skinned window without knowing the skin engine. It does not own the skin.
class TSkinView : public ProgressSkinView {
  public:
    // skinsFolder is where pictures named by SetElementPicture are found; onShow runs for Show()
    // (the window decides what showing its skin means).
    TSkinView(TSkin& skin, std::string skinsFolder, std::function<void()> onShow = {});

    TSkin& Skin() const { return skin_; }

    void SetElementText(const std::string& element, const std::u16string& text) override;
    void SetElementTextStyle(const std::string& element, const ElementTextStyle& style) override;
    void SetElementTextColour(const std::string& element, uint32_t colour) override;
    void SetElementEnabled(const std::string& element, bool enabled) override;
    void SetElementPicture(const std::string& element, const std::string& file) override;
    void Show() override;
    void ResetPointerState() override;
    void SetFont(const std::u16string& fontName, int charset) override;

    void SetPercentageRange(const std::string& element, int minimum, int maximum,
                            int value) override;
    void SetPercentageValue(const std::string& element, int value) override;
    bool PercentageMaximum(const std::string& element, int& maximum) const override;

  private:
    TSkin& skin_;
    std::string skinsFolder_;
    std::function<void()> onShow_;
};

}  // namespace kt57::gui
