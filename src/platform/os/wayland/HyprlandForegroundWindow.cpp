/*
 * Follows Hyprland's event socket and reports the process behind each window that is opened or
 * activated. FindSockets locates the two sockets, Open connects to the one for events, and Listen
 * cuts its stream into lines for OnLine. An event names a window only by address, so OnLine asks
 * over a second, short connection made by Request, and PidOfWindow picks the matching pid out of
 * the JSON reply. The wake descriptor is handed down to Request because its waits block the same
 * thread.
 */
#include "platform/os/wayland/HyprlandForegroundWindow.h"

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/Log.h"

namespace kt57::platform {

namespace {
bool IsSocket(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string ToLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// "0x55d0c1a2b3c0", "55d0c1a2b3c0" and upper case name the same window.
std::string NormalAddress(std::string_view a) {
    // "0x55D0" and "55d0" both become "55d0".
    if (a.size() > 2 && a[0] == '0' && (a[1] == 'x' || a[1] == 'X')) a.remove_prefix(2);
    return ToLower(a);
}
}  // namespace

std::optional<HyprlandForegroundWindowWatcher::Sockets>
HyprlandForegroundWindowWatcher::FindSockets(std::string_view runtimeDir,
                                             std::string_view signature) {
    // The signature becomes a folder name, so values that would lead out of the base folder are
    // refused.
    if (signature.empty() || signature == "." || signature == ".." ||
        signature.find('/') != std::string_view::npos)
        return std::nullopt;
    std::vector<std::string> folders;
    if (!runtimeDir.empty()) folders.push_back(std::string(runtimeDir) + "/hypr/");
    folders.push_back("/tmp/hypr/");
    for (const auto& base : folders) {
        // The first base folder with an event socket wins, the runtime folder being tried before
        // /tmp. The request socket's path is derived without being checked.
        const std::string folder = base + std::string(signature) + "/";
        if (IsSocket(folder + ".socket2.sock"))
            return Sockets{folder + ".socket2.sock", folder + ".socket.sock"};
    }
    return std::nullopt;
}

int64_t HyprlandForegroundWindowWatcher::PidOfWindow(std::string_view reply,
                                                     std::string_view address) {
    // With exceptions turned off, a broken or empty reply gives a discarded value. That is neither
    // array nor object, so the result is 0.
    const auto doc = nlohmann::json::parse(reply, nullptr, false);
    const std::string wanted = NormalAddress(address);
    auto pidOf = [&](const nlohmann::json& w) -> int64_t {
        if (!w.is_object()) return 0;
        const auto a = w.find("address");
        const auto pid = w.find("pid");
        if (a == w.end() || !a->is_string() || pid == w.end() || !pid->is_number_integer())
            return 0;
        // The focus may move between the event and the request. A reply about another window then
        // gives 0 instead of the wrong process.
        if (NormalAddress(a->get<std::string>()) != wanted) return 0;
        return std::max<int64_t>(0, pid->get<int64_t>());
    };
    // The client list arrives as an array, the active window as a single object. A match without a
    // positive pid does not end the search.
    if (doc.is_array()) {
        for (const auto& w : doc)
            if (int64_t pid = pidOf(w)) return pid;
        return 0;
    }
    return pidOf(doc);
}

HyprlandForegroundWindowWatcher::HyprlandForegroundWindowWatcher(EventLoop& loop, Log& log,
                                                                 Sockets sockets)
    : WatcherThread(loop, log), sockets_(std::move(sockets)) {}

HyprlandForegroundWindowWatcher::~HyprlandForegroundWindowWatcher() {
    // Must run before this class's part of the object is gone, since Listen and Close are virtual
    // and use its members.
    Stop();
}

bool HyprlandForegroundWindowWatcher::Open(std::string& why) {
    fd_ = ConnectUnixSocket(sockets_.events);
    if (fd_ < 0) {
        why = "Hyprland's event socket " + sockets_.events + " cannot be reached";
        return false;
    }
    return true;
}

std::string HyprlandForegroundWindowWatcher::Request(std::string_view command, int wakeFd) const {
    const int fd = ConnectUnixSocket(sockets_.requests);
    if (fd < 0) return {};
    std::string reply;
    // A command that was not written whole gets no wait for an answer. The empty reply then parses
    // to pid 0 and OnLine reports nothing.
    if (::write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size())) {
        char chunk[8192];
        // The reply ends when Hyprland closes the connection; a silent one is given up on.
        while (reply.size() < (8u << 20) && WaitReadable(fd, wakeFd, 2000)) {
            const ssize_t n = ::read(fd, chunk, sizeof(chunk));
            if (n <= 0) break;
            reply.append(chunk, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return reply;
}

void HyprlandForegroundWindowWatcher::OnLine(std::string_view line, int wakeFd) {
    // "activewindowv2>>55d0c1a2b3c0" splits into the event's name and the window address.
    const size_t split = line.find(">>");
    if (split == std::string_view::npos) return;
    const std::string_view name = line.substr(0, split);
    const std::string_view data = line.substr(split + 2);
    ForegroundWindowEvent event;
    std::string_view address;
    const char* request = nullptr;
    if (name == "activewindowv2") {
        event.kind = ForegroundWindowEvent::Kind::kActivated;
        address = data;
        request = "j/activewindow";
    } else if (name == "openwindow") {
        event.kind = ForegroundWindowEvent::Kind::kCreated;
        // Only the part before the first comma is the address; without a comma, find gives npos
        // and substr takes everything.
        address = data.substr(0, data.find(','));
        // A new window need not be the active one, so the whole list is requested.
        request = "j/clients";
    } else {
        return;
    }
    if (address.empty() || address == ",") return;  // the focus went to no window
    event.processId = PidOfWindow(Request(request, wakeFd), address);
    if (event.processId > 0) Report(event);
}

void HyprlandForegroundWindowWatcher::Listen(int wakeFd) {
    std::string buffer;
    char chunk[8192];
    while (WaitReadable(fd_, wakeFd)) {
        const ssize_t n = ::read(fd_, chunk, sizeof(chunk));
        if (n <= 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
        size_t start = 0;
        // OnLine gets views into the buffer, so the finished lines are erased only after the loop.
        // From "a>>1\nb>>" the first line is handled and "b>>" waits for the next read.
        for (size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1)
            OnLine(std::string_view(buffer).substr(start, end - start), wakeFd);
        buffer.erase(0, start);
        // A line without end is no event of Hyprland's.
        if (buffer.size() > (1u << 20)) buffer.clear();
    }
    // Also reached when the wait ends because of a stop, hence the test before logging.
    if (IsRunning()) log_.Write("profile switching: Hyprland closed its event socket");
}

void HyprlandForegroundWindowWatcher::Close() {
    // Resetting fd_ makes a second Close harmless and keeps it from closing a descriptor number
    // that has since been reused.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace kt57::platform
