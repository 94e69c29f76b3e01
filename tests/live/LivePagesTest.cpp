// The device pages of the main window as an X server shows them.
#include "LiveFixture.h"

namespace kt57::live {

namespace {

const char* kDpi = "KT57Mx/skin_dpi.ini";
const char* kPerformance = "KT57Mx/skin_performance.ini";

class LivePages : public LiveGroup {
  protected:
    // An element of a page as the screen shows it, and as the page's state images picture it.
    Image Shown(const char* ini, const std::string& element) {
        return X().Grab(App().PageElement(std::string(ini).substr(7), element));
    }
    Image Pictured(const char* ini, const char* state, const std::string& element) {
        return StateImage(ini, state).Crop(Skin(ini).Element(element));
    }
    // Whether the element looks more like its `state` picture than like its Normal one.
    bool LooksLike(const char* ini, const char* state, const std::string& element) {
        const Image shown = Shown(ini, element);
        return MeanDistance(shown, Pictured(ini, state, element)) <
               MeanDistance(shown, Pictured(ini, "Normal", element));
    }
};

// Fault: the current DPI stage's selector is never shown checked: unchecking a later stage
// unchecked the whole radio group.
TEST_F(LivePages, CurrentDpiStageSelectorShowsChecked) {
    App().ShowPage(1);
    for (int stage : {3, 1}) {
        SCOPED_TRACE("stage " + std::to_string(stage));
        ClickRect(App().PageElement("skin_dpi.ini", "DPI" + std::to_string(stage) + " Mode"));
        // Away and back: the page is drawn again from the profile.
        App().ShowPage(0);
        App().ShowPage(1);
        ParkPointer();
        WaitStable(App().MainElement("Page Pos"));
        for (int n = 1; n <= 5; ++n) {
            const std::string mode = "DPI" + std::to_string(n) + " Mode";
            EXPECT_EQ(LooksLike(kDpi, "Down", mode), n == stage)
                << mode << (n == stage ? " is not shown checked" : " is shown checked");
        }
    }
}

// Fault: the default skin labels the double-click slider backwards: its position 0 (200 ms,
// the left end) is the fast end, so the caption there must read as the pointer-speed slider's
// "fast" caption does (same text, same style).
TEST_F(LivePages, DoubleClickSliderIsLabelledFastAtPositionZero) {
    App().ShowPage(0);
    ParkPointer();
    const Rect track = Skin(kPerformance).Element("Click TrackBar");
    // The caption under the slider's left end.
    std::string left;
    for (const char* c : {"Click Slow Caption", "Click Fast Caption"}) {
        const Rect r = Skin(kPerformance).Element(c);
        if (r.x <= track.x && r.Right() > track.x) left = c;
    }
    ASSERT_FALSE(left.empty());
    const Image atZero = Shown(kPerformance, left);
    const Image fast = Shown(kPerformance, "Cursor Speed Fast Caption");
    const Image slow = Shown(kPerformance, "Cursor Speed Slow Caption");
    Keep(atZero, "double-click-position-0");
    EXPECT_LT(MeanDistance(atZero, fast), MeanDistance(atZero, slow))
        << "the caption at position 0 (200 ms) reads as the slow end";
}

// A mouse with fewer than ten DPI stages; the suites below start their own.
template <int kStages>
class LiveFewerStages : public LivePages {
  public:
    static void SetUpTestSuite() {
        AppOptions options;
        options.stages = kStages;
        Start(options);
    }

  protected:
    // Fault: on a 6- or 8-stage mouse the DPI page showed dead rows: stage elements hidden while
    // the page was off screen were never drawn with their Hide image.
    void ExpectStagesBeyondTheMouseDrawnHidden() {
        App().ShowPage(1);
        ParkPointer();
        WaitStable(App().MainElement("Page Pos"));
        for (int n = 1; n <= 10; ++n) {
            for (const char* role : {" Mode", " TrackBar"}) {
                const std::string name = "DPI" + std::to_string(n) + role;
                EXPECT_EQ(LooksLike(kDpi, "Hide", name), n > kStages)
                    << name << (n > kStages ? " is drawn as a live row" : " is drawn hidden");
            }
        }
    }
};

using LiveSixStages = LiveFewerStages<6>;
using LiveEightStages = LiveFewerStages<8>;

TEST_F(LiveSixStages, StagesTheMouseLacksAreDrawnHidden) {
    ExpectStagesBeyondTheMouseDrawnHidden();
}
TEST_F(LiveEightStages, StagesTheMouseLacksAreDrawnHidden) {
    ExpectStagesBeyondTheMouseDrawnHidden();
}

}  // namespace

}  // namespace kt57::live
