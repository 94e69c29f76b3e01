#include "platform/os/wayland/VirtualKeyboardTyping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/Log.h"
#include "platform/os/linux/XTestTextTyping.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace kt57::platform {

namespace {
constexpr uint32_t kKeymapFormatXkbV1 = 1;  // wl_keyboard.keymap_format.xkb_v1
// How long a client is given to read keys before a keymap takes them away: a base and a little
// per key.
constexpr uint32_t kReadTimeMs = 150;
constexpr uint32_t kReadTimePerKeyUs = 1000;
// How long clients are given to take up the keyboard of a seat that had none before the typer's
// (they learn of it from the seat's new capabilities and ask for their keyboards in their own
// time; keys sent before a client has its keyboard are lost to it, and nothing tells the typer
// when that has happened).
constexpr uint32_t kKeyboardTakeUpMs = 300;

struct Globals {
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    uint32_t capabilities = 0;  // the seat's, as last announced
    bool announced = false;     // the seat has announced its capabilities
};

void OnSeatCapabilities(void* data, wl_seat*, uint32_t capabilities) {
    auto* g = static_cast<Globals*>(data);
    g->capabilities = capabilities;
    g->announced = true;
}
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {OnSeatCapabilities, OnSeatName};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && g->seat == nullptr) {
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        wl_seat_add_listener(g->seat, &kSeatListener, g);
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        g->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// Milliseconds for the key events: 12 s and 345678901 ns give 12345. The cast wraps around after
// about 49 days, and the monotonic clock is not moved by changes to the system time.
uint32_t NowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// Waits until `ms` milliseconds have passed since `since` (NowMs).
void WaitSince(uint32_t since, uint32_t ms) {
    const uint32_t passed = NowMs() - since;
    if (passed >= ms) return;
    const uint32_t left = ms - passed;
    timespec pause{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
    ::nanosleep(&pause, nullptr);
}

// A sealed memory file holding the keymap and its terminating zero; -1 on failure.
int KeymapFile(const std::string& keymap) {
    // Sealing must be allowed at creation, or the seals added at the end would be refused.
    const int fd = ::memfd_create("kt57-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    const size_t size = keymap.size() + 1;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, keymap.c_str() + done, size - done);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}
}  // namespace

VirtualKeyboardTextTyping::VirtualKeyboardTextTyping(Log& log, std::string displayName)
    : log_(log), displayName_(std::move(displayName)) {}

// One flag serves all reasons, so only the first one is logged.
void VirtualKeyboardTextTyping::Unsupported(const std::string& why) {
    if (!logged_) log_.Write("text entry is not supported: " + why);
    logged_ = true;
}

std::string VirtualKeyboardTextTyping::KeymapOfKeysyms(const std::vector<uint32_t>& keysyms) {
    std::string out = "xkb_keymap {\nxkb_keycodes \"kt57\" {\nminimum = 8;\nmaximum = 255;\n";
    char line[96];
    for (size_t i = 0; i < keysyms.size(); ++i) {
        std::snprintf(line, sizeof(line), "<K%zu> = %zu;\n", i, i + kFirstKeycode);
        out += line;
    }
    out +=
        "};\nxkb_types \"kt57\" { include \"complete\" };\n"
        "xkb_compatibility \"kt57\" { include \"complete\" };\nxkb_symbols \"kt57\" {\n";
    for (size_t i = 0; i < keysyms.size(); ++i) {
        if (keysyms[i] == 0) continue;
        std::snprintf(line, sizeof(line), "key <K%zu> { [ 0x%x ] };\n", i,
                      static_cast<unsigned>(keysyms[i]));
        out += line;
    }
    out += "};\n};\n";
    return out;
}

std::vector<VirtualKeyboardTextTyping::Run> VirtualKeyboardTextTyping::RunsOfText(
    const std::u16string& text, int keysPerRun) {
    std::vector<Run> runs;
    std::map<uint32_t, int> keyOf;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        const auto sym = static_cast<uint32_t>(XTestTextTyping::KeysymOfCharacter(c));
        if (sym == 0) continue;
        auto found = keyOf.find(sym);
        if (found == keyOf.end()) {
            if (runs.empty() || static_cast<int>(runs.back().keysyms.size()) >= keysPerRun) {
                runs.emplace_back();
                keyOf.clear();
            }
            runs.back().keysyms.push_back(sym);
            found = keyOf.emplace(sym, static_cast<int>(runs.back().keysyms.size()) - 1).first;
        }
        runs.back().keys.push_back(found->second);
    }
    return runs;
}

VirtualKeyboardTextTyping::KeymapHalves::Placed VirtualKeyboardTextTyping::KeymapHalves::Place(
    const Run& run) {
    Placed placed;
    // Characters that all have keys in the half the last run used are typed with those (that
    // half outlives the next keymap; the other one does not).
    std::map<uint32_t, int> held;
    const size_t last = static_cast<size_t>(lastHalf_ * kKeysPerRun);
    for (size_t i = last; i < last + static_cast<size_t>(kKeysPerRun); ++i)
        if (slots_[i] != 0) held.emplace(slots_[i], static_cast<int>(i));
    bool all = true;
    for (uint32_t sym : run.keysyms) all = all && held.count(sym) > 0;
    if (all) {
        placed.half = lastHalf_;
        for (int key : run.keys) placed.keys.push_back(held[run.keysyms[static_cast<size_t>(key)]]);
        placed.keysyms = slots_;
        return placed;
    }
    const int half = 1 - lastHalf_;
    const size_t first = static_cast<size_t>(half * kKeysPerRun);
    std::fill(slots_.begin() + static_cast<std::ptrdiff_t>(first),
              slots_.begin() + static_cast<std::ptrdiff_t>(first + kKeysPerRun), 0u);
    for (size_t i = 0; i < run.keysyms.size() && i < static_cast<size_t>(kKeysPerRun); ++i)
        slots_[first + i] = run.keysyms[i];
    for (int key : run.keys) placed.keys.push_back(static_cast<int>(first) + key);
    lastHalf_ = half;
    placed.half = half;
    placed.newKeymap = true;
    placed.keysyms = slots_;
    return placed;
}

void VirtualKeyboardTextTyping::KeymapHalves::Reset() {
    std::fill(slots_.begin(), slots_.end(), 0u);
    lastHalf_ = 1;
}

struct VirtualKeyboardTextTyping::Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    Globals globals;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
};

VirtualKeyboardTextTyping::~VirtualKeyboardTextTyping() {
    Disconnect();
}

void VirtualKeyboardTextTyping::Disconnect() {
    if (!connection_) return;
    Connection& c = *connection_;
    if (c.keyboard) zwp_virtual_keyboard_v1_destroy(c.keyboard);
    if (c.globals.manager) zwp_virtual_keyboard_manager_v1_destroy(c.globals.manager);
    if (c.globals.seat) wl_seat_destroy(c.globals.seat);
    if (c.registry) wl_registry_destroy(c.registry);
    wl_display_flush(c.display);
    wl_display_disconnect(c.display);
    connection_.reset();
    // A new keyboard starts without a keymap.
    halves_.Reset();
    halfKeys_[0] = halfKeys_[1] = 0;
}

bool VirtualKeyboardTextTyping::Connect() {
    if (connection_) return true;
    wl_display* display = wl_display_connect(displayName_.empty() ? nullptr : displayName_.c_str());
    if (display == nullptr) {
        Unsupported("the Wayland compositor cannot be reached");
        return false;
    }
    connection_ = std::make_unique<Connection>();
    Connection& c = *connection_;
    c.display = display;
    c.registry = wl_display_get_registry(display);
    wl_registry_add_listener(c.registry, &kRegistryListener, &c.globals);
    if (wl_display_roundtrip(display) < 0 || c.globals.manager == nullptr ||
        c.globals.seat == nullptr) {
        Unsupported("the Wayland compositor offers no virtual keyboard");
        Disconnect();
        return false;
    }
    // The seat announces its capabilities once it is bound.
    if (!c.globals.announced && wl_display_roundtrip(display) < 0) {
        Unsupported("the Wayland compositor cannot be reached");
        Disconnect();
        return false;
    }
    const bool hadKeyboard = (c.globals.capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    c.keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(c.globals.manager, c.globals.seat);
    if (wl_display_roundtrip(display) < 0) {
        Unsupported("the compositor refused the virtual keyboard");
        Disconnect();
        return false;
    }
    // A seat that gets its first keyboard from the typer tells its clients so now; the first keys
    // wait until they have had time to ask for their keyboards.
    keyboardAddedAt_ = NowMs();
    awaitTakeUp_ = !hadKeyboard;
    return true;
}

bool VirtualKeyboardTextTyping::Type(const std::u16string& text) {
    Connection& c = *connection_;
    for (const Run& run : RunsOfText(text)) {
        const KeymapHalves::Placed placed = halves_.Place(run);
        const size_t h = static_cast<size_t>(placed.half);
        if (placed.newKeymap && halfKeys_[h] > 0) {
            // The keys this keymap takes away may not all have been read yet.
            WaitSince(halfTypedAt_[h],
                      kReadTimeMs + static_cast<uint32_t>(halfKeys_[h] * kReadTimePerKeyUs / 1000));
        } else if (placed.newKeymap && halfKeys_[1 - h] > 0) {
            // The keyboard's second keymap: the keys typed under the first are read first.
            WaitSince(
                halfTypedAt_[1 - h],
                kReadTimeMs + static_cast<uint32_t>(halfKeys_[1 - h] * kReadTimePerKeyUs / 1000));
        }
        if (placed.newKeymap) halfKeys_[h] = 0;
        if (placed.newKeymap) {
            const std::string keymap = KeymapOfKeysyms(placed.keysyms);
            const int fd = KeymapFile(keymap);
            if (fd < 0) return false;
            zwp_virtual_keyboard_v1_keymap(c.keyboard, kKeymapFormatXkbV1, fd,
                                           static_cast<uint32_t>(keymap.size() + 1));
            ::close(fd);
            zwp_virtual_keyboard_v1_modifiers(c.keyboard, 0, 0, 0, 0);
            // The keymap reaches the client before the keys typed under it.
            if (wl_display_roundtrip(c.display) < 0) return false;
        }
        if (awaitTakeUp_) {
            WaitSince(keyboardAddedAt_, kKeyboardTakeUpMs);
            awaitTakeUp_ = false;
        }
        for (int key : placed.keys) {
            const auto code = static_cast<uint32_t>(key + kFirstKeycode - 8);
            zwp_virtual_keyboard_v1_key(c.keyboard, NowMs(), code, WL_KEYBOARD_KEY_STATE_PRESSED);
            zwp_virtual_keyboard_v1_key(c.keyboard, NowMs(), code, WL_KEYBOARD_KEY_STATE_RELEASED);
        }
        halfKeys_[h] += placed.keys.size();
        halfTypedAt_[h] = NowMs();
        // Each run's keys are handled by the compositor before the next keymap is sent.
        if (wl_display_roundtrip(c.display) < 0) return false;
    }
    return true;
}

bool VirtualKeyboardTextTyping::TypeText(const std::u16string& text) {
    // A compositor that went away since the last text gets a new connection, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Has to be read before Connect, which sets connection_. It tells a stale connection,
        // worth a second attempt, from a new one that failed at once.
        const bool fresh = !connection_;
        if (!Connect()) return false;
        if (Type(text)) return true;
        Disconnect();
        if (fresh) break;
    }
    // Reached only when Type failed on a new connection; if connecting fails, Connect has already
    // given its own reason.
    Unsupported("the compositor refused the virtual keyboard");
    return false;
}

}  // namespace kt57::platform
