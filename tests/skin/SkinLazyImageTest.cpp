#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "SkinTestSupport.h"
#include "skin/TSkin.h"

namespace kt57::gui::test {
namespace {

// A picture where every pixel differs from its neighbours and from the other state images, so a
// misplaced, cropped or wrong-state copy shows. The odd width gives padded rows.
TestImage Pattern(int w, int h, int seed) {
    TestImage img = TestImage::Solid(w, h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            img.At(x, y) = MakeColour(x * 3 + seed, y * 5 + seed, seed * 40);
    }
    return img;
}

constexpr int kW = 61, kH = 41;

// Normal, Over and Down as patterns (Over as a JPEG); Disable names an invalid file and Hide a
// missing one, which must both fall back to Normal exactly as when decoded at load.
void WriteSkin(const TempFolder& dir) {
    WriteFile(dir.File("n.bmp"), MakeBmp(Pattern(kW, kH, 1), BmpForm::Bits24));
    WriteFile(dir.File("o.jpg"), MakeJpeg(Pattern(kW, kH, 2)));
    WriteFile(dir.File("d.bmp"), MakeBmp(Pattern(kW, kH, 3), BmpForm::Bits32));
    WriteText(dir.File("x.bmp"), "not a bitmap");
    WriteText(dir.File("s.ini"),
              "[SCREEN]\nNormal=n.bmp\nOver=o.jpg\nDown=d.bmp\nDisable=x.bmp\nHide=gone.bmp\n"
              "[BUTTONPOS]\nb0=A, 5,5,20,12\nb1=B, 30,5,20,12\nb2=C, 5,25,20,12\n"
              "b3=D, 30,25,20,12\n");
}

struct Window {
    TestHost host;
    QWidget form;
    std::unique_ptr<TSkin> skin;
    Window(const TempFolder& dir, bool eager, bool hidden = false) {
        // Cut to less than the images: the state images must be cut alike when decoded late.
        skin =
            TSkin::CreateSkin(host, dir.Path(), "s.ini", &form, nullptr, {}, 0, 0, 52, 38, eager);
        EXPECT_TRUE(skin);
        host.under = skin->ImageControl();
        if (hidden) skin->ImageControl()->hide();
        skin->SetText(u"A", u"Ab");
        skin->SetEnabled(u"C", false);
        skin->SetDrawWhenHidden(u"D", true);
        skin->SetVisible(u"D", false);
    }
    std::string Decoded() const {
        const SkinDefinition& d = skin->Definition();
        // Over, Down, Disable, Hide: '1' once read.
        std::string s = "0000";
        const LazySkinImage* images[] = {&d.over, &d.down, &d.disable, &d.hide};
        for (size_t i = 0; i < s.size(); ++i) {
            if (images[i]->IsDecoded()) s[i] = '1';
        }
        return s;
    }
};

void ExpectSamePicture(const SkinBitmap& a, const SkinBitmap& b) {
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    for (int y = 0; y < a.Height(); ++y) {
        ASSERT_EQ(std::memcmp(a.Row(y), b.Row(y), static_cast<size_t>(a.Width()) * 3), 0)
            << "row " << y;
    }
}

TEST(SkinLazyImages, StateImagesAreDecodedOnFirstUseAndDrawAsIfDecodedAtLoad) {
    TempFolder dir;
    WriteSkin(dir);
    Window lazy(dir, false), eager(dir, true);
    ASSERT_TRUE(lazy.skin && eager.skin);
    // Loading and drawing the disabled and the hidden element read their (unusable) files.
    EXPECT_EQ(lazy.Decoded(), "0011");
    EXPECT_EQ(eager.Decoded(), "1111");
    ExpectSamePicture(lazy.skin->WindowPicture(), eager.skin->WindowPicture());
    EXPECT_EQ(lazy.skin->WindowPicture().Width(), 52);
    // The disabled and the hidden element fall back to Normal.
    EXPECT_EQ(lazy.skin->WindowPicture().Pixel(8, 28), MakeColour(25, 141, 40));
    EXPECT_EQ(lazy.skin->WindowPicture().Pixel(35, 28), MakeColour(106, 141, 40));

    struct Step {
        int x, y;
        bool down;
        const char* decoded;
    };
    const Step steps[] = {
        {10, 10, false, "1011"},                          // hover A: Over
        {35, 10, false, "1011"},                          // hover B
        {35, 10, true, "1111"},                           // press B: Down
        {35, 10, false, "1111"}, {8, 28, false, "1111"},  // over the disabled C
        {60, 40, false, "1111"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
        lazy.skin->MouseInput(s.x, s.y, s.down);
        eager.skin->MouseInput(s.x, s.y, s.down);
        EXPECT_EQ(lazy.Decoded(), s.decoded);
        ExpectSamePicture(lazy.skin->WindowPicture(), eager.skin->WindowPicture());
    }
}

TEST(SkinLazyImages, ElementImagesWaitForTheStateImagesTheyArePastedInto) {
    TempFolder dir;
    WriteSkin(dir);
    TestImage over1 = Pattern(20, 12, 7), over2 = Pattern(20, 12, 13);
    TestImage down = Pattern(8, 6, 9);  // smaller than B: only its own pixels are pasted
    WriteFile(dir.File("bn.bmp"), MakeBmp(Pattern(20, 12, 11), BmpForm::Bits24));
    WriteFile(dir.File("bo.bmp"), MakeBmp(over1, BmpForm::Bits24));
    WriteFile(dir.File("bo2.bmp"), MakeBmp(over2, BmpForm::Bits24));
    WriteFile(dir.File("bd.bmp"), MakeBmp(down, BmpForm::Bits24));
    Window lazy(dir, false), eager(dir, true);
    ASSERT_TRUE(lazy.skin && eager.skin);
    for (Window* w : {&lazy, &eager}) {
        w->skin->SetElementImages(u"B", dir.Path(), "bn.bmp", "bo.bmp", "bd.bmp", "", false);
        // A later image for the same state is pasted over the first.
        w->skin->SetElementImages(u"B", dir.Path(), "bn.bmp", "bo2.bmp", "", "", false);
    }
    EXPECT_EQ(lazy.Decoded(), "0011") << "Over and Down are not decoded for a paste";
    ExpectSamePicture(lazy.skin->WindowPicture(), eager.skin->WindowPicture());

    struct Step {
        int x, y;
        bool down;
        const char* decoded;
        uint32_t atB;  // what B shows at (35, 10)
    };
    const Step steps[] = {
        {35, 10, false, "1011", over2.At(5, 5)},  // hover B: Over with the second paste
        {35, 10, true, "1111", down.At(5, 5)},    // press B: Down with its paste
        {10, 10, false, "1111", 0},               // hover A: Over outside the paste
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(std::to_string(st.x) + "," + std::to_string(st.y));
        lazy.skin->MouseInput(st.x, st.y, st.down);
        eager.skin->MouseInput(st.x, st.y, st.down);
        EXPECT_EQ(lazy.Decoded(), st.decoded);
        ExpectSamePicture(lazy.skin->WindowPicture(), eager.skin->WindowPicture());
        if (st.atB) {
            EXPECT_EQ(lazy.skin->WindowPicture().Pixel(35, 10), st.atB);
        }
    }
}

TEST(SkinLazyImages, HideAndDisableKeepOnlyTheAreasDrawnFromAndDrawAsTheWholePictures) {
    // Each step is done on a skin that lets the whole Hide and Disable pictures go after every
    // step, and on one decoded at load that keeps them: the pictures must agree throughout.
    TempFolder dir;
    constexpr int w = 91, h = 53;
    WriteFile(dir.File("n.bmp"), MakeBmp(Pattern(w, h, 1), BmpForm::Bits24));
    WriteFile(dir.File("o.bmp"), MakeBmp(Pattern(w, h, 2), BmpForm::Bits24));
    WriteFile(dir.File("d.bmp"), MakeBmp(Pattern(w, h, 3), BmpForm::Bits24));
    WriteFile(dir.File("x.jpg"), MakeJpeg(Pattern(w, h, 4)));
    WriteFile(dir.File("h.bmp"), MakeBmp(Pattern(w, h, 5), BmpForm::Bits32));
    WriteFile(dir.File("ad.bmp"), MakeBmp(Pattern(20, 12, 6), BmpForm::Bits24));
    WriteText(dir.File("s.ini"),
              "[SCREEN]\nNormal=n.bmp\nOver=o.bmp\nDown=d.bmp\nDisable=x.jpg\nHide=h.bmp\n"
              "[BUTTONPOS]\nb0=A, 5,5,20,12\nb1=B, 30,5,20,12\nb2=S, 40,25,30,12,-6,6\n"
              "b3=E, 80,40,20,20\nb4=W, 2,2,55,20\n");
    TestHost hostL, hostE;
    QWidget formL, formE;
    auto lazy = TSkin::CreateSkin(hostL, dir.Path(), "s.ini", &formL, nullptr, {}, 0, 0);
    auto eager =
        TSkin::CreateSkin(hostE, dir.Path(), "s.ini", &formE, nullptr, {}, 0, 0, 0, 0, true);
    ASSERT_TRUE(lazy && eager);
    struct Step {
        const char* what;
        std::function<void(TSkin&)> change;
    };
    const Step steps[] = {
        {"A disabled", [](TSkin& s) { s.SetEnabled(u"A", false); }},
        {"B hidden", [](TSkin& s) { s.SetVisible(u"B", false); }},
        {"slanted S disabled (its slant reaches past its bounds)",
         [](TSkin& s) { s.SetEnabled(u"S", false); }},
        {"E disabled, reaching past the picture", [](TSkin& s) { s.SetEnabled(u"E", false); }},
        {"an image pasted into A's kept area",
         [&](TSkin& s) { s.SetElementImages(u"A", dir.Path(), "", "", "", "ad.bmp", false); }},
        {"A enabled and disabled again",
         [](TSkin& s) {
             s.SetEnabled(u"A", true);
             s.SetEnabled(u"A", false);
         }},
        {"W, over A and B, disabled: a new area with the paste in it",
         [](TSkin& s) { s.SetEnabled(u"W", false); }},
        {"B shown and hidden again",
         [](TSkin& s) {
             s.SetVisible(u"B", true);
             s.SetVisible(u"B", false);
         }},
    };
    const SkinDefinition& d = lazy->Definition();
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        st.change(*lazy);
        st.change(*eager);
        ExpectSamePicture(lazy->WindowPicture(), eager->WindowPicture());
        lazy->DropWholeStateImages();
        EXPECT_FALSE(d.disable.HoldsWhole() || d.hide.HoldsWhole());
        lazy->Redraw();
        eager->Redraw();
        ExpectSamePicture(lazy->WindowPicture(), eager->WindowPicture());
    }
    // The pasted image shows where A is drawn disabled.
    TestImage pasted = Pattern(20, 12, 6);
    EXPECT_EQ(lazy->WindowPicture().Pixel(8, 9), pasted.At(3, 4));
}

TEST(SkinLazyImages, AHiddenControlDrawsNothingUntilShownOrRead) {
    TempFolder dir;
    WriteSkin(dir);
    Window hidden(dir, false, true), shown(dir, false);
    ASSERT_TRUE(hidden.skin && shown.skin);
    // Changes made while hidden, some asked for more than once: checked B shows Down.
    for (Window* w : {&hidden, &shown}) {
        w->skin->SetChecked(u"B", true);
        w->skin->SetText(u"A", u"Abc");
        w->skin->SetChecked(u"B", false);
        w->skin->SetChecked(u"B", true);
    }
    EXPECT_EQ(hidden.Decoded(), "0000") << "nothing is decoded for a page that is not shown";
    EXPECT_EQ(hidden.skin->DrawCount(), 0u);
    EXPECT_GT(hidden.skin->PendingDrawings(), 0u);

    // Showing the control does the drawings, each element once, as if drawn at once.
    hidden.form.show();
    hidden.skin->ImageControl()->show();
    EXPECT_EQ(hidden.skin->PendingDrawings(), 0u);
    EXPECT_EQ(hidden.skin->DrawCount(), 4u);  // A, B, C, D
    EXPECT_EQ(hidden.Decoded(), "0111");
    ExpectSamePicture(hidden.skin->WindowPicture(), shown.skin->WindowPicture());

    // Rendering a hidden control, or reading its picture, finishes it too.
    hidden.skin->ImageControl()->hide();
    hidden.skin->SetChecked(u"B", false);
    shown.skin->SetChecked(u"B", false);
    EXPECT_EQ(hidden.skin->PendingDrawings(), 1u);
    const QImage rendered = hidden.skin->ImageControl()->grab().toImage();
    EXPECT_EQ(hidden.skin->PendingDrawings(), 0u);
    const SkinBitmap& expected = shown.skin->WindowPicture();
    EXPECT_EQ(rendered.pixel(35, 10) & 0xFFFFFF,
              QColor(RedOf(expected.Pixel(35, 10)), GreenOf(expected.Pixel(35, 10)),
                     BlueOf(expected.Pixel(35, 10)))
                      .rgb() &
                  0xFFFFFF);
    hidden.skin->SetChecked(u"B", true);
    shown.skin->SetChecked(u"B", true);
    ExpectSamePicture(hidden.skin->WindowPicture(), shown.skin->WindowPicture());
    EXPECT_EQ(hidden.skin->PendingDrawings(), 0u);
}

TEST(SkinLazyImages, ElementsHiddenWhileTheControlIsHiddenShowTheHideImage) {
    // What a page does to its elements while it is off screen, done once on a hidden control and
    // once on a shown one: the pictures must agree once the hidden control is shown or read.
    struct Case {
        const char* what;
        std::function<void(TSkin&)> steps;
        uint32_t atB;  // what B shows in the end
    };
    const auto hideB = [](TSkin& s) { s.SetVisible(u"B", false); };
    const Case cases[] = {
        {"hidden", hideB, kHide},
        {"hidden, then changed",
         [&](TSkin& s) {
             hideB(s);
             s.SetText(u"B", u"Bx");
             s.SetChecked(u"B", true);
         },
         kHide},
        {"hidden, then shown again",
         [&](TSkin& s) {
             hideB(s);
             s.SetVisible(u"B", true);
         },
         kNormal},
        {"hidden among many other drawings",
         [&](TSkin& s) {
             hideB(s);
             for (int i = 0; i < 40; ++i) s.SetChecked(u"A", i % 2 == 0);
         },
         kHide},
        {"hidden while drawn when hidden, flag cleared later",
         [](TSkin& s) {
             s.SetDrawWhenHidden(u"B", true);
             s.SetVisible(u"B", false);
             s.SetDrawWhenHidden(u"B", false);
             s.SetText(u"B", u"Bx");
         },
         kHide},
        {"hidden, then drawn when hidden",
         [&](TSkin& s) {
             hideB(s);
             s.SetDrawWhenHidden(u"B", true);
             s.SetEnabled(u"B", false);
         },
         kHide},
    };
    for (const Case& c : cases) {
        for (bool byShowing : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (byShowing ? ", shown" : ", read"));
            TempFolder dir;
            WriteFlatSkin(dir, "skin.ini", {"A, 10,10,40,20", "B, 60,10,40,20"});
            TestHost hostH, hostS;
            QWidget formH, formS;
            auto hidden =
                TSkin::CreateSkin(hostH, dir.Path(), "skin.ini", &formH, nullptr, {}, 0, 0);
            auto shown =
                TSkin::CreateSkin(hostS, dir.Path(), "skin.ini", &formS, nullptr, {}, 0, 0);
            ASSERT_TRUE(hidden && shown);
            hidden->ImageControl()->hide();
            c.steps(*hidden);
            c.steps(*shown);
            EXPECT_GT(hidden->PendingDrawings(), 0u);
            if (byShowing) {
                formH.show();
                hidden->ImageControl()->show();
                EXPECT_EQ(hidden->PendingDrawings(), 0u);
            }
            ExpectSamePicture(hidden->WindowPicture(), shown->WindowPicture());
            EXPECT_EQ(hidden->WindowPicture().Pixel(80, 20), c.atB);
        }
    }
}

TEST(SkinLazyImages, AControlThatOutlivesItsSkinKeepsTheFinishedPicture) {
    TempFolder dir;
    WriteFlatSkin(dir, "skin.ini", {"A, 10,10,40,20", "B, 60,10,40,20"});
    TestHost host;
    QWidget form;
    SkinImageControl control(&form);
    auto skin = TSkin::CreateSkin(host, dir.Path(), "skin.ini", &form, &control, {}, 0, 0);
    ASSERT_TRUE(skin);
    control.hide();
    skin->SetChecked(u"A", true);
    skin->SetVisible(u"B", false);
    skin.reset();
    form.show();
    control.show();
    const QImage shown = control.grab().toImage();
    EXPECT_EQ(shown.pixel(20, 20) & 0xFFFFFF,
              QColor(RedOf(kDown), GreenOf(kDown), BlueOf(kDown)).rgb() & 0xFFFFFF);
    EXPECT_EQ(shown.pixel(80, 20) & 0xFFFFFF,
              QColor(RedOf(kHide), GreenOf(kHide), BlueOf(kHide)).rgb() & 0xFFFFFF);
}

TEST(SkinLazyImages, OnlyNormalIsDecodedUntilAnElementIsHovered) {
    TempFolder dir;
    WriteFlatSkin(dir, "skin.ini", {"A, 10,10,40,20", "B, 60,10,40,20"});
    TestHost host;
    QWidget form;
    auto skin = TSkin::CreateSkin(host, dir.Path(), "skin.ini", &form, nullptr, {}, 0, 0);
    ASSERT_TRUE(skin);
    host.under = skin->ImageControl();
    const SkinDefinition& d = skin->Definition();
    skin->Redraw();
    skin->MouseInput(150, 100, false);  // the background
    EXPECT_FALSE(d.over.IsDecoded() || d.down.IsDecoded() || d.disable.IsDecoded() ||
                 d.hide.IsDecoded());
    skin->MouseInput(20, 15, false);
    EXPECT_TRUE(d.over.IsDecoded());
    EXPECT_FALSE(d.down.IsDecoded() || d.disable.IsDecoded() || d.hide.IsDecoded());
    EXPECT_EQ(skin->WindowPicture().Pixel(20, 15), kOver);
}

}  // namespace
}  // namespace kt57::gui::test
