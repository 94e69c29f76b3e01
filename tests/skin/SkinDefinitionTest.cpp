/*
 * Checks how a skin gets from its files into memory: the element lines and settings of the INI,
 * the pictures it names, and the mask runs taken from a bitmap. Tests of whole skins write an INI
 * and images into a TempFolder and load them with LoadSkinDefinition, while the others hand text
 * or bytes built in memory to one parser or decoder. Bitmaps are decoded in two steps: DecodeBmp
 * checks the bytes and gives a raw bitmap, which BmpTo24 turns into a picture and MaskRuns into
 * rectangles.
 */
#include <gtest/gtest.h>

#include <QtGlobal>

#include "SkinTestSupport.h"
#include "skin/SkinDefinition.h"
#include "skin/SkinImageLoader.h"
#include "skin/SkinIni.h"

namespace kt57::gui::test {
namespace {

// With created false only the refusal is checked, so the remaining fields of such a case are left
// empty. Rectangles are left, top, right, bottom, whereas the lines themselves give x, y, width
// and height.
struct LineCase {
    const char* line;
    int offsetX;
    bool created;
    Rect bounds;
    Rect textRect;
    int leftSlant, rightSlant;
    bool oneShot;
};

TEST(SkinDefinition, ElementLinesAreReadLikeTheScanPattern) {
    // The picture's size matters: right edges are cut to its last column, so "Wide" with 290 + 20
    // = 310 ends at 299.
    const SkinBitmap normal(300, 200);
    const LineCase cases[] = {
        {"Exit, 10,20,30,40", 0, true, {10, 20, 40, 60}, {10, 20, 40, 60}, 0, 0, false},
        {"Exit,10,20,30,40", 0, false, {}, {}, 0, 0, false},
        {"Play,ONCE, 5,5,20,20", 0, true, {5, 5, 25, 25}, {5, 5, 25, 25}, 0, 0, true},
        {"Play,once, 5,5,20,20", 0, true, {5, 5, 25, 25}, {5, 5, 25, 25}, 0, 0, false},
        {"Tab, 0,0,100,30,8", 0, true, {0, 0, 100, 30}, {8, 0, 100, 30}, 8, 8, false},
        {"Tab, 0,0,100,30,10,-5", 0, true, {0, 0, 100, 30}, {10, 0, 95, 30}, 10, -5, false},
        {"Label, 0,0,100,30,10,5,50,-1", 0, true, {0, 0, 100, 30}, {10, 0, 60, 30}, 0, 0, false},
        {"Label, 0,0,100,30,10,5,200,20", 0, true, {0, 0, 100, 30}, {0, 5, 100, 25}, 0, 0, false},
        {"A, 10,10,5,5", 3, true, {13, 10, 18, 15}, {13, 10, 18, 15}, 0, 0, false},
        {"Wide, 290,0,20,10", 0, true, {290, 0, 299, 10}, {290, 0, 299, 10}, 0, 0, false},
        // A minus sign before the first number belongs to the flags, so x stays positive.
        {"Neg, -5,6,7,8", 0, true, {5, 6, 12, 14}, {5, 6, 12, 14}, 0, 0, false},
        {"Zero, 1,1,0,5", 0, false, {}, {}, 0, 0, false},
        {",x, 1,1,5,5", 0, false, {}, {}, 0, 0, false},
        {"Gap, 1 ,1,5,5", 0, false, {}, {}, 0, 0, false},  // a comma must follow its number
        {"Spaces, 1, 2, 3, 4", 0, true, {1, 2, 4, 6}, {1, 2, 4, 6}, 0, 0, false},
        // Numbers no picture needs are refused before anything is added to them, also where the
        // scan functions could not even hold them; offsets are kept within the same range.
        {"Huge, 2147483647,0,10,10", 0, false, {}, {}, 0, 0, false},
        {"Huge, 10,10,99999999999999999999,5", 0, false, {}, {}, 0, 0, false},
        {"Huge, 10,10,5,5,2147483647,0,2147483647,5", 0, false, {}, {}, 0, 0, false},
        {"Huge, 0,0,10,10,-3000000", 0, false, {}, {}, 0, 0, false},
        {"Far, 10,10,5,5",
         2147483647,
         true,
         {1048586, 10, 299, 15},
         {1048586, 10, 299, 15},
         0,
         0,
         false},
    };
    // A fifth number alone is the slant of both sides. With a sixth the sides differ, and 10,-5 on
    // a width of 100 leaves the text 10 to 95. Eight numbers give a text area inside the element
    // instead, with no slants: 10,5,50,-1 spans 10 to 60 across and, as the height is negative,
    // the full 0 to 30 down. A width of 200 does not fit in 100, so the text takes the full width
    // there.
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        const auto line = ParseElementLine(c.line);
        // An assertion, not an expectation: a wrong answer here ends the whole table at that case.
        ASSERT_EQ(line.has_value(), c.created);
        if (!line) continue;
        // The offset is added to x before the right edge is cut to the picture. In "Far" the
        // offset is held to 1048576, so left becomes 1048586 while right is cut to 299, and left
        // ends up greater than right.
        const ElementDescription d = MakeElementDescription(*line, normal, c.offsetX, 0);
        EXPECT_EQ(d.bounds, c.bounds);
        EXPECT_EQ(d.textRect, c.textRect);
        EXPECT_EQ(d.leftSlant, c.leftSlant);
        EXPECT_EQ(d.rightSlant, c.rightSlant);
        EXPECT_EQ(d.oneShot, c.oneShot);
    }
}

TEST(SkinDefinition, OutOfRangeSettingsLoadWithoutEffect) {
    TempFolder dir;
    WriteFile(dir.File("n.bmp"), MakeBmp(TestImage::Solid(30, 20, kNormal), BmpForm::Bits24));
    // 4294967551 is 2^32 + 255, which would pass as a valid 255 if it were squeezed into 32 bits.
    // OffsetX does not fit into 32 bits either, while OffsetY is the largest value that does.
    WriteText(dir.File("s.ini"),
              "[SCREEN]\nNormal=n.bmp\nOffsetX=-99999999999\nOffsetY=2147483647\n"
              "TransparentColor=4294967551,0,255\n[BUTTONPOS]\nb0=A, 10,10,5,5\n");
    const auto def = LoadSkinDefinition(dir.Path(), "s.ini", 0, 0);
    ASSERT_TRUE(def);
    EXPECT_FALSE(def->transparentColour);  // not 255 after wrapping
    // An offset out of range is clamped and keeps its sign, unlike an element line with such
    // numbers, which is dropped.
    EXPECT_EQ(def->offsetX, -kMaxSkinCoordinate);
    EXPECT_EQ(def->offsetY, kMaxSkinCoordinate);
    ASSERT_EQ(def->elements.size(), 1u);
    EXPECT_EQ(def->elements[0].bounds.left, 10 - kMaxSkinCoordinate);
    EXPECT_EQ(def->elements[0].bounds.top, 10 + kMaxSkinCoordinate);
}

TEST(SkinDefinition, ColoursAreSampledAtTheElementCentre) {
    TestImage img = TestImage::Solid(300, 200, kNormal);
    // The rest of the picture is kNormal, so sampling any other pixel gives a different colour.
    img.At(25, 40) = MakeColour(1, 2, 3);  // centre of (10,20)-(40,60)
    TempFolder dir;
    WriteFile(dir.File("n.bmp"), MakeBmp(img, BmpForm::Bits24));
    WriteText(dir.File("s.ini"), "[SCREEN]\nNormal=n.bmp\n[BUTTONPOS]\nk=Exit, 10,20,30,40\n");
    const auto def = LoadSkinDefinition(dir.Path(), "s.ini", 0, 0);
    ASSERT_TRUE(def);
    ASSERT_EQ(def->elements.size(), 1u);
    EXPECT_EQ(def->elements[0].backColour, MakeColour(1, 2, 3));
    // The text colour is the sampled one with every bit flipped: 1, 2, 3 gives 254, 253, 252.
    EXPECT_EQ(def->elements[0].textColour, MakeColour(1, 2, 3) ^ 0xFFFFFF);
}

TEST(SkinDefinition, TransparentColourNeedsThreeNumbersInRange) {
    const struct {
        const char* value;
        std::optional<uint32_t> expected;
    } cases[] = {{"255,0,255", MakeColour(255, 0, 255)},
                 {"256,0,0", std::nullopt},
                 {"1,2", std::nullopt},
                 {" 0, 128,7", MakeColour(0, 128, 7)},
                 {"0,128 ,7", std::nullopt}};  // the comma has to follow the number
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TempFolder dir;
        WriteFile(dir.File("n.bmp"), MakeBmp(TestImage::Solid(8, 8, kNormal), BmpForm::Bits24));
        WriteText(dir.File("s.ini"),
                  std::string("[SCREEN]\nNormal=n.bmp\nTransparentColor=") + c.value + "\n");
        const auto def = LoadSkinDefinition(dir.Path(), "s.ini", 0, 0);
        // A bad colour costs only the colour: the skin still loads, and transparentColour is left
        // without a value.
        ASSERT_TRUE(def);
        EXPECT_EQ(def->transparentColour, c.expected);
    }
}

