#include <gtest/gtest.h>

#include "SkinFixture.h"

namespace kt57::gui::test {
namespace {

using SkinKinds = SkinFixture;

TEST_F(SkinKinds, ImagesOfAHiddenAreaShowAtOnceOnTheElementsOverIt) {
    // An area carrying the images of two buttons over it, as a direction choice has.
    Load({"Area, 10,10,40,10", "Left, 10,10,20,10", "Right, 30,10,20,10"});
    skin->SetVisible(u"Area", false);
    skin->SetChecked(u"Left", true);  // drawn from Down
    constexpr uint32_t kNew = MakeColour(1, 222, 3), kNewDown = MakeColour(4, 5, 226);
    WriteFile(dir.File("an.bmp"), MakeBmp(TestImage::Solid(40, 10, kNew), BmpForm::Bits24));
    WriteFile(dir.File("ad.bmp"), MakeBmp(TestImage::Solid(40, 10, kNewDown), BmpForm::Bits24));
    skin->SetElementImages(u"Area", dir.Path(), "an.bmp", "an.bmp", "ad.bmp", "", false);
    EXPECT_EQ(Px(15, 15), kNewDown);
    EXPECT_EQ(Px(40, 15), kNew);  // not drawn since: it shows the new image all the same
    EXPECT_EQ(Px(60, 15), kNormal);
}

TEST_F(SkinKinds, SpinBoxStepsWithinItsRange) {
    Load({"Spin, 10,10,60,21"});
    skin->MakeSpinBox(u"Spin", 1, 5, 5, true, u"");
    TSkinButton& e = E(u"Spin");
    EXPECT_EQ(e.textPart.rect, (Rect{10, 10, 54, 31}));
    EXPECT_EQ(e.upPart.rect, (Rect{54, 10, 70, 21}));  // the upper half, one row taller
    EXPECT_EQ(e.downPart.rect, (Rect{54, 21, 70, 31}));
    EXPECT_EQ(e.caption, u"5");
    Click(60, 12);  // up at the maximum: no event
    EXPECT_TRUE(events.empty());
    skin->MouseInput(60, 28, false);
    Click(60, 28);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(e.spinValue, 4);
    EXPECT_EQ(e.caption, u"4");
    EXPECT_FALSE(e.textPartClicked);
    skin->MouseInput(20, 20, false);
    Click(20, 20);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(e.textPartClicked);
    EXPECT_EQ(e.spinValue, 4);

    // Without showNumber the caption is the given text until the first step.
    skin->MakeSpinBox(u"Spin", 0, 9, 3, false, u"three");
    EXPECT_EQ(e.caption, u"three");
    skin->MouseInput(60, 12, false);
    Click(60, 12);
    EXPECT_EQ(e.spinValue, 4);
    EXPECT_EQ(e.caption, u"");
}

TEST_F(SkinKinds, TogglesFlipOrSelect) {
    Load({"Free, 0,0,20,20", "R1, 30,0,20,20", "R2, 60,0,20,20"});
    skin->MakeToggle(u"Free", -1, false);
    skin->MakeToggleGroup({u"R1", u"R2"}, 0);
    Click(5, 5);
    skin->MouseInput(5, 5, false);
    Click(5, 5);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_FALSE(skin->IsChecked(u"Free"));
    skin->MouseInput(35, 5, false);
    Click(35, 5);
    EXPECT_TRUE(skin->IsChecked(u"R1"));
    skin->MouseInput(35, 5, false);
    Click(35, 5);  // already checked: no event
    EXPECT_EQ(events.size(), 3u);
    EXPECT_TRUE(skin->IsChecked(u"R1"));
    EXPECT_EQ(Px(35, 5), kDown);
}

TEST_F(SkinKinds, TrackBarClickUsesSinglePrecisionRatios) {
    Load({"H, 0,0,100,10", "V, 200,0,10,100"});
    const struct {
        int min, max;
        bool reversed;
        int x;
        int expected;
    } cases[] = {{0, 10, false, 25, 3}, {0, 10, true, 25, 7}, {0, 3, false, 50, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        skin->MakeTrackBar(u"H", c.min, c.max, c.reversed ? c.max : c.min, c.reversed, false, false,
                           {}, false);
        events.clear();
        skin->MouseInput(c.x, 5, false);
        Click(c.x, 5);
        EXPECT_EQ(E(u"H").position, c.expected);
        EXPECT_EQ(events.size(), 1u);
    }
    // A vertical bar grows upwards: near the bottom is the minimum.
    skin->MakeTrackBar(u"V", 0, 10, 10, false, false, false, {}, false);
    EXPECT_TRUE(E(u"V").vertical);
    skin->MouseInput(205, 98, false);
    Click(205, 98);
    EXPECT_EQ(E(u"V").position, 0);
    skin->SetTrackBarPosition(u"V", 99);
    EXPECT_EQ(E(u"V").position, 10);
}

TEST_F(SkinKinds, TrackBarFillIsDrawnFromDown) {
    Load({"H, 0,0,100,10"});
    skin->MakeTrackBar(u"H", 0, 10, 3, false, false, false, {}, false);
    skin->Redraw(u"H");
    EXPECT_EQ(Px(29, 5), kDown);
    EXPECT_EQ(Px(30, 5), kNormal);
    skin->SetEnabled(u"H", false);
    EXPECT_EQ(Px(5, 5), kNormal);  // a disabled bar shows no fill
}

TEST_F(SkinKinds, DraggingThePointerAcrossThreeStepsRaisesThreeEvents) {
    // A 10 x 10 "up" pointer; its key colour (left edge, middle row) is magenta.
    TestImage ptr = TestImage::Solid(10, 10, MakeColour(250, 250, 0));
    ptr.At(0, 5) = MakeColour(255, 0, 255);
    ptr.At(1, 1) = MakeColour(255, 0, 255);
    WriteFile(dir.File("scroll_arrow_up.bmp"), MakeBmp(ptr, BmpForm::Bits24));
    Load({"H, 0,0,110,10"});
    skin->MakeTrackBar(u"H", 0, 10, 0, false, true, false, {}, false);
    TSkinButton& e = E(u"H");
    ASSERT_TRUE(e.pointerMode);
    EXPECT_EQ(e.pointerPart.rect, (Rect{0, 0, 10, 10}));
    skin->Redraw(u"H");
    EXPECT_EQ(Px(5, 5), MakeColour(250, 250, 0));
    EXPECT_EQ(Px(1, 1), kDown);  // key colour pixels are not drawn: the fill shows

    skin->MouseInput(5, 5, false);
    skin->MouseInput(5, 5, true);
    for (int x = 6; x <= 35; ++x) skin->MouseInput(x, 5, true);  // 0 -> 3 in 10 px steps
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(e.position, 3);
    skin->MouseInput(35, 5, false);
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(e.pointerPart.rect, (Rect{30, 0, 40, 10}));
    EXPECT_EQ(skin->Captured(), nullptr);
    // After the drag, a click on the track jumps there.
    skin->MouseInput(95, 5, false);
    Click(95, 5);
    EXPECT_EQ(e.position, 9);
    EXPECT_EQ(events.size(), 4u);
}

TEST_F(SkinKinds, PercentageCaptionAndBar) {
    Load({"P, 0,0,100,10"});
    skin->MakePercentage(u"P", 0, 200, 1, 50, true, false);
    TSkinButton& e = E(u"P");
    EXPECT_EQ(e.caption, u"0%");
    skin->SetPercentageValue(u"P", 1);
    skin->Redraw(u"P");
    EXPECT_EQ(Px(0, 9), kDown);  // a 1 % bar
    EXPECT_EQ(Px(1, 9), kNormal);
    skin->SetPercentageValue(u"P", -1);
    EXPECT_EQ(e.caption, u"?");

    // Threshold 50: up to 50 % from Down, above from Over.
    skin->MakePercentage(u"P", 0, 100, 50, 50, false, false);
    skin->Redraw(u"P");
    EXPECT_EQ(Px(10, 5), kDown);
    EXPECT_EQ(Px(50, 5), kNormal);
    skin->SetPercentageValue(u"P", 51);
    EXPECT_EQ(Px(10, 5), kOver);
    EXPECT_EQ(Px(50, 5), kOver);
    EXPECT_EQ(Px(51, 5), kNormal);
    // Reversed: the bar keeps the far end.
    skin->MakePercentage(u"P", 0, 100, 10, 50, false, true);
    skin->Redraw(u"P");
    EXPECT_EQ(Px(95, 5), kDown);
    EXPECT_EQ(Px(85, 5), kNormal);
}

TEST_F(SkinKinds, SwatchWithoutColourShowsTheBackground) {
    Load({"S, 0,0,20,20"});
    skin->MakeColourSwatch(u"S", false);
    skin->SetElementColour(u"S", MakeColour(1, 2, 3), 0, true);
    EXPECT_EQ(Px(10, 10), MakeColour(1, 2, 3));
    skin->SetElementColour(u"S", kNoColour, 0, true);
    EXPECT_EQ(Px(10, 10), kNormal);
    skin->SetRainbow(u"S", true);
    EXPECT_EQ(Px(0, 0), MakeColour(255, 0, 0));   // the ramp starts red
    EXPECT_EQ(Px(0, 19), MakeColour(255, 0, 0));  // every row the same
}

TEST_F(SkinKinds, TintWithoutColorMaskOnlyTouchesDarkPixels) {
    TempFolder& d = dir;
    Load({"T, 0,0,4,1"});
    // Replace the Normal picture with dark and light pixels under the element.
    TestImage img = TestImage::Solid(300, 200, kNormal);
    img.At(0, 0) = MakeColour(50, 50, 50);
    img.At(1, 0) = MakeColour(51, 0, 0);
    img.At(2, 0) = MakeColour(200, 200, 200);
    img.At(3, 0) = MakeColour(0, 0, 0);
    WriteFile(d.File("n.bmp"), MakeBmp(img, BmpForm::Bits24));
    Create();
    skin->MakeTinted(u"T", 0, 128);
    skin->SetElementColour(u"T", MakeColour(255, 0, 0), 128, true);
    EXPECT_EQ(Px(0, 0), MakeColour((128 * 255 + 127 * 50) >> 8, (127 * 50) >> 8, (127 * 50) >> 8));
    EXPECT_EQ(Px(1, 0), MakeColour(51, 0, 0));
    EXPECT_EQ(Px(2, 0), MakeColour(200, 200, 200));
    EXPECT_EQ(Px(3, 0), MakeColour((128 * 255) >> 8, 0, 0));
}

TEST_F(SkinKinds, PictureCopiesFromItsFileAndRestoresWithout) {
    TestImage pic = TestImage::Solid(10, 10, MakeColour(9, 8, 7));
    WriteFile(dir.File("pic.bmp"), MakeBmp(pic, BmpForm::Bits24));
    Load({"Pic, 20,20,30,30", "Area, 0,0,5,5"});
    skin->MakePicture(u"Pic", u"Area");
    EXPECT_FALSE(E(u"Area").visible);
    EXPECT_FALSE(skin->IsEnabled(u"Pic"));
    skin->LoadPicture(u"Pic", dir.Path(), "pic.bmp");
    EXPECT_EQ(Px(20, 20), MakeColour(9, 8, 7));
    EXPECT_EQ(Px(24, 24), MakeColour(9, 8, 7));
    EXPECT_EQ(Px(25, 25), kNormal);  // the area's 5 x 5 source limits the copy
    skin->Redraw();                  // ordinary drawing leaves pictures alone
    EXPECT_EQ(Px(20, 20), MakeColour(9, 8, 7));
    skin->LoadPicture(u"Pic", dir.Path(), "missing.bmp");
    EXPECT_EQ(Px(20, 20), kNormal);
}

}  // namespace
}  // namespace kt57::gui::test
