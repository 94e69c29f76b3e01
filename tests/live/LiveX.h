#pragma once
// The live X11 session of a test program: a private Xvfb with openbox, real input through XTest,
// and what the X server shows (window tree, SHAPE rectangles, screen pixels).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay;

namespace kt57::live {

using XId = unsigned long;  // an X window id

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    int Right() const { return x + width; }
    int Bottom() const { return y + height; }
    int CentreX() const { return x + width / 2; }
    int CentreY() const { return y + height / 2; }
    bool Contains(int px, int py) const {
        return px >= x && py >= y && px < Right() && py < Bottom();
    }
    Rect Moved(int dx, int dy) const { return {x + dx, y + dy, width, height}; }
    Rect Inset(int d) const { return {x + d, y + d, width - 2 * d, height - 2 * d}; }
    bool operator==(const Rect&) const = default;
};

std::string ToString(const Rect& r);

// 0x00RRGGBB pixels, row by row.
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool Empty() const { return width <= 0 || height <= 0; }
    Image Crop(const Rect& r) const;
};

inline int Red(uint32_t p) {
    return static_cast<int>((p >> 16) & 0xFF);
}
inline int Green(uint32_t p) {
    return static_cast<int>((p >> 8) & 0xFF);
}
inline int Blue(uint32_t p) {
    return static_cast<int>(p & 0xFF);
}
// The largest difference of the three channels.
int ColourDistance(uint32_t a, uint32_t b);
// Share (0 … 1) of the pixels whose colour differs from `b` by more than `tolerance`.
double DifferingShare(const Image& a, const Image& b, int tolerance);
// Share of the pixels within `tolerance` of `colour`.
double ShareNear(const Image& image, uint32_t colour, int tolerance);
// How many distinct colours (after dropping the low 3 bits) the image has; text shows as many.
int ColourCount(const Image& image);
// Pixels that differ by more than `tolerance` from the first image.
int CountDiffering(const Image& a, const Image& b, int tolerance);
// Mean of the largest channel difference over all pixels (images of one size).
double MeanDistance(const Image& a, const Image& b);
bool SavePng(const Image& image, const std::string& path);
std::optional<Image> LoadImageFile(const std::string& path);

struct Window {
    XId id = 0;
    Rect rect;  // in root coordinates
    bool overrideRedirect = false;
    bool viewable = false;
    std::string name;
};

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kDefaultWait{8000};

// One X server and window manager per test program, started on first use and ended at exit.
class XSession {
  public:
    static XSession& Get();
    ~XSession();
    // The screen's size in pixels (1600 x 1000 unless a group asks, before the first Get, for
    // another).
    static void RequestScreen(int width, int height) {
        requestedWidth_ = width;
        requestedHeight_ = height;
    }

    _XDisplay* display() const { return display_; }
    const std::string& displayName() const { return displayName_; }
    int screenWidth() const;
    int screenHeight() const;

    // Managed top-level windows and override-redirect windows (menus, hints) of a process.
    std::vector<Window> WindowsOf(int pid);
    std::optional<Window> Describe(XId id);
    // The window's WM_CLASS: instance and class name (empty when it has none).
    std::pair<std::string, std::string> ClassOf(XId id);

    // The window's bounding SHAPE in window coordinates; the whole window when it has none.
    std::vector<Rect> ShapeOf(XId id);
    // What the screen shows in `r` (root coordinates).
    Image Grab(const Rect& r);
    // The window's own contents.
    Image GrabWindow(const Window& w);

    // The window the window manager has made active (_NET_ACTIVE_WINDOW), 0 when none.
    XId ActiveWindow();

    void MoveTo(int x, int y);
    void Click(int x, int y, unsigned button = 1);
    // As a user clicks a skin element: the pointer comes onto it first, and the press follows
    // once the element shows its hover look (or after a short bound when it has none).
    void ClickElement(const Rect& r);
    void DoubleClick(int x, int y);
    void Press(unsigned button);
    void Release(unsigned button);
    // keysym names as XStringToKeysym takes them ("Escape", "Return", "a").
    void Key(const std::string& keysym, const std::vector<std::string>& modifiers = {});
    void Type(const std::string& text);
    void Sync();

  private:
    XSession();
    void Start();
    static inline int requestedWidth_ = 1600;
    static inline int requestedHeight_ = 1000;
    int xvfbPid_ = -1;
    int wmPid_ = -1;
    _XDisplay* display_ = nullptr;
    std::string displayName_;
};

// Starts a program (searched in PATH); "NAME=VALUE" in `environment` sets a variable, a plain
// "NAME" removes it. Output goes to `outputFile` when given; it runs in `folder` when given.
int Spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment,
          const std::string& outputFile, const std::string& folder = {});
// Reaps the child; false when it is still running after `timeout`.
bool WaitForExit(int pid, std::chrono::milliseconds timeout, int* status);

// Polls `condition` until it holds or `timeout` has passed; the pause between polls is short and
// the X server is synchronised between them.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = kDefaultWait);

}  // namespace kt57::live
