#include <gtest/gtest.h>

#include <QWidget>

#include <cstring>
#include <memory>
#include <string>

#include "SkinTestSupport.h"
#include "skin/SkinImageLoader.h"
#include "skin/SkinImagePrefetch.h"
#include "skin/TSkin.h"

namespace kt57::gui::test {
namespace {

// Colours vary with x, y and seed, so shifted, cropped or swapped pictures compare unequal. Each
// component must stay within a byte: with seed 3 and width 60 the largest red is 59 * 4 + 3 = 239.
TestImage Gradient(int w, int h, int seed) {
    TestImage img = TestImage::Solid(w, h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) img.At(x, y) = MakeColour(x * 4 + seed, y * 6, seed * 30);
    }
    return img;
}

// Compares three bytes per pixel and row by row, so any padding after a row's last pixel has no
// effect.
bool SamePixels(const SkinBitmap& a, const SkinBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y) {
        if (std::memcmp(a.Row(y), b.Row(y), static_cast<size_t>(a.Width()) * 3) != 0) return false;
    }
    return true;
}

class PrefetchHost : public TestHost {
  public:
    SkinImagePrefetch* ImagePrefetch() override { return prefetch; }
    // Not owned: the prefetch has to outlive the loading of any skin that uses this host.
    SkinImagePrefetch* prefetch = nullptr;
};

TEST(SkinImagePrefetch, DecodedFilesAreHandedOverOnceAndNothingElse) {
    TempFolder dir;
    WriteFile(dir.File("a.jpg"), MakeJpeg(Gradient(40, 30, 1)));
    WriteFile(dir.File("b.bmp"), MakeBmp(Gradient(21, 9, 2), BmpForm::Bits24));
    WriteText(dir.File("bad.bmp"), "not a bitmap");
    // a.jpg is listed twice on purpose: the repeat must not leave a second result to take.
    SkinImagePrefetch prefetch({dir.File("a.jpg"), dir.File("b.bmp"), dir.File("a.jpg"),
                                dir.File("bad.bmp"), dir.File("gone.jpg")});
    prefetch.WaitUntilIdle();

    std::string error;
    for (const char* name : {"a.jpg", "b.bmp"}) {
        SCOPED_TRACE(name);
        const auto early = prefetch.Take(dir.File(name));
        ASSERT_TRUE(early && early->image);
        const auto direct = DecodeSkinImageFile(dir.File(name), error);
        ASSERT_TRUE(direct);
        EXPECT_TRUE(SamePixels(*early->image, *direct));
        EXPECT_FALSE(prefetch.Take(dir.File(name))) << "handed over twice";
    }
    // An invalid file comes with its reason, a missing one without; neither is a picture.
    const auto bad = prefetch.Take(dir.File("bad.bmp"));
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->image);
    EXPECT_FALSE(bad->error.empty());
    const auto gone = prefetch.Take(dir.File("gone.jpg"));
    // A listed file that is missing still has a result, unlike other.jpg below, which was never
    // listed.
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->image);
    EXPECT_TRUE(gone->error.empty());
    EXPECT_FALSE(prefetch.Take(dir.File("other.jpg")));
    // Counts a.jpg, b.bmp, bad.bmp and gone.jpg once each; the empty-handed calls add nothing.
    EXPECT_EQ(prefetch.Handed(), 4);
}

TEST(SkinImagePrefetch, FinishDropsWhatNobodyTook) {
    TempFolder dir;
    WriteFile(dir.File("a.jpg"), MakeJpeg(Gradient(40, 30, 1)));
    SkinImagePrefetch prefetch({dir.File("a.jpg")});
    // Without this wait, Finish could come before there is a decoded picture to drop.
    prefetch.WaitUntilIdle();
    prefetch.Finish();
    EXPECT_FALSE(prefetch.Take(dir.File("a.jpg")));
    // Loading still works: the loader decodes the file itself.
    EXPECT_TRUE(LoadSkinImage(dir.File("a.jpg"), 0, 0, &prefetch));
}