TEST(SkinDefinition, LoadingKeepsFileOrderAndSkipsBadLines) {
    TempFolder dir;
    // "Broken" has nothing between the comma after its name and the first number, so it yields no
    // element. The two "Same" lines are both kept, which means a name does not identify one
    // element.
    WriteFlatSkin(
        dir, "s.ini",
        {"Same, 1,1,10,10", "Broken,1,1,10,10", "Other, 50,50,10,10", "Same, 100,100,5,5"});
    const auto def = LoadSkinDefinition(dir.Path(), "s.ini", 0, 0);
    ASSERT_TRUE(def);
    ASSERT_EQ(def->elements.size(), 3u);
    EXPECT_EQ(def->elements[0].name, u"Same");
    EXPECT_EQ(def->elements[1].name, u"Other");
    EXPECT_EQ(def->elements[2].name, u"Same");
    EXPECT_EQ(def->maskPath, dir.Path());  // no Mask key: the bare INI folder
}

TEST(SkinDefinition, MissingPartsOfASkin) {
    TempFolder dir;
    // No INI file, then an INI whose Normal image is missing: no skin.
    EXPECT_FALSE(LoadSkinDefinition(dir.Path(), "none.ini", 0, 0));
    // The Normal image is the one a skin cannot do without: its absence refuses the skin, while
    // the missing Over image below leaves only that picture empty.
    WriteText(dir.File("a.ini"), "[SCREEN]\nNormal=missing.bmp\n");
    EXPECT_FALSE(LoadSkinDefinition(dir.Path(), "a.ini", 0, 0));
    // Without [BUTTONPOS] the skin loads with no elements; optional images stay none.
    WriteFile(dir.File("n.bmp"), MakeBmp(TestImage::Solid(8, 8, kNormal), BmpForm::Bits24));
    // Section and key are in lower case here, with spaces around the equals sign and after the
    // file name, and the image still has to be found.
    WriteText(dir.File("b.ini"), "[screen]\nnormal = n.bmp \nOver=nothere.bmp\n");
    const auto def = LoadSkinDefinition(dir.Path(), "b.ini", 0, 0);
    ASSERT_TRUE(def);
    EXPECT_TRUE(def->elements.empty());
    EXPECT_FALSE(def->over);
}

