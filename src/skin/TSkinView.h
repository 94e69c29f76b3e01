#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "skin/ProgressSkinView.h"
#include "skin/TSkin.h"

namespace kt57::gui {

// The SkinView face of a live TSkin: lets the core (device pages, the main window's texts, the
// firmware update's status and progress) write into a skinned window without knowing the skin
// engine. It owns the skin or only refers to it; what differs between windows is in Options.
class TSkinView : public ProgressSkinView {
  public:
    // Where SetElementPicture finds a picture file.
    enum class Pictures : uint8_t {
        kPath,        // the file is a path of its own
        kFolder,      // the file is inside Options::pictureFolder
        kSkinFolder,  // the file is inside the skin's own folder; the element becomes a picture
    };
    struct Options {
        Pictures pictures = Pictures::kPath;
        std::string pictureFolder;
        // What Show() means for the window. Without it the skin's image control is repainted,
        // shown and raised, and with pageGroup ≥ 0 the image controls of its siblings of the
        // same group are hidden.
        std::function<void()> onShow;
        int pageGroup = -1;
        // Runs when the view goes, so a window never keeps a skin the device has freed.
        std::function<void()> onDestroy;
    };

    TSkinView(TSkin& skin, Options options);
    TSkinView(std::unique_ptr<TSkin> skin, Options options);
    ~TSkinView() override;

    TSkin& Skin() const { return skin_; }

    // Runs after each Show(), once the skin is on screen.
    void AddShownHandler(std::function<void()> handler);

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

    // Element names of the device layer are UTF-8; the skin looks them up as UTF-16.
    static std::u16string Name(const std::string& element);

  private:
    std::unique_ptr<TSkin> owned_;
    TSkin& skin_;
    Options options_;
    std::vector<std::function<void()>> shown_;
};

// The TSkin behind a device-layer view of one of this program's windows; none for any other view.
TSkin* SkinOf(SkinView* view);

}  // namespace kt57::gui
