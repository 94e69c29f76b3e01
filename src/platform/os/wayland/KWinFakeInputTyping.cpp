/*
 * Types text by turning each character into a keysym, finding the key that gives it in the seat's
 * keymap and sending that key's press and release through KWin's fake-input protocol. Connect
 * needs two roundtrips in this order: the first lets OnGlobal bind the seat and the fake-input
 * interface, the second lets OnKeymap fill the lookup table. The Connection object is shared by
 * these callbacks and TypeText, and it is kept until Disconnect. TypeText connects on demand and
 * drops the connection when its closing roundtrip fails, so a later call starts afresh.
 */
#include "platform/os/wayland/KWinFakeInputTyping.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>

#include "fake-input-client-protocol.h"
#include "platform/Log.h"
#include "platform/os/linux/XTestTextTyping.h"

namespace kt57::platform {

// Walks the keys and levels of the first layout and asks xkbcommon which modifier combinations
// reach each level. Only levels reached by no modifier at all, or by exactly Shift, enter the
// table, so a symbol that needs AltGr is not found later.
std::optional<LayoutKeys> LayoutKeys::FromKeymap(const std::string& keymapText) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == nullptr) return std::nullopt;
    xkb_keymap* keymap = xkb_keymap_new_from_string(
        context, keymapText.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) {
        xkb_context_unref(context);
        return std::nullopt;
    }
    LayoutKeys keys;
    const xkb_mod_index_t shiftIndex = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    // The index becomes a bit mask: index 0 gives mask 1. A keymap without a Shift modifier gives
    // 0, the same mask as "no modifier".
    const xkb_mod_mask_t shift = shiftIndex == XKB_MOD_INVALID ? 0 : (1u << shiftIndex);
    // Unshifted keys first, so a keysym on two keys takes the one that needs no Shift.
    for (bool withShift : {false, true}) {
        for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap);
             code <= xkb_keymap_max_keycode(keymap) && code >= 8; ++code) {
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, code, 0);
            for (xkb_level_index_t level = 0; level < levels; ++level) {
                xkb_mod_mask_t masks[8];
                const size_t n =
                    xkb_keymap_key_get_mods_for_level(keymap, code, 0, level, masks, 8);
                const xkb_mod_mask_t wanted = withShift ? shift : 0;
                // With a Shift mask of 0 the second pass would match the unshifted levels again,
                // so it is skipped.
                if (withShift && shift == 0) continue;
                // Several combinations can lead to one level, so the wanted mask has to be among
                // those returned, and it must match exactly: a level listed only for Shift plus
                // another modifier does not count.
                if (std::find(masks, masks + n, wanted) == masks + n) continue;
                const xkb_keysym_t* syms = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, level, &syms);
                // The symbols belong to the keymap and are copied here, before it is released.
                // emplace keeps an entry that is already there, which is what gives the first pass
                // its priority. The stored code is the xkb keycode less 8: keycode 38 is kept as
                // 30.
                for (int i = 0; i < count; ++i)
                    keys.strokes_.emplace(syms[i], Stroke{code - 8, withShift});
            }
        }
    }
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return keys;
}

std::optional<LayoutKeys::Stroke> LayoutKeys::Find(uint32_t keysym) const {
    const auto found = strokes_.find(keysym);
    if (found == strokes_.end()) return std::nullopt;
    return found->second;
}

// Filled in stages: Connect sets the display, registry and keyboard, OnGlobal the seat and fake
// input, OnKeymap the layout. What has not been obtained yet stays null or empty, and Connect and
// Disconnect test for that.
struct KWinFakeInputTextTyping::Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    org_kde_kwin_fake_input* fakeInput = nullptr;
    std::optional<LayoutKeys> layout;
};

namespace {
using Connection = KWinFakeInputTextTyping::Connection;

// Runs once for each global the compositor announces. The first seat is kept. Its version is
// capped at 4, whose keyboard events the listener below covers: a seat offered at version 7 is
// bound at 4, one offered at 3 stays at 3. A fake-input interface below version 4 is ignored
// because it lacks the key request, and the pointer then stays null as if nothing had been
// offered.
void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
    auto* c = static_cast<Connection*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && c->seat == nullptr)
        c->seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 4u)));
    else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        c->fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}
// Does nothing, but the listener table needs a function for every event that can arrive.
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// Receives the keymap as a file descriptor that now belongs to this process, so it is closed
// whatever the format, the size or the outcome of the mapping.
void OnKeymap(void* data, wl_keyboard*, uint32_t format, int fd, uint32_t size) {
    auto* c = static_cast<Connection*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void* text = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            // strnlen stops at the terminating zero or at size, whichever comes first, so the copy
            // never reads past the mapping.
            c->layout = LayoutKeys::FromKeymap(std::string(
                static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size)));
            ::munmap(text, size);
        }
    }
    ::close(fd);
}
// These handlers stay empty since only the keymap is used, yet each must be present for libwayland
// to call.
void OnEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void OnLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void OnKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void OnModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void OnRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboardListener = {OnKeymap, OnEnter,     OnLeave,
                                                OnKey,    OnModifiers, OnRepeat};
}  // namespace

