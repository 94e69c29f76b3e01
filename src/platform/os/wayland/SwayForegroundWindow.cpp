#include "platform/os/wayland/SwayForegroundWindow.h"

#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/Log.h"

namespace kt57::platform {

namespace {
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// Six bytes of magic, which has no terminating zero, plus two 32-bit numbers: 14 bytes.
constexpr size_t kHeaderSize = sizeof(kMagic) + 8;

// Loops because write may take only part of the data. An error, or a write that takes nothing,
// ends it with false.
bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

// The subscription payload ["window"] has 10 bytes, so its message is 14 + 10 = 24 bytes long.
std::string EncodeI3IpcMessage(uint32_t type, std::string_view payload) {
    std::string out(kMagic, sizeof(kMagic));
    const auto length = static_cast<uint32_t>(payload.size());
    out.append(reinterpret_cast<const char*>(&length), 4);
    out.append(reinterpret_cast<const char*>(&type), 4);
    out.append(payload);
    return out;
}

// Bytes that come after the stream broke are dropped, so the buffer does not grow for nothing.
void I3IpcDecoder::Feed(const char* data, size_t size) {
    if (!broken_) buffer_.append(data, size);
}

// Takes at most one message out per call, so callers repeat it until it returns nothing. Nothing
// can mean an incomplete message or a broken stream; Broken tells which.
std::optional<I3IpcMessage> I3IpcDecoder::Next() {
    if (broken_) return std::nullopt;
    // Compares only as much of the magic as has arrived: "i3" alone passes and waits for more,
    // while a wrong first byte breaks the stream at once.
    const size_t magicSeen = std::min(buffer_.size(), sizeof(kMagic));
    if (std::memcmp(buffer_.data(), kMagic, magicSeen) != 0) {
        broken_ = true;
        buffer_.clear();
        return std::nullopt;
    }
    if (buffer_.size() < kHeaderSize) return std::nullopt;
    uint32_t length = 0, type = 0;
    std::memcpy(&length, buffer_.data() + sizeof(kMagic), 4);
    std::memcpy(&type, buffer_.data() + sizeof(kMagic) + 4, 4);
    // Checked before waiting for the payload, or a nonsense length would make the decoder gather
    // data without a sensible end. The limit is 16 << 20 = 16777216 bytes.
    if (length > kMaxPayload) {
        broken_ = true;
        buffer_.clear();
        return std::nullopt;
    }
    if (buffer_.size() < kHeaderSize + length) return std::nullopt;
    // The payload is copied out before the erase. What remains in the buffer is the start of the
    // next message.
    I3IpcMessage message{type, buffer_.substr(kHeaderSize, length)};
    buffer_.erase(0, kHeaderSize + length);
    return message;
}

std::optional<ForegroundWindowEvent> ParseSwayWindowEvent(std::string_view payload) {
    const auto doc = nlohmann::json::parse(payload, nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    const auto change = doc.find("change");
    const auto container = doc.find("container");
    if (change == doc.end() || !change->is_string() || container == doc.end() ||
        !container->is_object())
        return std::nullopt;
    // XWayland windows too, with their pid: they switch even where the utility has no X display
    // (an X11 watcher beside reports them again, which the switcher takes as one report).
    ForegroundWindowEvent event;
    if (*change == "new")
        event.kind = ForegroundWindowEvent::Kind::kCreated;
    else if (*change == "focus")
        event.kind = ForegroundWindowEvent::Kind::kActivated;
    else
        return std::nullopt;
    // i3's containers carry no pid; under i3 the X11 watcher reports the windows.
    const auto pid = container->find("pid");
    if (pid != container->end() && pid->is_number_integer() && pid->get<int64_t>() > 0)
        event.processId = pid->get<int64_t>();
    return event;
}

SwayForegroundWindowWatcher::SwayForegroundWindowWatcher(EventLoop& loop, Log& log,
                                                         std::string socketPath)
    : WatcherThread(loop, log), socketPath_(std::move(socketPath)) {}

// Stopping has to happen here, while fd_ and decoder_, which Listen uses, still exist.
SwayForegroundWindowWatcher::~SwayForegroundWindowWatcher() {
    Stop();
}

bool SwayForegroundWindowWatcher::Open(std::string& why) {
    fd_ = ConnectUnixSocket(socketPath_);
    if (fd_ < 0) {
        why = "the compositor's IPC socket " + socketPath_ + " cannot be reached";
        return false;
    }
    // Bytes or a broken state left from an earlier connection must not reach the new stream.
    decoder_ = I3IpcDecoder{};
    // The reply to the subscription comes before any event.
    if (WriteAll(fd_, EncodeI3IpcMessage(kSubscribe, R"(["window"])"))) {
        char chunk[4096];
        for (;;) {
            if (auto reply = decoder_.Next()) {
                const auto doc = nlohmann::json::parse(reply->payload, nullptr, false);
                // The first complete message decides: another type, or a reply without success,
                // counts as a refusal.
                if (reply->type == kSubscribe && doc.is_object() && doc.value("success", false))
                    return true;
                break;
            }
            if (decoder_.Broken() || !WaitReadable(fd_, -1, 5000)) break;
            const ssize_t n = ::read(fd_, chunk, sizeof(chunk));
            if (n <= 0) break;
            decoder_.Feed(chunk, static_cast<size_t>(n));
        }
    }
    // Every failure after connecting ends here, so the descriptor does not stay open.
    Close();
    why = "the compositor refused the subscription to window events";
    return false;
}

void SwayForegroundWindowWatcher::Listen(int wakeFd) {
    char chunk[16384];
    while (WaitReadable(fd_, wakeFd)) {
        const ssize_t n = ::read(fd_, chunk, sizeof(chunk));
        if (n <= 0) break;
        decoder_.Feed(chunk, static_cast<size_t>(n));
        // One read can bring several messages or just a piece of one, so all complete ones are
        // taken before waiting again.
        while (auto message = decoder_.Next()) {
            if (message->type != kWindowEvent) continue;
            if (auto event = ParseSwayWindowEvent(message->payload)) Report(*event);
        }
        if (decoder_.Broken()) break;
    }
    // Written only if the watcher still counts as running, so that an intended stop is not logged
    // as a lost connection.
    if (IsRunning()) log_.Write("profile switching: the compositor closed its IPC connection");
}

// Resetting the descriptor to -1 makes a repeated call do nothing.
void SwayForegroundWindowWatcher::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace kt57::platform
