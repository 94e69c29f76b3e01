/*
 * Runs a private X server and window manager for the live tests and drives and watches programs on
 * them. The first XSession::Get starts both and points DISPLAY at them, so programs that Spawn
 * starts later land on that screen. Tests then send input through XTest, find windows by process
 * id and grab screen areas as 0xRRGGBB pixels, which the image helpers compare. WaitUntil ties
 * these together: it syncs with the server before each look at the condition. The one XSession
 * holds the connection and both process ids until the program exits.
 */
#include <QImage>

#include "LiveX.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kt57::live {

std::string ToString(const Rect& r) {
    return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) +
           "x" + std::to_string(r.height) + ")";
}

// The result covers only the part of r inside the image, so it can be smaller than r, and its
// first pixel is then the image's edge rather than r's corner. Without overlap it is empty.
Image Image::Crop(const Rect& r) const {
    Image out;
    const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    const int x1 = std::min(width, r.Right()), y1 = std::min(height, r.Bottom());
    if (x1 <= x0 || y1 <= y0) return out;
    out.width = x1 - x0;
    out.height = y1 - y0;
    out.pixels.reserve(static_cast<size_t>(out.width) * out.height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) out.pixels.push_back(At(x, y));
    return out;
}

// The largest channel difference counts, not the sum, so a tolerance bounds each channel by
// itself: 0x20B7FB against 0x30B7F0 differs by 16, 0 and 11, which gives 16.
int ColourDistance(uint32_t a, uint32_t b) {
    return std::max(
        {std::abs(Red(a) - Red(b)), std::abs(Green(a) - Green(b)), std::abs(Blue(a) - Blue(b))});
}

// Images of unequal size count as different in every pixel of a. A distance equal to the tolerance
// still passes as the same.
int CountDiffering(const Image& a, const Image& b, int tolerance) {
    if (a.width != b.width || a.height != b.height) return a.width * a.height;
    int n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        if (ColourDistance(a.pixels[i], b.pixels[i]) > tolerance) ++n;
    return n;
}

// 255 is the largest distance two colours can have, so images that cannot be compared read as
// wholly different.
double MeanDistance(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 255.0;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) sum += ColourDistance(a.pixels[i], b.pixels[i]);
    return sum / a.pixels.size();
}

// An empty a gives 1.0, which also keeps the division from meeting zero.
double DifferingShare(const Image& a, const Image& b, int tolerance) {
    if (a.pixels.empty()) return 1.0;
    return static_cast<double>(CountDiffering(a, b, tolerance)) / a.pixels.size();
}

// An empty image gives 0, so a failed grab does not pass for the colour being on screen.
double ShareNear(const Image& image, uint32_t colour, int tolerance) {
    if (image.pixels.empty()) return 0.0;
    size_t n = 0;
    for (uint32_t p : image.pixels)
        if (ColourDistance(p, colour) <= tolerance) ++n;
    return static_cast<double>(n) / image.pixels.size();
}

int ColourCount(const Image& image) {
    std::set<uint32_t> seen;
    // Keeps the upper five bits of each channel, so slight shading does not inflate the count:
    // 0x202020 and 0x272727 are one colour, 0x282828 is another.
    for (uint32_t p : image.pixels) seen.insert(p & 0xF8F8F8);
    return static_cast<int>(seen.size());
}

bool SavePng(const Image& image, const std::string& path) {
    QImage q(image.width, image.height, QImage::Format_RGB32);
    // Image pixels carry no alpha, while Format_RGB32 wants the top byte to be 0xFF.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) q.setPixel(x, y, 0xFF000000u | image.At(x, y));
    return q.save(QString::fromStdString(path), "PNG");
}

std::optional<Image> LoadImageFile(const std::string& path) {
    QImage q(QString::fromStdString(path));
    if (q.isNull()) return std::nullopt;
    // Makes each pixel one 32-bit word, which the cast of the scan line below relies on. The top
    // byte is then masked off, so loaded pixels compare equal to those from Grab.
    q = q.convertToFormat(QImage::Format_RGB32);
    Image out;
    out.width = q.width();
    out.height = q.height();
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(q.constScanLine(y));
        for (int x = 0; x < out.width; ++x)
            out.pixels[static_cast<size_t>(y) * out.width + x] = line[x] & 0xFFFFFF;
    }
    return out;
}

