// A small Wayland client for the tests: one xdg toplevel with the app id given, drawn once in
// plain grey, that appends every text its keyboard produces (UTF-8, through xkbcommon) to a file.
//   kt57_wayland_test_client APP_ID TYPED_FILE
// It writes "ready\n" to standard output once its window is mapped, "focused\n" each time its
// keyboard focus arrives, and runs until killed.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "xdg-shell-client-protocol.h"

namespace {
// The state shared by the listeners, which get its address as their data pointer. It lives in
// main's frame, so it outlasts every dispatch.
struct Client {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    xdg_wm_base* wm = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xsurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wl_keyboard* keyboard = nullptr;
    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    FILE* typed = nullptr;
    bool configured = false;
    bool announced = false;
};

// Attaches one shared-memory buffer to the surface. Four bytes a pixel make 200 by 150 a stride of
// 800 and a size of 120000 bytes.
void Draw(Client& c, int width, int height) {
    const int stride = width * 4;
    const int size = stride * height;
    const int fd = memfd_create("kt57-test-buffer", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) return;
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data != MAP_FAILED) {
        // The same value in every byte gives equal red, green and blue, hence grey; the fourth
        // byte of XRGB8888 is ignored.
        std::memset(data, 0x80, size);
        munmap(data, size);
    }
    wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, size);
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The pool and the descriptor can go at once: the buffer keeps the pool's memory alive in the
    // compositor.
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_surface_attach(c.surface, buffer, 0, 0);
    wl_surface_damage(c.surface, 0, 0, width, height);
    // Attach and damage are only pending until this commit, which is what maps the window the
    // first time.
    wl_surface_commit(c.surface);
}

// May come again whenever the keyboard's keymap changes, as it does when a typer needs more
// characters than one keymap holds. The descriptor belongs to the client and is closed on both
// paths.
void OnKeymap(void* data, wl_keyboard*, uint32_t format, int fd, uint32_t size) {
    auto& c = *static_cast<Client*>(data);
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    char* text = static_cast<char*>(mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
    close(fd);
    if (text == MAP_FAILED) return;
    xkb_keymap* keymap = xkb_keymap_new_from_string(c.xkb, text, XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    if (keymap == nullptr) {
        std::fprintf(stderr, "test client: a keymap did not compile\n");
        return;
    }
    // The old pair is released only after the new keymap has compiled, so a bad one leaves the
    // former in use. The new state starts without modifiers until OnModifiers sets them.
    if (c.state) xkb_state_unref(c.state);
    if (c.keymap) xkb_keymap_unref(c.keymap);
    c.keymap = keymap;
    c.state = xkb_state_new(keymap);
}
void OnEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {
    // Flushed at once, as standard output to a pipe or file is buffered in blocks and a waiting
    // test would not see the line.
    std::printf("focused\n");
    std::fflush(stdout);
}
void OnLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
// Releases are ignored, as is any key that arrives before a keymap has compiled.
void OnKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    auto& c = *static_cast<Client*>(data);
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED || c.state == nullptr) return;
    char text[64];
    // Wayland sends evdev codes, and XKB keycodes are 8 higher: key 30 is looked up as 38. Keys
    // without text, such as Shift, give 0 and write nothing.
    const int n = xkb_state_key_get_utf8(c.state, key + 8, text, sizeof(text));
    if (n > 0) {
        std::fwrite(text, 1, static_cast<size_t>(n), c.typed);
        // The tests read the file while the client runs, and a killed process would lose what is
        // still buffered.
        std::fflush(c.typed);
    }
}
// The compositor tracks the modifiers and sends the resulting masks, so OnKey does not feed key
// presses into the state. The group is passed as the locked layout.
void OnModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                 uint32_t locked, uint32_t group) {
    auto& c = *static_cast<Client*>(data);
    if (c.state) xkb_state_update_mask(c.state, depressed, latched, locked, 0, 0, group);
}
void OnRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
// The handlers are matched by position, so their order must be that of the protocol's events.
const wl_keyboard_listener kKeyboard = {OnKeymap, OnEnter, OnLeave, OnKey, OnModifiers, OnRepeat};

