#include <gtest/gtest.h>

#include <algorithm>

#include "SkinFixture.h"
#include "skin/SkinHintWindow.h"

namespace kt57::gui::test {
namespace {

using SkinInput = SkinFixture;

TEST_F(SkinInput, ClickNeedsPressAndReleaseOverTheElement) {
    Load({"Ok, 10,10,40,20"});
    // A normal click.
    Click(20, 15);
    EXPECT_EQ(events.size(), 1u);
    // Press, move off, release: nothing.
    skin->MouseInput(20, 15, false);
    skin->MouseInput(20, 15, true);
    EXPECT_EQ(Px(20, 15), kDown);
    skin->MouseInput(200, 150, true);
    EXPECT_EQ(Px(20, 15), kNormal);
    EXPECT_TRUE(E(u"Ok").mainPart.captured);
    skin->MouseInput(200, 150, false);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(skin->Captured(), nullptr);
    // Press, off and back, release: one event.
    skin->MouseInput(20, 15, true);
    skin->MouseInput(200, 150, true);
    skin->MouseInput(21, 16, true);
    EXPECT_EQ(Px(20, 15), kDown);
    skin->MouseInput(21, 16, false);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(Px(20, 15), kOver);
}

TEST_F(SkinInput, StateImagesFollowTheElementState) {
    Load({"A, 10,10,20,20", "B, 50,10,20,20"});
    skin->SetEnabled(u"A", false);
    EXPECT_EQ(Px(15, 15), kDisable);
    skin->SetVisible(u"B", false);
    EXPECT_EQ(Px(55, 15), kHide);
    // Neither reacts: the hidden one is not hit, the disabled one not pressed.
    Click(15, 15);
    Click(55, 15);
    EXPECT_TRUE(events.empty());
    skin->SetChecked(u"A", true);
    EXPECT_EQ(Px(15, 15), kDown);
    // Unknown names do nothing and answer false.
    skin->SetEnabled(u"a", true);
    EXPECT_FALSE(skin->IsEnabled(u"a"));
    EXPECT_FALSE(skin->IsChecked(u"Nope"));
}

TEST_F(SkinInput, BackgroundDragMovesTheWindowAndPostsTheDragMessage) {
    Load({"Ok, 10,10,40,20", "Off, 100,10,40,20"});
    skin->SetEnabled(u"Off", false);
    struct Catcher : QObject {
        std::vector<SkinWindowMessage> got;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == SkinWindowMessage::kType)
                got.push_back(*static_cast<SkinWindowMessage*>(e));
            return false;
        }
    } catcher;
    form->installEventFilter(&catcher);
    form->move(100, 100);

    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        skin->SetDragEnabled(enabled);
        catcher.got.clear();
        const QPoint start = form->pos();
        host.cursor = QPoint(220, 130);
        skin->MouseInput(120, 30, true);  // a disabled element counts as background
        host.cursor = QPoint(230, 135);
        skin->MouseInput(130, 35, true);
        host.cursor = QPoint(232, 145);
        skin->MouseInput(132, 45, true);
        skin->MouseInput(132, 45, false);
        QCoreApplication::sendPostedEvents(form.get());
        if (enabled) {
            EXPECT_EQ(form->pos(), start + QPoint(12, 15));
            ASSERT_EQ(catcher.got.size(), 2u);
            EXPECT_EQ(catcher.got[0].message, 1224u);
            EXPECT_EQ(catcher.got[0].wParam, 38499u);
            EXPECT_EQ(catcher.got[0].lParam, static_cast<intptr_t>(TestHost::kCheckWord));
        } else {
            EXPECT_EQ(form->pos(), start);
            EXPECT_TRUE(catcher.got.empty());
        }
        EXPECT_FALSE(skin->Dragging());
    }
    // A press on an element is no drag.
    host.cursor = QPoint(0, 0);
    skin->SetDragEnabled(true);
    skin->MouseInput(20, 15, true);
    EXPECT_FALSE(skin->Dragging());
}

TEST_F(SkinInput, OneShotElementIsDisarmedWhileItsHandlerRuns) {
    Load({"Play,ONCE, 10,10,40,20"});
    int nested = 0;
    onEvent = [&](TSkin& s, TSkinButton& e) {
        EXPECT_FALSE(e.armed);
        EXPECT_EQ(Px(20, 15), kDisable);
        EXPECT_TRUE(host.nesting.Active());
        // A modal loop inside the handler delivers another click: it must not fire again.
        if (nested++ == 0) {
            s.MouseInput(20, 15, false);
            s.MouseInput(20, 15, true);
            s.MouseInput(20, 15, false);
        }
    };
    Click(20, 15);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_TRUE(E(u"Play").armed);
    EXPECT_FALSE(host.nesting.Active());
    EXPECT_NE(Px(20, 15), kDisable);
}

