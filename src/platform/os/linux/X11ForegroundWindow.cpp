/*
 * Reports newly listed and newly active windows, each with the process behind it. Start opens the
 * display and a wake-up pipe before it starts the thread. Run waits there for X events and
 * compares each new state with the last one it saw; Report looks up the process and posts to the
 * loop, so the handler is called from the loop and not from the X thread. Stop wakes and joins the
 * thread before it closes what the two shared.
 */
#include "platform/os/linux/X11ForegroundWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/Log.h"

namespace kt57::platform {

// Empty when the id is not positive or the link cannot be read, as when the process has already
// ended or belongs to another user; the error_code overload keeps that from throwing.
std::string ProgramPathOfProcess(int64_t processId) {
    if (processId <= 0) return {};
    std::error_code ec;
    const auto path =
        std::filesystem::read_symlink("/proc/" + std::to_string(processId) + "/exe", ec);
    if (ec) return {};
    return path.string();
}

// The few libX11 functions the watcher calls, looked up at run time.
struct X11ForegroundWindowWatcher::Api {
    void* library = nullptr;
    Display* (*OpenDisplay)(const char*) = nullptr;
    int (*CloseDisplay)(Display*) = nullptr;
    Atom (*InternAtom)(Display*, const char*, Bool) = nullptr;
    int (*GetWindowProperty)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*,
                             unsigned long*, unsigned long*, unsigned char**) = nullptr;
    int (*SelectInput)(Display*, Window, long) = nullptr;
    int (*Pending)(Display*) = nullptr;
    int (*NextEvent)(Display*, XEvent*) = nullptr;
    int (*Free)(void*) = nullptr;
    int (*ConnectionNumberOf)(Display*) = nullptr;
    Window (*RootWindowOf)(Display*) = nullptr;

    bool Load() {
        library = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return false;
        auto get = [this](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(library, name));
            return fn != nullptr;
        };
        return get(OpenDisplay, "XOpenDisplay") && get(CloseDisplay, "XCloseDisplay") &&
               get(InternAtom, "XInternAtom") && get(GetWindowProperty, "XGetWindowProperty") &&
               get(SelectInput, "XSelectInput") && get(Pending, "XPending") &&
               get(NextEvent, "XNextEvent") && get(Free, "XFree") &&
               get(ConnectionNumberOf, "XConnectionNumber") &&
               get(RootWindowOf, "XDefaultRootWindow");
    }
    ~Api() {
        if (library) ::dlclose(library);
    }

    // The property as a list of 32-bit items (Xlib hands them out as longs).
    std::vector<unsigned long> Property(Display* d, Window w, Atom property, Atom type) const {
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> items;
        // The length counts 32-bit units, so at most 4096 items are read. A missing property, or
        // one of another type, leaves the list empty.
        if (GetWindowProperty(d, w, property, 0, 4096, False, type, &actualType, &format, &count,
                              &after, &data) == Success &&
            data != nullptr) {
            // Format 32 arrives as an array of unsigned long, eight bytes apiece on 64-bit Linux,
            // so the buffer must not be read as uint32_t.
            if (format == 32) {
                const auto* values = reinterpret_cast<const unsigned long*>(data);
                items.assign(values, values + count);
            }
            Free(data);
        }
        return items;
    }
};

X11ForegroundWindowWatcher::X11ForegroundWindowWatcher(EventLoop& loop, Log& log)
    : loop_(loop), log_(log) {}

X11ForegroundWindowWatcher::~X11ForegroundWindowWatcher() {
    Stop();
}

