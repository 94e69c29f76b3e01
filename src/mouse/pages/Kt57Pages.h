#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mouse/Kt57PageView.h"
#include "mouse/pages/AssignmentPage.h"
#include "mouse/pages/BacklightPage.h"
#include "mouse/pages/DpiPage.h"
#include "mouse/pages/PageContext.h"
#include "mouse/pages/PerformancePage.h"

namespace kt57::gui {

// The mouse's four configuration pages on Qt: the page view the mouse object drives and the
// factory it builds its page skins with. The page skins are drawn on `pageParent` (the main
// window's form) at the "Page Pos" position, one page visible at a time; the controls the
// pages lay over elements (the DPI edit fields, the colour plane with its bar and the RGB edit
// fields) are children of the same form.
//
// Use: construct it (it attaches itself to the mouse), SetPagePosition with the "Page Pos"
// corner, then let the mouse's CreatePageSkins run with this object as the factory.
class Kt57Pages : public kt57::Kt57PageView, public kt57::PageSkinFactory {
  public:
    Kt57Pages(TClassDeviceKT57Mx& mouse, HostServices& host, WidgetServices& widgets,
              SkinHost& skinHost, QWidget* pageParent);
    ~Kt57Pages() override;
    Kt57Pages(const Kt57Pages&) = delete;
    Kt57Pages& operator=(const Kt57Pages&) = delete;

    void SetPagePosition(int left, int top);

    // ---- PageSkinFactory -------------------------------------------------------------------
    std::unique_ptr<kt57::SkinView> CreatePageSkin(int page, const std::string& skinsFolder,
                                                   const std::string& iniName,
                                                   kt57::SkinView* mainSkin) override;

    // ---- Kt57PageView ----------------------------------------------------------------------
    bool PreparePages() override;
    void ApplyPageLanguage() override;
    void RedrawPages() override;
    void RedrawPerformancePage() override;
    void BuildDpiPage() override;
    void RedrawDpiStages(bool withEditFields) override;
    void RedrawBacklightPage() override;
    bool LedSimulationShown(int page) const override;
    void PaintLedSimulation(int page, const std::array<uint32_t, 6>& colours,
                            int brightnessPercent) override;
    bool FnLayerShown() const override { return assignment_.FnLayerShown(); }
    bool IsMainWindowForeground() const override;
    bool IsLeftMouseButtonDown() const override;

    // ---- for the application and tests -----------------------------------------------------
    TSkin* PageSkin(int page) const;
    PerformancePage& Performance() { return performance_; }
    DpiPage& Dpi() { return dpi_; }
    BacklightPage& Backlight() { return backlight_; }
    AssignmentPage& Assignment() { return assignment_; }
    // The page whose skin is on screen, −1 for none.
    int VisiblePage() const { return visiblePage_; }

    // Every page with real content, named after its skin file without folder and extension
    // ("skin_dpi"). Selects each page on the mouse in turn, then the one shown before.
    std::vector<std::pair<std::string, QImage>> RenderForTour();

  private:
    void OnPageElement(int page, TSkinButton& element);
    void ShowPageSkin(int page);
    void DetachPage(int page);

    PageContext ctx_;
    QPointer<QWidget> pageParent_;
    int pageLeft_ = 0;
    int pageTop_ = 0;
    PerformancePage performance_{ctx_};
    DpiPage dpi_{ctx_};
    BacklightPage backlight_{ctx_};
    AssignmentPage assignment_{ctx_};
    std::array<bool, kPageSkinCount> ledShown_{};
    int visiblePage_ = -1;
    std::unique_ptr<QObject> windowWatch_;  // wakes the LED poll (filters the main window)
};

// The pages for the screenshot tour (see Kt57Pages::RenderForTour).
std::vector<std::pair<std::string, QImage>> RenderKt57PagesForTour(Kt57Pages& pages);

}  // namespace kt57::gui
