/*
 * Drives a compositor's pointer over a Wayland connection of its own. Open connects, collects the
 * seat and the pointer manager from the registry and creates the virtual pointer; MoveTo and Click
 * return false until that has worked. Each request is closed by a frame and followed by a round
 * trip, so a true result means the compositor has processed it.
 */
#include "VirtualPointer.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstring>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace kt57::test {

namespace {
uint32_t NowMs() {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

struct Globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

// Runs inside the round trip in Open, once per announced global. The first seat is kept if there
// are several.
void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto& g = *static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && g.seat == nullptr)
        g.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        g.manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};
}  // namespace

// Objects go before the connection they belong to; the checks cover an Open that stopped partway.
VirtualPointer::~VirtualPointer() {
    if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
    if (manager_) zwlr_virtual_pointer_manager_v1_destroy(manager_);
    if (seat_) wl_seat_destroy(seat_);
    if (display_) wl_display_disconnect(display_);
}

bool VirtualPointer::Open(const std::string& socket, std::string& why) {
    display_ = wl_display_connect(socket.c_str());
    if (display_ == nullptr) {
        why = "no Wayland display at " + socket;
        return false;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display_);
    // The listener has to be in place before the round trip, which dispatches the announcements.
    wl_registry_add_listener(registry, &kRegistry, &globals);
    wl_display_roundtrip(display_);
    // The listener's data is a local of Open, so the registry must not outlive this call; the
    // bound seat and manager do.
    wl_registry_destroy(registry);
    seat_ = globals.seat;
    manager_ = globals.manager;
    if (manager_ == nullptr) {
        why = "the compositor offers no zwlr_virtual_pointer_manager_v1";
        return false;
    }
    pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager_, seat_);
    return Flush();
}

bool VirtualPointer::MoveTo(int x, int y, int layoutWidth, int layoutHeight) {
    // Rejecting negative values also keeps the unsigned casts below from turning them into huge
    // positions. In a 1920-wide layout the last valid x is 1919.
    if (pointer_ == nullptr || x < 0 || y < 0 || x >= layoutWidth || y >= layoutHeight)
        return false;
    zwlr_virtual_pointer_v1_motion_absolute(
        pointer_, NowMs(), static_cast<uint32_t>(x), static_cast<uint32_t>(y),
        static_cast<uint32_t>(layoutWidth), static_cast<uint32_t>(layoutHeight));
    zwlr_virtual_pointer_v1_frame(pointer_);
    return Flush();
}

bool VirtualPointer::Click() {
    if (pointer_ == nullptr) return false;
    zwlr_virtual_pointer_v1_button(pointer_, NowMs(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(pointer_);
    // The press is processed before the release is sent, so the two arrive as separate steps.
    if (!Flush()) return false;
    zwlr_virtual_pointer_v1_button(pointer_, NowMs(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer_);
    return Flush();
}

// The compositor has taken everything sent so far.
bool VirtualPointer::Flush() {
    // The result is the number of events dispatched, so 0 is a success; -1 means the connection
    // failed.
    return wl_display_roundtrip(display_) >= 0;
}

}  // namespace kt57::test
