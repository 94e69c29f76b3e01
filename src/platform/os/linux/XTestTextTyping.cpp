/*
 * Turns UTF-16 text into fake key strokes on an X11 display. TypeText has Open load the libraries,
 * connect and probe the extension, then takes the text one code point at a time: KeysymOfCharacter
 * picks the keysym, the current keyboard mapping tells which key carries it, and a character
 * without a key borrows an unused key code for one stroke. Libraries, function pointers and
 * connection live in one Api object, which is stored in api_ once opening has fully worked and is
 * reused by later calls.
 */
#include "platform/os/linux/XTestTextTyping.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <type_traits>

#include "platform/Log.h"

namespace kt57::platform {

struct XTestTextTyping::Api {
    void* x11 = nullptr;
    void* xtst = nullptr;
    Display* display = nullptr;
    Display* (*OpenDisplay)(const char*) = nullptr;
    int (*CloseDisplay)(Display*) = nullptr;
    KeyCode (*KeysymToKeycode)(Display*, KeySym) = nullptr;
    KeySym* (*GetKeyboardMapping)(Display*, KeyCode, int, int*) = nullptr;
    int (*ChangeKeyboardMapping)(Display*, int, int, KeySym*, int) = nullptr;
    int (*DisplayKeycodes)(Display*, int*, int*) = nullptr;
    int (*Free)(void*) = nullptr;
    int (*Sync)(Display*, Bool) = nullptr;
    Bool (*QueryExtension)(Display*, int*, int*, int*, int*) = nullptr;
    int (*FakeKeyEvent)(Display*, unsigned int, Bool, unsigned long) = nullptr;

    // F is deduced from the member passed in, so each symbol is cast to exactly the signature
    // declared for it above.
    template <typename F>
    static bool Get(void* lib, F& fn, const char* name) {
        fn = reinterpret_cast<F>(::dlsym(lib, name));
        return fn != nullptr;
    }
    bool Load() {
        x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        xtst = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr || xtst == nullptr) return false;
        return Get(x11, OpenDisplay, "XOpenDisplay") && Get(x11, CloseDisplay, "XCloseDisplay") &&
               Get(x11, KeysymToKeycode, "XKeysymToKeycode") &&
               Get(x11, GetKeyboardMapping, "XGetKeyboardMapping") &&
               Get(x11, ChangeKeyboardMapping, "XChangeKeyboardMapping") &&
               Get(x11, DisplayKeycodes, "XDisplayKeycodes") && Get(x11, Free, "XFree") &&
               Get(x11, Sync, "XSync") && Get(xtst, QueryExtension, "XTestQueryExtension") &&
               Get(xtst, FakeKeyEvent, "XTestFakeKeyEvent");
    }
    // The display must be closed first, because CloseDisplay points into libX11. After a failed
    // Load the display is still null, so a CloseDisplay that was never found is not called.
    ~Api() {
        if (display) CloseDisplay(display);
        if (xtst) ::dlclose(xtst);
        if (x11) ::dlclose(x11);
    }
};

XTestTextTyping::XTestTextTyping(Log& log) : log_(log) {}
XTestTextTyping::~XTestTextTyping() = default;

// One flag covers every reason, so only the first failure is logged even if a later call fails
// differently.
void XTestTextTyping::Unsupported(const char* why) {
    if (!logged_) log_.Write(std::string("text entry is not supported: ") + why);
    logged_ = true;
}

bool XTestTextTyping::Open() {
    // A failed attempt leaves api_ empty, so the next call goes through all the steps again.
    if (api_ && api_->display) return true;
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == 0) {
        Unsupported("no X11 display");
        return false;
    }
    auto api = std::make_unique<Api>();
    if (!api->Load()) {
        Unsupported("libX11 or libXtst is not available");
        return false;
    }
    api->display = api->OpenDisplay(nullptr);
    if (api->display == nullptr) {
        Unsupported("the X11 display cannot be opened");
        return false;
    }
    int a = 0, b = 0, c = 0, d = 0;
    if (!api->QueryExtension(api->display, &a, &b, &c, &d)) {
        Unsupported("the display has no XTest extension");
        return false;
    }
    // Each early return above destroys the local object instead, which closes the display and
    // unloads the libraries.
    api_ = std::move(api);
    return true;
}

unsigned long XTestTextTyping::KeysymOfCharacter(char32_t c) {
    switch (c) {
        case U'\t':
            return XK_Tab;
        case U'\n':
        case U'\r':
            return XK_Return;
        default:
            break;
    }
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c > 0x10FFFF) return 0;
    // For example 0xE9 stays 0xE9, while U+20AC becomes 0x010020AC.
    if (c < 0x100) return c;
    return 0x01000000UL + c;
}

bool XTestTextTyping::TypeText(const std::u16string& text) {
    if (!Open()) return false;
    Display* d = api_->display;
    const KeyCode shift = api_->KeysymToKeycode(d, XK_Shift_L);
    int minCode = 0, maxCode = 0;
    api_->DisplayKeycodes(d, &minCode, &maxCode);
    // The spare key: the highest key code that carries no keysym.
    KeyCode spare = 0;
    // Searches downwards one key at a time. X key codes start at 8, so 0 can stand for "no spare
    // key".
    for (int code = maxCode; code >= minCode && spare == 0; --code) {
        int per = 0;
        KeySym* syms = api_->GetKeyboardMapping(d, static_cast<KeyCode>(code), 1, &per);
        bool empty = true;
        for (int i = 0; i < per; ++i)
            if (syms && syms[i] != NoSymbol) empty = false;
        if (syms) api_->Free(syms);
        if (empty) spare = static_cast<KeyCode>(code);
    }

    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            // The extra increment of i skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        const KeySym sym = KeysymOfCharacter(c);
        if (sym == 0) continue;
        KeyCode code = api_->KeysymToKeycode(d, sym);
        bool shifted = false;
        bool remapped = false;
        if (code != 0) {
            int per = 0;
            KeySym* syms = api_->GetKeyboardMapping(d, code, 1, &per);
            // A key carrying "a" and "A" needs Shift for "A", since the keysym is not on the first
            // level but is on the second.
            shifted = syms && per > 1 && syms[0] != sym && syms[1] == sym;
            if (syms) api_->Free(syms);
        } else if (spare != 0) {
            // The keysym goes on both levels, so the stroke gives the same character whether or
            // not Shift is down. The sync makes the server handle the new mapping before the key
            // is pressed.
            KeySym both[2] = {sym, sym};
            api_->ChangeKeyboardMapping(d, spare, 2, both, 1);
            api_->Sync(d, False);
            code = spare;
            remapped = true;
        } else {
            continue;
        }
        if (shifted && shift) api_->FakeKeyEvent(d, shift, True, 0);
        api_->FakeKeyEvent(d, code, True, 0);
        api_->FakeKeyEvent(d, code, False, 0);
        if (shifted && shift) api_->FakeKeyEvent(d, shift, False, 0);
        api_->Sync(d, False);
        // Emptying the spare key keeps the borrowed keysym out of the user's mapping and frees the
        // key for the next such character.
        if (remapped) {
            KeySym none[2] = {NoSymbol, NoSymbol};
            api_->ChangeKeyboardMapping(d, spare, 2, none, 1);
            api_->Sync(d, False);
        }
    }
    // True means the display could be used; characters without a keysym or a key were passed over.
    return true;
}

}  // namespace kt57::platform