TEST(SkinDefinition, ImagesComeFromTheIniFolderAndPointersFromTheGivenFolder) {
    TempFolder dir;
    // The subfolder has to exist before files can be written into it.
    QDir().mkpath(QString::fromStdString(dir.File("Sub")));
    WriteFile(dir.File("Sub/n.bmp"), MakeBmp(TestImage::Solid(8, 8, kNormal), BmpForm::Bits24));
    WriteText(dir.File("Sub/s.ini"), "[SCREEN]\nNormal=n.bmp\nMask=m.bmp\n");
    // Pointer up: the key colour is the left edge's middle row; right: bottom edge's middle column.
    TestImage up = TestImage::Solid(6, 4, MakeColour(9, 9, 9));
    // The picture is 6 x 4, so the middle row is 4 / 2 = 2 on the left edge x = 0. For the right
    // arrow the middle column is 6 / 2 = 3 on the bottom row y = 3.
    up.At(0, 2) = MakeColour(255, 0, 255);
    WriteFile(dir.File("scroll_arrow_up.bmp"), MakeBmp(up, BmpForm::Bits24));
    TestImage right = TestImage::Solid(6, 4, MakeColour(9, 9, 9));
    right.At(3, 3) = MakeColour(0, 255, 0);
    WriteFile(dir.File("scroll_arrow_right.bmp"), MakeBmp(right, BmpForm::Bits24));
    // The backslash in the INI's name counts as a folder separator, so iniFolder comes out with
    // forward slashes and a closing one.
    const auto def = LoadSkinDefinition(dir.Path(), "Sub\\s.ini", 0, 0);
    ASSERT_TRUE(def);
    EXPECT_EQ(def->iniFolder, dir.Path() + "Sub/");
    // No m.bmp was written: maskPath is only put together here, and a set path does not mean that
    // the file exists.
    EXPECT_EQ(def->maskPath, dir.Path() + "Sub/m.bmp");
    EXPECT_EQ(def->pointerKeys[0], MakeColour(255, 0, 255));
    EXPECT_EQ(def->pointerKeys[6], MakeColour(0, 255, 0));
    // A pointer without a file has no picture and a key of 0. As 0 can also be a sampled colour,
    // test the pointer and not its key.
    EXPECT_FALSE(def->pointers[2]);
    EXPECT_EQ(def->pointerKeys[2], 0u);
}