KWinFakeInputTextTyping::KWinFakeInputTextTyping(Log& log, std::string displayName)
    : log_(log), displayName_(std::move(displayName)) {}

KWinFakeInputTextTyping::~KWinFakeInputTextTyping() {
    Disconnect();
}

// The caller passes the flag that belongs to its kind of message, so a note about left-out
// characters does not silence a later one about missing support.
void KWinFakeInputTextTyping::Say(const std::string& message, bool& said) {
    if (!said) log_.Write(message);
    said = true;
}

// Also cleans up a half-built connection, which is why each object is tested first. The proxies go
// before the display they belong to, and the flush sends the last requests before the socket
// closes.
void KWinFakeInputTextTyping::Disconnect() {
    if (!connection_) return;
    Connection& c = *connection_;
    if (c.keyboard) wl_keyboard_destroy(c.keyboard);
    if (c.fakeInput) org_kde_kwin_fake_input_destroy(c.fakeInput);
    if (c.seat) wl_seat_destroy(c.seat);
    if (c.registry) wl_registry_destroy(c.registry);
    wl_display_flush(c.display);
    wl_display_disconnect(c.display);
    connection_.reset();
}

bool KWinFakeInputTextTyping::Connect() {
    if (connection_) return true;
    // A null name lets libwayland choose the display from the environment.
    wl_display* display = wl_display_connect(displayName_.empty() ? nullptr : displayName_.c_str());
    if (display == nullptr) {
        Say("text entry is not supported: the Wayland compositor cannot be reached",
            saidUnsupported_);
        return false;
    }
    // Stored before the first roundtrip for two reasons: the listeners keep the address of this
    // heap object, and Disconnect can then release everything on the failure paths below.
    connection_ = std::make_unique<Connection>();
    Connection& c = *connection_;
    c.display = display;
    c.registry = wl_display_get_registry(display);
    wl_registry_add_listener(c.registry, &kRegistryListener, &c);
    // The announcements are handled while this call waits, so the pointers can be judged only
    // after it.
    if (wl_display_roundtrip(display) < 0 || c.fakeInput == nullptr || c.seat == nullptr) {
        Say("text entry is not supported: KWin does not let this program use its fake-input "
            "interface",
            saidUnsupported_);
        Disconnect();
        return false;
    }
    // Introduces the program to KWin before any key is sent. No reply is awaited.
    org_kde_kwin_fake_input_authenticate(c.fakeInput, "KT57",
                                         "types the texts assigned to the mouse's buttons");
    // Asking for the keyboard makes the compositor send its keymap. The listener must be attached
    // before the next roundtrip, which delivers it.
    c.keyboard = wl_seat_get_keyboard(c.seat);
    wl_keyboard_add_listener(c.keyboard, &kKeyboardListener, &c);
    if (wl_display_roundtrip(display) < 0 || !c.layout) {
        Say("text entry is not supported: the keyboard layout is not known", saidUnsupported_);
        Disconnect();
        return false;
    }
    return true;
}

// False means that there is no usable connection. Characters without a key do not make the result
// false.
bool KWinFakeInputTextTyping::TypeText(const std::u16string& text) {
    if (!Connect()) return false;
    Connection& c = *connection_;
    // A layout the user switched to since arrives with the pending events.
    wl_display_dispatch_pending(c.display);
    bool missing = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t ch = text[i];
        // Joins a surrogate pair into one character and skips its second half: 0xD83D 0xDE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A half without its partner goes on unchanged.
        if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            ch = 0x10000 + ((ch - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        const auto sym = static_cast<uint32_t>(XTestTextTyping::KeysymOfCharacter(ch));
        // A character with no keysym is skipped without setting missing, unlike one whose keysym
        // has no key.
        if (sym == 0) continue;
        const auto stroke = c.layout->Find(sym);
        if (!stroke) {
            missing = true;
            continue;
        }
        // Shift encloses just this one key, so the next character starts with it released. On a US
        // layout "Ab" is sent as 42 down, 30 down, 30 up, 42 up, 48 down, 48 up.
        if (stroke->shift) org_kde_kwin_fake_input_keyboard_key(c.fakeInput, kLeftShift, 1);
        org_kde_kwin_fake_input_keyboard_key(c.fakeInput, stroke->evdevCode, 1);
        org_kde_kwin_fake_input_keyboard_key(c.fakeInput, stroke->evdevCode, 0);
        if (stroke->shift) org_kde_kwin_fake_input_keyboard_key(c.fakeInput, kLeftShift, 0);
    }
    if (missing)
        Say("text entry: characters the keyboard layout has no key for were left out",
            saidMissing_);
    // Sends whatever is still queued and waits until KWin has handled it, which is how a lost
    // connection shows.
    if (wl_display_roundtrip(c.display) < 0) {
        Disconnect();
        Say("text entry is not supported: KWin closed the connection", saidUnsupported_);
        return false;
    }
    return true;
}

}  // namespace kt57::platform