TEST_F(SkinInput, HandlerMayDeleteTheSkin) {
    Load({"Exit, 10,10,40,20", "Other, 100,10,40,20"});
    onEvent = [&](TSkin&, TSkinButton&) { skin.reset(); };
    Click(20, 15);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_FALSE(skin);
}

TEST_F(SkinInput, SetTextWithTheSameTextDoesNotDraw) {
    Load({"Label, 10,10,100,20"});
    EXPECT_EQ(skin->SetText(u"Label", u"Hello"), 1);
    const uint64_t draws = skin->DrawCount();
    EXPECT_EQ(skin->SetText(u"Label", u"Hello"), 0);
    EXPECT_EQ(skin->DrawCount(), draws);
    EXPECT_EQ(skin->SetText(u"Nope", u"Hello"), 0);
}

TEST_F(SkinInput, FitTextLabelWithEmptyCaptionIsHitOnlyLeftOfItsTextRectangle) {
    Load({"Label, 10,10,100,20,40,10,60,20"});
    ASSERT_EQ(E(u"Label").textRect, (Rect{40, 10, 100, 30}));
    skin->SetTextLayout(u"Label", u"", -1, 8, 0xFFFFFF, 0, false, false, true);
    EXPECT_EQ(E(u"Label").mainPart.rect, (Rect{10, 10, 40, 30}));
    skin->MouseInput(60, 20, false);
    EXPECT_FALSE(E(u"Label").mainPart.hover);
    skin->MouseInput(20, 20, false);
    EXPECT_TRUE(E(u"Label").mainPart.hover);
    // With a caption the hit area runs from the element's left to 4 px past the text.
    skin->SetText(u"Label", u"Hi");
    const Rect r = E(u"Label").mainPart.rect;
    EXPECT_EQ(r.left, 10);
    EXPECT_GT(r.right, 44);
    EXPECT_LT(r.right, 100);
}

TEST_F(SkinInput, LongCaptionIsElidedAndShownAsBalloonHint) {
    Load({"Label, 10,300,60,20", "Short, 10,340,200,20"}, "", 400, 400);
    SkinHintWindow balloon(host.loop);
    host.balloon = &balloon;
    const std::u16string longText = u"A caption much too wide for sixty pixels";
    skin->SetTextLayout(u"Label", longText, -1, 8, 0xFFFFFF, 0, false, false, false);
    skin->SetText(u"Short", u"Fits");
    EXPECT_TRUE(E(u"Label").truncated);
    EXPECT_FALSE(E(u"Short").truncated);
    // The text stops inside the rectangle: the last column before the margin stays background.
    for (int y = 300; y < 320; ++y) EXPECT_EQ(Px(69, y), kNormal);
    bool drewText = false;
    for (int x = 14; x < 66 && !drewText; ++x) drewText = Px(x, 310) != kNormal;
    EXPECT_TRUE(drewText);

    form->move(0, 600);  // well below the top eighth of the screen
    skin->MouseInput(20, 310, false);
    ASSERT_TRUE(balloon.IsShowing());
    EXPECT_EQ(balloon.Text(), QString::fromStdU16String(longText));
    EXPECT_EQ(balloon.LastPlacement(), BalloonHint::Placement::RightUp);
    skin->MouseInput(20, 350, false);  // onto an element that fits: the hint goes
    EXPECT_FALSE(balloon.IsShowing());

    // Near the top of the screen the balloon opens below the element; it hides after 5 s.
    form->move(0, -250);
    skin->MouseInput(20, 310, false);
    ASSERT_TRUE(balloon.IsShowing());
    EXPECT_EQ(balloon.LastPlacement(), BalloonHint::Placement::RightDown);
    EXPECT_EQ(balloon.Tip(), form->mapToGlobal(QPoint(40, 320)));
    host.loop.Advance(SkinHintWindow::kVisibleMs - 1);
    EXPECT_TRUE(balloon.IsShowing());
    host.loop.Advance(1);
    EXPECT_FALSE(balloon.IsShowing());
    skin.reset();
}