TEST(SkinDefinition, ImageNamesCannotLeaveTheSkinFolder) {
    // Backslashes become slashes. A name that climbs out with ".." or starts at the root gives an
    // empty path, which callers have to take as a refusal.
    EXPECT_EQ(JoinSkinPath("/s/", "a\\b.bmp"), "/s/a/b.bmp");
    EXPECT_EQ(JoinSkinPath("/s/", "../secret.bmp"), "");
    EXPECT_EQ(JoinSkinPath("/s/", "/etc/x.bmp"), "");
}

TEST(SkinImage, BitmapDepthsAndRowOrders) {
    // Five pixels a row make the padding count: 24-bit rows hold 15 bytes and are stored as 16.
    // The marked pixels are not symmetric, so flipped rows, mirrored columns or swapped channels
    // show up. All channels are 0 or 255, which survive the reduction to 5 or 6 bits exactly.
    TestImage img = TestImage::Solid(5, 3, MakeColour(0, 0, 0));
    img.At(0, 0) = MakeColour(255, 0, 0);
    img.At(4, 0) = MakeColour(0, 255, 0);
    img.At(2, 2) = MakeColour(0, 0, 255);
    img.At(1, 1) = MakeColour(255, 255, 255);
    for (BmpForm form : {BmpForm::Bits24, BmpForm::Bits24TopDown, BmpForm::Bits32,
                         BmpForm::Bits16_565, BmpForm::Bits16_555, BmpForm::Bits8}) {
        SCOPED_TRACE(static_cast<int>(form));
        std::string error;
        const auto raw = DecodeBmp(MakeBmp(img, form), error);
        ASSERT_TRUE(raw) << error;
        const SkinBitmap b = BmpTo24(*raw);
        ASSERT_EQ(b.Width(), 5);
        ASSERT_EQ(b.Height(), 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) EXPECT_EQ(b.Pixel(x, y), img.At(x, y)) << x << "," << y;
        }
    }
}

TEST(SkinImage, JpegByExtensionInAnyCaseAndBitmapOtherwise) {
    TempFolder dir;
    const TestImage img = TestImage::Solid(40, 24, MakeColour(200, 40, 40));
    // The capital letters check that the extension is compared without regard to case.
    WriteFile(dir.File("n.JPEG"), MakeJpeg(img));
    WriteFile(dir.File("b.png"), MakeBmp(img, BmpForm::Bits24));  // a bitmap under another name
    for (const char* name : {"n.JPEG", "b.png"}) {
        SCOPED_TRACE(name);
        const auto b = LoadSkinImage(dir.File(name), 0, 0);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->Width(), 40);
        EXPECT_EQ(b->Height(), 24);
        // JPEG is lossy, so the colour may be off by a few steps. The middle of a flat picture is
        // sampled.
        const uint32_t c = b->Pixel(20, 12);
        EXPECT_NEAR(RedOf(c), 200, 6);
        EXPECT_NEAR(GreenOf(c), 40, 6);
        EXPECT_NEAR(BlueOf(c), 40, 6);
    }
    // Cut, never scaled: the left and top parts stay.
    TestImage marked = img;
    // (9, 4) is the last pixel that a cut to 10 x 5 keeps, so a cut from the wrong side or a
    // scaled picture would lose it.
    marked.At(9, 4) = MakeColour(1, 2, 3);
    WriteFile(dir.File("m.bmp"), MakeBmp(marked, BmpForm::Bits24));
    const auto cut = LoadSkinImage(dir.File("m.bmp"), 10, 5);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->Width(), 10);
    EXPECT_EQ(cut->Height(), 5);
    EXPECT_EQ(cut->Pixel(9, 4), MakeColour(1, 2, 3));
}

