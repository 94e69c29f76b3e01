#include "cli/CliApplication.h"

#include "platform/QueuedEventLoop.h"

namespace kt57::cli {

std::unique_ptr<CliApplication> CliApplication::Create(const CliContext& context,
                                                       std::string& error) {
    static const CliHooks kNoHooks;
    const CliHooks& hooks = context.hooks ? *context.hooks : kNoHooks;
    const CliOptions& options = context.options;

    std::unique_ptr<platform::EventLoop> loop =
        hooks.makeLoop ? hooks.makeLoop() : std::make_unique<platform::HeadlessEventLoop>();

    std::unique_ptr<CliApplication> app(new CliApplication());
    std::unique_ptr<platform::HidController> controller;
    if (options.emulate) {
        if (!hooks.attachEmulator) {
            error = "the emulated KT57 is not available in this build";
            return nullptr;
        }
        auto bus = std::make_unique<platform::EmulatedHidBus>(*loop);
        bool ok = true;
        app->emulator_ = hooks.attachEmulator(*bus, *loop, options, ok, error);
        if (!ok) {
            if (error.empty()) error = "the emulated KT57 could not be started";
            return nullptr;
        }
        app->bus_ = bus.get();
        controller = std::move(bus);
    } else {
        if (!hooks.makeSystemController) {
            error = "no HID backend is available in this build";
            return nullptr;
        }
        controller = hooks.makeSystemController(*loop, error);
        if (!controller) {
            if (error.empty()) error = "the HID devices could not be listed";
            return nullptr;
        }
    }
    app->context_ = std::make_unique<ApplicationContext>(
        std::move(loop), std::move(controller),
        [](platform::EventLoop& l, platform::HidController& c) {
            auto host = std::make_unique<HeadlessHostServices>(l);
            host->SetHidController(&c);
            return host;
        });
    return app;
}

CliApplication::~CliApplication() {
    // The emulated mouse's keep-alive goes first, then the context (registry, host, bus, loop).
    emulator_.reset();
    context_.reset();
}

}  // namespace kt57::cli
