#pragma once
// The real kt57 on the emulated mouse, started in a scratch folder on the test program's X server,
// and the skin layout its windows are built from.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "LiveX.h"

namespace kt57::live {

// The element rectangles of one skin INI (window coordinates, before any page offset) and the
// size of its Normal image, which is the window's size.
struct SkinLayout {
    std::string ini;
    int width = 0, height = 0;
    std::string maskFile;  // empty when the window has no Mask bitmap
    std::map<std::string, Rect> elements;
    std::map<std::string, Rect> textRects;

    static SkinLayout Load(const std::string& iniPath);
    Rect Element(const std::string& name) const;
    bool Has(const std::string& name) const { return elements.count(name) != 0; }
};

std::string BinaryDir();
std::string SkinsDir();
const SkinLayout& Skin(const std::string& iniRelative);  // cached, e.g. "skin_main.ini"

struct AppOptions {
    int stages = 10;                     // kt57ctl emulator init --stages
    std::string firmware;                // kt57ctl emulator init --firmware (e.g. "0x0499")
    std::vector<std::string> extraArgs;  // words on kt57's command line
    bool waitForMain = true;
    int scale = 1;  // QT_SCALE_FACTOR: windows are this many times larger
    // More NAME=VALUE words for kt57's environment (a fractional QT_SCALE_FACTOR, say).
    std::vector<std::string> environment;
    // The main window may be drawn smaller to fit the screen: it is then the copy's first
    // window with the skin's proportions, of whatever size.
    bool mainMayFit = false;
};

class LiveApp {
  public:
    explicit LiveApp(AppOptions options = {});
    ~LiveApp();
    LiveApp(const LiveApp&) = delete;
    LiveApp& operator=(const LiveApp&) = delete;

    int pid() const { return pid_; }
    // Screen pixels per window pixel.
    int scale() const { return options_.scale; }
    bool Running();
    // Ends the copy with `kt57 Destroy` (bounded), then by signal.
    void Stop();

    const std::string& folder() const { return folder_; }
    std::string statePath() const { return folder_ + "/state.json"; }
    std::string configDir() const { return folder_ + "/config"; }
    // kt57's working folder, where its file dialogs open when given no path.
    std::string workDir() const { return folder_ + "/work"; }
    std::vector<std::string> Environment() const;

    // Runs build/bin/NAME with the copy's environment; returns the exit status, stdout in `out`.
    int RunTool(const std::vector<std::string>& args, std::string* out = nullptr) const;

    // Viewable windows of this copy, newest on top last.
    std::vector<Window> Windows();
    // The viewable managed window of the given size (the skin's size).
    std::optional<Window> WindowOfSize(int width, int height);
    std::optional<Window> WaitForWindow(int width, int height,
                                        std::chrono::milliseconds timeout = kDefaultWait);
    bool WaitWindowGone(XId id, std::chrono::milliseconds timeout = kDefaultWait);
    // The newest viewable override-redirect window (popup menu or hint) other than `except`.
    std::optional<Window> WaitForPopup(const std::vector<XId>& except = {},
                                       std::chrono::milliseconds timeout = kDefaultWait);

    Window& Main() { return main_; }
    // A main-window element's rectangle on screen (in screen pixels, at the copy's scale); page
    // elements sit at "Page Pos".
    Rect MainElement(const std::string& name);
    Rect PageElement(const std::string& pageIni, const std::string& name);
    Rect OnScreen(const Window& w, const std::string& ini, const std::string& name);

    void ShowPage(int index);  // clicks "Page1" … "Page4" and waits for the page to be drawn

  private:
    void Start();
    AppOptions options_;
    std::string folder_;
    std::string runtime_;
    int pid_ = -1;
    Window main_;
};

// Waits until `area` of the screen stops changing between two polls (by more than `allowed`
// pixels: room for an indicator that animates on its own).
Image WaitStable(const Rect& area, std::chrono::milliseconds timeout = kDefaultWait,
                 int allowed = 0);

}  // namespace kt57::live
