/*
 * Tests the skinned scroll bars and popup menus with real widgets. The scroll bar tests write
 * small bitmaps, attach the skin to a list, send it mouse events and step a virtual loop, so the
 * repeat timing is exact. The menu tests set up a skin first and then either paint one item into
 * an image, calculate placements, or show a popup and measure it. Minimum width and anchor are set
 * just before a popup and hold for that one alone.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QTest>
#include <QTimer>

#include "SkinTestSupport.h"
#include "skin/SkinMenus.h"
#include "skin/SkinScrollBars.h"

namespace kt57::gui::test {
namespace {

class SkinScrollBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An image of 144 by 54 is accepted; the second file is one column narrower and must be
        // refused.
        WriteFile(dir.File("ScrollBar.bmp"),
                  MakeBmp(TestImage::Solid(144, 54, kNormal), BmpForm::Bits24));
        WriteFile(dir.File("Small.bmp"),
                  MakeBmp(TestImage::Solid(143, 54, kNormal), BmpForm::Bits24));
        // A hundred rows in 200 pixels of height give the bar a range to scroll.
        for (int i = 0; i < 100; ++i) list.addItem(QString::number(i));
        list.resize(120, 200);
        list.show();
    }
    // Null while the list has its native bar, which is how the tests see whether the skin is
    // attached.
    SkinScrollBar* Bar() { return qobject_cast<SkinScrollBar*>(list.verticalScrollBar()); }
    void Mouse(QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
        // Qt reports no button as the cause of a move; the buttons held down travel in the other
        // argument. The event is sent, not queued, so its effect can be checked right after the
        // call.
        const Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(p), Bar()->mapToGlobal(QPointF(p)), b, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(Bar(), &e);
    }

    TempFolder dir;
    platform::VirtualEventLoop loop;
    QListWidget list;
};

TEST_F(SkinScrollBarTest, NativeBarsStayWithoutAUsableImage) {
    SkinScrollBars bars(loop);
    // The first file was never written and the second is too small. In both cases the list keeps
    // its native bar.
    for (const char* file : {"missing.bmp", "Small.bmp"}) {
        bars.SetScrollBarImagePath(dir.File(file));
        EXPECT_FALSE(bars.AttachSkinnedScrollBars(&list)) << file;
        EXPECT_EQ(Bar(), nullptr);
    }
    bars.SetScrollBarImagePath(dir.File("ScrollBar.bmp"));
    EXPECT_TRUE(bars.AttachSkinnedScrollBars(&list));
    EXPECT_FALSE(bars.AttachSkinnedScrollBars(&list));  // only once
    ASSERT_NE(Bar(), nullptr);
    EXPECT_EQ(bars.AttachedCount(), 1);
    bars.DetachSkinnedScrollBars(&list);
    EXPECT_EQ(Bar(), nullptr);
    // Detaching the only list also lets go of the image.
    EXPECT_FALSE(bars.ImageLoaded());
}

TEST_F(SkinScrollBarTest, ArrowsTrackAndThumb) {
    SkinScrollBars bars(loop);
    bars.SetScrollBarImagePath(dir.File("ScrollBar.bmp"));
    ASSERT_TRUE(bars.AttachSkinnedScrollBars(&list));
    // Lets the list finish its layout, which sets the range of the bar.
    QCoreApplication::processEvents();
    SkinScrollBar* bar = Bar();
    ASSERT_GT(bar->maximum(), 0);
    const QRect r = bar->rect();
    const QPoint downArrow(r.width() / 2, r.height() - 3);

    // At the last position the down arrow sends no step, only the end on release.
    bar->setValue(bar->maximum());
    Mouse(QEvent::MouseButtonPress, downArrow, Qt::LeftButton);
    EXPECT_EQ(bar->HotPart(), kSecondArrow);
    EXPECT_EQ(bar->HotState(), 2);
    Mouse(QEvent::MouseButtonRelease, downArrow, Qt::NoButton);
    EXPECT_EQ(bar->SentCodes(), (std::vector<int>{8}));

    // Holding on the track pages every 50 ms until the position stops changing.
    bar->setValue(0);
    bar->ClearSentCodes();
    // With the value at 0 the thumb is at the top, so this point near the bottom is on the track
    // below it.
    const QPoint track(r.width() / 2, r.height() - 30);
    Mouse(QEvent::MouseButtonPress, track, Qt::LeftButton);
    EXPECT_EQ(bar->value(), bar->pageStep());
    // The press itself pages once. At 49 ms nothing more may happen, and the fiftieth brings the
    // second page.
    loop.Advance(49);
    EXPECT_EQ(bar->value(), bar->pageStep());
    loop.Advance(1);
    EXPECT_EQ(bar->value(), 2 * bar->pageStep());
    loop.Advance(5000);
    Mouse(QEvent::MouseButtonRelease, track, Qt::NoButton);
    EXPECT_EQ(bar->SentCodes().back(), 8);
    // Without the end code. Paging every 50 ms for the whole 5000 ms would give about 100.
    const int pages = static_cast<int>(bar->SentCodes().size()) - 1;
    EXPECT_LT(pages, 20);  // it stopped when the thumb reached the mouse, not every 50 ms for 5 s

    // A thumb drag tracks, snaps back beyond 120 px to the side, and resumes coming back.
    bar->setValue(0);
    bar->ClearSentCodes();
    // Worked out after the reset to 0, because the place of the thumb depends on the value.
    const QRect thumb = SkinScrollBarStyle::PartRects(bar->Option()).rects[kThumb];
    const QPoint grip = thumb.center();
    Mouse(QEvent::MouseButtonPress, grip, Qt::LeftButton);
    Mouse(QEvent::MouseMove, grip + QPoint(0, 40), Qt::LeftButton);
    const int tracked = bar->sliderPosition();
    EXPECT_GT(tracked, 0);
    // Adding the width of the bar puts the mouse more than 120 px beyond its right edge, not just
    // beyond the point where the drag began.
    Mouse(QEvent::MouseMove, grip + QPoint(121 + r.width(), 40), Qt::LeftButton);
    EXPECT_EQ(bar->sliderPosition(), 0);
    // Back within the limit at the same height, so the position must be the same as before.
    Mouse(QEvent::MouseMove, grip + QPoint(100, 40), Qt::LeftButton);
    EXPECT_EQ(bar->sliderPosition(), tracked);
    Mouse(QEvent::MouseButtonRelease, grip + QPoint(100, 40), Qt::NoButton);
    const auto& codes = bar->SentCodes();
    ASSERT_GE(codes.size(), 2u);
    // The release of a drag sends two codes, 4 and then the end code 8; the size check above keeps
    // this index valid.
    EXPECT_EQ(codes[codes.size() - 2], 4);
    EXPECT_EQ(codes.back(), 8);
    EXPECT_EQ(bar->value(), tracked);
}

// Draws a single item through the style without showing a menu. The image is as large as the item,
// so the rectangle has to start at (0, 0) for pixel positions to match.
QImage PaintItem(const SkinMenus& menus, const QStyleOptionMenuItem& opt) {
    SkinMenuStyle style(menus);
    QImage img(opt.rect.size(), QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    style.drawControl(QStyle::CE_MenuItem, &opt, &p, nullptr);
    return img;
}

TEST(SkinMenu, HighlightedDisabledItemUsesTheDisabledColourOnTheSelection) {
    SkinMenus menus;
    ASSERT_TRUE(menus.SetupMenuSkin(MenuSkinColours{}, 100, "", "", 100, ""));
    QStyleOptionMenuItem opt;
    opt.rect = QRect(0, 0, 160, 30);
    opt.text = QStringLiteral("MMMMMMMM");
    opt.menuItemType = QStyleOptionMenuItem::Normal;
    opt.state = QStyle::State_Selected;  // highlighted, not enabled
    const QImage img = PaintItem(menus, opt);
    EXPECT_EQ(img.pixelColor(0, 0), QColor(0x80, 0x80, 0x80));   // selection frame
    EXPECT_EQ(img.pixelColor(5, 15), QColor(0x64, 0x64, 0x64));  // selection fill
    bool disabledText = false, highlightedText = false;
    // The search stays inside the item because the selection frame has the same grey as disabled
    // text and would be found by mistake. Wide letters leave some pixels in the pure text colour
    // despite smoothed edges.
    for (int x = 22; x < 140; ++x) {
        for (int y = 5; y < 25; ++y) {
            const QColor c = img.pixelColor(x, y);
            disabledText |= c == QColor(0x80, 0x80, 0x80);
            highlightedText |= c == QColor(0x20, 0xB7, 0xFB);
        }
    }
    EXPECT_TRUE(disabledText);
    EXPECT_FALSE(highlightedText);
    // Enabled and highlighted: the highlighted colour.
    opt.state |= QStyle::State_Enabled;
    const QImage hi = PaintItem(menus, opt);
    bool found = false;
    for (int x = 22; x < 140 && !found; ++x)
        for (int y = 5; y < 25 && !found; ++y)
            found = hi.pixelColor(x, y) == QColor(0x20, 0xB7, 0xFB);
    EXPECT_TRUE(found);
}

TEST(SkinMenu, MinimumWidthAndTrackingApplyToOnePopup) {
    SkinMenus menus;
    ASSERT_TRUE(menus.SetupMenuSkin(MenuSkinColours{}, 100, "", "", 100, ""));
    std::vector<bool> tracking;
    // Called with true when the popup opens and with false when it closes.
    menus.SetMenuTrackingHandler([&](bool on) { tracking.push_back(on); });
    std::unique_ptr<QMenu> menu(menus.CreatePopupMenu());
    menu->addAction(QStringLiteral("A"));
    menu->addSeparator();
    menu->addAction(QStringLiteral("B"));
    menus.SetMenuMinimumWidth(150);
    menu->popup(QPoint(10, 10));
    // Exactly the element's width (frame included), and the items take all of it.
    EXPECT_EQ(menu->width(), 150);
    // The frame takes its width on both sides.
    EXPECT_EQ(menu->actionGeometry(menu->actions().front()).width(),
              150 - 2 * SkinMenuStyle::kPanelWidth);
    menu->hide();
    EXPECT_EQ(tracking, (std::vector<bool>{true, false}));
    // The width was used up by that popup, so the next one falls back to its natural, smaller
    // size.
    EXPECT_EQ(menus.MenuMinimumWidth(), 0);
    menu->popup(QPoint(10, 10));
    EXPECT_LT(menu->width(), 150);
    menu->hide();
    EXPECT_EQ(menu->style()->pixelMetric(QStyle::PM_MenuPanelWidth), SkinMenuStyle::kPanelWidth);
}

TEST(SkinMenu, PlacedBesideTheElementAndWhollyOnScreen) {
    const QRect screen(0, 0, 1024, 768);
    const QSize tall(200, 645);
    // Below, the menu starts 1 px right of the element's left edge. For the element at y 700, 730
    // + 645 is past 768, so it goes above: 700 - 645 = 55. At y 300 neither fits, so it goes
    // beside at 100 + 120 + 1 = 221 and moves up 177 to 123. At x 900, 1021 + 200 is past 1024, so
    // it goes to the left: 900 - 200 = 700.
    struct Case {
        const char* what;
        QRect element;
        QSize menu;
        bool toTheRight;
        QPoint expected;
    } cases[] = {
        {"fits below", QRect(100, 50, 120, 30), tall, false, QPoint(101, 80)},
        {"flips above", QRect(100, 700, 120, 30), tall, false, QPoint(101, 55)},
        {"neither: beside, on the right", QRect(100, 300, 120, 30), tall, false,
         QPoint(221, 300 - (300 + 645 - 768))},
        {"neither and no room on the right: left", QRect(900, 300, 120, 30), tall, false,
         QPoint(700, 123)},
        {"below, moved left to stay on screen", QRect(950, 50, 60, 30), QSize(200, 100), false,
         QPoint(824, 80)},
        {"to the right at the top", QRect(100, 50, 120, 30), QSize(200, 100), true,
         QPoint(221, 50)},
        {"to the right, ending level with the element", QRect(100, 700, 120, 30), QSize(200, 100),
         true, QPoint(221, 630)},
        {"to the right without room: left", QRect(900, 50, 120, 30), QSize(200, 100), true,
         QPoint(700, 50)},
        {"taller than the screen: top edge", QRect(100, 300, 120, 30), QSize(200, 900), false,
         QPoint(221, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QPoint at = SkinMenus::PlaceMenu(c.element, c.menu, screen, c.toTheRight);
        EXPECT_EQ(at, c.expected);
        const QRect placed(at, c.menu);
        // A menu taller than the screen cannot be contained, so for it the position alone is
        // checked.
        if (c.menu.height() <= screen.height()) {
            EXPECT_TRUE(screen.contains(placed));
            // Never over the element it drops from.
            EXPECT_FALSE(placed.intersects(c.element));
        }
    }
}

TEST(SkinMenu, PopupWithAnAnchorOpensWhereItFitsAndForgetsTheAnchor) {
    SkinMenus menus;
    ASSERT_TRUE(menus.SetupMenuSkin(MenuSkinColours{}, 100, "", "", 100, ""));
    std::unique_ptr<QMenu> menu(menus.CreatePopupMenu());
    for (int i = 0; i < 20; ++i) menu->addAction(QString::number(i))->setData(i);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Measured before the menu is shown, so the expected place can be worked out from it.
    const QSize size = menus.MenuSize(menu.get());
    ASSERT_LT(size.height(), screen.height());
    // An element at the bottom of the screen: the menu opens above it.
    const QRect element(screen.left() + 40, screen.bottom() - 40, 90, 30);
    // Set before Popup, which uses the anchor once and then clears it.
    menus.SetMenuAnchor(element, false);
    QRect shownAt;
    // Popup returns only when the menu closes. The timer fires while it is open, notes where it is
    // and hides it; without it the test would hang.
    QTimer::singleShot(0, menu.get(), [&] {
        shownAt = menu->geometry();
        menu->hide();
    });
    // The point given is the top left corner of the screen, far from the anchor, so the result
    // shows which of the two is used.
    menus.Popup(menu.get(), QPoint(screen.left(), screen.top()));
    EXPECT_EQ(shownAt.topLeft(), QPoint(element.left() + 1, element.top() - size.height()));
    EXPECT_EQ(shownAt.height(), size.height());
    EXPECT_FALSE(menus.MenuAnchor().isValid());
}

TEST(SkinMenu, ItemsAreMeasuredInTheFontTheyAreDrawnIn) {
    SkinMenus menus;
    ASSERT_TRUE(menus.SetupMenuSkin(MenuSkinColours{}, 100, "", "", 100, ""));
    std::unique_ptr<QMenu> menu(menus.CreatePopupMenu());
    QAction* plain = menu->addAction(QStringLiteral("Browser backward"));
    plain->setData(1);
    QAction* amp = menu->addAction(QStringLiteral("Copy && paste WWW"));
    amp->setData(2);
    // The submenu is a child of the menu and is deleted with it.
    QMenu* sub = menus.CreatePopupMenu(menu.get());
    sub->setTitle(QStringLiteral("Submenu caption"));
    sub->addAction(QStringLiteral("x"));
    QAction* subItem = menu->addMenu(sub);
    subItem->setData(3);
    menu->setDefaultAction(plain);  // drawn bold
    // As the main window does around one popup: a larger font for every item.
    menus.SetMenuItemFontHandler([](int, QFont& f) { f.setPointSize(16); });
    // The handler is in place before this call, because the items are measured when the menu
    // opens.
    menu->popup(QPoint(10, 10));
    QFont big = menu->font();
    big.setPointSize(16);
    // The text as drawn: "&&" in a caption shows as a single "&", so measuring the raw caption
    // would give too much.
    const std::pair<QAction*, QString> shown[] = {{plain, QStringLiteral("Browser backward")},
                                                  {amp, QStringLiteral("Copy & paste WWW")},
                                                  {subItem, QStringLiteral("Submenu caption")}};
    const QImage image = menu->grab().toImage();
    for (const auto& [action, text] : shown) {
        SCOPED_TRACE(text.toStdString());
        QFont f = big;
        f.setBold(action == plain);
        const int needed = QFontMetrics(f).horizontalAdvance(text);
        const QRect g = menu->actionGeometry(action);
        // The whole caption fits between the margins; the right one holds the submenu arrow.
        EXPECT_GE(g.width() - SkinMenuStyle::kTextLeft - SkinMenuStyle::kTextRight, needed);
        // And it is drawn that large: text-coloured pixels reach nearly to its measured end.
        int inkRight = -1;
        // Looks for the rightmost bright pixel of the row. The right margin is left out, since the
        // submenu arrow there would count as text, and -1 remains if nothing was drawn.
        for (int y = g.top(); y <= g.bottom(); ++y)
            for (int x = g.left(); x < g.right() - SkinMenuStyle::kTextRight; ++x)
                if (qRed(image.pixel(x, y)) > 0x80) inkRight = std::max(inkRight, x);
        // Four pixels of tolerance, as the last letter need not fill its measured width.
        EXPECT_GE(inkRight, g.left() + SkinMenuStyle::kTextLeft + needed - 4);
    }
    const int bigWidth = menu->actionGeometry(plain).width();
    menu->hide();
    // The next popup without the handler is measured in the menu's own font again.
    menus.SetMenuItemFontHandler(nullptr);
    menu->popup(QPoint(10, 10));
    EXPECT_LT(menu->actionGeometry(plain).width(), bigWidth);
    // The larger font must not have been left on the action itself, or it would carry over to
    // later popups.
    EXPECT_EQ(plain->font().resolveMask(), 0u);
    menu->hide();
}

}  // namespace
}  // namespace kt57::gui::test
