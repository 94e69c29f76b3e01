// The real kt57 on a headless Sway of the test's own, with Qt's native Wayland platform, as a
// user of a tiling desktop meets it: the skinned main window floats at its skin's size (a tiled
// one is cut to a tile), and a dialog opened from it with a click floats above it as its child
// (a dialog without a parent opens as a window of its own, hidden behind the main window when
// that one fills the screen).
#include <sys/wait.h>

#include <QDir>
#include <QImageReader>
#include <QLibraryInfo>
#include <QString>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HeadlessCompositor.h"
#include "VirtualPointer.h"

namespace kt57::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

std::string Describe(const Box& b) {
    return std::to_string(b.width) + "x" + std::to_string(b.height) + "+" + std::to_string(b.x) +
           "+" + std::to_string(b.y);
}

// What the tests need of a skin INI of the build: the window's size (its Normal image's) and the
// element rectangles.
struct SkinWindow {
    int width = 0, height = 0;
    std::map<std::string, Box> elements;
};

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

SkinWindow LoadSkin(const std::string& ini) {
    const std::string folder = std::string(KT57_BINARY_DIR) + "/bin/skins/";
    SkinWindow skin;
    std::ifstream in(folder + ini);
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
        const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        if (section == "[SCREEN]" && key == "Normal") normal = value;
        if (section != "[BUTTONPOS]") continue;
        // Name, x, y, w, h[, the text rectangle]
        std::stringstream fields(value);
        std::string name, f;
        std::getline(fields, name, ',');
        std::vector<int> n;
        while (std::getline(fields, f, ',')) n.push_back(std::atoi(Trim(f).c_str()));
        if (n.size() >= 4) skin.elements[Trim(name)] = {n[0], n[1], n[2], n[3]};
    }
    const QSize size = QImageReader(QString::fromStdString(folder + normal)).size();
    skin.width = size.width();
    skin.height = size.height();
    return skin;
}

// A window of Sway's tree: the rectangle its surface fills, whether it floats, where it is in
// the floating stack (the higher, the nearer the top) and whether Sway shows it.
struct SwayWindow {
    int64_t id = 0;
    Box content;
    bool floating = false;
    int stack = -1;
    bool visible = false;
};

void CollectWindows(const json& node, int64_t pid, bool floating, int& stack,
                    std::vector<SwayWindow>& out) {
    if (node.value("pid", int64_t{-1}) == pid && node.contains("window_rect")) {
        const json& r = node["rect"];
        const json& w = node["window_rect"];
        SwayWindow s;
        s.id = node.value("id", int64_t{0});
        s.content = {r.value("x", 0) + w.value("x", 0), r.value("y", 0) + w.value("y", 0),
                     w.value("width", 0), w.value("height", 0)};
        s.floating = floating;
        s.stack = floating ? stack : -1;
        s.visible = node.value("visible", false);
        out.push_back(s);
    }
    if (node.contains("nodes"))
        for (const json& child : node["nodes"]) CollectWindows(child, pid, floating, stack, out);
    // Sway lists a workspace's floating windows from the bottom of the stack to its top.
    if (node.contains("floating_nodes"))
        for (const json& child : node["floating_nodes"]) {
            ++stack;
            CollectWindows(child, pid, true, stack, out);
        }
}

class NativeWaylandWindowsTest : public testing::Test {
  protected:
    void SetUp() override {
        const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
        if (platforms.entryList({"libqwayland*"}).isEmpty())
            GTEST_SKIP() << "Qt's Wayland platform is not installed (qt6-wayland)";
        std::string why;
        ASSERT_TRUE(sway_.Start(why)) << why;
        // Room for the main window at its own size.
        ASSERT_TRUE(sway_.Command("output * mode 1920x1080"));
        ASSERT_TRUE(PollUntil([&] { return LayoutSize(); }, std::chrono::seconds(5)));
        ASSERT_TRUE(pointer_.Open(sway_.WaylandSocket(), why)) << why;
        // The seat has a pointer from now on, before the program asks for one.
        ASSERT_TRUE(
            pointer_.MoveTo(layoutWidth_ - 1, layoutHeight_ - 1, layoutWidth_, layoutHeight_));
    }

    // The output layout's size, once Sway gives the output its mode.
    bool LayoutSize() {
        const json outputs = json::parse(sway_.Query("get_outputs"), nullptr, false);
        if (!outputs.is_array() || outputs.empty()) return false;
        const json& rect = outputs[0]["rect"];
        layoutWidth_ = rect.value("width", 0);
        layoutHeight_ = rect.value("height", 0);
        return layoutWidth_ == 1920 && layoutHeight_ == 1080;
    }

