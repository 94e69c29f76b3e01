#pragma once

#include <functional>
#include <memory>
#include <string>

#include "device/SkinView.h"

namespace kt57 {
class TClassDevice;
}  // namespace kt57

namespace kt57::gui {

// Has the page skins another factory makes for one device report each Show() after the page is
// on screen. The device layer changes its page on its own (a reload, a device change, the
// registry's selection); the main window follows through this report instead of only through
// its own tab clicks. The skins it makes do not refer to it: it may go once the device's page
// skins are built.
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
