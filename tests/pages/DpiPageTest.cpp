/*
 * Drives the DPI page through simulated clicks, typing and slider moves, then checks both the
 * stored performance settings and what the page shows. A reported stage count picks one of the
 * layouts for 6, 8 or 10 stages, and the step count decides how stage codes are read. With steps,
 * code 10 stands for 100 DPI and each further code adds 100; without them, slider positions are
 * indices into the mouse's own table. Stage indices in the settings count from 0, while the
 * numbers in element names count from 1.
 */
#include <QTest>

#include "PagesFixture.h"

namespace kt57::gui::test {
namespace {

// The 10-stage layout uses plain numbers, while the others add a group number, 1 for six stages
// and 2 for eight. Its place depends on the role: stage 3 of six is "DPI1-3 Mode" but "DPI3-1
// Edit".
TEST(DpiElementNames, LayoutsNameTheirElements) {
    const struct {
        int layout;
        DpiRole role;
        int stage;
        const char16_t* name;
    } cases[] = {
        {10, DpiRole::kMode, 3, u"DPI3 Mode"},     {10, DpiRole::kEdit, 10, u"DPI10 Edit"},
        {6, DpiRole::kMode, 3, u"DPI1-3 Mode"},    {6, DpiRole::kEnable, 3, u"DPI1-3 Enable"},
        {6, DpiRole::kColour, 3, u"DPI1-3 Color"}, {6, DpiRole::kTrackBar, 3, u"DPI1-3 TrackBar"},
        {6, DpiRole::kEdit, 3, u"DPI3-1 Edit"},    {6, DpiRole::kUpDown, 3, u"DPI3-1 UDBox"},
        {8, DpiRole::kMode, 3, u"DPI2-3 Mode"},    {8, DpiRole::kEdit, 3, u"DPI3-2 Edit"},
        {8, DpiRole::kUpDown, 8, u"DPI8-2 UDBox"},
    };
    for (const auto& c : cases) EXPECT_EQ(DpiElementName(c.layout, c.role, c.stage), c.name);
    EXPECT_EQ(DpiLayoutOf(6), 6);
    EXPECT_EQ(DpiLayoutOf(8), 8);
    // A count without a layout of its own, such as 7, falls back to the 10-stage layout.
    EXPECT_EQ(DpiLayoutOf(7), 10);
}

class DpiPageTest : public PagesFixture {
  protected:
    // The mouse's report comes before the page is selected. Calling this again within a test
    // switches the page to another layout.
    void ShowDpi(int stages, int steps) {
        ReportDpi(stages, steps);
        mouse->SelectPage(1);
    }
    std::u16string Name(int layout, DpiRole role, int stage) {
        return DpiElementName(layout, role, stage);
    }
};

TEST_F(DpiPageTest, SixStagesShowOnlyTheSixStageLayout) {
    ShowDpi(6, 50);
    // All layouts' elements exist on the same page, so the unused ones must be hidden and not just
    // left alone.
    for (int layout : kDpiLayouts) {
        for (int n = 1; n <= layout; ++n) {
            const bool shown = layout == 6;
            EXPECT_EQ(E(1, Name(layout, DpiRole::kMode, n)).visible, shown) << layout << "/" << n;
            EXPECT_EQ(E(1, Name(layout, DpiRole::kEdit, n)).visible, shown) << layout << "/" << n;
        }
    }
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(E(1, Name(6, DpiRole::kMode, n)).caption, u"DPI" + Decimal(n));
    EXPECT_TRUE(E(1, u"DPI Range Caption").visible);
    // 50 steps of 100 DPI give the upper end of 5000; slider positions count from 0, hence the
    // maximum of 49 below.
    EXPECT_EQ(E(1, u"DPI Range Caption").caption, u"DPI = (100 ~ 5000) / 100");
    // Sliders span the mouse's steps.
    EXPECT_EQ(E(1, Name(6, DpiRole::kTrackBar, 1)).trackMax, 49);
    EXPECT_EQ(E(1, Name(6, DpiRole::kUpDown, 1)).spinMax, 49);
}

TEST_F(DpiPageTest, AreaPicturesFollowLayoutAndSteps) {
    const struct {
        int stages, steps;
        const char* base;
    } cases[] = {{10, 50, "Dpi-1Area"}, {10, 0, "DpiArea"},    {6, 50, "Dpi1-1Area"},
                 {6, 0, "Dpi1Area"},    {8, 50, "Dpi2-1Area"}, {8, 0, "Dpi2Area"}};
    for (const auto& c : cases) {
        ShowDpi(c.stages, c.steps);
        const auto& files = E(1, u"DpiArea").imageFiles;
        const char* states[4] = {"normal", "over", "down", "disable"};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(files[i], skins.Path() + "KT57Mx/" + c.base + "_" + states[i] + ".bmp");
    }
    ShowDpi(10, 0);
    EXPECT_FALSE(E(1, u"DPI Range Caption").visible);
    EXPECT_EQ(E(1, Name(10, DpiRole::kTrackBar, 1)).trackMax, 9);  // stageCount − 1
}

TEST_F(DpiPageTest, CurrentStageStaysEnabled) {
    ShowDpi(10, 50);
    // Index 2 is the third stage, whose box is looked up as number 3.
    Perf().dpiStage = 2;
    pages->RedrawDpiStages(true);
    const std::u16string box3 = Name(10, DpiRole::kEnable, 3);
    EXPECT_TRUE(E(1, box3).checked);
    // The box says why it stays on: a hint while hovered, and a balloon at once when clicked.
    struct Balloon : BalloonHint {
        void ActivateHint(QWidget*, QPoint, const QString& text, Placement) override {
            shown.push_back(text);
        }
        void CancelHint() override {}
        bool IsShowing() const override { return false; }
        std::vector<QString> shown;
    } balloon;
    skinHost.balloon = &balloon;
    const std::u16string why = host.LanguageText(kHintCurrentStageStaysOn);
    ASSERT_FALSE(why.empty());
    // The box stays enabled although it cannot be switched off, because it has to react to
    // hovering and clicks to give its reason.
    EXPECT_TRUE(E(1, box3).enabled);
    EXPECT_TRUE(E(1, box3).hintEnabled);
    EXPECT_EQ(E(1, box3).hintText, why);
    EXPECT_FALSE(E(1, Name(10, DpiRole::kEnable, 4)).hintEnabled);
    Click(1, box3);
    skinHost.loop.Advance(1);
    ASSERT_FALSE(balloon.shown.empty());
    EXPECT_EQ(balloon.shown.back().toStdU16String(), why);
    skinHost.balloon = nullptr;
    // Fires the event directly, without a simulated mouse click, so the page's own handler must
    // refuse the change.
    Skin(1).FireEvent(box3);  // even an event that slips through changes nothing
    EXPECT_EQ(Perf().dpiStages[2].enabled, 1);
    EXPECT_TRUE(E(1, box3).checked);

    // Another stage first: then stage 3 can be switched off, and its controls follow.
    Click(1, Name(10, DpiRole::kMode, 4));
    EXPECT_EQ(Perf().dpiStage, 3);
    EXPECT_TRUE(E(1, box3).enabled);
    EXPECT_FALSE(E(1, box3).hintEnabled);  // the hint moved to the new current stage
    EXPECT_TRUE(E(1, Name(10, DpiRole::kEnable, 4)).hintEnabled);
    Click(1, box3);
    EXPECT_EQ(Perf().dpiStages[2].enabled, 0);
    EXPECT_FALSE(E(1, box3).checked);
    EXPECT_FALSE(E(1, Name(10, DpiRole::kTrackBar, 3)).enabled);
    // A stage that is off shows this grey in place of its own colour.
    EXPECT_EQ(E(1, Name(10, DpiRole::kColour, 3)).colour, 0x323232u);
    EXPECT_TRUE(mouse->PreviewPending());  // selecting the stage is previewed
}

TEST_F(DpiPageTest, TypedValueStoresItsCodeAndKeepsTheText) {
    ShowDpi(10, 50);
    QLineEdit* field = pages->Dpi().EditField(1);
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->isHidden());
    field->clear();
    QTest::keyClicks(field, "1234");
    // 1234 is taken as 1200, which is slider position 11 (1200 / 100 - 1) and so code 10 + 11 =
    // 21.
    EXPECT_EQ(Perf().dpiStages[1].code, 21);  // 1200 DPI
    // The typed text is not corrected to 1200 while the user is typing; the element behind the
    // field shows the value in use.
    EXPECT_EQ(field->text(), "1234");
    EXPECT_EQ(E(1, Name(10, DpiRole::kEdit, 2)).caption, u"1200");
    EXPECT_EQ(E(1, Name(10, DpiRole::kTrackBar, 2)).position, 11);

