#pragma once

#include <functional>
#include <memory>

#include "support/KeyNameService.h"

namespace kt57::gui {

// A key-name service made on its first use: the system's service compiles a keyboard map,
// which a start that names no key (most of them) need not wait for.
class LazyKeyNameService : public KeyNameService {
  public:
    using Factory = std::function<std::unique_ptr<KeyNameService>()>;
    explicit LazyKeyNameService(Factory make);
    ~LazyKeyNameService() override;

    std::u16string KeyNameText(uint32_t request) const override;
    uint32_t ScanCodeFromVirtualKey(uint32_t virtualKey) const override;

    bool Made() const { return inner_ != nullptr; }

  private:
    const KeyNameService& Inner() const;

    Factory make_;
    // Made on the first question; a factory that makes nothing leaves the built-in table.
    mutable std::unique_ptr<KeyNameService> inner_;
};

}  // namespace kt57::gui
