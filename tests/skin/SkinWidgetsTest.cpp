/*
 * Checks how controls and views attach to a loaded skin, and how popup menus are rationed. The
 * placement tests load a skin from a few element lines, then compare widget geometry and
 * visibility with the element's rectangle and the image control's position. The view test puts
 * several skins on one form and shows their views in turn, so hiding depends on the page group and
 * not on the parent. The factory test fills one owner's share before asking for another's.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>

#include <memory>
#include <string>
#include <vector>

#include "SkinFixture.h"
#include "skin/ControlFactory.h"
#include "skin/PlaceOverElement.h"
#include "skin/SkinConvert.h"
#include "skin/SkinMenus.h"
#include "skin/TSkinView.h"

namespace kt57::gui::test {
namespace {

class SkinPlacementTest : public SkinFixture {};

TEST_F(SkinPlacementTest, PlacesOnTheBoundsOrOverTheImageControlAndHidesForAMissingElement) {
    Load({"Field, 10,10,40,20"});
    QWidget* image = skin->ImageControl();
    ASSERT_TRUE(image);
    image->move(30, 5);

    QLineEdit plain(form.get());
    EXPECT_TRUE(PlaceOverElement(plain, *skin, u"Field"));
    EXPECT_EQ(plain.geometry(), QRect(10, 10, 40, 20));
    EXPECT_FALSE(plain.isHidden());

    // Over the image control: offset by where it lies, and the skin's look taken on.
    QLineEdit blended(form.get());
    // The element's corner (10,10) plus the image control's (30,5) gives (40,15); the size stays
    // 40 by 20. The plain edit above ignored that offset.
    EXPECT_TRUE(PlaceOverElement(blended, *skin, u"Field", ElementPlacement::Blended(false)));
    EXPECT_EQ(blended.geometry(), QRect(40, 15, 40, 20));
    EXPECT_EQ(blended.palette().color(QPalette::Base), ToQColor(kNormal));
    EXPECT_EQ(blended.palette().color(QPalette::Text),
              ToQColor(E(u"Field").textStyles[kStyleNormal].colour));

    // One text line high, centred on the element.
    QLineEdit fitted(form.get());
    EXPECT_TRUE(PlaceOverElement(fitted, *skin, u"Field", ElementPlacement::Blended(true)));
    EXPECT_LT(fitted.height(), 20);
    EXPECT_NEAR(fitted.geometry().center().y(), 15 + 10, 1);

    // Both edits were placed and visible before, so a failed lookup must actively hide a control,
    // not just leave it alone.
    for (QLineEdit* edit : {&plain, &blended}) {
        EXPECT_FALSE(PlaceOverElement(*edit, *skin, u"Missing"));
        EXPECT_TRUE(edit->isHidden());
    }
}

TEST_F(SkinPlacementTest, AViewOfAPageGroupHidesOnlyItsSiblingsAndTellsWhenShown) {
    Load({"Ok, 10,10,40,20"});
    auto second = TSkin::CreateSkin(host, dir.Path(), "skin.ini", form.get(), nullptr, {}, 0, 0);
    auto ungrouped = TSkin::CreateSkin(host, dir.Path(), "skin.ini", form.get(), nullptr, {}, 0, 0);
    ASSERT_TRUE(second && ungrouped);
    // Taken before the skin is moved into its view, because the fixture's pointer is empty
    // afterwards.
    TSkin* firstSkin = skin.get();
    QWidget* firstImage = firstSkin->ImageControl();
    QWidget* secondImage = second->ImageControl();
    QWidget* otherImage = ungrouped->ImageControl();

    int shown = 0;
    int destroyed = 0;
    TSkinView::Options grouped;
    grouped.pageGroup = 7;
    grouped.onDestroy = [&] { ++destroyed; };
    auto first = std::make_unique<TSkinView>(std::move(skin), grouped);
    auto sibling = std::make_unique<TSkinView>(*second, grouped);
    TSkinView other(*ungrouped, TSkinView::Options{});
    first->AddShownHandler([&] { ++shown; });

    // The sibling goes first so that showing the other view of group 7 has something to hide.
    sibling->Show();
    other.Show();
    first->Show();
    EXPECT_FALSE(firstImage->isHidden());
    EXPECT_TRUE(secondImage->isHidden());
    EXPECT_FALSE(otherImage->isHidden());
    EXPECT_EQ(shown, 1);

    // A window that says what showing means is left to do it.
    int told = 0;
    TSkinView own(*second, TSkinView::Options{.onShow = [&] { ++told; }});
    own.Show();
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(secondImage->isHidden());

    EXPECT_EQ(SkinOf(first.get()), firstSkin);
    EXPECT_EQ(SkinOf(&other), ungrouped.get());
    EXPECT_EQ(SkinOf(nullptr), nullptr);
    // Both grouped views hold a copy of the same callback, so destroying the two counts to 2.
    sibling.reset();
    first.reset();
    EXPECT_EQ(destroyed, 2);
}

}  // namespace
}  // namespace kt57::gui::test

namespace kt57::gui::test {
namespace {

TEST(ControlFactory, EachOwnerGetsAtMostItsShareOfMenusAndOwnsThem) {
    SkinMenus menus;
    ControlFactory factory(menus);
    QWidget busy, other;
    for (int i = 0; i < ControlFactory::kMaxPerOwner; ++i) {
        QMenu* menu = factory.CreatePopupMenu(&busy);
        ASSERT_NE(menu, nullptr) << i;
        EXPECT_EQ(menu->parent(), &busy);
    }
    // The refusal is a null pointer, so callers must check the result.
    EXPECT_EQ(factory.CreatePopupMenu(&busy), nullptr);
    EXPECT_NE(factory.CreatePopupMenu(&other), nullptr);
}

}  // namespace
}  // namespace kt57::gui::test
