/*
 * Keeps pointer settings in plain members and notes each accepted change as text, so a caller can
 * check both the final values and the order of the sets. One flag makes all getters and setters
 * fail together. On platforms other than Linux and Windows it also supplies the system backend,
 * which holds no values and refuses every change.
 */
#include "platform/os/fake/FakePointerSettings.h"

#include "platform/Log.h"

namespace kt57::platform {

std::optional<int> FakePointerSettings::GetAcceleration() {
    if (unavailable) return std::nullopt;
    return acceleration;
}

// A refused set leaves both the value and the list of changes untouched.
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
    // The value is neither range-checked nor compared with the old one: setting 12 twice records
    // "speed=12" twice.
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

#if !defined(__linux__) && !defined(_WIN32)
namespace {
// Desktops without a backend of ours: nothing is read or changed, and the log says so once.
class NoPointerSettings : public PointerSettings {
  public:
    explicit NoPointerSettings(Log& log) : log_(log) {}
    std::optional<int> GetAcceleration() override { return std::nullopt; }
    bool SetAcceleration(int) override { return Unsupported(); }
    std::optional<int> GetMouseSpeed() override { return std::nullopt; }
    bool SetMouseSpeed(int) override { return Unsupported(); }
    std::optional<int> GetDoubleClickTime() override { return std::nullopt; }
    bool SetDoubleClickTime(int) override { return Unsupported(); }

  private:
    // Shared by the three setters, so one message covers them all. The getters return none without
    // logging.
    bool Unsupported() {
        if (!logged_) log_.Write("pointer settings: this desktop offers no way to change them");
        logged_ = true;
        return false;
    }
    Log& log_;
    bool logged_ = false;
};
}  // namespace

std::unique_ptr<PointerSettings> CreateSystemPointerSettings(Log& log) {
    return std::make_unique<NoPointerSettings>(log);
}
#endif

}  // namespace kt57::platform
