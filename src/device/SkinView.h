#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kt57 {

// Drawing style of a text element: colours are 0x00BBGGRR.
struct ElementTextStyle {
    uint32_t textColour = 0x808080;
    uint32_t highlightColour = 0xC0C0C0;
    uint32_t highlightColour2 = 0xFFFFFF;
    int fontSize = 14;
};

// The part of a live window skin that the device layer drives: the main window's skin and the
// four configuration pages of a device. The Qt skin engine implements it; headless runs have
// none. Elements are found by exact name; an unknown name does nothing.
class SkinView {
  public:
    virtual ~SkinView() = default;

    virtual void SetElementText(const std::string& element, const std::u16string& text) = 0;
    virtual void SetElementTextStyle(const std::string& element, const ElementTextStyle& style) = 0;
    virtual void SetElementTextColour(const std::string& element, uint32_t colour) = 0;
    virtual void SetElementEnabled(const std::string& element, bool enabled) = 0;
    // Loads a picture file (a path below the skins folder) into a picture element.
    virtual void SetElementPicture(const std::string& element, const std::string& file) = 0;

    // Shows the skin's window (a page becomes the visible page).
    virtual void Show() = 0;
    // Forgets hover and drag state, as if the mouse pointer had left the window.
    virtual void ResetPointerState() = 0;
    virtual void SetFont(const std::u16string& fontName, int charset) = 0;
};

}  // namespace kt57

namespace kt57 {

// Builds the skins of a device's configuration pages; the Qt pages provide one, headless runs
// have none (and so no page skins).
class PageSkinFactory {
  public:
    virtual ~PageSkinFactory() = default;
    // page 0 … 3; iniName is the page's skin file inside skinsFolder. Returns none on failure.
    virtual std::unique_ptr<SkinView> CreatePageSkin(int page, const std::string& skinsFolder,
                                                     const std::string& iniName,
                                                     SkinView* mainSkin) = 0;
};

}  // namespace kt57
