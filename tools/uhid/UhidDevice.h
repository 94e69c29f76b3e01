#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "UhidFront.h"
#include "platform/EventLoop.h"

namespace kt57::uhid {

// The kernel's user-space HID devices (/dev/uhid): one open file per slot, each with a reader
// thread that hands the kernel's requests to the loop's thread, where the front answers them.
class UhidKernelSink : public KernelHidSink {
  public:
    // Opens one /dev/uhid file per slot; none (with a sentence in error) when that fails.
    static std::unique_ptr<UhidKernelSink> Open(platform::EventLoop& loop, std::string& error,
                                                const std::string& path = "/dev/uhid");
    ~UhidKernelSink() override;

    // Where the kernel's requests go (set before the first Create).
    void SetFront(UhidFront* front) { front_ = front; }

    bool Create(int slot, const KernelDeviceSpec& spec, std::string& error) override;
    void Destroy(int slot) override;
    void Input(int slot, const uint8_t* data, size_t length) override;

  private:
    explicit UhidKernelSink(platform::EventLoop& loop) : loop_(loop) {}
    void Read(int slot);
    void Handle(int slot, const std::vector<uint8_t>& event);
    bool Send(int slot, const void* event, size_t length);

    platform::EventLoop& loop_;
    UhidFront* front_ = nullptr;
    std::array<int, UhidFront::kSlotCount> fds_{-1, -1};
    std::array<bool, UhidFront::kSlotCount> created_{false, false};
    int stopFd_ = -1;
    std::vector<std::thread> readers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kt57::uhid
