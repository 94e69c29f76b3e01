// An X11 window for the tests under XWayland: "x11_test_client CLASS TYPED_FILE". It maps a
// window of that class (with its process id in _NET_WM_PID, which the compositor reports), writes
// "ready\n" to standard output once it is mapped and "focused\n" each time it gets the keyboard
// focus, and appends each typed character to TYPED_FILE in UTF-8, as a plain Xlib program reads
// keys: with the keyboard map the server has when the key is looked up (a changed map is fetched
// again after each MappingNotify), Return as "\r" and Tab as "\t". Focus changes, keyboard map
// changes and keys read without a character are noted on standard error.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
std::string Utf8(unsigned long cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::string TextOf(KeySym sym) {
    if (sym == XK_Return) return "\r";
    if (sym == XK_Tab) return "\t";
    if (sym >= 0x20 && sym <= 0xFF) return Utf8(sym);
    if (sym >= 0x01000100 && sym <= 0x0110FFFF) return Utf8(sym - 0x01000000);
    return {};
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CLASS TYPED_FILE\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    FILE* typed = std::fopen(argv[2], "ab");
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr || typed == nullptr) {
        std::fprintf(stderr, "cannot open the display or %s\n", argv[2]);
        return 1;
    }
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
    XClassHint hint{argv[1], argv[1]};
    XSetClassHint(d, w, &hint);
    XStoreName(d, w, argv[1]);
    const long pid = ::getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSelectInput(d, w, StructureNotifyMask | FocusChangeMask | KeyPressMask);
    XMapWindow(d, w);
    bool mapped = false;
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        switch (e.type) {
            case MapNotify:
                if (!mapped) std::printf("ready\n");
                mapped = true;
                break;
            case FocusIn:
                std::fprintf(stderr, "focus in (mode %d, detail %d)\n", e.xfocus.mode,
                             e.xfocus.detail);
                std::printf("focused\n");
                break;
            case FocusOut:
                std::fprintf(stderr, "focus out (mode %d, detail %d)\n", e.xfocus.mode,
                             e.xfocus.detail);
                break;
            case MappingNotify:
                std::fprintf(stderr, "mapping changed (request %d, keys %d..%d)\n",
                             e.xmapping.request, e.xmapping.first_keycode,
                             e.xmapping.first_keycode + e.xmapping.count - 1);
                XRefreshKeyboardMapping(&e.xmapping);
                break;
            case KeyPress: {
                const KeySym sym = XLookupKeysym(&e.xkey, 0);
                const std::string text = TextOf(sym);
                if (text.empty())
                    std::fprintf(stderr, "key %u read without a character (keysym 0x%lx)\n",
                                 e.xkey.keycode, static_cast<unsigned long>(sym));
                std::fwrite(text.data(), 1, text.size(), typed);
                std::fflush(typed);
                break;
            }
            default:
                break;
        }
    }
}
