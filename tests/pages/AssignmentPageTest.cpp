#include "PagesFixture.h"

namespace kt57::gui::test {
namespace {

class AssignmentPageTest : public PagesFixture {
  protected:
    void SetUp() override {
        PagesFixture::SetUp();
        mouse->SelectPage(3);
    }
    void Assign(int entry, int templateNumber) {
        Record().Entry(entry).assignment = *AssignmentTemplate(templateNumber);
    }
    std::u16string Button(int k) { return u"Btn" + Decimal(k); }
};

TEST_F(AssignmentPageTest, ShowsTheNormalLayerWithFixedLabels) {
    EXPECT_EQ(E(3, u"Btn1").caption, u"Left Click");
    EXPECT_EQ(E(3, u"Btn2").caption, u"Right Click");
    EXPECT_EQ(E(3, u"Page Caption").caption, u"Key Setting");
    const char16_t* labels[] = {u"1", u"2", u"3", u"5", u"4", u"6", u"7", u"8"};
    for (int k = 1; k <= 8; ++k) {
        EXPECT_EQ(E(3, u"Btn" + Decimal(k) + u"-Num").caption, labels[k - 1]);
        EXPECT_EQ(E(3, u"ExtBtn" + Decimal(k)).caption, labels[k - 1]);
        EXPECT_EQ(E(3, Button(k)).linked, Skin(3).FindElement(u"ExtBtn" + Decimal(k)));
    }
    // Factory buttons have no FN: no FN layer to choose.
    EXPECT_FALSE(Enabled(3, u"Key FN PageSel"));
    EXPECT_FALSE(pages->FnLayerShown());
    EXPECT_EQ(E(3, u"Key FN PageSel").caption, u"Key Setting");
    EXPECT_TRUE(mouse->OffersFn());
}

TEST_F(AssignmentPageTest, AnotherLeftClickMustRemain) {
    Assign(1, kTemplateLeftClick);  // buttons 1 and 2 click
    pages->RedrawPages();
    host.nextTag = kTemplateMiddleClick;
    Click(3, u"Btn1");
    ASSERT_EQ(host.popups.size(), 1u);
    EXPECT_EQ(host.popups[0].menu, host.assignmentMenu.get());
    EXPECT_EQ(host.popups[0].element, u"Btn1");
    EXPECT_EQ(Record().Entry(0).assignment.subtype, 15);  // middle click
    EXPECT_EQ(E(3, u"Btn1").caption, u"Middle Click");

    // Now button 2 is the only click left: it cannot be given away.
    Click(3, u"Btn2");
    EXPECT_EQ(host.popups.size(), 1u);
    ASSERT_EQ(host.MessageBoxTexts().size(), 1u);
    EXPECT_EQ(host.MessageBoxTexts()[0], English(240));
    EXPECT_EQ(Record().Entry(1).assignment.subtype, kSubtypeLeftClick);

    // A cancelled menu changes nothing either.
    Assign(2, kTemplateLeftClick);
    host.nextTag = -1;
    Click(3, u"Btn2");
    EXPECT_EQ(host.popups.size(), 2u);
    EXPECT_EQ(Record().Entry(1).assignment.subtype, kSubtypeLeftClick);
}

// A left click without its function number (as an imported file leaves it) counts as one.
TEST_F(AssignmentPageTest, AnImportedLeftClickWithoutItsFunctionNumberCounts) {
    Assign(1, kTemplateLeftClick);
    Record().Entry(1).assignment.subtype = kSubtypeUnknown;
    pages->RedrawPages();
    host.nextTag = kTemplateMiddleClick;
    Click(3, u"Btn1");
    ASSERT_EQ(host.popups.size(), 1u) << "button 2's left click was not seen";
    EXPECT_TRUE(host.MessageBoxTexts().empty());
    EXPECT_EQ(Record().Entry(0).assignment.subtype, 15);
    // Button 2 is now the only click: it keeps it.
    Click(3, u"Btn2");
    EXPECT_EQ(host.popups.size(), 1u);
    EXPECT_EQ(host.MessageBoxTexts().size(), 1u);
}

TEST_F(AssignmentPageTest, FnLayerOfButtonSix) {
    Assign(5, kTemplateFn);
    Assign(8 + 0, kTemplateRightClick);  // FN layer of button 1
    pages->RedrawPages();
    ASSERT_TRUE(Enabled(3, u"Key FN PageSel"));
    Click(3, u"Key FN PageSel");
    ASSERT_TRUE(pages->FnLayerShown());
    EXPECT_FALSE(mouse->OffersFn());
    EXPECT_EQ(E(3, u"Key FN PageSel").caption, u"Key Setting [FN + ]");
    EXPECT_EQ(E(3, u"Btn6").caption, u"FN");
    EXPECT_FALSE(Enabled(3, u"Btn6"));
    EXPECT_EQ(E(3, u"Btn1").caption, u"Right Click");  // FN-layer function of button 1
    EXPECT_EQ(E(3, u"Btn3").caption, u"Middle Click");
    for (int k : {1, 2, 3, 4, 5, 7, 8}) EXPECT_TRUE(Enabled(3, Button(k))) << k;

    // A click on the FN layer edits the FN entry.
    host.nextTag = kTemplateDpiUp;
    Click(3, u"Btn2");
    EXPECT_EQ(Record().Entry(9).assignment, *AssignmentTemplate(kTemplateDpiUp));
    EXPECT_EQ(E(3, u"Btn2").caption, English(AssignmentTemplate(kTemplateDpiUp)->subtype));
    EXPECT_EQ(Record().Entry(1).assignment.subtype, 14);  // the normal layer is untouched

    // Removing the FN button (an import, a reset) drops the FN layer at the next redraw.
    Assign(5, kTemplateLeftClick);
    pages->RedrawPages();
    EXPECT_FALSE(pages->FnLayerShown());
    EXPECT_FALSE(Enabled(3, u"Key FN PageSel"));
    EXPECT_EQ(E(3, u"Btn1").caption, u"Left Click");
    EXPECT_EQ(E(3, u"Btn6").caption, u"Left Click");
}

TEST_F(AssignmentPageTest, ComboKeyBox) {
    Perf().comboKeyEnabled = 0;
    pages->RedrawPages();
    EXPECT_FALSE(E(3, u"Device ComboKey Caption").checked);
    Click(3, u"Device ComboKey Caption");
    EXPECT_EQ(Perf().comboKeyEnabled, 1);
    EXPECT_EQ(E(3, u"Device ComboKey Caption").caption, English(289));
}

}  // namespace
}  // namespace kt57::gui::test