    // A value the mouse's table holds among its stages becomes the table index.
    field->setText("1600");
    // By steps 1600 would be code 10 + 15 = 25, but a match in the mouse's table comes first.
    EXPECT_EQ(Perf().dpiStages[1].code, 2);
    // Not a number: the lowest DPI.
    field->setText("abc");
    EXPECT_EQ(Perf().dpiStages[1].code, 10);
    EXPECT_EQ(field->text(), "abc");
    pages->RedrawDpiStages(true);
    // A redraw replaces the typed text with the stored value, here the 100 DPI of code 10.
    EXPECT_EQ(field->text(), "100");
}

TEST_F(DpiPageTest, EditFieldsWaitForTheMousesTable) {
    ShowDpi(10, 50);
    // Until the table is valid a typed value cannot be checked against it, so the stored code must
    // stay as it is.
    storage->mouseDpiTableValid = false;
    const uint8_t before = Perf().dpiStages[0].code;
    pages->Dpi().EditField(0)->setText("2500");
    EXPECT_EQ(Perf().dpiStages[0].code, before);
    // Without steps there are no fields on the page at all.
    ShowDpi(10, 0);
    EXPECT_TRUE(pages->Dpi().EditField(0)->isHidden());
}

TEST_F(DpiPageTest, SliderAndSpinBoxStoreCodes) {
    ShowDpi(10, 50);
    loop.Advance(300);
    ClickTrack(1, Name(10, DpiRole::kTrackBar, 1), 10);
    // Position 10 becomes code 10 + 10 = 20.
    EXPECT_EQ(Perf().dpiStages[0].code, 20);  // 1100 DPI
    EXPECT_EQ(E(1, Name(10, DpiRole::kEdit, 1)).caption, u"1100");
    EXPECT_EQ(pages->Dpi().EditField(0)->text(), "1100");
    EXPECT_EQ(E(1, Name(10, DpiRole::kUpDown, 1)).spinValue, 10);
    // One step up on the spin box.
    const Rect up = E(1, Name(10, DpiRole::kUpDown, 1)).upPart.rect;
    // Move, press, release: one full click on the middle of the upper arrow.
    for (bool down : {false, true, false})
        Skin(1).MouseInput(up.left + up.Width() / 2, up.top + up.Height() / 2, down);
    EXPECT_EQ(Perf().dpiStages[0].code, 21);
    EXPECT_EQ(E(1, Name(10, DpiRole::kTrackBar, 1)).position, 11);
    // Changing a DPI value starts no preview, unlike choosing a stage or a colour.
    EXPECT_FALSE(mouse->PreviewPending());

    // Without steps the slider positions are the table's indices.
    ShowDpi(10, 0);
    ClickTrack(1, Name(10, DpiRole::kTrackBar, 2), 7);
    // Position 7 is stored unchanged, without the offset of 10 that is used with steps.
    EXPECT_EQ(Perf().dpiStages[1].code, 7);
    EXPECT_EQ(E(1, Name(10, DpiRole::kEdit, 2)).caption, u"6000");
}

TEST_F(DpiPageTest, StageColourThroughTheColourBox) {
    ShowDpi(6, 50);
    loop.Advance(300);
    const std::u16string colour = Name(6, DpiRole::kColour, 2);
    Click(1, colour);  // declined: nothing changes
    EXPECT_EQ(host.colourBoxes, 1);
    EXPECT_FALSE(mouse->PreviewPending());
    host.chosenColour = MakeColour(0x12, 0x34, 0x56);
    Click(1, colour);
    // The chosen colour is stored as separate red, green and blue values, so the channel order is
    // checked here and the combined colour on the element below.
    const DpiStage& stage = Perf().dpiStages[1];
    EXPECT_EQ((std::array<int, 3>{stage.red, stage.green, stage.blue}),
              (std::array<int, 3>{0x12, 0x34, 0x56}));
    EXPECT_EQ(E(1, colour).colour, MakeColour(0x12, 0x34, 0x56));
    EXPECT_TRUE(mouse->PreviewPending());
}

}  // namespace
}  // namespace kt57::gui::test
