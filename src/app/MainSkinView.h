#pragma once

#include <QString>

#include <memory>
#include <string>

#include "skin/TSkin.h"
#include "update/ui/ProgressSkinView.h"

namespace kt57::gui {

// The device layer's view of a skin this program owns: forwards to a TSkin it owns. Page skins
// share their owner form with their sibling pages; Show() makes this page the visible one among
// the views that share a group. It drives percentage displays too, so the main window's skin can
// show a firmware update's progress.
class MainSkinView : public ProgressSkinView {
  public:
    explicit MainSkinView(std::unique_ptr<TSkin> skin, int pageGroup = -1);
    ~MainSkinView() override;

    TSkin& Skin() const { return *skin_; }
    int PageGroup() const { return pageGroup_; }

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

    // Element names of the device layer are UTF-8.
    static std::u16string Name(const std::string& element);

  private:
    std::unique_ptr<TSkin> skin_;
    int pageGroup_;
};

// The TSkin behind a device-layer view of one of this program's windows (the main window, the
// configuration pages, the update window); none for any other view.
TSkin* SkinOf(SkinView* view);

}  // namespace kt57::gui
