// kt57ctl.exe on a KT57 that the system's HID controller finds (the emulated mouse behind it):
// attaching the mouse gives the desktop the pointer settings of the active profile, as on Linux.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "cli/Kt57Ctl.h"
#include "emulator/EmulatedKt57.h"
#include "mouse/Kt57Identity.h"
#include "platform/QueuedEventLoop.h"
#include "platform/hid/EmulatedHidBus.h"

namespace kt57 {
namespace {

// The desktop's values, read the way the control panel shows them.
struct DesktopPointer {
    int speed = 0;
    int acceleration = 0;
    UINT doubleClick = 0;

    static DesktopPointer Now() {
        DesktopPointer now;
        SystemParametersInfoW(SPI_GETMOUSESPEED, 0, &now.speed, 0);
        int mouse[3] = {};
        SystemParametersInfoW(SPI_GETMOUSE, 0, mouse, 0);
        now.acceleration = mouse[2] != 0 ? 1 : 0;
        now.doubleClick = GetDoubleClickTime();
        return now;
    }
    // Back as they were, in the user profile too (where the program under test wrote them).
    void Restore() const {
        constexpr UINT kStore = SPIF_UPDATEINIFILE | SPIF_SENDCHANGE;
        if (speed >= 1 && speed <= 20)
            SystemParametersInfoW(SPI_SETMOUSESPEED, 0,
                                  reinterpret_cast<void*>(static_cast<intptr_t>(speed)), kStore);
        int mouse[3] = {};
        SystemParametersInfoW(SPI_GETMOUSE, 0, mouse, 0);
        mouse[2] = acceleration;
        SystemParametersInfoW(SPI_SETMOUSE, 0, mouse, kStore);
        SystemParametersInfoW(SPI_SETDOUBLECLICKTIME, doubleClick, nullptr, kStore);
    }
};

// Whether the desktop gives back a pointer speed it was given (Wine keeps none: it reads 0
// whatever was set).
bool DesktopKeepsPointerSpeed() {
    int speed = 0;
    SystemParametersInfoW(SPI_GETMOUSESPEED, 0, &speed, 0);
    const int probe = speed == 7 ? 8 : 7;
    SystemParametersInfoW(SPI_SETMOUSESPEED, 0,
                          reinterpret_cast<void*>(static_cast<intptr_t>(probe)), 0);
    int seen = 0;
    SystemParametersInfoW(SPI_GETMOUSESPEED, 0, &seen, 0);
    if (speed >= 1 && speed <= 20)
        SystemParametersInfoW(SPI_SETMOUSESPEED, 0,
                              reinterpret_cast<void*>(static_cast<intptr_t>(speed)), 0);
    return seen == probe;
}

// A system HID controller with a KT57 plugged in: not --emulate, so the run is given the
// desktop's own pointer settings.
class SystemBusWithKt57 : public platform::HidController {
  public:
    explicit SystemBusWithKt57(platform::EventLoop& loop)
        : bus_(loop),
          mouse_(EmulatedKt57::Fresh(loop, bus_, kKt57DefaultVendorId, kKt57DefaultProductId)) {
        mouse_->Plug();
    }
    void SetDeviceChangeHandler(DeviceChangeHandler h) override {
        bus_.SetDeviceChangeHandler(std::move(h));
    }
    void SetDeviceDataHandler(DeviceDataHandler h) override {
        bus_.SetDeviceDataHandler(std::move(h));
    }
    void Enumerate() override { bus_.Enumerate(); }
    std::vector<platform::HidDevice*> Devices() const override { return bus_.Devices(); }
    platform::HidDevice* CheckOutByCallback(const MatchCallback& match) override {
        return bus_.CheckOutByCallback(match);
    }
    void CheckIn(platform::HidDevice* device) override { bus_.CheckIn(device); }

  private:
    platform::EmulatedHidBus bus_;
    std::unique_ptr<EmulatedKt57> mouse_;  // goes before its bus
};

TEST(WindowsPointerSettingsCli, AttachingTheMouseAppliesTheActiveProfilesPointerSettings) {
    const DesktopPointer before = DesktopPointer::Now();
    struct RestoreAtEnd {
        const DesktopPointer& values;
        ~RestoreAtEnd() { values.Restore(); }
    } restore{before};

    // Values unlike the desktop's, so that only applying them can bring the desktop there.
    const int speed = before.speed == 14 ? 6 : 14;
    const int acceleration = before.acceleration == 0 ? 1 : 0;
    const int doubleClick = before.doubleClick == 480 ? 620 : 480;

    test::TempFolder root;
    cli::CliHooks hooks;
    hooks.makeLoop = [] { return std::make_unique<platform::VirtualEventLoop>(); };
    hooks.makeSystemController = [](platform::EventLoop& loop, std::string&) {
        return std::make_unique<SystemBusWithKt57>(loop);
    };
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--config-dir", (root.path() / "config").string()});
        std::ostringstream out, err;
        const int status = cli::RunKt57Ctl(args, out, err, hooks, {});
        EXPECT_EQ(status, 0) << err.str();
    };
    run({"profile", "set", "1", "--no-apply", "cursor-speed=" + std::to_string(speed),
         "acceleration=" + std::to_string(acceleration),
         "double-click=" + std::to_string(doubleClick)});
    // Editing the profile file alone (--no-apply) changes nothing on the desktop.
    EXPECT_EQ(DesktopPointer::Now().doubleClick, before.doubleClick);
    run({"apply", "--profile", "1"});

    const DesktopPointer after = DesktopPointer::Now();
    if (DesktopKeepsPointerSpeed()) {
        EXPECT_EQ(after.speed, speed);
    }
    EXPECT_EQ(after.acceleration, acceleration);
    EXPECT_EQ(after.doubleClick, static_cast<UINT>(doubleClick));
}

}  // namespace
}  // namespace kt57

#endif  // _WIN32
