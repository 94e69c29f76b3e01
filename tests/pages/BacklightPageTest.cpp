/*
 * Drives the backlight page through its skin elements and Qt widgets and checks the profile behind
 * it. Clicks, slider moves, typed digits and the colour plane change the light settings in the
 * performance block and the basic colours in the host settings, and the page is then redrawn from
 * those. Which controls work follows from three things: light on or off, the effect number, and
 * the multi-colour bit 0x80 in the same byte. The fixture opens the page and lets the first
 * preview run out, so that a pending preview seen later comes from the test itself.
 */
#include <QTest>

#include "PagesFixture.h"

namespace kt57::gui::test {
namespace {

class BacklightPageTest : public PagesFixture {
  protected:
    void SetUp() override {
        PagesFixture::SetUp();
        mouse->SelectPage(2);
        loop.Advance(300);  // the preview armed by the profile selection has gone out
    }
    // Writes the profile directly and redraws, bypassing the controls. The colour index has to
    // agree with the effect byte: 8 is the multi-colour button, while 2 is Basic Color3, because
    // element names count from 1. The light colour itself is left as it was.
    void SetEffect(int effect, bool multi, bool on = true) {
        Perf().lightOn = on ? 1 : 0;
        Perf().lightEffect = static_cast<uint8_t>(effect | (multi ? 0x80 : 0));
        Record().hostSettings.SetBasicColourIndex(multi ? 8 : 2);
        pages->RedrawBacklightPage();
    }
    uint32_t LightColour() { return ColourOf(Perf().lightColour); }
};

TEST_F(BacklightPageTest, EffectDecidesWhichControlsWork) {
    const struct {
        int effect;
        bool multi, on;
        bool speed, colours, rgb;
    } cases[] = {
        {0, false, true, true, true, true},     {0, true, true, true, true, false},
        {1, false, true, false, true, true},    {1, true, true, true, true, false},
        {2, false, true, true, false, false},   {3, false, true, false, false, false},
        {3, true, true, false, false, false},   {4, false, true, true, true, true},
        {0, false, false, false, false, false},
    };
    // Brightness and the effect button need only the light to be on. Speed and colours depend on
    // the effect: effect 1 has a speed only in multi-colour, and effects 2 and 3 offer no colours
    // at all. The R, G and B controls also need a single colour, so they are off in every
    // multi-colour case.
    for (const auto& c : cases) {
        SetEffect(c.effect, c.multi, c.on);
        SCOPED_TRACE(testing::Message() << "effect " << c.effect << " multi " << c.multi);
        EXPECT_EQ(Enabled(2, u"Light Speed TrackBar"), c.speed);
        EXPECT_EQ(Enabled(2, u"Light Bright TrackBar"), c.on);
        EXPECT_EQ(Enabled(2, u"Backlight Effect"), c.on);
        for (const char16_t* name :
             {u"Basic Color1", u"Basic Color8", u"Basic ColorMulti", u"Color Preview"})
            EXPECT_EQ(Enabled(2, name), c.colours);
        // Colours keep red in the low byte, so 0x00FFFF is yellow. A disabled colour button loses
        // its colour as well as its check mark.
        EXPECT_EQ(E(2, u"Basic Color3").colour, c.colours ? 0x00FFFFu : kNoColour);
        EXPECT_EQ(E(2, u"Basic Color3").checked, c.colours && !c.multi);
        EXPECT_EQ(E(2, u"Basic ColorMulti").checked, c.colours && c.multi);
        for (const char16_t* name : {u"Color Preview R", u"Color Preview G", u"Color Preview B"})
            EXPECT_EQ(Enabled(2, name), c.rgb);
        EXPECT_EQ(pages->Backlight().ChannelEdit(0)->isEnabled(), c.rgb);
        // The plane is on the page only while a single colour can be edited.
        EXPECT_EQ(!pages->Backlight().Plane()->isHidden(), c.rgb);
        EXPECT_EQ(E(2, u"Speed Caption").textStyles[kStyleNormal].colour,
                  c.speed ? 0xFFFFFFu : 0x323232u);
    }
    SetEffect(3, false);
    EXPECT_EQ(E(2, u"Backlight Effect").caption, u"DPI");
}

TEST_F(BacklightPageTest, UnknownLightColourBecomesBasicColourOne) {
    const uint8_t rgb[3] = {0x12, 0x34, 0x56};
    std::copy(rgb, rgb + 3, Perf().lightColour);
    Perf().lightEffect = 0;
    // Index 5 is a deliberate mismatch: the redraw must follow the light colour stored for the
    // mouse, not the index saved beside it.
    Record().hostSettings.SetBasicColourIndex(5);
    pages->RedrawPages();
    const HostSettings& hs = Record().hostSettings;
    // A light colour found nowhere among the basic colours overwrites the first one and selects
    // it, so the page can show the colour in use. That costs the user's old first colour, but the
    // others survive.
    EXPECT_EQ(hs.BasicColour(0), MakeColour(0x12, 0x34, 0x56));
    EXPECT_EQ(hs.BasicColourIndex(), 0);
    EXPECT_EQ(hs.BasicColour(1), 0x0040FFu);  // the others stay
    EXPECT_EQ(E(2, u"Color Preview").colour, MakeColour(0x12, 0x34, 0x56));
    // The edit fields show decimal numbers: green 0x34 reads as 52.
    EXPECT_EQ(pages->Backlight().ChannelEdit(1)->text(), "52");
    EXPECT_EQ(pages->Backlight().Plane()->Colour(), MakeColour(0x12, 0x34, 0x56));

    // A colour that is a basic colour selects it; multi-colour selects the multi button.
    std::copy_n(std::array<uint8_t, 3>{0, 0xFF, 0}.data(), 3, Perf().lightColour);
    pages->RedrawPerformancePage();
    EXPECT_EQ(Record().hostSettings.BasicColourIndex(), 3);
    // The light colour is still the green set above, so index 8 shows that the multi-colour bit
    // wins over a matching basic colour.
    Perf().lightEffect = 0x80;
    pages->RedrawPerformancePage();
    EXPECT_EQ(Record().hostSettings.BasicColourIndex(), 8);
}

TEST_F(BacklightPageTest, ElementsChangeTheProfileAndPreview) {
    // Starting in multi-colour means the click on a single colour also has to clear bit 0x80,
    // which the check for effect 0 below confirms.
    SetEffect(0, true);
    Click(2, u"Basic Color5");
    EXPECT_EQ(Record().hostSettings.BasicColourIndex(), 4);
    EXPECT_EQ(LightColour(), 0xFF0000u);  // blue
    EXPECT_EQ(Perf().lightEffect, 0);
    EXPECT_TRUE(mouse->PreviewPending());

    Click(2, u"Basic ColorMulti");
    EXPECT_EQ(Record().hostSettings.BasicColourIndex(), 8);
    EXPECT_EQ(Perf().lightEffect, 0x80);

    // The effect menu: six effects by tag, the multi-colour bit is kept.
    host.nextTag = 4;
    Click(2, u"Backlight Effect");
    ASSERT_FALSE(host.popups.empty());
    EXPECT_EQ(host.popups.back().menu, pages->Backlight().EffectMenu());
    EXPECT_EQ(host.popups.back().element, u"Backlight Effect");
    // The menu tag replaces only the effect number: 4 joined with the kept bit 0x80 gives 0x84.
    EXPECT_EQ(Perf().lightEffect, 0x84);
    EXPECT_EQ(E(2, u"Backlight Effect").caption, u"Marquee");
    // A tag of -1 stands for a menu closed without a choice, and the effect must stay as it is.
    host.nextTag = -1;
    Click(2, u"Backlight Effect");
    EXPECT_EQ(Perf().lightEffect, 0x84);
    std::vector<std::u16string> captions;
    // The fake host keeps the items of its menus in one list, so they are filtered by menu before
    // the captions are compared.
    for (const auto& item : host.items)
        if (item.menu == pages->Backlight().EffectMenu()) captions.push_back(item.caption);
    EXPECT_EQ(captions, (std::vector<std::u16string>{u"Breathe", u"All light", u"DPI (Breathe)",
                                                     u"DPI", u"Marquee", u"Streamer"}));
    // Another language rebuilds the menu in place: the same items, the new captions, no copies.
    host.languagePrefix = u"~";
    pages->ApplyPageLanguage();
    captions.clear();
    for (const auto& item : host.items)
        if (item.menu == pages->Backlight().EffectMenu()) captions.push_back(item.caption);
    ASSERT_EQ(captions.size(), 6u);
    EXPECT_EQ(captions.front(), u"~Breathe");
    // The caption goes to the menu as the text reads; the menu service keeps "&" literal.
    host.languagePrefix = u"R&D ";
    pages->ApplyPageLanguage();
    captions.clear();
    for (const auto& item : host.items)
        if (item.menu == pages->Backlight().EffectMenu()) captions.push_back(item.caption);
    ASSERT_FALSE(captions.empty());
    EXPECT_EQ(captions.front(), u"R&D Breathe");
    host.languagePrefix.clear();
    pages->ApplyPageLanguage();

    ClickTrack(2, u"Light Speed TrackBar", 3);
    EXPECT_EQ(Perf().lightSpeed, 3);
    ClickTrack(2, u"Light Bright TrackBar", 0);
    EXPECT_EQ(Perf().lightBrightness, 0);
    Click(2, u"Backlight Effect ON");
    EXPECT_EQ(Perf().lightOn, 0);
    EXPECT_FALSE(Enabled(2, u"Light Bright TrackBar"));
}

TEST_F(BacklightPageTest, ChannelsEditTheColourInUse) {
    SetEffect(0, false);  // basic colour 3, yellow 0x00FFFF
    ClickTrack(2, u"Color Preview B", 200);
    // An edit goes to two places: the selected basic colour and the light colour. If only one
    // changed, the next redraw would find them different.
    EXPECT_EQ(Record().hostSettings.BasicColour(2), MakeColour(255, 255, 200));
    EXPECT_EQ(LightColour(), MakeColour(255, 255, 200));
    EXPECT_EQ(pages->Backlight().ChannelEdit(2)->text(), "200");
    EXPECT_EQ(pages->Backlight().Plane()->Colour(), MakeColour(255, 255, 200));
    EXPECT_TRUE(mouse->PreviewPending());

    // Typing: three digits may exceed a channel, which then is full.
    QLineEdit* red = pages->Backlight().ChannelEdit(0);
    // Emptied first so that the digits typed next don't join the old number. The page reacts while
    // typing: 12 takes effect at once, and the further 9 makes it 129.
    red->clear();
    QTest::keyClicks(red, "12");
    EXPECT_EQ(LightColour(), MakeColour(12, 255, 200));
    EXPECT_EQ(E(2, u"Color Preview R").position, 12);
    QTest::keyClicks(red, "9");  // 129
    EXPECT_EQ(LightColour(), MakeColour(129, 255, 200));
    QLineEdit* green = pages->Backlight().ChannelEdit(1);
    // Selecting the old text makes the typed digits replace it. 999 is accepted as text but is
    // stored as 255.
    green->selectAll();
    QTest::keyClicks(green, "999");
    EXPECT_EQ(GreenOf(LightColour()), 255);
    QTest::keyClicks(green, "x");  // not a digit: refused by the field
    EXPECT_EQ(green->text().size(), 3);

    // The multi-colour choice has no single colour to edit.
    Click(2, u"Basic ColorMulti");
    const uint32_t before = Record().hostSettings.BasicColour(2);
    // The channel slider is disabled in multi-colour, so the event is fired directly. The handler
    // itself must refuse it, or it would overwrite a colour that isn't in use.
    Skin(2).FireEvent(u"Color Preview R");
    EXPECT_EQ(Record().hostSettings.BasicColour(2), before);
}

TEST_F(BacklightPageTest, ColourPlaneSetsTheColourInUse) {
    SetEffect(0, false);
    ColourPlaneWidget* plane = pages->Backlight().Plane();
    ASSERT_FALSE(plane->isHidden());
    // Full red hue at full saturation on the plane; the bar keeps yellow's value (255).
    QTest::mouseClick(plane, Qt::LeftButton, {}, plane->PointOf(0, 255));
    EXPECT_EQ(LightColour(), MakeColour(255, 0, 0));
    EXPECT_EQ(Record().hostSettings.BasicColour(2), MakeColour(255, 0, 0));
    EXPECT_EQ(E(2, u"Color Preview").colour, MakeColour(255, 0, 0));
    EXPECT_EQ(pages->Backlight().ChannelEdit(0)->text(), "255");
    EXPECT_TRUE(mouse->PreviewPending());
    // The value bar darkens it.
    ColourAxisBar* bar = pages->Backlight().Bar();
    // Value 0 is black whatever hue and saturation were picked before.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->PointOf(0));
    EXPECT_EQ(LightColour(), 0u);
}

}  // namespace
}  // namespace kt57::gui::test
