#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kt57 {

class SkinView;
class PageSkinFactory;

// The mouse's four configuration pages as the device object drives them: the Qt pages implement
// it; headless runs attach none, and then every page step of the device object is skipped. Page
// numbers: 0 Performance, 1 DPI, 2 Backlight, 3 Assignment.
class Kt57PageView {
  public:
    virtual ~Kt57PageView() = default;

    // Prepares freshly created page skins (fonts, ranges, radio groups, hidden "Led Sim"
    // elements) and the page controls. False when a control could not be created.
    virtual bool PreparePages() = 0;
    virtual void ApplyPageLanguage() = 0;

    // Redraws every page from the shown profile.
    virtual void RedrawPages() = 0;
    virtual void RedrawPerformancePage() = 0;
    // Rebuilds the DPI page for the current stage count and DPI step count.
    virtual void BuildDpiPage() = 0;
    virtual void RedrawDpiStages(bool withEditFields) = 0;
    virtual void RedrawBacklightPage() = 0;

    // Whether the page's skin has at least one of "Led Sim1" … "Led Sim6".
    virtual bool LedSimulationShown(int page) const = 0;
    // Paints "Led Sim1" … "Led Sim6" with the colours (0x00BBGGRR) at a brightness factor in
    // percent, and redraws the page.
    virtual void PaintLedSimulation(int page, const std::array<uint32_t, 6>& colours,
                                    int brightnessPercent) = 0;

    // The Assignment page shows the FN layer.
    virtual bool FnLayerShown() const = 0;

    // What the LED poll asks of the main window beyond HostServices.
    virtual bool IsMainWindowForeground() const = 0;
    virtual bool IsLeftMouseButtonDown() const = 0;
};

}  // namespace kt57
