/*
 * Checks the converters between the skin's plain values and Qt's types. The colour test probes
 * single bytes, the text test goes there and back, and the caption test uses a table of pairs.
 */
#include <gtest/gtest.h>

#include <string>

#include "skin/SkinConvert.h"

using namespace kt57::gui;

TEST(SkinConvert, ColoursAreReadAsBlueGreenRed) {
    // Red sits in the lowest byte, so 0x00332211 gives red 0x11.
    const QColor c = ToQColor(0x00332211);
    EXPECT_EQ(c.red(), 0x11);
    EXPECT_EQ(c.green(), 0x22);
    EXPECT_EQ(c.blue(), 0x33);
    // The top byte is no alpha: a colour with it set is still opaque and the same colour.
    EXPECT_EQ(ToQColor(0xFF332211), c);
    EXPECT_EQ(ToQColor(0xFF332211).alpha(), 255);
}

TEST(SkinConvert, TextsSurviveTheRoundTripIncludingSurrogatesAndNul) {
    const std::u16string texts[] = {u"", u"Fire & Ice", u"Gr\u00fc\u00dfe", u"\U0001F5B1 mouse",
                                    std::u16string(u"a\0b", 3)};
    for (const std::u16string& t : texts) {
        EXPECT_EQ(FromQString(ToQString(t)), t);
        EXPECT_EQ(RawQString(t), ToQString(t));
    }
}

TEST(SkinConvert, MenuCaptionsKeepAmpersandsAndLoneDashesLiteral) {
    const struct {
        std::u16string in, out;
    } cases[] = {
        {u"-", u"-&"}, {u"--", u"--"},       {u"- x", u"- x"},
        {u"&", u"&&"}, {u"a&&b", u"a&&&&b"}, {u"Fire & Ice", u"Fire && Ice"},
        {u"", u""},
    };
    // Each ampersand is doubled, and only a caption that is exactly one dash gets one appended.
    for (const auto& c : cases)
        EXPECT_EQ(MenuCaption(c.in), c.out) << ToQString(c.in).toStdString();
}
