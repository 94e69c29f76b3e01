#include "platform/os/fake/FakePointerSettings.h"

namespace kt57::platform {

std::optional<int> FakePointerSettings::GetAcceleration() {
    if (unavailable) return std::nullopt;
    return acceleration;
}

bool FakePointerSettings::SetAcceleration(int value) {
    if (unavailable) return false;
    acceleration = value;
    changes.push_back("acceleration=" + std::to_string(value));
    return true;
}

std::optional<int> FakePointerSettings::GetMouseSpeed() {
    if (unavailable) return std::nullopt;
    return mouseSpeed;
}

bool FakePointerSettings::SetMouseSpeed(int value) {
    if (unavailable) return false;
    mouseSpeed = value;
    changes.push_back("speed=" + std::to_string(value));
    return true;
}

std::optional<int> FakePointerSettings::GetDoubleClickTime() {
    if (unavailable) return std::nullopt;
    return doubleClickTime;
}

bool FakePointerSettings::SetDoubleClickTime(int value) {
    if (unavailable) return false;
    doubleClickTime = value;
    changes.push_back("double-click=" + std::to_string(value));
    return true;
}

}  // namespace kt57::platform
