/*
 * Tests the hue and saturation plane together with its value bar, which share one colour. The
 * fixture places both on a form and logs what each reports through its own handler, so a test can
 * tell which of the two spoke. Setting a colour from code stays silent; only mouse picks are
 * reported.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <vector>

#include "skin/ColourPlaneWidget.h"
#include "skin/SkinBitmap.h"

namespace kt57::gui {
namespace {

class ColourPlaneWidgetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The form is the Qt parent and deletes the plane, so the raw pointer needs no cleanup.
        plane = new ColourPlaneWidget(&form);
        plane->setGeometry(0, 0, 186, 106);
        plane->AxisBar()->setGeometry(200, 0, 20, 106);
        plane->SetColourChangedHandler([this](uint32_t c) { fromPlane.push_back(c); });
        plane->AxisBar()->SetColourChangedHandler([this](uint32_t c) { fromBar.push_back(c); });
    }
    QWidget form;
    ColourPlaneWidget* plane = nullptr;
    std::vector<uint32_t> fromPlane, fromBar;
};

TEST_F(ColourPlaneWidgetTest, SetColourKeepsTheExactColourAndNeverReports) {
    for (uint32_t c : {MakeColour(0x12, 0x34, 0x56), MakeColour(255, 0, 0), 0u, 0xFFFFFFu}) {
        plane->SetColour(c);
        EXPECT_EQ(plane->Colour(), c);
    }
    EXPECT_TRUE(fromPlane.empty());
    EXPECT_TRUE(fromBar.empty());
    // Grey and black keep the cross where the last colour put it.
    plane->SetColour(MakeColour(0, 0, 255));
    const int hue = plane->Hue();
    // Grey has no hue of its own, so the plane keeps the blue one. It does have a saturation, 0,
    // which the black set next then leaves in place.
    plane->SetColour(MakeColour(128, 128, 128));
    EXPECT_EQ(plane->Hue(), hue);
    plane->SetColour(0);
    EXPECT_EQ(plane->Saturation(), 0);  // grey had none
}

TEST_F(ColourPlaneWidgetTest, PlaneAndBarReportEachChangeOnce) {
    plane->SetColour(MakeColour(0, 0, 255));
    QTest::mouseClick(plane, Qt::LeftButton, {}, plane->PointOf(120, 255));
    ASSERT_EQ(fromPlane, std::vector<uint32_t>{MakeColour(0, 255, 0)});
    QTest::mouseClick(plane, Qt::LeftButton, {}, plane->PointOf(120, 255));  // same colour
    EXPECT_EQ(fromPlane.size(), 1u);
    QTest::mouseClick(plane, Qt::LeftButton, {}, plane->PointOf(120, 0));
    EXPECT_EQ(fromPlane.back(), 0xFFFFFFu);  // no saturation: white at full value

    ColourAxisBar* bar = plane->AxisBar();
    ASSERT_TRUE(bar->Vertical());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->PointOf(128));
    // The last pick left saturation 0, so a move on the bar yields a grey with three equal
    // channels. It arrives only at the bar's handler, yet the plane's colour follows.
    ASSERT_EQ(fromBar.size(), 1u);
    const int v = bar->ValueAt(bar->PointOf(128));  // the bar has fewer pixels than values
    EXPECT_NEAR(v, 128, 2);
    EXPECT_EQ(fromBar.back(), MakeColour(v, v, v));
    EXPECT_EQ(plane->Colour(), fromBar.back());
    EXPECT_EQ(bar->ValueAt(bar->PointOf(0)), 0);
    EXPECT_EQ(bar->ValueAt(bar->PointOf(255)), 255);
}

TEST_F(ColourPlaneWidgetTest, PickingOnBlackLiftsTheValue) {
    plane->SetColour(0);
    QTest::mouseClick(plane, Qt::LeftButton, {}, plane->PointOf(0, 255));
    ASSERT_EQ(fromPlane.size(), 1u);
    // Black has value 0, at which every hue and saturation would still be black. The pick
    // therefore raises the value to 255, giving full red.
    EXPECT_EQ(fromPlane[0], MakeColour(255, 0, 0));
}

}  // namespace
}  // namespace kt57::gui
