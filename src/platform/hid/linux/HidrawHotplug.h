#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/EventLoop.h"
#include "platform/hid/linux/UdevMonitor.h"

namespace kt57::platform {

// Turns hidraw device events into looks at the bus.
//
// - An arrival reported by the device manager is looked at at once, with the device-change event
//   raised even if the interface was already listed: a kernel event may have listed it before
//   its permissions were set, and the registry's check-out deserves another try.
// - An arrival reported by the kernel is looked at settleMs later, when the device manager (if
//   it runs) has created the node and set its permissions.
// - A removal is looked at at once and again settleMs later: the kernel announces a removal just
//   before the node's sysfs entry goes away.
// Repeated events within the settle time share one delayed look.
class HidrawHotplug {
  public:
    static constexpr uint32_t kDefaultSettleMs = 500;

    struct Actions {
        std::function<void()> enumerate;
        std::function<void()> enumerateForced;
    };

    HidrawHotplug(EventLoop& loop, Actions actions, uint32_t settleMs = kDefaultSettleMs);
    ~HidrawHotplug();

    void OnEvent(const HidrawUevent& event);

  private:
    void LookLater();

    EventLoop& loop_;
    Actions actions_;
    uint32_t settleMs_;
    uint64_t pendingLook_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kt57::platform
