/*
 * Starts kt57 on an emulated device in a scratch folder and turns skin INI rectangles into screen
 * positions that can be clicked and grabbed. The constructor builds the folder tree, then Start
 * creates the device state, spawns the copy and, unless told not to wait, finds its main window
 * and lets it finish drawing. That window is kept in main_, and element lookups add scaled skin
 * coordinates to its position. Window searches poll Windows() until a match appears or time runs
 * out. The destructor ends the process before deleting the folder.
 */
#include <QImageReader>

#include "LiveApp.h"

#include "TempFolder.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace kt57::live {

namespace fs = std::filesystem;

std::string BinaryDir() {
    return KT57_BINARY_DIR;
}
std::string SkinsDir() {
    return BinaryDir() + "/bin/skins/";
}

namespace {

// Stripping "\r" matters for INI files with CRLF endings, since getline leaves it on the line: "
// 12\r" becomes "12". A blank string returns early because substr would throw on npos.
std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

}  // namespace

// Keys outside [SCREEN] and [BUTTONPOS] are ignored, and section names must match exactly. Only an
// INI that can't be opened throws here; an image whose size Qt can't read gives a width and height
// of -1.
SkinLayout SkinLayout::Load(const std::string& iniPath) {
    SkinLayout layout;
    layout.ini = iniPath;
    std::ifstream in(iniPath);
    if (!in) throw std::runtime_error("no skin " + iniPath);
    std::string line, section, normal;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            section = line;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        if (section == "[SCREEN]") {
            if (key == "Normal") normal = value;
            if (key == "Mask") layout.maskFile = value;
        } else if (section == "[BUTTONPOS]") {
            // Name, x, y, w, h[, text x, y, w, h]
            const size_t comma = value.find(',');
            // The element's name is the first field of the value, not the key: "Ok, 10, 20, 80,
            // 24" stores {10, 20, 80, 24} under "Ok".
            if (comma == std::string::npos) continue;
            const std::string name = Trim(value.substr(0, comma));
            std::vector<int> n;
            std::stringstream fields(value.substr(comma + 1));
            std::string f;
            while (std::getline(fields, f, ',')) n.push_back(std::atoi(Trim(f).c_str()));
            // Five to seven numbers still give an element, but no text rectangle. A field that
            // isn't a number counts as 0, because atoi reports no error.
            if (n.size() < 4) continue;
            // A repeated name replaces the earlier rectangle.
            layout.elements[name] = {n[0], n[1], n[2], n[3]};
            if (n.size() >= 8) layout.textRects[name] = {n[4], n[5], n[6], n[7]};
        }
    }
    // Image names in the INI are relative to the INI's own folder.
    const std::string folder = fs::path(iniPath).parent_path().string() + "/";
    QImageReader reader(QString::fromStdString(folder + normal));
    const QSize size = reader.size();
    layout.width = size.width();
    layout.height = size.height();
    if (!layout.maskFile.empty()) layout.maskFile = folder + layout.maskFile;
    return layout;
}

Rect SkinLayout::Element(const std::string& name) const {
    auto it = elements.find(name);
    if (it == elements.end()) throw std::runtime_error("no element \"" + name + "\" in " + ini);
    return it->second;
}

// The lock is held through Load, so two threads never parse the same skin twice. References stay
// valid as the cache grows, since std::map doesn't move its nodes. A Load that throws stores
// nothing, and the next call tries again.
const SkinLayout& Skin(const std::string& iniRelative) {
    static std::mutex lock;
    static std::map<std::string, SkinLayout> cache;
    std::lock_guard<std::mutex> guard(lock);
    auto it = cache.find(iniRelative);
    if (it == cache.end())
        it = cache.emplace(iniRelative, SkinLayout::Load(SkinsDir() + iniRelative)).first;
    return it->second;
}

LiveApp::LiveApp(AppOptions options) : options_(std::move(options)) {
    XSession::Get();
    // kt57's single-instance socket lives in it: a short path, whatever TMPDIR is.
    folder_ = kt57::test::MakeSocketFolder("kt57-live-").string();
    if (folder_.empty()) throw std::runtime_error("no scratch folder");
    runtime_ = folder_ + "/runtime";
    fs::create_directories(runtime_);
    // XDG wants the runtime folder open to its owner only, while create_directories leaves the
    // mode to the umask.
    chmod(runtime_.c_str(), 0700);
    fs::create_directories(configDir());
    fs::create_directories(workDir());
    // Comes last because the copy is given the config folder as an argument and the work folder as
    // its working directory.
    Start();
}

LiveApp::~LiveApp() {
    Stop();
    std::error_code ec;
    // Any value of KT57_LIVE_KEEP, even an empty one, keeps the folder. The error_code overload
    // keeps a failed removal from throwing out of the destructor.
    if (!std::getenv("KT57_LIVE_KEEP")) fs::remove_all(folder_, ec);
}

