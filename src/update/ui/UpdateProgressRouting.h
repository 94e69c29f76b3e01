#pragma once

#include <string>

namespace kt57 {
class HostServices;
class SkinView;
}  // namespace kt57

namespace kt57::gui {

// Where a running firmware update shows its state text and progress: the skin, state element
// and progress element handed over with SetUpdateSkin. The main window's HostServices keeps one
// and forwards its progress operations here; everything does nothing while no skin is set.
// The progress shows only on a ProgressSkinView (a plain SkinView gets the texts alone).
class UpdateProgressRouting {
  public:
    explicit UpdateProgressRouting(HostServices& host) : host_(host) {}

    void SetUpdateSkin(SkinView* skin, const std::string& stateElement,
                       const std::string& progressElement);
    void ClearUpdateSkin();
    // Range and position (the minimum) of the progress element.
    void SetProgressRange(int minimum, int maximum);
    void SetProgressPosition(int position);
    // Position <- the progress element's maximum.
    void FillProgress();
    void ShowUpdateStatus(int languageIndex);
    void ShowUpdateStatusText(const std::u16string& text);

    SkinView* UpdateSkin() const { return skin_; }
    const std::string& StateElement() const { return stateElement_; }
    const std::string& ProgressElement() const { return progressElement_; }

  private:
    HostServices& host_;
    SkinView* skin_ = nullptr;
    std::string stateElement_;
    std::string progressElement_;
};

}  // namespace kt57::gui