// The deadline is checked after the condition, so the condition is tried at least once, and once
// more after the last pause. A slow condition can overrun the timeout, as nothing interrupts it.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    for (;;) {
        XSession::Get().Sync();
        if (condition()) return true;
        if (Clock::now() >= end) return false;
        // A short pause between polls of the condition; the condition decides, not the pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

namespace {

// Windows go away between a query and the next request; that is not an error here.
int IgnoreXErrors(Display*, XErrorEvent*) {
    // Xlib's default handler would end the test program. With this one the failing call returns
    // its failure value, which Describe and Grab turn into an empty result.
    return 0;
}

}  // namespace

// Argument and environment lists are built before the fork, leaving the child little more than
// system calls to make. args must hold at least the program name. A program that cannot be
// executed still yields a pid; it shows only as exit status 127. The parent-death signal follows
// the thread that called Spawn, so that thread has to outlive the child.
int Spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment,
          const std::string& outputFile, const std::string& folder) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // "NAME=VALUE" sets a variable, a plain "NAME" removes it.
    std::vector<std::string> envStore;
    // Compares names only, so both forms match: "DISPLAY=:7" and "DISPLAY" each drop the inherited
    // DISPLAY, and the loop further down adds back only the first.
    auto overridden = [&](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('='));
        for (const auto& e : environment)
            if (e.substr(0, e.find('=')) == name) return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!overridden(*e)) envStore.emplace_back(*e);
    for (const auto& e : environment)
        if (e.find('=') != std::string::npos) envStore.push_back(e);
    // Pointers are taken only once envStore is complete, since growing it could move the strings
    // they point to.
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Both descriptors close by themselves on exec; the copies that dup2 makes on 0, 1 and 2 do
    // not inherit that flag and stay open.
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    int out = -1;
    if (!outputFile.empty())
        out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool quiet = !std::getenv("KT57_LIVE_VERBOSE");
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The X server, the window manager and kt57 end with the test program, even when it
        // dies without cleaning up.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, the signal would never come; a changed
        // parent id reveals that.
        if (getppid() != parent) _exit(127);
        dup2(devnull, 0);
        // An output file takes both streams. Without one only standard output is silenced, unless
        // KT57_LIVE_VERBOSE is set, and errors still reach the test's own output.
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        } else if (quiet) {
            dup2(devnull, 1);
        }
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
        execvpe(argv[0], argv.data(), envp.data());
        // _exit skips the exit handlers and buffered output the child copied from the test
        // program.
        _exit(127);
    }
    close(devnull);
    if (out >= 0) close(out);
    if (pid < 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

// Success also reaps the child, so its pid must not be used afterwards; a second call would return
// false. The status is the raw value from waitpid.
bool WaitForExit(int pid, std::chrono::milliseconds timeout, int* status) {
    const auto end = Clock::now() + timeout;
    for (;;) {
        int st = 0;
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            if (status) *status = st;
            return true;
        }
        if (r < 0 || Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

namespace {

void EndProcess(int& pid) {
    // Guards kill as well: a pid of -1 would signal every process the user may signal, and 0 the
    // whole process group.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (WaitForExit(pid, std::chrono::seconds(3), nullptr)) {
        pid = -1;
        return;
    }
    // SIGKILL cannot be caught, so the wait after it needs no timeout.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

Atom Intern(Display* d, const char* name) {
    // False creates the atom if no client has yet, so the result is usable before the window
    // manager has set anything.
    return XInternAtom(d, name, False);
}

std::optional<long> CardinalProperty(Display* d, ::Window w, Atom property) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success)
        return std::nullopt;
    std::optional<long> value;
    // Xlib hands out 32-bit properties as an array of long, even where long has 64 bits, hence the
    // cast. A missing property arrives with count 0 and gives no value.
    if (data && count == 1 && format == 32) value = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return value;
}

// Reads at most 4096 ids. A missing property gives an empty list, which Start takes as "not ready
// yet".
std::vector<::Window> WindowList(Display* d, ::Window w, Atom property) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<::Window> out;
    if (XGetWindowProperty(d, w, property, 0, 4096, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32) {
        auto* ids = reinterpret_cast<::Window*>(data);
        out.assign(ids, ids + count);
    }
    if (data) XFree(data);
    return out;
}

}  // namespace

XSession& XSession::Get() {
    static XSession session;
    return session;
}

XSession::XSession() {
    Start();
}

void XSession::Start() {
    // Only the read end is closed on exec. Xvfb inherits the write end under the number passed to
    // it with -displayfd.
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    // Xvfb writes the display number it picked to the descriptor and then serves.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string screen =
        std::to_string(requestedWidth_) + "x" + std::to_string(requestedHeight_) + "x24";
    xvfbPid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                      "-nolisten", "tcp", "-noreset"},
                     {}, "/dev/null");
    // With the test's own copy of the write end closed, an Xvfb that dies early ends the read
    // below instead of leaving it blocked; the number then stays empty.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    displayName_ = ":" + number;
    setenv("DISPLAY", displayName_.c_str(), 1);
    display_ = XOpenDisplay(displayName_.c_str());
    if (!display_) throw std::runtime_error("cannot open " + displayName_);
    XSetErrorHandler(IgnoreXErrors);

    wmPid_ = Spawn({"openbox", "--sm-disable"}, {"DISPLAY=" + displayName_}, "");
    const Atom check = Intern(display_, "_NET_SUPPORTING_WM_CHECK");
    const ::Window root = DefaultRootWindow(display_);
    // WaitUntil cannot serve here: it calls Get, whose static session is still under construction.
    // The window manager sets the checked property once it runs.
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (WindowList(display_, root, check).empty()) {
        if (Clock::now() >= end) throw std::runtime_error("openbox did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

XSession::~XSession() {
    // The connection closes before its server ends, because Xlib ends the whole program when a
    // connection breaks.
    if (display_) XCloseDisplay(display_);
    EndProcess(wmPid_);
    EndProcess(xvfbPid_);
}

int XSession::screenWidth() const {
    return DisplayWidth(display_, DefaultScreen(display_));
}
int XSession::screenHeight() const {
    return DisplayHeight(display_, DefaultScreen(display_));
}

// Returns once the server has processed all requests sent so far; False keeps queued events.
void XSession::Sync() {
    XSync(display_, False);
}

std::optional<Window> XSession::Describe(XId id) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, id, &a)) return std::nullopt;
    Window w;
    w.id = id;
    int rx = 0, ry = 0;
    ::Window child;
    // The attributes give a position relative to the parent, which is the frame for a managed
    // window, so the window's own origin is translated to screen coordinates.
    XTranslateCoordinates(display_, id, DefaultRootWindow(display_), 0, 0, &rx, &ry, &child);
    w.rect = {rx, ry, a.width, a.height};
    w.overrideRedirect = a.override_redirect;
    w.viewable = a.map_state == IsViewable;
    char* name = nullptr;
    if (XFetchName(display_, id, &name) && name) {
        w.name = name;
        XFree(name);
    }
    return w;
}