// An 8 x 8 JPEG whose frame header claims another size.
std::vector<uint8_t> JpegClaiming(int width, int height) {
    // Only the size fields are changed; the compressed data still describes 8 x 8 pixels.
    std::vector<uint8_t> f = MakeJpeg(TestImage::Solid(8, 8, kNormal));
    // Starts behind the two-byte start marker and walks from segment to segment. The bound keeps
    // the furthest access, f[i + 8], inside the file.
    for (size_t i = 2; i + 9 < f.size();) {
        EXPECT_EQ(f[i], 0xFF);
        // 0xC0 marks a baseline frame header. Its sizes are stored high byte first: a width of
        // 4097, 0x1001, becomes 0x10, 0x01.
        if (f[i + 1] == 0xC0) {  // length, precision, height, width
            f[i + 5] = static_cast<uint8_t>(height >> 8);
            f[i + 6] = static_cast<uint8_t>(height);
            f[i + 7] = static_cast<uint8_t>(width >> 8);
            f[i + 8] = static_cast<uint8_t>(width);
            return f;
        }
        // A segment's length counts its own two bytes but not the two of the marker, hence the
        // added 2.
        i += 2 + (f[i + 2] << 8 | f[i + 3]);
    }
    ADD_FAILURE() << "no frame header";
    return f;
}

// A bitmap header for the size and depth (a grey palette up to 8 bits) and pixelBytes bytes of
// pixel data, whatever the size needs.
std::vector<uint8_t> BmpClaiming(int width, int height, int bpp, size_t pixelBytes) {
    // One palette entry for each value a pixel can have: 2 at 1 bit, 256 at 8 bits, none for
    // deeper formats.
    const uint32_t colours = bpp <= 8 ? 1u << bpp : 0;
    // File header, info header and four bytes per palette entry: at 1 bit the pixels start at 14 +
    // 40 + 8 = 62.
    const uint32_t offset = 14 + 40 + 4 * colours;
    std::vector<uint8_t> f{'B', 'M'};
    PutLe(f, offset + static_cast<uint32_t>(pixelBytes), 4);
    PutLe(f, 0, 4);
    PutLe(f, offset, 4);
    PutLe(f, 40, 4);
    PutLe(f, static_cast<uint32_t>(width), 4);
    PutLe(f, static_cast<uint32_t>(height), 4);
    PutLe(f, 1, 2);
    PutLe(f, static_cast<uint32_t>(bpp), 2);
    // Compression, image size, both resolutions and the two colour counts. Zero means uncompressed
    // and, for the colours used, the full palette of the depth.
    for (int i = 0; i < 6; ++i) PutLe(f, 0, 4);
    for (uint32_t c = 0; c < colours; ++c) PutLe(f, c * 0x010101u, 4);
    // The rows are zeros, and pixelBytes alone decides how many there are, so a file can hold less
    // than its header promises.
    f.resize(offset + pixelBytes, 0);
    return f;
}

size_t BmpRowsBytes(int width, int height, int bpp) {
    // Rows are padded to 32 bits: 2000 pixels at 1 bit give 2031 / 32 = 63 words, or 252 bytes,
    // where 250 would hold the pixels.
    return static_cast<size_t>((width * bpp + 31) / 32 * 4) * height;
}