TEST(SkinImagePrefetch, ASkinLoadsTheSameWithAndWithoutItsImagesDecodedAhead) {
    TempFolder dir;
    WriteFile(dir.File("n.jpg"), MakeJpeg(Gradient(60, 40, 1)));
    WriteFile(dir.File("o.jpg"), MakeJpeg(Gradient(60, 40, 2)));
    WriteFile(dir.File("d.bmp"), MakeBmp(Gradient(60, 40, 3), BmpForm::Bits24));
    WriteText(dir.File("s.ini"),
              "[SCREEN]\nNormal=n.jpg\nOver=o.jpg\nDown=d.bmp\n"
              "[BUTTONPOS]\nb0=A, 5,5,20,12\nb1=B, 30,5,20,12\n");
    const std::vector<std::string> paths = SkinImagePrefetch::StateImagesOf(dir.Path(), "s.ini");
    // Down comes before Over, although the ini file names Over first.
    EXPECT_EQ(paths,
              (std::vector<std::string>{dir.File("n.jpg"), dir.File("d.bmp"), dir.File("o.jpg")}));
    EXPECT_EQ(SkinImagePrefetch::StateImagesOf(dir.Path(), "s.ini", true),
              (std::vector<std::string>{dir.File("n.jpg")}));

    // Declared before the host and the skins, so it is destroyed after them.
    SkinImagePrefetch prefetch(paths);
    prefetch.WaitUntilIdle();
    PrefetchHost ahead;
    ahead.prefetch = &prefetch;
    TestHost plain;
    QWidget formA, formB;
    // Cut to less than the images: a picture decoded ahead is cut alike.
    auto a = TSkin::CreateSkin(ahead, dir.Path(), "s.ini", &formA, nullptr, {}, 0, 0, 50, 36);
    auto b = TSkin::CreateSkin(plain, dir.Path(), "s.ini", &formB, nullptr, {}, 0, 0, 50, 36);
    ASSERT_TRUE(a && b);
    // Checking B makes both skins draw from Down, so the comparison covers a second state image
    // besides Normal.
    for (TSkin* s : {a.get(), b.get()}) s->SetChecked(u"B", true);  // B shows Down
    EXPECT_EQ(a->WindowPicture().Width(), 50);
    EXPECT_TRUE(SamePixels(a->WindowPicture(), b->WindowPicture()));
    EXPECT_EQ(prefetch.Handed(), 2);  // Normal and Down; Over is still waiting
}

// At scale 2 a window reads the @2x state images and the 1x Normal (its elements' sizes and
// sampled colours): once told the scale, the prefetch decodes those and no other 1x file.
TEST(SkinImagePrefetch, AtScaleTwoTheImagesAreDecodedAtTheScaleTheWindowsRead) {
    TempFolder dir;
    for (const auto& [name, seed] : {std::pair{"n", 1}, {"o", 2}, {"d", 3}}) {
        WriteFile(dir.File(std::string(name) + ".bmp"),
                  MakeBmp(Gradient(60, 40, seed), BmpForm::Bits24));
        WriteFile(dir.File(std::string(name) + "@2x.bmp"),
                  MakeBmp(Gradient(120, 80, seed + 10), BmpForm::Bits24));
    }
    WriteText(dir.File("s.ini"),
              "[SCREEN]\nNormal=n.bmp\nOver=o.bmp\nDown=d.bmp\n"
              "[BUTTONPOS]\nb0=A, 5,5,20,12\nb1=B, 30,5,20,12\n");
    const auto requests = [&] {
        std::vector<SkinImagePrefetch::Request> r{{dir.File("n.bmp"), true}};
        for (std::string& p : SkinImagePrefetch::StateImagesOf(dir.Path(), "s.ini"))
            r.push_back({std::move(p), false});
        return r;
    };

    {
        // Told once the worker has gone through its 1x list: it takes up the @2x files.
        SkinImagePrefetch prefetch(requests());
        prefetch.WaitUntilIdle();
        prefetch.UseScale(2);
        prefetch.WaitUntilIdle();
        for (const char* name : {"n.bmp", "n@2x.bmp", "o@2x.bmp", "d@2x.bmp"}) {
            SCOPED_TRACE(name);
            const auto early = prefetch.Take(dir.File(name));
            ASSERT_TRUE(early && early->image);
            EXPECT_EQ(early->image->Width(),
                      std::string(name).find("@2x") != std::string::npos ? 120 : 60);
        }
        EXPECT_FALSE(prefetch.Take(dir.File("o.bmp")));  // freed: no window reads it
        EXPECT_FALSE(prefetch.Take(dir.File("d.bmp")));
    }

    // Told at once, as the program does: the skin loads from it what it loads without it.
    SkinImagePrefetch prefetch(requests());
    prefetch.UseScale(2);
    prefetch.UseScale(1);  // only the first word counts
    prefetch.WaitUntilIdle();
    PrefetchHost ahead;
    ahead.prefetch = &prefetch;
    ahead.ratio = 2;
    TestHost plain;
    plain.ratio = 2;
    QWidget formA, formB;
    auto a = TSkin::CreateSkin(ahead, dir.Path(), "s.ini", &formA, nullptr, {}, 0, 0);
    auto b = TSkin::CreateSkin(plain, dir.Path(), "s.ini", &formB, nullptr, {}, 0, 0);
    ASSERT_TRUE(a && b);
    for (TSkin* s : {a.get(), b.get()}) s->SetChecked(u"B", true);  // B shows Down
    EXPECT_EQ(a->WindowPicture().Width(), 120);
    EXPECT_TRUE(SamePixels(a->WindowPicture(), b->WindowPicture()));
    EXPECT_EQ(prefetch.Handed(), 3);  // Normal at 1x and 2x, Down at 2x
}

}  // namespace
}  // namespace kt57::gui::test
