// Start-up probe: starts the utility a number of times on one X display and measures, for each
// run, the time from the launch to its main window mapped and painted, and the resident memory
// of the process some seconds later. The probe stays connected to the X server for all runs, so
// the server keeps its state between them (it is the "other client").
//
//   bench_startup_probe [--runs N] [--settle-ms MS] [--timeout-ms MS] -- PROGRAM ARGS...
//
// Each run gets a fresh configuration folder (appended as "--config-dir DIR") and its own
// runtime folder. One line per run on stdout: "<milliseconds to painted> <resident KiB>".
// Exit code 1 when a run fails (the program ended or timed out).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The main window's title once its start-up went through (kMainWindowTitle, src/app/AppOptions.h).
constexpr const char* kWindowName = "KT57";

double NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

void PauseMs(double ms) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(ms / 1000.0);
    t.tv_nsec = static_cast<long>((ms - static_cast<double>(t.tv_sec) * 1000.0) * 1e6);
    nanosleep(&t, nullptr);
}

bool HasName(Display* d, Window w) {
    char* name = nullptr;
    if (!XFetchName(d, w, &name) || !name) return false;
    const bool match = std::strcmp(name, kWindowName) == 0;
    XFree(name);
    return match;
}

// Follows the top-level windows through events (no polling, so the probe does not keep the
// server busy while the program starts): new windows are watched for their name and mapping.
// Without a window manager the program's windows are children of the root.
class WindowWatch {
  public:
    explicit WindowWatch(Display* d) : d_(d) {
        XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
        XSync(d_, False);
    }
    void Reset() {
        found_ = 0;
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
        }
    }
    // Handles the events that came in the next ms at most; the named window once viewable, or 0.
    Window Wait() {
        if (!XPending(d_)) {
            pollfd p{ConnectionNumber(d_), POLLIN, 0};
            poll(&p, 1, 1);
        }
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
            if (e.type == CreateNotify) {
                const Window w = e.xcreatewindow.window;
                XSelectInput(d_, w, PropertyChangeMask | StructureNotifyMask);
                if (HasName(d_, w)) found_ = w;  // named before the watch began
            } else if (e.type == PropertyNotify && e.xproperty.atom == XA_WM_NAME) {
                if (HasName(d_, e.xproperty.window)) found_ = e.xproperty.window;
            }
        }
        if (!found_) return 0;
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d_, found_, &a) || a.map_state != IsViewable) return 0;
        return found_;
    }

  private:
    Display* d_;
    Window found_ = 0;
};

// Mapped and painted: viewable, and three rows across it are no longer all black (an unpainted
// window shows the black root behind it). Only the part on the screen is read (a window that
// reaches past the screen's edge, as a large one at scale 2 may, cannot be read whole).
bool ShownAndPainted(Display* d, Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
    if (a.width <= 0 || a.height <= 0) return false;
    int rootX = 0, rootY = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &rootX, &rootY, &child))
        return false;
    const int screenW = DisplayWidth(d, DefaultScreen(d));
    const int screenH = DisplayHeight(d, DefaultScreen(d));
    const int left = std::max(0, -rootX);
    const int right = std::min(a.width, screenW - rootX);
    if (right <= left) return false;
    for (int k = 1; k <= 3; ++k) {
        const int y = a.height * k / 4;
        if (rootY + y < 0 || rootY + y >= screenH) continue;
        XImage* row =
            XGetImage(d, w, left, y, static_cast<unsigned>(right - left), 1, AllPlanes, ZPixmap);
        if (!row) continue;
        bool lit = false;
        for (int x = 0; x < right - left && !lit; ++x) lit = (XGetPixel(row, x, 0) & 0xFFFFFF) != 0;
        XDestroyImage(row);
        if (lit) return true;
    }
    return false;
}

long ResidentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            long kib = -1;
            in >> kib;
            return kib;
        }
        in.ignore(1 << 16, '\n');
    }
    return -1;
}

int IgnoreXErrors(Display*, XErrorEvent*) {
    return 0;
}  // a window may go away while looked at

}  // namespace

int main(int argc, char** argv) {
    int runs = 6;
    double settleMs = 3000, timeoutMs = 20000;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc) break;
        if (a == "--runs")
            runs = std::atoi(argv[++i]);
        else if (a == "--settle-ms")
            settleMs = std::atof(argv[++i]);
        else if (a == "--timeout-ms")
            timeoutMs = std::atof(argv[++i]);
    }
    if (i >= argc || runs <= 0) {
        std::fprintf(stderr,
                     "usage: bench_startup_probe [--runs N] [--settle-ms MS] [--timeout-ms MS] "
                     "-- PROGRAM ARGS...\n");
        return 2;
    }
    std::vector<std::string> command(argv + i, argv + argc);
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "bench_startup_probe: no X display\n");
        return 2;
    }
    XSetErrorHandler(IgnoreXErrors);
    WindowWatch watch(d);

    for (int run = 0; run < runs; ++run) {
        char pattern[] = "/tmp/kt57-bench-XXXXXX";
        if (!mkdtemp(pattern)) return 2;
        const std::filesystem::path tmp = pattern;
        const std::string config = (tmp / "config").string();
        const std::string runtime = (tmp / "run").string();
        std::filesystem::create_directories(config);
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);

        std::vector<std::string> args = command;
        args.push_back("--config-dir");
        args.push_back(config);
        std::vector<char*> argvChild;
        for (std::string& s : args) argvChild.push_back(s.data());
        argvChild.push_back(nullptr);

        watch.Reset();
        const double start = NowMs();
        const pid_t pid = fork();
        if (pid < 0) return 2;
        if (pid == 0) {
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            // The program's own output is not part of the measurement.
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            execv(argvChild[0], argvChild.data());
            _exit(127);
        }
        double shown = -1;
        for (;;) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) break;  // ended before showing
            if (NowMs() - start > timeoutMs) break;
            const Window w = watch.Wait();
            if (!w) continue;
            if (ShownAndPainted(d, w)) {
                shown = NowMs() - start;
                break;
            }
            PauseMs(0.5);
        }
        long rss = -1;
        if (shown >= 0) {
            PauseMs(settleMs);
            rss = ResidentKiB(pid);
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::error_code ec;
        std::filesystem::remove_all(tmp, ec);
        if (shown < 0) {
            std::fprintf(stderr, "bench_startup_probe: run %d: the window never showed\n", run + 1);
            XCloseDisplay(d);
            return 1;
        }
        std::printf("%.0f %ld\n", shown, rss);
        std::fflush(stdout);
    }
    XCloseDisplay(d);
    return 0;
}