std::vector<std::string> LiveApp::Environment() const {
    // The live suite runs kt57 on the real X server, never on the offscreen platform.
    std::vector<std::string> env = {"QT_QPA_PLATFORM",
                                    "WAYLAND_DISPLAY",
                                    "DISPLAY=" + XSession::Get().displayName(),
                                    "XDG_RUNTIME_DIR=" + runtime_,
                                    "HOME=" + folder_,
                                    "XDG_CONFIG_HOME=" + folder_ + "/xdg",
                                    "XDG_DATA_HOME=" + folder_ + "/xdg-data",
                                    "QT_ACCESSIBILITY=0",
                                    "DBUS_SESSION_BUS_ADDRESS=disabled:",
                                    "QT_SCREEN_SCALE_FACTORS",
                                    "QT_SCALE_FACTOR"};
    // Scale 2 appends "QT_SCALE_FACTOR=2". The caller's own words follow, at the end of the list.
    if (options_.scale != 1) env.push_back("QT_SCALE_FACTOR=" + std::to_string(options_.scale));
    env.insert(env.end(), options_.environment.begin(), options_.environment.end());
    return env;
}

// args[0] must be present and is a bare program name. Output goes through one file per copy, so
// calls must not overlap. A timeout or death by signal returns -1, which no exit status (0 to 255)
// can equal; on a timeout `out` is left untouched.
int LiveApp::RunTool(const std::vector<std::string>& args, std::string* out) const {
    std::vector<std::string> full = args;
    full[0] = BinaryDir() + "/bin/" + args[0];
    const std::string outFile = folder_ + "/tool.out";
    const int pid = Spawn(full, Environment(), outFile);
    int status = 0;
    if (!WaitForExit(pid, std::chrono::seconds(30), &status)) {
        kill(pid, SIGKILL);
        WaitForExit(pid, std::chrono::seconds(5), &status);
        return -1;
    }
    if (out) {
        std::ifstream in(outFile);
        std::stringstream s;
        s << in.rdbuf();
        *out = s.str();
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void LiveApp::Start() {
    std::vector<std::string> init = {"kt57ctl", "emulator", "init", statePath()};
    if (options_.stages != 10) {
        init.push_back("--stages");
        init.push_back(std::to_string(options_.stages));
    }
    if (!options_.firmware.empty()) {
        init.push_back("--firmware");
        init.push_back(options_.firmware);
    }
    if (RunTool(init) != 0) throw std::runtime_error("kt57ctl emulator init failed");
    // KT57_LIVE_KT57 runs another build of kt57 (one under AddressSanitizer, say).
    const char* other = std::getenv("KT57_LIVE_KT57");
    std::vector<std::string> args = {other ? other : BinaryDir() + "/bin/kt57",
                                     "--emulate=" + statePath(), "--config-dir", configDir()};
    for (const auto& a : options_.extraArgs) args.push_back(a);
    pid_ = Spawn(args, Environment(), folder_ + "/kt57.log", workDir());
    // pid_ is already set here, but main_ is still a default Window, so main and page element
    // positions mean nothing in this mode.
    if (!options_.waitForMain) return;
    const SkinLayout& main = Skin("skin_main.ini");
    std::optional<Window> w;
    if (options_.mainMayFit) {
        WaitUntil(
            [&] {
                for (auto& c : Windows()) {
                    // For a 1000 by 600 skin the ratio is 1.667 and the tolerance 0.0167: 800 by
                    // 480 matches, 800 by 500 (1.6) doesn't. Windows() drops heights of 1 or less,
                    // so the division is never by zero.
                    const double ratio = static_cast<double>(c.rect.width) / c.rect.height;
                    const double skinRatio = static_cast<double>(main.width) / main.height;
                    if (!c.overrideRedirect && std::abs(ratio - skinRatio) < 0.01 * skinRatio &&
                        c.rect.width > main.width / 4) {
                        w = c;
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(30));
    } else {
        w = WaitForWindow(main.width * scale(), main.height * scale(), std::chrono::seconds(30));
    }
    if (!w) throw std::runtime_error("the main window did not map");
    main_ = *w;
    // Painted: the window shows the skin, not one flat colour.
    WaitUntil([&] { return ColourCount(XSession::Get().Grab(main_.rect.Inset(20))) > 50; });
    // Enough colours can be on screen while drawing still goes on, so the picture must also come
    // to rest before tests compare it.
    WaitStable(main_.rect);
}

// A zero timeout makes this a poll. Once the exit is seen pid_ becomes -1, so a later kill can't
// hit a process that reuses the number.
bool LiveApp::Running() {
    if (pid_ <= 0) return false;
    if (WaitForExit(pid_, std::chrono::milliseconds(0), nullptr)) {
        pid_ = -1;
        return false;
    }
    return true;
}

// Running() comes first, so stopping a copy that has already ended does nothing. The tool's result
// is ignored: the 12 second wait decides whether SIGKILL is needed.
void LiveApp::Stop() {
    if (!Running()) return;
    RunTool({"kt57", "Destroy"});
    if (!WaitForExit(pid_, std::chrono::seconds(12), nullptr)) {
        kill(pid_, SIGKILL);
        WaitForExit(pid_, std::chrono::seconds(5), nullptr);
    }
    pid_ = -1;
}

std::vector<Window> LiveApp::Windows() {
    std::vector<Window> out;
    for (auto& w : XSession::Get().WindowsOf(pid_))
        if (w.viewable && w.rect.width > 1 && w.rect.height > 1) out.push_back(w);
    return out;
}

// Among several windows of the same size the last one listed wins.
std::optional<Window> LiveApp::WindowOfSize(int width, int height) {
    std::optional<Window> found;
    for (auto& w : Windows())
        if (w.rect.width == width && w.rect.height == height) found = w;
    return found;
}

std::optional<Window> LiveApp::WaitForWindow(int width, int height,
                                             std::chrono::milliseconds timeout) {
    std::optional<Window> found;
    WaitUntil([&] { return (found = WindowOfSize(width, height)).has_value(); }, timeout);
    return found;
}

// Gone means absent from Windows(), so a window that is merely unmapped counts too.
bool LiveApp::WaitWindowGone(XId id, std::chrono::milliseconds timeout) {
    return WaitUntil(
        [&] {
            for (auto& w : Windows())
                if (w.id == id) return false;
            return true;
        },
        timeout);
}

std::optional<Window> LiveApp::WaitForPopup(const std::vector<XId>& except,
                                            std::chrono::milliseconds timeout) {
    std::optional<Window> found;
    WaitUntil(
        [&] {
            // Cleared on each poll so that a popup which vanished since the last one isn't
            // returned.
            found.reset();
            for (auto& w : Windows())
                if (w.overrideRedirect &&
                    std::find(except.begin(), except.end(), w.id) == except.end())
                    found = w;
            return found.has_value();
        },
        timeout);
    return found;
}

namespace {
Rect Scaled(const Rect& r, int k) {
    return {r.x * k, r.y * k, r.width * k, r.height * k};
}
}  // namespace

// Scaling comes before the move because the window's position is already in screen pixels: an
// element at 10, 20 with scale 2 in a window at 100, 50 lands at 120, 90.
Rect LiveApp::OnScreen(const Window& w, const std::string& ini, const std::string& name) {
    return Scaled(Skin(ini).Element(name), scale()).Moved(w.rect.x, w.rect.y);
}

Rect LiveApp::MainElement(const std::string& name) {
    return OnScreen(main_, "skin_main.ini", name);
}

// Only the x and y of "Page Pos" are used, and they are scaled as well. With it at 150, 60, an
// element at 10, 20, scale 2 and the window at 100, 50, the result is at 420, 210.
Rect LiveApp::PageElement(const std::string& pageIni, const std::string& name) {
    const Rect pos = Skin("skin_main.ini").Element("Page Pos");
    const int k = scale();
    return Scaled(Skin("KT57Mx/" + pageIni).Element(name), k)
        .Moved(main_.rect.x + pos.x * k, main_.rect.y + pos.y * k);
}

// The index starts at 0, so 0 clicks "Page1".
void LiveApp::ShowPage(int index) {
    const Rect tab = MainElement("Page" + std::to_string(index + 1));
    const Rect page = MainElement("Page Pos");
    // Must be grabbed before the click, as the wait compares against it. If the page was already
    // shown, that wait runs its full 1.5 seconds and the method carries on.
    const Image before = XSession::Get().Grab(page);
    XSession::Get().ClickElement(tab);
    // The page area changes (unless the page was already shown), then settles.
    WaitUntil([&] { return DifferingShare(before, XSession::Get().Grab(page), 8) > 0.05; },
              std::chrono::milliseconds(1500));
    WaitStable(page);
}

// Each grab is compared with the one before it, and three quiet polls in a row are needed: with
// `allowed` 0, differences of 0, 0, 5, 0, 0, 0 count 1, 2, 0, 1, 2, 3. On a timeout the latest
// grab is returned all the same.
Image WaitStable(const Rect& area, std::chrono::milliseconds timeout, int allowed) {
    Image last = XSession::Get().Grab(area);
    int quiet = 0;
    WaitUntil(
        [&] {
            Image now = XSession::Get().Grab(area);
            quiet = CountDiffering(last, now, 0) <= allowed ? quiet + 1 : 0;
            last = std::move(now);
            return quiet >= 3;
        },
        timeout);
    return last;
}

}  // namespace kt57::live