TEST(SkinImage, SizesAreCheckedAgainstTheLimitsAndTheFileBeforeDecoding) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool jpeg;
        bool loads;
    };
    // Refused cases are built to fail one check at a time. 16385 x 8 is just 131,080 pixels with
    // all rows present, so the side is what counts; 16000 x 1000 at 24 bits needs 48,000,000 bytes
    // and brings 64.
    const Case cases[] = {
        {"jpeg as it is", JpegClaiming(8, 8), true, true},
        {"jpeg, a side beyond the limit", JpegClaiming(20000, 8), true, false},
        {"jpeg, more pixels than the limit", JpegClaiming(4097, 4096), true, false},
        {"jpeg, far more pixels than the limit", JpegClaiming(16000, 16000), true, false},
        {"jpeg, more pixels than its bytes can describe", JpegClaiming(1200, 1200), true, false},
        {"jpeg, a window of the default skin's size",
         MakeJpeg(TestImage::Solid(1000, 640, kNormal)), true, true},
        {"bitmap as it is", BmpClaiming(2000, 10, 1, BmpRowsBytes(2000, 10, 1)), false, true},
        {"bitmap without its pixel rows", BmpClaiming(16000, 1000, 24, 64), false, false},
        {"bitmap, a side beyond the limit", BmpClaiming(16385, 8, 1, BmpRowsBytes(16385, 8, 1)),
         false, false},
        {"bitmap, more pixels than the limit",
         BmpClaiming(4097, 4097, 1, BmpRowsBytes(4097, 4097, 1)), false, false},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        // Both arms must have the same type, so the two bitmap steps are wrapped in a lambda that
        // returns an optional like DecodeJpeg.
        const auto image = c.jpeg ? DecodeJpeg(c.file, error) : [&]() -> std::optional<SkinBitmap> {
            auto raw = DecodeBmp(c.file, error);
            if (!raw) return std::nullopt;
            return BmpTo24(*raw);
        }();
        EXPECT_EQ(image.has_value(), c.loads) << error;
        // The decoders' contract: the error text is filled exactly when there is no image.
        EXPECT_EQ(error.empty(), c.loads) << error;
        // Through the loader as a skin file, too.
        const std::string path = dir.File(c.jpeg ? "i.jpg" : "i.bmp");
        WriteFile(path, c.file);
        // Refused files are logged, which would clutter the test output. The handler applies to
        // the whole process, so the old one is put back right after the load.
        QtMessageHandler old =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        EXPECT_EQ(LoadSkinImage(path, 0, 0).has_value(), c.loads);
        qInstallMessageHandler(old);
    }
}

namespace {
// Globals, because a Qt message handler is a plain function pointer and cannot carry state. Reset
// the counter before installing the handler.
int g_warnings = 0;
std::string g_lastWarning;
// Counts messages of every type, so a debug line logged during the load would also raise the
// number.
void CountWarnings(QtMsgType, const QMessageLogContext&, const QString& msg) {
    ++g_warnings;
    g_lastWarning = msg.toStdString();
}
}  // namespace

TEST(SkinImage, AnInvalidFileGivesNoImageAndOneLogLine) {
    TempFolder dir;
    WriteText(dir.File("bad.bmp"), "this is not a bitmap at all");
    WriteText(dir.File("bad.jpg"), "nor is this a JPEG");
    for (const char* name : {"bad.bmp", "bad.jpg"}) {
        g_warnings = 0;
        QtMessageHandler old = qInstallMessageHandler(CountWarnings);
        const auto b = LoadSkinImage(dir.File(name), 0, 0);
        qInstallMessageHandler(old);
        EXPECT_FALSE(b);
        EXPECT_EQ(g_warnings, 1);
        EXPECT_NE(g_lastWarning.find(name), std::string::npos) << g_lastWarning;
    }
    // A missing file or a name without extension is simply no image.
    g_warnings = 0;
    QtMessageHandler old = qInstallMessageHandler(CountWarnings);
    EXPECT_FALSE(LoadSkinImage(dir.File("missing.bmp"), 0, 0));
    EXPECT_FALSE(LoadSkinImage(dir.File("bad"), 0, 0));
    qInstallMessageHandler(old);
    EXPECT_EQ(g_warnings, 0);
}

