#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/CliContext.h"
#include "device/ApplicationContext.h"
#include "device/HeadlessHostServices.h"

namespace kt57::cli {

// The application context of one kt57ctl run: the loop, the controller (the hidapi backend, or
// the emulated bus with the emulated KT57 for --emulate), the headless host and the registry.
class CliApplication {
  public:
    // None (with a sentence in error) when the controller or the emulated mouse cannot be made.
    static std::unique_ptr<CliApplication> Create(const CliContext& context, std::string& error);
    ~CliApplication();

    ApplicationContext& Context() { return *context_; }
    platform::EventLoop& Loop() { return context_->Loop(); }
    platform::HidController& Controller() { return context_->Controller(); }
    HeadlessHostServices& Host() { return static_cast<HeadlessHostServices&>(context_->Host()); }
    DeviceRegistry& Registry() { return context_->Registry(); }
    // The emulated bus for --emulate, else none.
    platform::EmulatedHidBus* EmulatedBus() { return bus_; }

  private:
    CliApplication() = default;

    std::unique_ptr<ApplicationContext> context_;
    platform::EmulatedHidBus* bus_ = nullptr;
    // Destroyed before the context, so the emulated mouse goes before its bus.
    std::shared_ptr<void> emulator_;
};

}  // namespace kt57::cli