// Sent again when the seat changes, so the null check keeps a second listener from being added. A
// keyboard may first appear after the window is mapped, as when a virtual one is created.
void OnCapabilities(void* data, wl_seat* seat, uint32_t caps) {
    auto& c = *static_cast<Client*>(data);
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && c.keyboard == nullptr) {
        c.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(c.keyboard, &kKeyboard, &c);
    }
}
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeat = {OnCapabilities, OnSeatName};

// Without the answer a compositor may treat the client as hung.
void OnPing(void*, xdg_wm_base* wm, uint32_t serial) {
    xdg_wm_base_pong(wm, serial);
}
const xdg_wm_base_listener kWm = {OnPing};

// The acknowledgement must come before the commit in Draw, and xdg-shell allows no buffer before
// the first configure. Later configures are only acknowledged, so the window keeps its first size.
void OnSurfaceConfigure(void* data, xdg_surface* s, uint32_t serial) {
    auto& c = *static_cast<Client*>(data);
    xdg_surface_ack_configure(s, serial);
    if (!c.configured) Draw(c, 200, 150);
    c.configured = true;
}
const xdg_surface_listener kXdgSurface = {OnSurfaceConfigure};
void OnToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void OnToplevelClose(void*, xdg_toplevel*) {}
void OnToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void OnToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
// Every event has a handler, whatever version the compositor speaks.
const xdg_toplevel_listener kToplevel = {OnToplevelConfigure, OnToplevelClose, OnToplevelBounds,
                                         OnToplevelCapabilities};

// Binds the globals by interface name; the last argument of each bind is the version, which limits
// the events that can arrive. Only the first seat is taken.
void OnGlobal(void* data, wl_registry* r, uint32_t name, const char* interface, uint32_t) {
    auto& c = *static_cast<Client*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        c.compositor =
            static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        c.shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && c.seat == nullptr) {
        // Version 5 includes the keyboard's repeat event, which came with version 4, so kKeyboard
        // has to fill that slot.
        c.seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 5));
        wl_seat_add_listener(c.seat, &kSeat, &c);
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        c.wm = static_cast<xdg_wm_base*>(wl_registry_bind(r, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(c.wm, &kWm, &c);
    }
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};
}  // namespace

// Returns 2 for wrong arguments, 1 when the setup fails and 0 once the connection ends.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s APP_ID TYPED_FILE\n", argv[0]);
        return 2;
    }
    Client c;
    // Append mode creates the file if needed and keeps what it already holds.
    c.typed = std::fopen(argv[2], "ab");
    c.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // With a null name, libwayland takes the display from the environment, so the caller selects
    // the compositor there.
    c.display = wl_display_connect(nullptr);
    if (c.typed == nullptr || c.xkb == nullptr || c.display == nullptr) {
        std::fprintf(stderr, "test client: no display, keyboard context or output file\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(c.display);
    wl_registry_add_listener(registry, &kRegistry, &c);
    // Waits until the compositor has handled the registry request, by which time OnGlobal has seen
    // the globals it announced. The seat is not required below: without one the window still
    // appears but types nothing.
    wl_display_roundtrip(c.display);
    if (!c.compositor || !c.shm || !c.wm) {
        std::fprintf(stderr, "test client: the compositor lacks a global it needs\n");
        return 1;
    }
    c.surface = wl_compositor_create_surface(c.compositor);
    c.xsurface = xdg_wm_base_get_xdg_surface(c.wm, c.surface);
    xdg_surface_add_listener(c.xsurface, &kXdgSurface, &c);
    c.toplevel = xdg_surface_get_toplevel(c.xsurface);
    xdg_toplevel_add_listener(c.toplevel, &kToplevel, &c);
    xdg_toplevel_set_app_id(c.toplevel, argv[1]);
    xdg_toplevel_set_title(c.toplevel, argv[1]);
    // This commit carries no buffer; it asks for the first configure, which leads to Draw. The app
    // id is set before it, so it is known when the window is mapped.
    wl_surface_commit(c.surface);
    while (wl_display_dispatch(c.display) >= 0) {
        if (c.configured && !c.announced) {
            // The roundtrip makes sure the compositor has processed Draw's commit before "ready"
            // is printed.
            wl_display_roundtrip(c.display);
            std::printf("ready\n");
            std::fflush(stdout);
            c.announced = true;
        }
    }
    return 0;
}