TEST_F(SkinInput, SetCheckedInAGroupUnchecksOnlyThatGroup) {
    Load({"A, 0,0,10,10", "B, 20,0,10,10", "C, 40,0,10,10", "D, 60,0,10,10"});
    skin->MakeToggleGroup({u"A", u"B"}, 3);
    skin->MakeToggle(u"C", 4, false);
    skin->MakeToggle(u"D", -1, false);
    skin->SetChecked({u"A", u"C", u"D"}, true);
    skin->SetChecked(u"B", true);
    EXPECT_FALSE(skin->IsChecked(u"A"));
    EXPECT_TRUE(skin->IsChecked(u"B"));
    EXPECT_TRUE(skin->IsChecked(u"C"));
    EXPECT_TRUE(skin->IsChecked(u"D"));
    EXPECT_EQ(Px(5, 5), kNormal);
    EXPECT_EQ(Px(25, 5), kDown);
}

TEST_F(SkinInput, UncheckingAMemberLeavesTheRestOfItsGroupAlone) {
    // A page that sets every member of a radio group in turn, checked only for the current one,
    // as the DPI page does for its stage selectors.
    Load({"S1, 0,0,10,10", "S2, 20,0,10,10", "S3, 40,0,10,10", "S4, 60,0,10,10"});
    const std::u16string names[] = {u"S1", u"S2", u"S3", u"S4"};
    skin->MakeToggleGroup({u"S1", u"S2", u"S3", u"S4"}, 0);
    for (int current : {0, 2, 3, 1}) {
        SCOPED_TRACE(current);
        for (int i = 0; i < 4; ++i) skin->SetChecked(names[i], i == current);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(skin->IsChecked(names[i]), i == current) << i;
            EXPECT_EQ(Px(i * 20 + 5, 5), i == current ? kDown : kNormal) << i;
        }
    }
    // Unchecking the checked member leaves the group with none checked.
    skin->SetChecked(u"S2", false);
    for (const auto& n : names) EXPECT_FALSE(skin->IsChecked(n));
}

TEST_F(SkinInput, HoverIsGoneWithin100MsOfLeavingTheWindow) {
    Load({"Ok, 10,10,40,20"});
    skin->MouseInput(20, 15, false);
    EXPECT_TRUE(E(u"Ok").mainPart.hover);
    EXPECT_EQ(Px(20, 15), kOver);
    host.under = nullptr;  // the mouse left; no more input reaches the image
    host.loop.Advance(60);
    skin->MouseInput(21, 15, false);  // no change: the deadline stays
    host.loop.Advance(39);
    EXPECT_TRUE(E(u"Ok").mainPart.hover);
    host.loop.Advance(1);
    EXPECT_FALSE(E(u"Ok").mainPart.hover);
    EXPECT_EQ(Px(20, 15), kNormal);
    EXPECT_FALSE(skin->HoverTimerRunning());

    // A later change moves the check along; while the cursor stays on the image, hover stays.
    host.under = skin->ImageControl();
    skin->MouseInput(20, 15, false);
    host.loop.Advance(50);
    skin->MouseInput(100, 100, false);  // off the element: a change at +50
    skin->MouseInput(20, 15, false);    // back: hover again
    host.loop.Advance(300);
    EXPECT_TRUE(E(u"Ok").mainPart.hover);
    EXPECT_TRUE(skin->HoverTimerRunning());
    host.foreground = false;
    host.loop.Advance(100);
    EXPECT_FALSE(E(u"Ok").mainPart.hover);
}

TEST_F(SkinInput, FirstPressAfterAnEventOnReleaseIsIgnoredUntilRelease) {
    Load({"Ok, 10,10,40,20"});
    Click(20, 15);
    ASSERT_EQ(events.size(), 1u);
    // Button reported down again without an up in between (a modal loop swallowed it).
    skin->MouseInput(20, 15, true);
    EXPECT_FALSE(E(u"Ok").mainPart.pressed);
    skin->MouseInput(20, 15, false);
    skin->MouseInput(20, 15, true);
    EXPECT_TRUE(E(u"Ok").mainPart.pressed);
}

TEST_F(SkinInput, SlantedElementIsHitBetweenItsEdges) {
    Load({"Tab, 0,0,100,10,20,20"});
    // Top row: edges shifted by 20; bottom row: shifted by 20 * 1/10 = 2.
    skin->MouseInput(10, 0, false);
    EXPECT_FALSE(E(u"Tab").mainPart.hover);
    skin->MouseInput(20, 0, false);
    EXPECT_TRUE(E(u"Tab").mainPart.hover);
    EXPECT_EQ(Px(20, 0), kOver);
    EXPECT_EQ(Px(19, 0), kNormal);  // outside the shape stays
    skin->MouseInput(1, 9, false);
    EXPECT_FALSE(E(u"Tab").mainPart.hover);
    skin->MouseInput(101, 9, false);
    EXPECT_TRUE(E(u"Tab").mainPart.hover);
}