TEST(SkinMask, RunsPerPixelDepth) {
    // White is outside; two runs on row 0 (one reaching the row's end), one on row 1.
    const uint32_t W = 0xFFFFFF, K = MakeColour(10, 200, 30);
    TestImage img{6, 2, {K, K, W, W, K, K, /**/ W, K, K, K, W, W}};
    // Right and bottom are exclusive: columns 0 and 1 of row 0 give {0, 0, 2, 1}. Runs are listed
    // from the top row down, left to right, also for bitmaps stored bottom row first.
    const std::vector<Rect> expected = {{0, 0, 2, 1}, {4, 0, 6, 1}, {1, 1, 4, 2}};
    for (BmpForm form : {BmpForm::Bits8, BmpForm::Bits16_565, BmpForm::Bits16_555, BmpForm::Bits24,
                         BmpForm::Bits24TopDown, BmpForm::Bits32}) {
        SCOPED_TRACE(static_cast<int>(form));
        std::string error;
        const auto raw = DecodeBmp(MakeBmp(img, form), error);
        ASSERT_TRUE(raw);
        const auto runs = MaskRuns(*raw, W);
        ASSERT_TRUE(runs);
        EXPECT_EQ(*runs, expected);
    }
    // A colour that only matches after reduction to 16 bits is still "outside" there.
    TestImage near{2, 1, {MakeColour(252, 252, 252), K}};
    std::string error;
    const auto raw16 = DecodeBmp(MakeBmp(near, BmpForm::Bits16_565), error);
    ASSERT_TRUE(raw16);
    // 252 and 255 are the same in 16 bits: both give 31 in five bits and 63 in six. So the first
    // pixel is outside here, while at 24 bits it differs from white and joins the run.
    EXPECT_EQ(*MaskRuns(*raw16, W), (std::vector<Rect>{{1, 0, 2, 1}}));
    const auto raw24 = DecodeBmp(MakeBmp(near, BmpForm::Bits24), error);
    EXPECT_EQ(*MaskRuns(*raw24, W), (std::vector<Rect>{{0, 0, 2, 1}}));
}

TEST(SkinImage, LargeFilesReadInPlaceGiveTheSamePictureAndMask) {
    // Big enough to be mapped rather than read; both row orders.
    TestImage img = TestImage::Solid(400, 300, 0xFFFFFF);
    for (int y = 0; y < 300; ++y) {
        // The marks shift by 7 columns from row to row, and their green follows y, so rows read in
        // the wrong order or from the wrong place do not match.
        for (int x = (y * 7) % 50; x < 400; x += 53) img.At(x, y) = MakeColour(x % 256, y % 256, 9);
    }
    TempFolder dir;
    for (BmpForm form : {BmpForm::Bits24, BmpForm::Bits24TopDown}) {
        SCOPED_TRACE(static_cast<int>(form));
        const std::vector<uint8_t> bytes = MakeBmp(img, form);
        // 300 rows of 1200 bytes make 360,000. The check keeps the test from silently falling
        // below the size it is about if the picture is changed.
        ASSERT_GT(bytes.size(), 300'000u);
        WriteFile(dir.File("big.bmp"), bytes);
        const auto loaded = LoadSkinImage(dir.File("big.bmp"), 0, 0);
        ASSERT_TRUE(loaded);
        for (int y = 0; y < 300; ++y) {
            for (int x = 0; x < 400; ++x)
                ASSERT_EQ(loaded->Pixel(x, y), img.At(x, y)) << x << "," << y;
        }
        std::string error;
        const auto raw = DecodeBmp(bytes, error);
        ASSERT_TRUE(raw);
        EXPECT_EQ(LoadMaskRuns(dir.File("big.bmp"), 0xFFFFFF), MaskRuns(*raw, 0xFFFFFF));
    }
    // A file cut short in its pixel data is refused, mapped or not.
    std::vector<uint8_t> cut = MakeBmp(img, BmpForm::Bits24);
    // The header still promises all rows, and only the last 10 bytes of pixels are gone.
    cut.resize(cut.size() - 10);
    WriteFile(dir.File("cut.bmp"), cut);
    EXPECT_FALSE(LoadSkinImage(dir.File("cut.bmp"), 0, 0));
    EXPECT_FALSE(LoadMaskRuns(dir.File("cut.bmp"), 0xFFFFFF));
}

TEST(SkinIni, ReaderRules) {
    // Covers a byte order mark, a comment, CRLF line ends, a quoted value with a blank after it
    // and repeated keys. Value gives the first entry of a repeated key, whereas Keys lists each
    // occurrence in file order.
    const SkinIni ini = SkinIni::Parse(
        "\xEF\xBB\xBF; comment\r\n[Screen]\r\nNormal = \"a b.bmp\" \r\nnormal=second\r\n"
        "[BUTTONPOS]\nz=1\na=2\nz=3\n");
    EXPECT_EQ(ini.Value("SCREEN", "NORMAL"), "a b.bmp");
    EXPECT_EQ(ini.Keys("buttonpos"), (std::vector<std::string>{"z", "a", "z"}));
    EXPECT_EQ(ini.Value("BUTTONPOS", "z"), "1");
    EXPECT_FALSE(ini.HasSection("none"));
}

}  // namespace
}  // namespace kt57::gui::test
