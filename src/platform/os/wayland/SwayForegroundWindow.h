#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/wayland/WatcherThread.h"

namespace kt57::platform {

// One message of the i3/Sway IPC: "i3-ipc", the payload's length and the message type (both
// 32-bit, in the machine's byte order), then the payload (JSON).
struct I3IpcMessage {
    uint32_t type = 0;
    std::string payload;
};

std::string EncodeI3IpcMessage(uint32_t type, std::string_view payload);

// Cuts a byte stream into messages. A stream that does not start with the magic, or announces a
// payload beyond the limit, is broken: Next returns nothing from then on.
class I3IpcDecoder {
  public:
    static constexpr uint32_t kMaxPayload = 16u << 20;
    void Feed(const char* data, size_t size);
    std::optional<I3IpcMessage> Next();
    bool Broken() const { return broken_; }

  private:
    std::string buffer_;
    bool broken_ = false;
};

// The window event of a Sway IPC "window" event payload: "new" is a created window, "focus" an
// activated one (the container's "pid"), XWayland windows included; nothing for other changes or
// a payload that is no such event.
std::optional<ForegroundWindowEvent> ParseSwayWindowEvent(std::string_view payload);

// Sway and i3-compatible compositors: subscribes to window events on the IPC socket (SWAYSOCK).
class SwayForegroundWindowWatcher : public WatcherThread {
  public:
    static constexpr uint32_t kSubscribe = 2;
    static constexpr uint32_t kWindowEvent = 0x80000003u;

    SwayForegroundWindowWatcher(EventLoop& loop, Log& log, std::string socketPath);
    ~SwayForegroundWindowWatcher() override;

  protected:
    bool Open(std::string& why) override;
    void Listen(int wakeFd) override;
    void Close() override;

  private:
    std::string socketPath_;
    int fd_ = -1;
    I3IpcDecoder decoder_;
};

}  // namespace kt57::platform