std::pair<std::string, std::string> XSession::ClassOf(XId id) {
    XClassHint hint{};
    if (!XGetClassHint(display_, id, &hint)) return {};
    std::pair<std::string, std::string> names{hint.res_name ? hint.res_name : "",
                                              hint.res_class ? hint.res_class : ""};
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return names;
}

// Looks in two places: the window manager's list has the managed windows, which sit inside frames
// and so are not children of the root, while the root's children include popups the manager leaves
// alone. A window found in both is reported once, and one without a _NET_WM_PID is passed over.
std::vector<Window> XSession::WindowsOf(int pid) {
    const Atom pidAtom = Intern(display_, "_NET_WM_PID");
    const ::Window root = DefaultRootWindow(display_);
    std::vector<::Window> candidates =
        WindowList(display_, root, Intern(display_, "_NET_CLIENT_LIST"));
    ::Window r, parent;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, root, &r, &parent, &children, &count)) {
        // Top of the stack last, as the server lists them.
        for (unsigned i = 0; i < count; ++i) candidates.push_back(children[i]);
        if (children) XFree(children);
    }
    std::vector<Window> out;
    std::set<::Window> seen;
    for (::Window id : candidates) {
        if (!seen.insert(id).second) continue;
        if (CardinalProperty(display_, id, pidAtom) != pid) continue;
        if (auto w = Describe(id)) out.push_back(*w);
    }
    return out;
}

