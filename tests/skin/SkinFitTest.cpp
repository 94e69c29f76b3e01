// Windows too large for their screen: drawn at the largest scale that fits, with hit tests,
// shapes, pages, native controls and balloons mapped to where the window shows its elements.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "SkinFixture.h"
#include "skin/PlaceOverElement.h"
#include "skin/SkinFit.h"
#include "skin/SkinImageControl.h"

namespace kt57::gui::test {
namespace {

TEST(ViewScale, EveryViewPixelOfAnElementMapsBackIntoIt) {
    const Rect rects[] = {{0, 0, 1, 1}, {10, 20, 40, 60}, {632, 598, 732, 634}, {3, 7, 4, 9}};
    for (double f : {1.0, 0.5, 0.585, 0.7, 0.9427, 0.999}) {
        SCOPED_TRACE(f);
        const ViewScale s(f);
        for (const Rect& r : rects) {
            const QRect v = s.ToView(r);
            if (v.isEmpty()) continue;  // a pixel too small to show at this scale
            for (int x = v.left(); x <= v.right(); ++x) EXPECT_GE(s.FromView(x), r.left) << x;
            for (int x = v.left(); x <= v.right(); ++x) EXPECT_LT(s.FromView(x), r.right) << x;
            for (int y = v.top(); y <= v.bottom(); ++y) EXPECT_GE(s.FromView(y), r.top) << y;
            for (int y = v.top(); y <= v.bottom(); ++y) EXPECT_LT(s.FromView(y), r.bottom) << y;
            // The view pixels beside it belong to the pixels beside it.
            EXPECT_LT(s.FromView(v.left() - 1), r.left);
            EXPECT_GE(s.FromView(v.right() + 1), r.right);
        }
    }
    // Out-of-range factors draw the window at its own size.
    for (double f : {0.0, -1.0, 1.5}) EXPECT_TRUE(ViewScale(f).Identity()) << f;
}

TEST(ViewScale, FitIsTheLargestScaleInsideTheArea) {
    struct Case {
        QSize window;
        QRect available;
        double factor;  // about
    };
    const Case cases[] = {
        {{1080, 650}, {0, 0, 1366 * 4 / 5, 768 * 4 / 5}, 614.0 / 650},  // 1366 x 768 at 125 %
        {{1080, 650}, {0, 0, 640, 400}, 640.0 / 1080},                  // 1280 x 800 at 200 %
        {{940, 600}, {0, 0, 640, 400}, 400.0 / 600},                    // the macro manager there
        {{940, 600}, {0, 30, 1366, 738}, 1.0},                          // fits: its own size
        {{300, 200}, {0, 0, 300, 200}, 1.0},                            // exactly
        {{301, 200}, {0, 0, 300, 200}, 300.0 / 301},
        {{300, 200}, {0, 0, 0, 0}, 1.0},  // no area: nothing to fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.window.width()) + "x" + std::to_string(c.window.height()) +
                     " in " + std::to_string(c.available.width()) + "x" +
                     std::to_string(c.available.height()));
        const ViewScale s = FitScale(c.window, c.available);
        EXPECT_NEAR(s.Factor(), c.factor, 0.005);
        if (c.available.isEmpty() || s.Identity()) continue;
        const QSize v = s.ToView(c.window);
        EXPECT_LE(v.width(), c.available.width());
        EXPECT_LE(v.height(), c.available.height());
        // As large as fits: one side takes the area's whole length (up to a rounding pixel).
        EXPECT_TRUE(v.width() >= c.available.width() - 1 || v.height() >= c.available.height() - 1)
            << v.width() << "x" << v.height();
    }
}

TEST(ViewScale, ShapeRunsShrinkWithoutLosingHolesOrOverlapping) {
    // A 20 x 10 window, a 2-pixel hole at (8..10, 4..6), a single-pixel gap at x 15 of row 0.
    std::vector<Rect> runs;
    for (int y = 0; y < 10; ++y) {
        if (y >= 4 && y < 6) {
            runs.push_back({0, y, 8, y + 1});
            runs.push_back({10, y, 20, y + 1});
        } else if (y == 0) {
            runs.push_back({0, y, 15, y + 1});
            runs.push_back({16, y, 20, y + 1});
        } else {
            runs.push_back({0, y, 20, y + 1});
        }
    }
    EXPECT_EQ(ScaledRunRegion(runs, ViewScale()).boundingRect(), QRect(0, 0, 20, 10));
    EXPECT_FALSE(ScaledRunRegion(runs, ViewScale()).contains(QPoint(15, 0)));

    const QRegion half = ScaledRunRegion(runs, ViewScale(0.5));
    EXPECT_EQ(half.boundingRect(), QRect(0, 0, 10, 5));
    EXPECT_FALSE(half.contains(QPoint(4, 2)));  // the hole, at half the size
    EXPECT_TRUE(half.contains(QPoint(3, 2)));
    EXPECT_TRUE(half.contains(QPoint(5, 2)));
    // The region is the union of its rectangles: every view pixel of it is inside.
    int inside = 0;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x) inside += half.contains(QPoint(x, y)) ? 1 : 0;
    EXPECT_EQ(inside, 50 - 1);
    EXPECT_TRUE(ScaledRunRegion({}, ViewScale(0.5)).isEmpty());
}