    // kt57 on an emulated mouse, with Qt's Wayland platform.
    pid_t StartKt57() {
        const std::string bin = std::string(KT57_BINARY_DIR) + "/bin/";
        const std::string state = sway_.Folder() + "/state.json";
        if (sway_.RunProgram({bin + "kt57ctl", "emulator", "init", state}) != 0) return -1;
        return sway_.StartProgram(
            {bin + "kt57", "--emulate=" + state, "--config-dir", sway_.Folder() + "/kt57-config"},
            {"QT_QPA_PLATFORM=wayland"});
    }

    std::vector<SwayWindow> WindowsOf(pid_t pid) {
        std::vector<SwayWindow> out;
        const json tree = json::parse(sway_.Query("get_tree"), nullptr, false);
        int stack = -1;
        if (!tree.is_discarded()) CollectWindows(tree, pid, false, stack, out);
        return out;
    }

    // The program's window of the given size, once Sway shows it (empty after the time is up).
    std::optional<SwayWindow> WaitForWindow(pid_t pid, int width, int height,
                                            std::chrono::milliseconds limit) {
        std::optional<SwayWindow> found;
        PollUntil(
            [&] {
                for (const SwayWindow& w : WindowsOf(pid))
                    if (w.content.width == width && w.content.height == height) found = w;
                return found.has_value();
            },
            limit);
        return found;
    }

    std::string Listing(pid_t pid) {
        std::string text;
        for (const SwayWindow& w : WindowsOf(pid))
            text += "\n  " + Describe(w.content) + (w.floating ? " floating" : " tiled") +
                    (w.visible ? " visible" : " hidden");
        return text.empty() ? " none" : text;
    }

    HeadlessSway sway_;
    VirtualPointer pointer_;
    int layoutWidth_ = 0, layoutHeight_ = 0;
};

TEST_F(NativeWaylandWindowsTest, TheMainWindowFloatsAtItsSizeAndADialogFloatsAboveItAsItsChild) {
    const SkinWindow main = LoadSkin("skin_main.ini");
    const SkinWindow manager = LoadSkin("skin_profile_manager.ini");
    ASSERT_GT(main.width, 0);
    ASSERT_GT(manager.width, 0);
    const pid_t kt57 = StartKt57();
    ASSERT_GT(kt57, 0) << ReadWholeFile(sway_.Folder() + "/clients.log");

    // A window that declares a fixed size floats at it; a tiled one would fill the output.
    ASSERT_TRUE(PollUntil([&] { return !WindowsOf(kt57).empty(); }, std::chrono::seconds(30)))
        << "kt57 showed no window; its output:\n"
        << ReadWholeFile(sway_.Folder() + "/clients.log");
    const auto mainWindow =
        WaitForWindow(kt57, main.width, main.height, std::chrono::milliseconds(2000));
    ASSERT_TRUE(mainWindow) << "no window of the main window's size " << main.width << "x"
                            << main.height << "; kt57's windows:" << Listing(kt57);
    EXPECT_TRUE(mainWindow->floating) << "the main window is tiled";

    // A click on "Profile Management" opens the profile manager. The first click can come before
    // the window takes input; a user clicks again.
    const Box element = main.elements.at("Profile Management");
    const int x = mainWindow->content.x + element.x + element.width / 2;
    const int y = mainWindow->content.y + element.y + element.height / 2;
    std::optional<SwayWindow> dialog;
    for (int attempt = 0; attempt < 3 && !dialog; ++attempt) {
        ASSERT_TRUE(pointer_.MoveTo(x, y, layoutWidth_, layoutHeight_));
        ASSERT_TRUE(pointer_.Click());
        dialog = WaitForWindow(kt57, manager.width, manager.height, std::chrono::seconds(3));
    }
    ASSERT_TRUE(dialog) << "the profile manager did not open; kt57's windows:" << Listing(kt57);
    EXPECT_TRUE(dialog->floating) << "the profile manager is tiled";
    const auto mainNow = WaitForWindow(kt57, main.width, main.height, std::chrono::seconds(1));
    ASSERT_TRUE(mainNow) << Listing(kt57);
    EXPECT_TRUE(mainNow->floating);
    EXPECT_GT(dialog->stack, mainNow->stack) << "the profile manager is behind the main window";

    // Over a window that fills the screen Sway shows only that window's own children.
    ASSERT_TRUE(sway_.Command("[con_id=" + std::to_string(mainNow->id) + "] fullscreen enable"));
    bool shown = false;
    PollUntil(
        [&] {
            for (const SwayWindow& w : WindowsOf(kt57))
                if (w.id == dialog->id) shown = w.visible;
            return shown;
        },
        std::chrono::seconds(2));
    EXPECT_TRUE(shown) << "the profile manager is not the main window's child; kt57's windows:"
                       << Listing(kt57);
}

}  // namespace
}  // namespace kt57::test
