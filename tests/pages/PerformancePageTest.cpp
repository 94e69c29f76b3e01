/*
 * Checks the page for double click, cursor speed, acceleration and report rate in both directions.
 * The conversions between track bar positions and profile values are tested alone with tables that
 * include out-of-range input. The page tests then set the profile and read the controls, or click
 * the controls and read the profile. The mouse stays unplugged throughout, as these settings are
 * checked in the profile and on the skin.
 */
#include "PagesFixture.h"
#include "mouse/pages/PerformancePage.h"

namespace kt57::gui::test {
namespace {

TEST(PerformanceConversions, TrackBarsAndProfileValues) {
    // Control → profile.
    const struct {
        // Each double click step adds 70 ms to 200, so position 4 gives 200 + 4 * 70 = 480;
        // positions outside 0 to 10 are limited. Cursor speed is 10 + 2 * position, kept within 1
        // to 20, so -5 gives 1 rather than 0.
        int position, doubleClick, cursorSpeed;
    } toProfile[] = {{-6, 200, 1}, {-5, 200, 1}, {-4, 200, 2}, {0, 200, 10},  {1, 270, 12},
                     {4, 480, 18}, {5, 550, 20}, {9, 830, 20}, {10, 900, 20}, {11, 900, 20}};
    for (const auto& c : toProfile) {
        EXPECT_EQ(DoubleClickTimeOfPosition(c.position), c.doubleClick) << c.position;
        EXPECT_EQ(CursorSpeedOfPosition(c.position), c.cursorSpeed) << c.position;
    }
    // Profile → control; cursor speeds round toward zero on both sides of 10.
    const struct {
        // A time between two steps takes the lower one: 269 is still position 0 and 270 is 1.
        // Speed 1 is a special case: halving its distance from 10 would give -4, but it must
        // return to -5, the position that stores it.
        int value, doubleClickPosition, cursorPosition;
    } toControl[] = {{0, 0, -5},  {1, 0, -5},  {9, 0, 0},    {10, 0, 0},   {11, 0, 0},
                     {19, 0, 4},  {20, 0, 5},  {200, 0, 5},  {269, 0, 5},  {270, 1, 5},
                     {550, 5, 5}, {899, 9, 5}, {900, 10, 5}, {5000, 10, 5}};
    for (const auto& c : toControl) {
        EXPECT_EQ(PositionOfDoubleClickTime(c.value), c.doubleClickPosition) << c.value;
        EXPECT_EQ(PositionOfCursorSpeed(c.value), c.cursorPosition) << c.value;
    }
    // The profile holds the interval in milliseconds, so 8 stands for 125 reports a second and 1
    // for 1000.
    const int rates[] = {8, 4, 2, 1};
    for (int position = 0; position < 4; ++position) {
        EXPECT_EQ(ReportRateOfPosition(position), rates[position]);
        EXPECT_EQ(PositionOfReportRate(rates[position]), position);
    }
    // Values that match no position fall back to position 0.
    EXPECT_EQ(PositionOfReportRate(3), 0);
    EXPECT_EQ(PositionOfReportRate(16), 0);
}

class PerformancePageTest : public PagesFixture {};

TEST_F(PerformancePageTest, ShowsTheProfilesHostSettings) {
    Record().hostSettings.SetDoubleClickTime(550);
    // An odd speed has no position of its own: 9 is drawn at 0, the place of 10, while the caption
    // must still say 9.
    Record().hostSettings.SetCursorSpeed(9);
    Record().hostSettings.pointerPrecision = 1;
    Perf().reportRate = 2;
    pages->RedrawPages();
    EXPECT_EQ(E(0, u"Click TrackBar").position, 5);
    EXPECT_EQ(E(0, u"Cursor Speed TrackBar").position, 0);
    // The sliders' values as numbers: the time stored and the speed stored (not the position).
    EXPECT_EQ(E(0, u"Click Value Caption").caption, u"550 ms");
    EXPECT_EQ(E(0, u"Cursor Speed Value Caption").caption, u"9");
    EXPECT_TRUE(E(0, u"Cursor Acceleration").checked);
    EXPECT_EQ(E(0, u"Report Rate TrackBar").position, 2);
    EXPECT_TRUE(E(0, u"Report Rate 500 Caption").checked);
    EXPECT_FALSE(E(0, u"Report Rate 125 Caption").checked);
}

TEST_F(PerformancePageTest, ControlsWriteTheProfileWithoutPreview) {
    mouse->SelectPage(0);
    // Must outlast the 200 ms preview delay, or the final PreviewPending() check could see the
    // page selection's preview instead of one armed by a control.
    loop.Advance(300);  // whatever the selection armed has gone out
    ClickTrack(0, u"Click TrackBar", 5);
    EXPECT_EQ(Record().hostSettings.DoubleClickTime(), 550);
    ClickTrack(0, u"Click TrackBar", 10);
    EXPECT_EQ(E(0, u"Click Value Caption").caption, u"900 ms");  // follows the slider at once
    ClickTrack(0, u"Cursor Speed TrackBar", 0);
    EXPECT_EQ(Record().hostSettings.CursorSpeed(), 10);
    EXPECT_EQ(E(0, u"Cursor Speed Value Caption").caption, u"10");
    ClickTrack(0, u"Cursor Speed TrackBar", -5);
    EXPECT_EQ(Record().hostSettings.CursorSpeed(), 1);
    EXPECT_EQ(E(0, u"Cursor Speed Value Caption").caption, u"1");
    Click(0, u"Cursor Acceleration");
    EXPECT_EQ(Record().hostSettings.pointerPrecision, 1);

    // The captions and the track bar of the report rate move together.
    Click(0, u"Report Rate 250 Caption");
    // 250 reports a second is an interval of 4 ms, which is position 1.
    EXPECT_EQ(Perf().reportRate, 4);
    EXPECT_EQ(E(0, u"Report Rate TrackBar").position, 1);
    ClickTrack(0, u"Report Rate TrackBar", 3);
    EXPECT_EQ(Perf().reportRate, 1);
    EXPECT_TRUE(E(0, u"Report Rate 1000 Caption").checked);
    EXPECT_FALSE(E(0, u"Report Rate 250 Caption").checked);

    EXPECT_FALSE(mouse->PreviewPending());
}

// Relies on SetUp having applied the language.
TEST_F(PerformancePageTest, LanguageTextsAndFixedCaptions) {
    EXPECT_EQ(E(0, u"Page Caption").caption, u"Performance");
    EXPECT_EQ(E(0, u"Double Click Caption").caption, u"Double click");
    EXPECT_EQ(E(0, u"Click Fast Caption").caption, u"fast");
    EXPECT_EQ(E(0, u"Report Rate 1000 Caption").caption, u"1000");
    EXPECT_EQ(E(0, u"Cursor Acceleration").caption, u"Mouse acceleration");
    EXPECT_EQ(E(0, u"Page Caption").textStyles[kStyleNormal].size, 18);
    EXPECT_EQ(E(0, u"Report Rate 125 Caption").textStyles[kStyleDisabled].colour, 0x323232u);
}

}  // namespace
}  // namespace kt57::gui::test
