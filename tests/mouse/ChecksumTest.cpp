/*
 * Pins down the byte-level helpers that the profile data rest on: a 16-bit additive checksum,
 * little-endian loads and stores, and fixed-size UTF-16 fields. The checksum cases build on one
 * another: the sum of the bytes 61 62 63 is checked first, then stored as a trailing word and
 * verified. Expected values are literals, so a changed start value or byte order fails here.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "support/ByteOrder.h"
#include "support/Checksum.h"
#include "support/Utf16Field.h"

namespace kt57 {
namespace {

TEST(ChecksumTest, SumsAbcFromEachStartValue) {
    const uint8_t abc[] = {0x61, 0x62, 0x63};
    struct Case {
        uint16_t start;
        uint16_t expected;
    };
    // The three bytes add up to 0x126, so an expected value less 0x126 gives the start value:
    // 0x8CC5 - 0x126 = 0x8B9F for profiles.
    for (const Case& c :
         {Case{kProfileChecksumStart, 0x8CC5}, Case{kMacroLibraryChecksumStart, 0xDD01},
          Case{kMacroFileChecksumStart, 0x9ABF}, Case{kLightSyncChecksumStart, 0x579E}}) {
        EXPECT_EQ(AdditiveChecksum16(abc, sizeof abc, c.start), c.expected) << std::hex << c.start;
    }
}

TEST(ChecksumTest, KeepsOnlyLow16BitsAfterEachAddition) {
    const uint8_t bytes[] = {0xFF, 0x01};
    // 0xFF00 + 0xFF is 0xFFFF, and adding 1 wraps to 0 because the carry is dropped.
    EXPECT_EQ(AdditiveChecksum16(bytes, 2, 0xFF00), 0x0000);
    // Bytes count as unsigned: 0xFF adds 255, not −1.
    EXPECT_EQ(AdditiveChecksum16(bytes, 1, 0x0000), 0x00FF);
}

TEST(ChecksumTest, TrailingWordIsStoredLittleEndianAndVerified) {
    std::array<uint8_t, 5> block = {0x61, 0x62, 0x63, 0, 0};
    // The check word is still 0 while the bytes before it sum to 0x8CC5.
    EXPECT_FALSE(TrailingChecksum16Matches(block.data(), block.size(), kProfileChecksumStart));
    EXPECT_EQ(StoreTrailingChecksum16(block.data(), block.size(), kProfileChecksumStart), 0x8CC5);
    EXPECT_EQ(block[3], 0xC5);
    EXPECT_EQ(block[4], 0x8C);
    EXPECT_TRUE(TrailingChecksum16Matches(block.data(), block.size(), kProfileChecksumStart));
    // 0x62 becomes 0x63, which moves the sum to 0x8CC6 while the stored word stays 0x8CC5.
    block[1] ^= 0x01;
    EXPECT_FALSE(TrailingChecksum16Matches(block.data(), block.size(), kProfileChecksumStart));
    // Too short to carry a check word.
    EXPECT_FALSE(TrailingChecksum16Matches(block.data(), 1, kProfileChecksumStart));
}

TEST(ByteOrderTest, LoadsAndStoresLittleEndian) {
    uint8_t bytes[4] = {};
    StoreLE32(bytes, 0x11223344);
    EXPECT_EQ(bytes[0], 0x44);
    EXPECT_EQ(bytes[3], 0x11);
    EXPECT_EQ(LoadLE32(bytes), 0x11223344u);
    EXPECT_EQ(LoadLE16(bytes), 0x3344);
    StoreLE32Signed(bytes, -2);
    EXPECT_EQ(LoadLE32Signed(bytes), -2);
    EXPECT_EQ(bytes[3], 0xFF);
}

TEST(Utf16FieldTest, KeepsTerminatorAndClearsOldText) {
    Utf16Field<4> field;
    field.SetText(u"abc");
    EXPECT_EQ(field.Text(), u"abc");
    field.SetText(u"toolong");  // only three units fit before the terminator
    EXPECT_EQ(field.Text(), u"too");
    // Unit 3, at bytes 6 and 7, is kept for the terminator.
    EXPECT_EQ(LoadLE16(field.bytes + 6), 0);
    field.SetText(u"x");  // the tail of the longer text must not survive
    EXPECT_EQ(field.Text(), u"x");
    for (size_t i = 2; i < sizeof field.bytes; ++i) EXPECT_EQ(field.bytes[i], 0) << i;
    // The explicit length carries the zero into the string; the b behind it must not reach bytes 4
    // and 5.
    field.SetText(std::u16string(u"a\0b", 3));
    EXPECT_EQ(field.Text(), u"a");
    EXPECT_EQ(field.bytes[4], 0);
}

TEST(Utf16FieldTest, StoresUnitsLittleEndianAndReadsDamagedFieldsSafely) {
    Utf16Field<3> field;
    field.SetText(u"\u4E2D");
    EXPECT_EQ(field.bytes[0], 0x2D);
    EXPECT_EQ(field.bytes[1], 0x4E);
    // A field read from outside without any zero unit stops at its end.
    for (auto& b : field.bytes) b = 0x41;
    EXPECT_EQ(field.Text(), u"\u4141\u4141\u4141");
    // Terminate gives up the last unit, so three units of text become two.
    field.Terminate();
    EXPECT_EQ(field.Text(), u"\u4141\u4141");
}

TEST(Utf16FieldTest, ConvertsUtf8BothWays) {
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F \xE4\xB8\xAD \xF0\x9F\x98\x80";
    const std::u16string utf16 = Utf8ToUtf16(utf8);
    EXPECT_EQ(utf16, u"Gr\u00FC\u00DF \u4E2D \U0001F600");
    EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
    // Malformed input becomes replacement characters instead of failing or being dropped.
    EXPECT_EQ(Utf8ToUtf16("a\xC3"), u"a\uFFFD");
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong '/'
    // A high surrogate without its partner has no UTF-8 form; EF BF BD is U+FFFD.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kt57
