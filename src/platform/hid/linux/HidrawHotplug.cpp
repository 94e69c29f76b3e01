/*
 * Decides from a hidraw event's action and source whether the bus is looked at immediately, after
 * a settling delay or both, calling through Actions, whose empty members are skipped.
 */
#include "platform/hid/linux/HidrawHotplug.h"

#include <utility>

namespace kt57::platform {

HidrawHotplug::HidrawHotplug(EventLoop& loop, Actions actions, uint32_t settleMs)
    : loop_(loop), actions_(std::move(actions)), settleMs_(settleMs) {}

HidrawHotplug::~HidrawHotplug() = default;

void HidrawHotplug::OnEvent(const HidrawUevent& event) {
    if (event.action == "add") {
        if (event.source == UeventSource::Udev) {
            if (actions_.enumerateForced) actions_.enumerateForced();
        } else {
            LookLater();
        }
    } else if (event.action == "remove") {
        if (actions_.enumerate) actions_.enumerate();
        LookLater();
    } else if (event.action == "change") {
        if (actions_.enumerate) actions_.enumerate();
    }
}

void HidrawHotplug::LookLater() {
    // With 500 ms to settle, events at 0 and 300 take tickets 1 and 2: the task at 500 finds 2
    // pending and returns, the one at 800 looks.
    const uint64_t ticket = ++pendingLook_;
    std::weak_ptr<bool> token = alive_;
    // The token is tested first because a destroyed object has no pendingLook_ to read.
    loop_.PostDelayed(settleMs_, [this, token, ticket] {
        // Only the latest event's look runs; earlier ones are covered by it.
        if (token.expired() || ticket != pendingLook_) return;
        if (actions_.enumerate) actions_.enumerate();
    });
}

}  // namespace kt57::platform
