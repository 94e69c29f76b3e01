/*
 * Answers key-name questions by forwarding each one to an inner service, which the first question
 * creates and later questions reuse.
 */
#include "app/LazyKeyNameService.h"

namespace kt57::gui {

LazyKeyNameService::LazyKeyNameService(Factory make) : make_(std::move(make)) {}

LazyKeyNameService::~LazyKeyNameService() = default;

const KeyNameService& LazyKeyNameService::Inner() const {
    if (!inner_) {
        // Calling an empty std::function would throw, so the factory is tested first.
        if (make_) inner_ = make_();
        if (!inner_) inner_ = std::make_unique<BuiltInKeyNameService>();
    }
    return *inner_;
}

std::u16string LazyKeyNameService::KeyNameText(uint32_t request) const {
    return Inner().KeyNameText(request);
}

uint32_t LazyKeyNameService::ScanCodeFromVirtualKey(uint32_t virtualKey) const {
    return Inner().ScanCodeFromVirtualKey(virtualKey);
}

}  // namespace kt57::gui
