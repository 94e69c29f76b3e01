/*
 * Delegates the making of a page skin to the inner factory, then attaches a handler that reports
 * the device and page number when the view is shown. A null skin is passed on as it is.
 */
#include "app/PageShowNotifier.h"

#include "skin/TSkinView.h"

namespace kt57::gui {

PageShowNotifier::PageShowNotifier(PageSkinFactory& inner, const TClassDevice& device,
                                   Handler onShown)
    : inner_(inner), device_(device), onShown_(std::move(onShown)) {}

std::unique_ptr<SkinView> PageShowNotifier::CreatePageSkin(int page, const std::string& skinsFolder,
                                                           const std::string& iniName,
                                                           SkinView* mainSkin) {
    std::unique_ptr<SkinView> skin = inner_.CreatePageSkin(page, skinsFolder, iniName, mainSkin);
    if (!skin) return skin;
    // This program's factories make only TSkinViews.
    if (auto* view = dynamic_cast<TSkinView*>(skin.get())) {
        // The lambda copies the handler and this pointer instead of capturing the notifier, so the
        // device must outlive the view.
        const TClassDevice* device = &device_;
        view->AddShownHandler([handler = onShown_, device, page] {
            if (handler) handler(*device, page);
        });
    }
    return skin;
}

}  // namespace kt57::gui
