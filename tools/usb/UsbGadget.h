#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "UhidFront.h"
#include "platform/EventLoop.h"

namespace kt57::usb {

// Where the gadget is made: configfs, the USB device controller to bind to (the first one in
// /sys/class/udc when empty) and the folder FunctionFS is mounted on.
struct GadgetOptions {
    std::string configfs = "/sys/kernel/config";
    std::string name = "kt57";
    std::string udc;
    std::string functionfs = "/run/kt57-ffs";
};

// The emulated KT57 as a USB device: a configfs gadget with one FunctionFS function that holds
// both interfaces. When the front has made both interfaces the gadget is bound to the device
// controller with their vendor and product numbers, product string and version (bcdDevice);
// when one goes (an unplug, the boot loader's restart) it is unbound, so the host sees a real
// disconnect, and bound again with what the interfaces carry then. ep0 requests are answered
// on the loop's thread from the front; input reports go out on the interrupt IN endpoints and
// the interrupt OUT endpoint's reports come in as output reports.
class UsbGadgetSink : public uhid::KernelHidSink {
  public:
    static std::unique_ptr<UsbGadgetSink> Open(platform::EventLoop& loop,
                                               const GadgetOptions& options, std::string& error);
    ~UsbGadgetSink() override;

    // Where the host's requests go (set on the loop's thread before it runs).
    void SetFront(uhid::UhidFront* front) { front_ = front; }

    bool Create(int slot, const uhid::KernelDeviceSpec& spec, std::string& error) override;
    void Destroy(int slot) override;
    void Input(int slot, const uint8_t* data, size_t length) override;

  private:
    struct InEndpoint {
        int fd = -1;
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::vector<uint8_t>> queue;
        std::thread thread;
    };

    UsbGadgetSink(platform::EventLoop& loop, GadgetOptions options)
        : loop_(loop), options_(std::move(options)) {}
    bool Setup(std::string& error);
    void Teardown();
    void ScheduleApply();
    void Apply();
    bool Bind(std::string& error);
    void Unbind();
    void ServeControl();
    void HandleSetup(const uint8_t* setup);
    void WriteReports(InEndpoint& endpoint);
    void ReadOutput();
    // Runs fn on the loop's thread and waits for it; false when the sink is closing.
    bool RunOnLoop(std::function<void()> fn);
    void InterruptThreads();

    platform::EventLoop& loop_;
    GadgetOptions options_;
    std::string gadgetDir_;
    uhid::UhidFront* front_ = nullptr;
    std::array<std::unique_ptr<uhid::KernelDeviceSpec>, uhid::UhidFront::kSlotCount> specs_;
    bool changed_ = false;
    bool applyPending_ = false;
    bool bound_ = false;
    bool mounted_ = false;
    bool linked_ = false;

    int ep0_ = -1;
    int stopFd_ = -1;
    std::array<InEndpoint, 2> inputs_;  // pointer, vendor
    int outFd_ = -1;
    std::thread control_;
    std::thread output_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> running_{0};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kt57::usb