// A 300 x 200 window with its Ok button, on a screen whose free area is 150 x 100 at (10, 20).
class SkinFit : public SkinFixture {
  protected:
    void SetUp() override {
        host.screen = QRect(10, 20, 150, 100);
        Load({"Ok, 40,20,40,20", "Area, 100,60,120,80"});
    }
    void Send(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
    void ClickView(QPoint p) {
        SkinImageControl* image = skin->ImageControl();
        Send(image, QEvent::MouseMove, p, Qt::NoButton);
        Send(image, QEvent::MouseButtonPress, p, Qt::LeftButton);
        Send(image, QEvent::MouseButtonRelease, p, Qt::NoButton);
    }
};

TEST_F(SkinFit, AWindowTooLargeIsDrawnAtTheScaleThatFitsAndHitWhereItIsDrawn) {
    skin->PlaceWindow(0, 0, 1600, 1000, true, 0xFFFFFF);
    EXPECT_EQ(form->geometry(), QRect(10, 20, 150, 100));
    EXPECT_DOUBLE_EQ(skin->Scale().Factor(), 0.5);
    EXPECT_EQ(skin->ImageControl()->size(), QSize(150, 100));
    EXPECT_EQ(skin->ViewSize(), QSize(150, 100));
    EXPECT_EQ(skin->WindowSize(), QSize(300, 200));  // the skin's own pixels stay
    EXPECT_EQ(skin->ViewRect(E(u"Ok").bounds), QRect(20, 10, 20, 10));

    // Ok lies at (20, 10) … (40, 20) of the view: a click there is Ok's, one beside it nothing.
    ClickView(QPoint(19, 15));
    EXPECT_TRUE(events.empty());
    ClickView(QPoint(20, 10));
    ClickView(QPoint(39, 19));
    EXPECT_EQ(events, (std::vector<std::u16string>{u"Ok", u"Ok"}));
    ClickView(QPoint(40, 15));
    EXPECT_EQ(events.size(), 2u);

    // Placed anywhere, the smaller window stays wholly in the free area.
    skin->PlaceWindow(1500, 900, 1700, 1100, false, 0xFFFFFF);
    EXPECT_EQ(form->geometry(), QRect(10, 20, 150, 100));
}

TEST_F(SkinFit, ShapePagesAndControlsShrinkWithTheWindow) {
    // Mask: a white 2-pixel border is cut away; at half the size, one pixel.
    TestImage mask = TestImage::Solid(300, 200, 0xFFFFFF);
    for (int y = 2; y < 198; ++y)
        for (int x = 2; x < 298; ++x) mask.At(x, y) = 0;
    WriteFile(dir.File("mask.bmp"), MakeBmp(mask, BmpForm::Bits8));
    Load({"Ok, 40,20,40,20", "Area, 100,60,120,80"}, "Mask=mask.bmp\n");
    EXPECT_TRUE(skin->PlaceWindow(0, 0, 1600, 1000, true, 0xFFFFFF));
    EXPECT_EQ(form->mask().boundingRect(), QRect(1, 1, 148, 98));

    // A page made on the window afterwards at (100, 60) of the window's skin: drawn smaller with
    // it, at half the place.
    WriteFlatSkin(dir, "page.ini", {"Inner, 10,10,20,20"}, 120, 80);
    auto page = TSkin::CreateSkin(host, dir.Path(), "page.ini", form.get(), nullptr, {}, 100, 60);
    ASSERT_TRUE(page);
    EXPECT_DOUBLE_EQ(page->Scale().Factor(), 0.5);
    EXPECT_EQ(page->ImageControl()->geometry(), QRect(50, 30, 60, 40));

    // A native control over an element takes the element's place and a font of half the size.
    QLineEdit edit(form.get());
    skin->SetTextLayout(u"Ok", u"", 0, 10, 0xFFFFFF, 0, false, false, false);
    ASSERT_TRUE(PlaceOverElement(edit, *skin, u"Ok", ElementPlacement::Blended(false)));
    EXPECT_EQ(edit.geometry(), QRect(20, 10, 20, 10));
    EXPECT_DOUBLE_EQ(edit.font().pointSizeF(), 5.0);
    ASSERT_TRUE(PlaceOverElement(edit, *page, u"Inner", ElementPlacement::Blended(false)));
    EXPECT_EQ(edit.geometry(), QRect(55, 35, 10, 10));
}

TEST_F(SkinFit, BalloonsPointAtTheElementWhereItIsDrawn) {
    struct Balloon : BalloonHint {
        void ActivateHint(QWidget*, QPoint p, const QString&, Placement) override {
            showing = true;
            at = p;
        }
        void CancelHint() override { showing = false; }
        bool IsShowing() const override { return showing; }
        bool showing = false;
        QPoint at;
    } balloon;
    host.balloon = &balloon;
    skin->PlaceWindow(0, 0, 1600, 1000, true, 0xFFFFFF);
    skin->SetHint(u"Ok", u"Hint", true, false);
    skin->MouseInput(50, 30, false);
    ASSERT_TRUE(balloon.showing);
    // Ok's top centre, (60, 20) in the skin: (30, 10) on the form.
    EXPECT_EQ(balloon.at, QPoint(30, 10));
    host.balloon = nullptr;
}

TEST_F(SkinFit, AWindowThatFitsKeepsItsOwnSize) {
    host.screen = QRect(0, 0, 1600, 1000);
    skin->PlaceWindow(0, 0, 1600, 1000, true, 0xFFFFFF);
    EXPECT_TRUE(skin->Scale().Identity());
    EXPECT_EQ(form->geometry(), QRect(650, 400, 300, 200));
    // A window once fitted smaller and then placed on a screen it fits goes back to its size.
    host.screen = QRect(0, 0, 150, 100);
    skin->PlaceWindow(0, 0, 1600, 1000, true, 0xFFFFFF);
    EXPECT_EQ(form->size(), QSize(150, 100));
    host.screen = QRect(0, 0, 1600, 1000);
    skin->PlaceWindow(0, 0, 1600, 1000, true, 0xFFFFFF);
    EXPECT_EQ(form->size(), QSize(300, 200));
    EXPECT_EQ(skin->ImageControl()->size(), QSize(300, 200));
}

TEST_F(SkinFit, MenusOfAWindowDrawnSmallerAreDrawnSmallerWithIt) {
    QMenu menu(form.get());
    QFont own = menu.font();
    own.setPointSizeF(10);
    menu.setFont(own);
    ScaleMenuFont(menu);  // the window at full size: nothing changes
    EXPECT_DOUBLE_EQ(menu.font().pointSizeF(), 10.0);
    skin->PlaceWindow(0, 0, 1600, 1000, true, 0xFFFFFF);
    menu.addAction(QStringLiteral("An item"));
    ScaleMenuFont(menu);
    EXPECT_DOUBLE_EQ(menu.font().pointSizeF(), 5.0);
    ScaleMenuFont(menu);  // again, at the next popup: from the menu's own font, not halved twice
    EXPECT_DOUBLE_EQ(menu.font().pointSizeF(), 5.0);
    // Its submenus drop from the same window.
    QMenu* sub = menu.addMenu(QStringLiteral("More"));
    sub->setFont(own);
    ScaleMenuFont(*sub);
    EXPECT_DOUBLE_EQ(sub->font().pointSizeF(), 5.0);
    EXPECT_DOUBLE_EQ(UnscaledMenuFont(*sub).pointSizeF(), 10.0);
    // A font an item asks for by size is drawn at the window's scale too.
    QFont item = own;
    item.setPointSize(11);
    EXPECT_DOUBLE_EQ(ScaledFont(item, MenuViewScale(*sub)).pointSizeF(), 5.5);
    // On a screen the window fits, the menu has its own font again.
    host.screen = QRect(0, 0, 1600, 1000);
    skin->PlaceWindow(0, 0, 1600, 1000, true, 0xFFFFFF);
    ScaleMenuFont(menu);
    EXPECT_DOUBLE_EQ(menu.font().pointSizeF(), 10.0);
}

TEST(SkinImageControlFit, EveryDevicePixelOfAControlDrawnSmallerIsPainted) {
    // The control takes the scaled size rounded; where that is larger than the scaled picture,
    // the device pixels past its edges are painted too, not left with the window's old contents.
    struct Case {
        int width, height;
        double factor;
        qreal ratio;
    };
    const Case cases[] = {
        {7, 7, 0.8, 2},    // 5.6 -> 6: the last device column and row are past the picture
        {7, 5, 0.8, 2},    // 5.6 x 4.0: only a column
        {13, 9, 0.45, 1},  // 5.85 x 4.05: rounded up and down at 1x
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                     std::to_string(c.factor));
        QImage picture(c.width, c.height, QImage::Format_RGB32);
        picture.fill(QColor(10, 20, 30));
        SkinImageControl control;
        control.ShowPicture(picture);
        control.SetViewScale(ViewScale(c.factor));
        const QSize view = control.size();
        QImage out(view * c.ratio, QImage::Format_RGB32);
        out.setDevicePixelRatio(c.ratio);
        const QRgb untouched = qRgb(255, 0, 255);
        out.fill(untouched);
        control.render(&out);
        int left = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) left += out.pixel(x, y) == untouched ? 1 : 0;
        EXPECT_EQ(left, 0);
        EXPECT_EQ(out.pixel(out.width() - 1, out.height() - 1), qRgb(10, 20, 30));
    }
}

}  // namespace
}  // namespace kt57::gui::test
