// Skins drawn for high-DPI windows from their images at twice the size.
#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <string>

#include "SkinTestSupport.h"
#include "skin/SkinImageLoader.h"
#include "skin/TSkin.h"

namespace kt57::gui::test {
namespace {

constexpr int kW = 60, kH = 40;
constexpr uint32_t kNormal2x = MakeColour(21, 31, 41);
constexpr uint32_t kOver2x = MakeColour(61, 71, 81);
constexpr uint32_t kDetail = MakeColour(250, 10, 10);

// A 2x picture of one colour with one detail pixel at each 2x2 block's bottom-right corner
// inside rect (1x coordinates): what no doubling of a 1x picture can give.
TestImage Detailed(uint32_t colour, int x0, int y0, int x1, int y1) {
    TestImage img = TestImage::Solid(2 * kW, 2 * kH, colour);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) img.At(2 * x + 1, 2 * y + 1) = kDetail;
    }
    return img;
}

class SkinHighDpi : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFlatSkin(dir, "skin.ini", {"Button, 10,10,20,10"}, kW, kH);
        host.ratio = 2.0;
    }
    void WriteHi(const std::string& name, const TestImage& img) {
        WriteFile(dir.File(name), MakeBmp(img, BmpForm::Bits24));
    }
    std::unique_ptr<TSkin> Create() {
        auto s = TSkin::CreateSkin(host, dir.Path(), "skin.ini", &form, nullptr, {}, 0, 0);
        EXPECT_TRUE(s);
        return s;
    }

    TempFolder dir;
    TestHost host;
    QWidget form;
};

TEST(SkinHighDpiPath, SuffixGoesBeforeTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"a/b/main_normal.bmp", "a/b/main_normal@2x.bmp"},
        {"main.JPG", "main@2x.JPG"},
        {"dir.v2/noext", "dir.v2/noext@2x"},
        {"a/.bmp", "a/.bmp@2x"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(HighDpiPath(in), out) << in;
}

TEST_F(SkinHighDpi, WithoutLargerImagesTheSkinDrawsAtItsOwnSize) {
    // No @2x files, and a Normal@2x of the wrong size: both keep the 1x drawing.
    for (bool wrongSize : {false, true}) {
        SCOPED_TRACE(wrongSize);
        if (wrongSize) WriteHi("n@2x.bmp", TestImage::Solid(2 * kW - 2, 2 * kH, kNormal2x));
        auto skin = Create();
        ASSERT_TRUE(skin);
        EXPECT_EQ(skin->ImageScale(), 1);
        EXPECT_EQ(skin->WindowPicture().Width(), kW);
        skin->MouseInput(15, 15, false);
        EXPECT_EQ(skin->WindowPicture().Pixel(15, 15), kOver);
    }
}

TEST_F(SkinHighDpi, DrawsFromTheLargerImagesAndTestsHitsInWindowPixels) {
    WriteHi("n@2x.bmp", Detailed(kNormal2x, 0, 0, kW, kH));
    WriteHi("o@2x.bmp", Detailed(kOver2x, 0, 0, kW, kH));
    // Down has no larger version: it is drawn from its 1x image with every pixel doubled.
    auto skin = Create();
    ASSERT_TRUE(skin);
    ASSERT_EQ(skin->ImageScale(), 2);
    EXPECT_EQ(skin->WindowSize(), QSize(kW, kH));
    EXPECT_EQ(skin->ImageControl()->size(), QSize(kW, kH));
    const TSkinButton* b = skin->FindElement(u"Button");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->bounds, (Rect{10, 10, 30, 20}));

    // Hovering at window pixel (10, 10), the element's corner, lights all of its 2x area.
    skin->MouseInput(10, 10, false);
    EXPECT_TRUE(b->mainPart.hover);
    const SkinBitmap& pic = skin->WindowPicture();
    ASSERT_EQ(pic.Width(), 2 * kW);
    struct Probe {
        int x, y;
        uint32_t colour;
    } hovered[] = {
        {20, 20, kOver2x},   {21, 21, kDetail},   {59, 39, kDetail}, {58, 38, kOver2x},
        {18, 18, kNormal2x}, {60, 40, kNormal2x}, {61, 41, kDetail}, {0, 0, kNormal2x},
    };
    for (const Probe& p : hovered) {
        EXPECT_EQ(pic.Pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
    }
    skin->MouseInput(9, 15, false);
    EXPECT_FALSE(b->mainPart.hover);

    skin->MouseInput(15, 15, true);  // pressed: Down, doubled from 1x
    for (const Probe& p : {Probe{20, 20, kDown}, Probe{21, 21, kDown}, Probe{59, 39, kDown},
                           Probe{60, 40, kNormal2x}}) {
        EXPECT_EQ(skin->WindowPicture().Pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
    }
}

TEST_F(SkinHighDpi, ElementImagesAndWindowShapeAtScaleTwo) {
    WriteHi("n@2x.bmp", TestImage::Solid(2 * kW, 2 * kH, kNormal2x));
    // An element image with a larger version, one without.
    constexpr uint32_t kPaste = MakeColour(5, 200, 5), kPaste2x = MakeColour(6, 201, 6);
    WriteFile(dir.File("e.bmp"), MakeBmp(TestImage::Solid(20, 10, kPaste), BmpForm::Bits24));
    WriteHi("e@2x.bmp", TestImage::Solid(40, 20, kPaste2x));
    WriteFile(dir.File("f.bmp"), MakeBmp(TestImage::Solid(20, 10, kPaste), BmpForm::Bits24));
    auto skin = Create();
    ASSERT_TRUE(skin);
    ASSERT_EQ(skin->ImageScale(), 2);
    skin->SetElementImages(u"Button", dir.Path(), "e.bmp", "f.bmp", "", "", false);
    EXPECT_EQ(skin->WindowPicture().Pixel(20, 20), kPaste2x);
    EXPECT_EQ(skin->WindowPicture().Pixel(59, 39), kPaste2x);
    // The 1x Normal the window code samples changes with it.
    EXPECT_EQ(skin->Definition().normal->Pixel(15, 15), kPaste);
    skin->MouseInput(15, 15, false);
    EXPECT_EQ(skin->WindowPicture().Pixel(20, 20), kPaste);  // Over from f.bmp, doubled

    // The window takes its size in window pixels.
    EXPECT_FALSE(skin->PlaceWindow(0, 0, 800, 600, true, 0xFFFFFF));
    EXPECT_EQ(form.size(), QSize(kW, kH));
}

}  // namespace
}  // namespace kt57::gui::test
