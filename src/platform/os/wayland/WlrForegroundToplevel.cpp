/*
 * Follows the compositor's windows over a Wayland connection and reports when one appears or comes
 * to the front. The manager announces each toplevel, whose properties then arrive as separate
 * events and are judged together at "done". The C callbacks find their Toplevel or watcher through
 * the listener's data pointer and pass control to the watcher's methods. Open runs the first
 * events on the caller's thread; after that Listen dispatches them on the watcher's thread, and
 * Close runs once that thread has been joined or when Open fails.
 */
#include "platform/os/wayland/WlrForegroundToplevel.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "platform/Log.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace kt57::platform {

// One window as the compositor describes it. OnState writes activatedPending; OnDone compares it
// with activated, the value at the previous "done", and then copies it over. announced says that a
// first "done" has been seen.
struct WlrForegroundToplevelWatcher::Toplevel {
    WlrForegroundToplevelWatcher* watcher = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    std::string appId;
    bool activatedPending = false;
    bool activated = false;
    bool announced = false;
};

namespace {
using Toplevel = WlrForegroundToplevelWatcher::Toplevel;

void OnTitle(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
void OnAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
    static_cast<Toplevel*>(data)->appId = appId != nullptr ? appId : "";
}
void OnOutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void OnOutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
// Each event carries the full list of states, so the flag is cleared first: a list without
// "activated" means the window lost it.
void OnState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* state) {
    auto* t = static_cast<Toplevel*>(data);
    t->activatedPending = false;
    const auto* items = static_cast<const uint32_t*>(state->data);
    for (size_t i = 0; i < state->size / sizeof(uint32_t); ++i)
        if (items[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) t->activatedPending = true;
}
void OnDone(void* data, zwlr_foreign_toplevel_handle_v1*) {
    auto* t = static_cast<Toplevel*>(data);
    t->watcher->OnDone(*t);
}
void OnClosed(void* data, zwlr_foreign_toplevel_handle_v1*) {
    auto* t = static_cast<Toplevel*>(data);
    t->watcher->OnClosed(t);
}
void OnParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
// The entries are matched to the protocol's events by position. Events of no interest still need a
// function, since libwayland aborts on a null entry.
const zwlr_foreign_toplevel_handle_v1_listener kHandleListener = {
    OnTitle, OnAppId, OnOutputEnter, OnOutputLeave, OnState, OnDone, OnClosed, OnParent};

void OnToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                zwlr_foreign_toplevel_handle_v1* handle) {
    // The toplevel is freed by OnClosed, or by Close if it is still listed then.
    auto* t = new Toplevel;
    t->watcher = static_cast<WlrForegroundToplevelWatcher*>(data);
    t->handle = handle;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, t);
    t->watcher->OnNew(t);
}
void OnFinished(void*, zwlr_foreign_toplevel_manager_v1*) {}
const zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {OnToplevel, OnFinished};

struct Binding {
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
};
void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
    auto* b = static_cast<Binding*>(data);
    // Only the first manager is bound. Binding a higher version than the one offered is a protocol
    // error, so an offer of 2 binds 2 and an offer of 5 binds 3.
    if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 &&
        b->manager == nullptr)
        b->manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
            registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, 3u)));
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};
}  // namespace

WlrForegroundToplevelWatcher::WlrForegroundToplevelWatcher(EventLoop& loop, Log& log,
                                                           std::string displayName,
                                                           DesktopEntryFolders folders)
    : WatcherThread(loop, log),
      displayName_(std::move(displayName)),
      folders_(std::move(folders)) {}

WlrForegroundToplevelWatcher::~WlrForegroundToplevelWatcher() {
    // This has to happen here: once the base destructor runs, this class's Listen and Close can no
    // longer be called.
    Stop();
}

void WlrForegroundToplevelWatcher::OnNew(Toplevel* t) {
    toplevels_.insert(t);
}

void WlrForegroundToplevelWatcher::OnClosed(Toplevel* t) {
    toplevels_.erase(t);
    zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
    delete t;
}

void WlrForegroundToplevelWatcher::OnDone(Toplevel& t) {
    const bool created = !t.announced;
    // Only the change counts: pending values of true, true, false, true at successive "done"
    // events give an activation at the first and the last.
    const bool activated = t.activatedPending && !t.activated;
    t.announced = true;
    t.activated = t.activatedPending;
    if (!created && !activated) return;
    ForegroundWindowEvent event;
    event.programPath = ProgramOfAppId(t.appId, folders_);
    // Events here carry no pid, so with an empty path Report would have no process to ask either.
    if (event.programPath.empty()) return;
    // One "done" can give both reports; the creation then goes first.
    if (created) {
        event.kind = ForegroundWindowEvent::Kind::kCreated;
        Report(event);
    }
    if (activated) {
        event.kind = ForegroundWindowEvent::Kind::kActivated;
        Report(event);
    }
}

bool WlrForegroundToplevelWatcher::Open(std::string& why) {
    display_ = wl_display_connect(displayName_.empty() ? nullptr : displayName_.c_str());
    if (display_ == nullptr) {
        why = "the Wayland compositor cannot be reached";
        return false;
    }
    Binding binding;
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, &binding);
    // The roundtrip returns after the compositor has listed its globals, so a manager still null
    // means that it offers none.
    if (wl_display_roundtrip(display_) < 0 || binding.manager == nullptr) {
        why = "the Wayland compositor reports neither its windows nor the program in front";
        Close();
        return false;
    }
    manager_ = binding.manager;
    // The listener must be in place before the next roundtrip delivers the toplevels.
    // WatcherThread::Start sets the handler only after Open returns, so whatever OnDone reports
    // during that roundtrip reaches nobody, while the windows are already marked as announced.
    zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &kManagerListener, this);
    // The toplevels there now arrive with the first events; they are not new windows.
    if (wl_display_roundtrip(display_) < 0) {
        why = "the Wayland compositor closed the connection";
        Close();
        return false;
    }
    return true;
}

void WlrForegroundToplevelWatcher::Listen(int wakeFd) {
    const int fd = wl_display_get_fd(display_);
    // wl_display_prepare_read fails while events are queued, so they are dispatched until it
    // succeeds. From then on, each path must either read the events or cancel the read.
    for (;;) {
        while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
        // Requests made by the callbacks, such as destroying a handle, are only buffered until
        // this sends them.
        wl_display_flush(display_);
        if (!WaitReadable(fd, wakeFd)) {
            wl_display_cancel_read(display_);
            break;
        }
        // Reading only queues the events; the dispatch after it calls the listeners, on this
        // thread.
        if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) {
            // Stop clears the running flag before it wakes the thread, so a connection that ends
            // during Stop is not logged.
            if (IsRunning()) log_.Write("profile switching: the Wayland compositor went away");
            break;
        }
    }
}

// The proxies are destroyed before the connection they belong to. The null checks let Open call
// this when it has got only part of the way.
void WlrForegroundToplevelWatcher::Close() {
    // The handles go with the connection (the compositor sends no "closed" then).
    for (Toplevel* t : toplevels_) {
        zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
        delete t;
    }
    toplevels_.clear();
    if (manager_) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    manager_ = nullptr;
    if (registry_) wl_registry_destroy(registry_);
    registry_ = nullptr;
    if (display_) wl_display_disconnect(display_);
    display_ = nullptr;
}

}  // namespace kt57::platform
