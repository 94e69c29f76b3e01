#pragma once

// What the exchange and firmware benchmarks share: a scratch configuration folder and the
// program's device link (registry, mouse class) with an emulated KT57 on a virtual-time loop.

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "device/DeviceRegistry.h"
#include "device/HeadlessHostServices.h"
#include "emulator/EmulatedKt57.h"
#include "mouse/TClassDeviceKT57Mx.h"
#include "platform/QueuedEventLoop.h"
#include "platform/hid/EmulatedHidBus.h"

namespace kt57::bench {

class ScratchFolder {
  public:
    ScratchFolder() {
        std::random_device device;
        path_ = std::filesystem::temp_directory_path() /
                ("kt57-bench-" + std::to_string(device()) + std::to_string(device()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The mouse class in the registry and the emulated KT57 built from config, not yet plugged in,
// on a loop of type Loop (virtual time unless told otherwise).
template <class Loop>
struct BasicEmulatedMouseRig {
    ScratchFolder folder;
    Loop loop;
    platform::EmulatedHidBus bus{loop};
    HeadlessHostServices host{loop};
    std::unique_ptr<MouseStorage> storage = std::make_unique<MouseStorage>();
    ProfileFiles files{*storage, folder.path()};
    DeviceRegistry registry{loop, bus, host};
    std::unique_ptr<EmulatedKt57> emulated;
    TClassDeviceKT57Mx* mouse = nullptr;

    explicit BasicEmulatedMouseRig(const EmulatedKt57::Config& config,
                                   const BuiltInFirmware* builtInFirmware = nullptr) {
        emulated = std::make_unique<EmulatedKt57>(loop, bus, config);
        registry.CreateDevices({[this, builtInFirmware](platform::EventLoop& l, HostServices& h) {
            return std::make_unique<TClassDeviceKT57Mx>(
                l, h, TClassDeviceKT57Mx::Services{*storage, files, nullptr, builtInFirmware});
        }});
        mouse = static_cast<TClassDeviceKT57Mx*>(registry.DeviceAt(0));
        registry.ConnectController();
        registry.SetStartupComplete(true);
    }

    // Plugs the mouse in and lets the registry attach it (on virtual time).
    void Attach() {
        emulated->Plug();
        loop.Drain();
    }
};

using EmulatedMouseRig = BasicEmulatedMouseRig<platform::VirtualEventLoop>;

}  // namespace kt57::bench