bool X11ForegroundWindowWatcher::Start(Handler handler) {
    // A second Start keeps the thread and display and swaps the handler inside the shared object,
    // so deliveries already posted reach the new one.
    if (running_) {
        *handler_ = std::move(handler);
        return true;
    }
    auto fail = [this](const char* why) {
        if (!loggedUnavailable_) log_.Write(std::string("profile switching is off: ") + why);
        loggedUnavailable_ = true;
        return false;
    };
    const char* displayName = std::getenv("DISPLAY");
    if (displayName == nullptr || *displayName == 0) return fail("no X11 display");
    if (!api_) {
        auto api = std::make_unique<Api>();
        if (!api->Load()) return fail("libX11 is not available");
        api_ = std::move(api);
    }
    Display* display = api_->OpenDisplay(nullptr);
    if (display == nullptr) return fail("the X11 display cannot be opened");
    // On failure display_ is not set yet and Stop returns early while not running, so the
    // connection has to be closed here.
    if (::pipe(wakePipe_) != 0) {
        api_->CloseDisplay(display);
        return fail("no wake-up pipe");
    }
    display_ = display;
    handler_ = std::make_shared<Handler>(std::move(handler));
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void X11ForegroundWindowWatcher::Stop() {
    if (!running_) return;
    running_ = false;
    const char byte = 1;
    // poll in Run has no timeout; without this byte the join below would wait until the next X
    // event.
    [[maybe_unused]] const auto written = ::write(wakePipe_[1], &byte, 1);
    if (thread_.joinable()) thread_.join();
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    wakePipe_[0] = wakePipe_[1] = -1;
    api_->CloseDisplay(static_cast<Display*>(display_));
    display_ = nullptr;
    // A delivery already posted finds the handler empty.
    *handler_ = nullptr;
    handler_.reset();
}

void X11ForegroundWindowWatcher::Report(ForegroundWindowEvent::Kind kind, unsigned long window) {
    Display* d = static_cast<Display*>(display_);
    const Atom pidAtom = api_->InternAtom(d, "_NET_WM_PID", False);
    const auto pid = api_->Property(d, window, pidAtom, XA_CARDINAL);
    ForegroundWindowEvent event;
    event.kind = kind;
    // A window without the property gives process 0 and an empty program path; the event is posted
    // all the same.
    event.processId = pid.empty() ? 0 : static_cast<int64_t>(pid.front());
    event.programPath = ProgramPathOfProcess(event.processId);
    std::weak_ptr<Handler> target = handler_;
    loop_.Post([target, event] {
        if (auto h = target.lock(); h && *h) (*h)(event);
    });
}

void X11ForegroundWindowWatcher::Run() {
    Display* d = static_cast<Display*>(display_);
    const Window root = api_->RootWindowOf(d);
    const Atom clientList = api_->InternAtom(d, "_NET_CLIENT_LIST", False);
    const Atom activeWindow = api_->InternAtom(d, "_NET_ACTIVE_WINDOW", False);
    // Selected before the first reads, so a change made in between still brings an event instead
    // of being lost.
    api_->SelectInput(d, root, PropertyChangeMask);

    // Windows that exist when watching starts are not new.
    auto known = api_->Property(d, root, clientList, XA_WINDOW);
    std::set<unsigned long> clients(known.begin(), known.end());
    unsigned long lastActive = 0;
    if (auto a = api_->Property(d, root, activeWindow, XA_WINDOW); !a.empty()) lastActive = a[0];

    const int fd = api_->ConnectionNumberOf(d);
    while (running_) {
        // Xlib may already hold events in its own queue, which the socket no longer shows, so the
        // queue is emptied before poll; XPending also flushes waiting requests such as the
        // XSelectInput above.
        while (api_->Pending(d) > 0) {
            XEvent ev;
            api_->NextEvent(d, &ev);
            if (ev.type != PropertyNotify) continue;
            if (ev.xproperty.atom == clientList) {
                const auto now = api_->Property(d, root, clientList, XA_WINDOW);
                std::set<unsigned long> current(now.begin(), now.end());
                // With 1 and 2 known and a new list of 1, 2, 3, only 3 is reported. Replacing the
                // set afterwards also forgets closed windows, so an id that is used again counts
                // as new.
                for (unsigned long w : now)
                    if (!clients.count(w)) Report(ForegroundWindowEvent::Kind::kCreated, w);
                clients = std::move(current);
            } else if (ev.xproperty.atom == activeWindow) {
                const auto a = api_->Property(d, root, activeWindow, XA_WINDOW);
                const unsigned long w = a.empty() ? 0 : a[0];
                // With 5 active, another notification for 5 is silent; 5, then 0, then 5 reports 5
                // again, because 0 is remembered too.
                if (w != 0 && w != lastActive) Report(ForegroundWindowEvent::Kind::kActivated, w);
                lastActive = w;
            }
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0) break;
    }
}

}  // namespace kt57::platform
