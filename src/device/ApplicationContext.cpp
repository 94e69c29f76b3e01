#include "device/ApplicationContext.h"

namespace kt57 {

ApplicationContext::ApplicationContext(std::unique_ptr<platform::EventLoop> loop,
                                       std::unique_ptr<platform::HidController> controller,
                                       const HostMaker& makeHost)
    : loop_(std::move(loop)), controller_(std::move(controller)) {
    host_ = makeHost(*loop_, *controller_);
    registry_ = std::make_unique<DeviceRegistry>(*loop_, *controller_, *host_);
}

ApplicationContext::~ApplicationContext() {
    registry_.reset();
    host_.reset();
    controller_.reset();
    loop_.reset();
}

bool ApplicationContext::Start(const std::vector<DeviceFactory>& factories) {
    if (!registry_->CreateDevices(factories)) return false;
    registry_->ConnectController();
    registry_->SetStartupComplete(true);
    // Enumerate raises the change event on the first look already; the direct call covers a
    // controller that reports through the loop instead.
    controller_->Enumerate();
    registry_->HidCtrlDeviceChange();
    return true;
}

}  // namespace kt57
