#pragma once

#include <QString>

#include <memory>
#include <string>

#include "device/SkinView.h"
#include "skin/TSkin.h"

namespace kt57::gui {

// The device layer's view of a live skin: forwards to a TSkin it owns. Page skins share their
// owner form with their sibling pages; Show() makes this page the visible one among the views
// that share a group.
class TSkinView : public SkinView {
  public:
    explicit TSkinView(std::unique_ptr<TSkin> skin, int pageGroup = -1);
    ~TSkinView() override;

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

    // Element names of the device layer are UTF-8.
    static std::u16string Name(const std::string& element);

  private:
    std::unique_ptr<TSkin> skin_;
    int pageGroup_;
};

// The TSkin behind a device-layer view made by this program; none for any other view.
TSkin* SkinOf(SkinView* view);

}  // namespace kt57::gui
