/*
 * Learns which process owns the window in front from code inside the compositor that calls back
 * over the session bus. Open connects, exports the WindowActivated method, claims the bus name and
 * only then turns to KWin or GNOME, so a script can report as soon as it starts. Listen pumps the
 * connection until the wake descriptor fires or the bus fails, and incoming calls reach OnMethod
 * from there. Close takes down whatever bus_, slot_ and scriptLoaded_ say exists, which is why
 * Open can also call it after a partial failure.
 */
#include "platform/os/wayland/DesktopBridgeWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "DesktopBridgeFiles.h"
#include "platform/Log.h"

namespace kt57::platform {

namespace {
// One method that takes a string and returns nothing. The unprivileged flag keeps sd-bus from
// demanding a capability of the caller; OnMethod decides by the sender instead.
const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("WindowActivated", "s", "",
                  reinterpret_cast<sd_bus_message_handler_t>(&DesktopBridgeWatcher::OnMethod),
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// Writes the file through a temporary one in the same folder, readable by its owner only.
bool WriteFileAtomically(const std::string& path, const char* text) {
    const std::string temporary = path + ".new";
    // O_TRUNC lets a temporary file left by an interrupted run be reused.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const size_t size = std::strlen(text);
    size_t done = 0;
    // A write may take fewer bytes than offered, so the loop goes on from where it stopped. An
    // error ends it with done below size, which counts as failure below.
    while (done < size) {
        const ssize_t n = ::write(fd, text + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // The data is synced before the rename, so the final name does not come to stand for contents
    // that are not yet on disk.
    const bool ok = done == size && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}
}  // namespace

DesktopBridgeWatcher::DesktopBridgeWatcher(EventLoop& loop, Log& log, Desktop desktop,
                                           std::string busAddress, std::string scriptFolder)
    : WatcherThread(loop, log),
      desktop_(desktop),
      busAddress_(std::move(busAddress)),
      scriptFolder_(std::move(scriptFolder)) {}

DesktopBridgeWatcher::~DesktopBridgeWatcher() {
    // Stopping has to happen here: by the time the base destructor runs, this class's members are
    // gone and virtual calls no longer reach its Listen and Close.
    Stop();
}

const char* DesktopBridgeWatcher::TrustedName() const {
    return desktop_ == Desktop::kKWin ? "org.kde.KWin" : "org.gnome.Shell";
}

int DesktopBridgeWatcher::OnMethod(sd_bus_message* m, void* self, void* error) {
    auto* watcher = static_cast<DesktopBridgeWatcher*>(self);
    auto* err = static_cast<sd_bus_error*>(error);
    // Only the compositor may say which window is in front.
    sd_bus_creds* creds = nullptr;
    const char* owner = nullptr;
    const char* sender = sd_bus_message_get_sender(m);
    bool trusted = false;
    // Asks the bus which connection owns the compositor's name at this moment and compares unique
    // names, such as ":1.42", with the sender the bus stamped on the message. Looking it up on
    // each call keeps this right after the compositor restarts under a new unique name. If any
    // step fails, the call is refused.
    if (sd_bus_get_name_creds(watcher->bus_, watcher->TrustedName(), SD_BUS_CREDS_UNIQUE_NAME,
                              &creds) >= 0 &&
        sd_bus_creds_get_unique_name(creds, &owner) >= 0 && owner != nullptr && sender != nullptr &&
        std::strcmp(owner, sender) == 0)
        trusted = true;
    // The owner string belongs to creds, so the comparison must be finished before this release.
    sd_bus_creds_unref(creds);
    if (!trusted)
        return sd_bus_error_set(err, SD_BUS_ERROR_ACCESS_DENIED,
                                "only the compositor reports the window in front");
    const char* text = nullptr;
    if (sd_bus_message_read(m, "s", &text) < 0 || text == nullptr)
        return sd_bus_error_set(err, SD_BUS_ERROR_INVALID_ARGS, "a process id was expected");
    int64_t pid = 0;
    const char* end = text + std::strlen(text);
    const auto parsed = std::from_chars(text, end, pid);
    // The whole text must be one positive number: "1234" is taken, while "", "1234x" and "-5" are
    // refused.
    if (parsed.ec != std::errc() || parsed.ptr != end || pid <= 0)
        return sd_bus_error_set(err, SD_BUS_ERROR_INVALID_ARGS, "a process id was expected");
    ForegroundWindowEvent event;
    event.kind = ForegroundWindowEvent::Kind::kActivated;
    event.processId = pid;
    watcher->Report(event);
    return sd_bus_reply_method_return(m, "");
}

bool DesktopBridgeWatcher::Open(std::string& why) {
    int r = 0;
    if (busAddress_.empty()) {
        r = sd_bus_open_user(&bus_);
    } else {
        r = sd_bus_new(&bus_);
        if (r >= 0) r = sd_bus_set_address(bus_, busAddress_.c_str());
        // Marks the connection as a bus client, so that sd-bus introduces itself to the bus daemon
        // on start and receives a unique name. sd_bus_open_user does this by itself.
        if (r >= 0) r = sd_bus_set_bus_client(bus_, 1);
        if (r >= 0) r = sd_bus_start(bus_);
    }
    if (r < 0) {
        why = "the session bus cannot be reached";
        Close();
        return false;
    }
    // The desktop answers at once or not at all.
    sd_bus_set_method_call_timeout(bus_, 5u * 1000u * 1000u);
    // The object is exported before the name is requested, so whoever finds the name also finds
    // the method. Passing this makes the watcher arrive as self in OnMethod.
    r = sd_bus_add_object_vtable(bus_, &slot_, kObject, kInterface, kVtable, this);
    if (r >= 0) r = sd_bus_request_name(bus_, kService, 0);
    if (r < 0) {
        why = std::string("the bus name ") + kService + " is taken";
        Close();
        return false;
    }
    // Without its script KWin would report nothing, so that failure fails Open. A silent GNOME
    // extension only leads to a log line, and the exported object stays ready for its calls.
    if (desktop_ == Desktop::kKWin) {
        if (!LoadKWinScript(why)) {
            Close();
            return false;
        }
    } else {
        CheckGnomeExtension();
    }
    return true;
}

bool DesktopBridgeWatcher::LoadKWinScript(std::string& why) {
    std::string folder = scriptFolder_;
    if (folder.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || *runtime != '/') {
            why = "there is no private runtime folder for the KWin script";
            return false;
        }
        folder = std::string(runtime) + "/kt57";
    }
    // The folder must be ours and private: KWin runs what it finds there.
    ::mkdir(folder.c_str(), 0700);
    // The result of mkdir is not needed: an existing folder is fine and these checks catch the
    // rest. lstat does not follow a symbolic link, so a link in the folder's place is refused. The
    // mask tests group and other rights: 0700 & 0077 is 0 and passes, 0755 & 0077 is 0055 and does
    // not.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0077) != 0) {
        why = "the KWin script's folder " + folder + " is not private";
        return false;
    }
    const std::string path = folder + "/kwin-foreground-window.js";
    if (!WriteFileAtomically(path, bridge_files::k_kwin_main_js)) {
        why = "the KWin script cannot be written to " + folder;
        return false;
    }
    // A copy loaded by an earlier run goes first, so only one reports.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // The outcome is ignored, since there is often no earlier copy to unload. Freeing the error
    // also resets it, so the next call can fill it afresh.
    sd_bus_call_method(bus_, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                       &error, &reply, "s", kKWinScriptName);
    sd_bus_message_unref(reply);
    reply = nullptr;
    sd_bus_error_free(&error);
    int r = sd_bus_call_method(bus_, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                               "loadScript", &error, &reply, "ss", path.c_str(), kKWinScriptName);
    int id = -1;
    // The id stays -1 when the call or the read fails, and start is then not sent.
    if (r >= 0) r = sd_bus_message_read(reply, "i", &id);
    sd_bus_message_unref(reply);
    reply = nullptr;
    if (r >= 0 && id >= 0)
        r = sd_bus_call_method(bus_, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                               "start", &error, &reply, "");
    sd_bus_message_unref(reply);
    const bool ok = r >= 0 && id >= 0;
    // Depends on the id alone: a script that loaded but did not start must still be unloaded by
    // Close.
    scriptLoaded_ = id >= 0;
    if (!ok)
        why = std::string("KWin did not load its script (") +
              (error.message ? error.message : "no scripting interface") + ")";
    sd_bus_error_free(&error);
    return ok;
}

void DesktopBridgeWatcher::CheckGnomeExtension() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // Only success or failure counts here; the contents of the reply are not read.
    const int r = sd_bus_call_method(bus_, "org.gnome.Shell", kShellBridgeObject,
                                     kShellBridgeInterface, "Ping", &error, &reply, "");
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (r < 0)
        log_.Write(
            "profile switching on GNOME needs the KT57 GNOME Shell extension: install it with "
            "\"kt57ctl desktop install-gnome-extension\" and log in again");
}

void DesktopBridgeWatcher::Listen(int wakeFd) {
    for (;;) {
        int r = 0;
        // Processes until nothing is left to do. Messages may already sit in sd-bus's own buffer,
        // where poll would not see them, so sleeping earlier could delay them.
        while ((r = sd_bus_process(bus_, nullptr)) > 0) {
        }
        if (r < 0) break;
        // Sends queued replies before the thread goes to sleep.
        if (sd_bus_flush(bus_) < 0) break;
        const int fd = sd_bus_get_fd(bus_);
        const int events = sd_bus_get_events(bus_);
        uint64_t usec = UINT64_MAX;
        sd_bus_get_timeout(bus_, &usec);
        pollfd fds[2] = {{fd, static_cast<short>(events < 0 ? POLLIN : events), 0},
                         {wakeFd, POLLIN, 0}};
        int timeout = -1;
        if (usec != UINT64_MAX) {
            // An absolute time on the monotonic clock.
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const uint64_t nowUsec = static_cast<uint64_t>(now.tv_sec) * 1000000u +
                                     static_cast<uint64_t>(now.tv_nsec) / 1000u;
            // Converts to whole milliseconds, rounded up: 1500 µs left gives 2 ms, as rounding
            // down would wake too early and spin. A time already past gives 0, and no deadline
            // leaves -1, an endless wait. The cap of 60000 keeps the value within an int; waking
            // early just costs one more turn of the loop.
            timeout =
                usec <= nowUsec
                    ? 0
                    : static_cast<int>(std::min<uint64_t>((usec - nowUsec + 999) / 1000, 60000));
        }
        const int n = ::poll(fds, 2, timeout);
        if (n < 0 && errno != EINTR) break;
        // Activity on the wake descriptor is a request to stop, so this returns past the log line,
        // which is for a broken connection.
        if (fds[1].revents != 0) return;
    }
    if (IsRunning()) log_.Write("profile switching: the session bus connection was lost");
}

void DesktopBridgeWatcher::Close() {
    // The unref functions return null, so slot_ and bus_ are cleared as they are released and a
    // second Close does nothing. The slot goes while its bus still exists.
    slot_ = sd_bus_slot_unref(slot_);
    // KWin keeps a loaded script until told otherwise; ours has no one to report to now.
    if (bus_ && scriptLoaded_) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        sd_bus_call_method(bus_, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                           "unloadScript", &error, &reply, "s", kKWinScriptName);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
    }
    scriptLoaded_ = false;
    if (bus_) {
        sd_bus_flush(bus_);
        bus_ = sd_bus_flush_close_unref(bus_);
    }
}

}  // namespace kt57::platform
