#pragma once
// One running kt57 shared by the tests of a group, and what the tests of every group do with it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "LiveApp.h"

namespace kt57::live {

class LiveGroup : public ::testing::Test {
  public:
    static void SetUpTestSuite() { Start({}); }
    static void TearDownTestSuite() { app_.reset(); }

  protected:
    static void Start(AppOptions options) {
        app_.reset();
        app_ = std::make_unique<LiveApp>(std::move(options));
    }
    static LiveApp& App() { return *app_; }
    static XSession& X() { return XSession::Get(); }

    // Every test starts with only the main window up and the pointer parked off it.
    void SetUp() override;
    void TearDown() override;

    // Closes every window but the main one with Alt+F4, as a user gets out of a stuck dialog.
    static void CloseOtherWindows();

    void ClickRect(const Rect& r) { X().ClickElement(r); }
    void Hover(const Rect& r) { X().MoveTo(r.CentreX(), r.CentreY()); }
    void ParkPointer() { X().MoveTo(X().screenWidth() - 2, X().screenHeight() - 2); }

    // Waits for a managed window of the skin's size other than the main window.
    std::optional<Window> WaitForSkinWindow(const std::string& ini,
                                            std::chrono::milliseconds timeout = kDefaultWait);
    // The share of the mask's inside (what the window draws) that the window's shape covers.
    static double ShapeCoverage(const Window& w, const std::string& ini);
    // The Normal state image of a skin, as the window shows it with nothing hovered.
    static Image NormalImage(const std::string& ini) { return StateImage(ini, "Normal"); }
    // A state image named in the skin's [SCREEN] section ("Normal", "Down", "Hide" …).
    static Image StateImage(const std::string& ini, const std::string& state);
    // Saves what a failed check looked at beside the test's output (KT57_LIVE_SHOTS).
    static void Keep(const Image& image, const std::string& name);

  private:
    static inline std::unique_ptr<LiveApp> app_;
};

}  // namespace kt57::live