// The rectangles are relative to the window's own origin, not the screen.
std::vector<Rect> XSession::ShapeOf(XId id) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display_, id, ShapeBounding, &count, &ordering);
    std::vector<Rect> out;
    for (int i = 0; i < count; ++i)
        out.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
    if (rects) XFree(rects);
    return out;
}

Image XSession::Grab(const Rect& r) {
    Image out;
    // Reading the root window gives what is visible, overlapping windows included. A rectangle
    // reaching off the screen makes the request fail, and the result is an empty image.
    XImage* xi = XGetImage(display_, DefaultRootWindow(display_), r.x, r.y, r.width, r.height,
                           AllPlanes, ZPixmap);
    if (!xi) return out;
    out.width = r.width;
    out.height = r.height;
    out.pixels.resize(static_cast<size_t>(r.width) * r.height);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            out.pixels[static_cast<size_t>(y) * r.width + x] = XGetPixel(xi, x, y) & 0xFFFFFF;
    XDestroyImage(xi);
    return out;
}

Image XSession::GrabWindow(const Window& w) {
    return Grab(w.rect);
}

XId XSession::ActiveWindow() {
    const auto list =
        WindowList(display_, DefaultRootWindow(display_), Intern(display_, "_NET_ACTIVE_WINDOW"));
    // No active window can mean a missing property or an id of 0; both come out as 0.
    return list.empty() ? 0 : list[0];
}

void XSession::MoveTo(int x, int y) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    Sync();
}

void XSession::Press(unsigned button) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    Sync();
}

void XSession::Release(unsigned button) {
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    Sync();
    // A press that starts a synchronous grab (the window manager's click to focus) freezes the
    // pointer until the grab is replayed; events sent meanwhile wait in the server, and a move
    // sent now would hand the queued release the pointer's new position. The button shows up
    // only once the release has been processed.
    const unsigned mask = Button1Mask << (button - 1);
    // Each button's state bit lies one above the previous: button 3 is Button1Mask << 2. The
    // result is ignored, so after two seconds the method returns even if the button still shows as
    // down.
    WaitUntil(
        [&] {
            ::Window root = 0, child = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned state = 0;
            XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &wx, &wy,
                          &state);
            return (state & mask) == 0;
        },
        std::chrono::seconds(2));
}

void XSession::Click(int x, int y, unsigned button) {
    MoveTo(x, y);
    Press(button);
    Release(button);
}

// The first grab must precede the moves, as the wait looks for the element's hover look to differ
// from it. Two moves produce motion even if the pointer already rested at the centre. An element
// that does not change is clicked after 400 ms all the same.
void XSession::ClickElement(const Rect& r) {
    const Image before = Grab(r);
    MoveTo(r.x + 1, r.y + 1);
    MoveTo(r.CentreX(), r.CentreY());
    WaitUntil([&] { return CountDiffering(before, Grab(r), 24) > 0; },
              std::chrono::milliseconds(400));
    Press(1);
    Release(1);
}

// The second press follows without another move, so both clicks fall on the same point and close
// together in time.
void XSession::DoubleClick(int x, int y) {
    Click(x, y);
    Press(1);
    Release(1);
}

// Names are X keysym names such as "space". Only the key's code is sent, so a shifted character
// needs its modifier passed too. Modifiers are released in reverse order.
void XSession::Key(const std::string& keysym, const std::vector<std::string>& modifiers) {
    std::vector<KeyCode> mods;
    for (const auto& m : modifiers)
        mods.push_back(XKeysymToKeycode(display_, XStringToKeysym(m.c_str())));
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym.c_str()));
    for (KeyCode m : mods) XTestFakeKeyEvent(display_, m, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it)
        XTestFakeKeyEvent(display_, *it, False, CurrentTime);
    Sync();
}

void XSession::Type(const std::string& text) {
    for (char ch : text) {
        if (ch == ' ') {
            Key("space");
        } else if (ch == '/') {
            Key("slash");
        } else if (ch == '.') {
            Key("period");
        } else if (std::isupper(static_cast<unsigned char>(ch))) {
            // "A" and "a" share a key, so the capital is typed as "a" with Shift held. Letters and
            // digits are their own keysym names; space, slash and period need the names given
            // above.
            Key(std::string(1, static_cast<char>(std::tolower(ch))), {"Shift_L"});
        } else {
            Key(std::string(1, ch));
        }
    }
}

}  // namespace kt57::live