TEST_F(SkinInput, PlaceWindowKeepsTheWindowOnScreenAndShapesIt) {
    // Mask: a white 2-pixel border is cut away.
    TempFolder& d = dir;
    TestImage mask = TestImage::Solid(300, 200, 0xFFFFFF);
    for (int y = 2; y < 198; ++y)
        for (int x = 2; x < 298; ++x) mask.At(x, y) = 0;
    WriteFile(d.File("mask.bmp"), MakeBmp(mask, BmpForm::Bits8));
    Load({"Ok, 10,10,40,20"}, "Mask=mask.bmp\n");
    EXPECT_TRUE(skin->PlaceWindow(1500, 900, 1700, 1100, false, 0xFFFFFF));
    EXPECT_EQ(form->geometry(), QRect(1300, 800, 300, 200));
    EXPECT_TRUE(skin->PlaceWindow(0, 0, 1600, 1000, true, 0xFFFFFF));
    EXPECT_EQ(form->geometry(), QRect(650, 400, 300, 200));
    EXPECT_EQ(form->mask().boundingRect(), QRect(2, 2, 296, 196));
    // The size is declared fixed, so that tiling desktops float the window rather than tile it.
    EXPECT_EQ(form->minimumSize(), QSize(300, 200));
    EXPECT_EQ(form->maximumSize(), QSize(300, 200));
    // Without a rectangle to place it in, a form left at another skin's size takes this one's.
    form->setFixedSize(760, 640);
    EXPECT_TRUE(skin->PlaceWindow(0, 0, 0, 0, false, 0xFFFFFF));
    EXPECT_EQ(form->size(), QSize(300, 200));
    EXPECT_EQ(form->maximumSize(), QSize(300, 200));
}

TEST_F(SkinInput, DrawingAFrameKeepsTheControlsOnTopOfIt) {
    // A frame element, then a radio and a label inside it and a button beside it; the frame is
    // hovered wherever the pointer is in the panel.
    Load({"Frame, 10,10,200,100", "Radio, 20,20,20,20", "Label, 50,20,120,20",
          "Beside, 220,10,40,20"});
    skin->MakeToggleGroup({u"Radio"}, 1);
    skin->SetChecked(u"Radio", true);
    skin->SetTextLayout(u"Label", u"Caption", -1, 10, 0xFFFFFF, 0, false, false, false);
    // The label's pixels as drawn on the frame's normal image.
    auto labelPixels = [this] {
        std::vector<uint32_t> px;
        for (int y = 20; y < 40; ++y)
            for (int x = 50; x < 170; ++x) px.push_back(Px(x, y));
        return px;
    };
    const std::vector<uint32_t> label = labelPixels();
    ASSERT_NE(std::count(label.begin(), label.end(), 0xFFFFFFu), 0);
    const uint64_t before = skin->DrawCount();

    skin->MouseInput(15, 90, false);  // the frame's gap
    EXPECT_EQ(Px(15, 90), kOver);
    EXPECT_EQ(Px(25, 25), kDown) << "the radio mark stays";
    EXPECT_EQ(labelPixels(), label) << "the caption stays";
    skin->MouseInput(25, 25, false);  // onto the radio: still inside the frame
    EXPECT_EQ(Px(25, 25), kDown);
    skin->MouseInput(290, 190, false);  // out of the panel
    EXPECT_EQ(Px(15, 90), kNormal);
    EXPECT_EQ(Px(25, 25), kDown);
    EXPECT_EQ(labelPixels(), label);

    // Only the elements on top of the frame are drawn again, and only with it.
    const uint64_t framed = skin->DrawCount() - before;
    skin->MouseInput(230, 15, false);
    skin->MouseInput(290, 190, false);
    EXPECT_EQ(skin->DrawCount() - before - framed, 2u) << "the button beside is drawn alone";
    EXPECT_EQ(Px(230, 15), kNormal);
}

TEST_F(SkinInput, HiddenElementsOnTopAreNotDrawnAgain) {
    // Two layouts on the same pixels, the later one hidden (as on the DPI page): drawing the
    // shown element must not bring the hidden one's Hide image back over it.
    Load({"Shown, 10,10,40,20", "Twin, 10,10,40,20"});
    skin->SetVisible(u"Twin", false);
    skin->SetVisible(u"Shown", false);
    skin->SetVisible(u"Shown", true);
    EXPECT_EQ(Px(20, 15), kNormal);
    skin->MouseInput(20, 15, false);
    EXPECT_EQ(Px(20, 15), kOver);
    skin->MouseInput(200, 150, false);
    EXPECT_EQ(Px(20, 15), kNormal);
}

}  // namespace
}  // namespace kt57::gui::test
