/*
 * Drives device discovery on Linux from a single timer. With at least one udev monitor, each tick
 * drains the waiting events into the hot-plug logic, which was given two actions to call back, a
 * plain and a forced enumeration of the inner controller. With no monitor, the tick enumerates
 * directly, by default every 2000 ms instead of polling every 100 ms. The public methods pass
 * straight through to the inner controller.
 */
#include "platform/hid/linux/LinuxHidController.h"

namespace kt57::platform {

LinuxHidController::LinuxHidController(EventLoop& loop, Log& log)
    : LinuxHidController(loop, log, Options{}) {}

LinuxHidController::LinuxHidController(EventLoop& loop, Log& log, Options options)
    : system_(options.sysfsRoot, options.enumerator),
      controller_(loop, log, system_),
      hotplug_(loop,
               HidrawHotplug::Actions{[this] { controller_.Enumerate(); },
                                      [this] { controller_.EnumerateForced(); }},
               options.settleMs),
      timer_(loop.CreateTimer()) {
    std::string udevError;
    std::string kernelError;
    if (options.useUdev) {
        // Both sources: without the device manager only kernel events arrive; with it, its
        // events tell when a node is ready for us.
        udev_ = UdevMonitor::Create(UeventSource::Udev, udevError);
        kernel_ = UdevMonitor::Create(UeventSource::Kernel, kernelError);
    } else {
        udevError = "monitors switched off";
    }
    // One working source is enough. The error texts are logged just when both are absent.
    if (HasMonitor()) {
        timer_->SetInterval(options.monitorPollMs);
        timer_->SetHandler([this] { PollMonitors(); });
    } else {
        log.Write("HID hot-plug: no device event monitor (" + udevError +
                  (kernelError.empty() ? "" : "; " + kernelError) +
                  "); looking for devices every " + std::to_string(options.fallbackPollMs) +
                  " ms instead");
        timer_->SetInterval(options.fallbackPollMs);
        timer_->SetHandler([this] { controller_.Enumerate(); });
    }
    timer_->Start();
}

LinuxHidController::~LinuxHidController() {
    // The timer's handler captures this, so ticking has to end before the members it uses are
    // destroyed.
    timer_->Stop();
}

void LinuxHidController::PollMonitors() {
    // Within one tick the udev events are handed over before the kernel ones, whatever order they
    // arrived in.
    for (UdevMonitor* monitor : {udev_.get(), kernel_.get()}) {
        if (!monitor) continue;
        for (const auto& event : monitor->Receive()) hotplug_.OnEvent(event);
    }
}

void LinuxHidController::SetDeviceChangeHandler(DeviceChangeHandler handler) {
    controller_.SetDeviceChangeHandler(std::move(handler));
}

void LinuxHidController::SetDeviceDataHandler(DeviceDataHandler handler) {
    controller_.SetDeviceDataHandler(std::move(handler));
}

void LinuxHidController::Enumerate() {
    controller_.Enumerate();
}

std::vector<HidDevice*> LinuxHidController::Devices() const {
    return controller_.Devices();
}

HidDevice* LinuxHidController::CheckOutByCallback(const MatchCallback& match) {
    return controller_.CheckOutByCallback(match);
}

void LinuxHidController::CheckIn(HidDevice* device) {
    controller_.CheckIn(device);
}

std::unique_ptr<HidController> CreateSystemHidController(EventLoop& loop, Log& log) {
    return std::make_unique<LinuxHidController>(loop, log);
}

}  // namespace kt57::platform
