/*
 * Builds the input that skin tests need and the host their skins run against. MakeBmp or MakeJpeg
 * encodes a TestImage to bytes, and WriteFile puts them in a TempFolder; WriteFlatSkin does this
 * for a whole skin, five images and the INI that names them. Because each flat image has its own
 * colour, one pixel read back from the window picture shows which state was drawn. TestHost
 * answers the skin's questions about the desktop from public fields, so a test sets those fields
 * before it sends input.
 */
#pragma once

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <QTemporaryDir>
#include <QWidget>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/QueuedEventLoop.h"
#include "skin/SkinBitmap.h"
#include "skin/SkinHost.h"

namespace kt57::gui::test {

// Pixels given as 0x00BBGGRR, row by row from the top.
struct TestImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    static TestImage Solid(int w, int h, uint32_t colour) {
        return TestImage{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, colour)};
    }
    // x must stay below width: in a 10 pixel wide image At(10, 0) is index 10, the first pixel of
    // row 1.
    uint32_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Lowest byte first, and bytes above the count are dropped: 0xF800 in 4 bytes becomes 00 F8 00 00.
inline void PutLe(std::vector<uint8_t>& v, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

enum class BmpForm { Bits24, Bits24TopDown, Bits32, Bits16_565, Bits16_555, Bits8 };

// A Windows bitmap of the picture in the given form (8 bits: the picture's colours become the
// palette, at most 256).
inline std::vector<uint8_t> MakeBmp(const TestImage& img, BmpForm form) {
    int bpp = 24;
    uint32_t compression = 0;
    std::vector<uint32_t> palette;
    switch (form) {
        case BmpForm::Bits32:
            bpp = 32;
            break;
        case BmpForm::Bits16_565:
            bpp = 16;
            // BI_BITFIELDS: three colour masks follow the header. Below, this value also selects
            // the 5-6-5 packing.
            compression = 3;
            break;
        case BmpForm::Bits16_555:
            // Compression stays 0, which for 16 bits means 5-5-5 without masks.
            bpp = 16;
            break;
        case BmpForm::Bits8:
            bpp = 8;
            for (uint32_t c : img.pixels) {
                // Equal colours share one entry, in order of first appearance. A pixel stores its
                // index in one byte, hence the limit of 256.
                if (std::find(palette.begin(), palette.end(), c) == palette.end())
                    palette.push_back(c);
            }
            break;
        default:
            break;
    }
    // Rows are padded to a multiple of 4 bytes: 61 pixels at 24 bits are 183 bytes, and (1464 +
    // 31) / 32 * 4 gives 184.
    const int rowBytes = ((img.width * bpp + 31) / 32) * 4;
    const uint32_t masksBytes = compression == 3 ? 12 : 0;
    const uint32_t paletteBytes = static_cast<uint32_t>(palette.size()) * 4;
    // File header, info header, then masks or palette; 5-6-5 pixels therefore start at 14 + 40 +
    // 12 = 66.
    const uint32_t offset = 14 + 40 + masksBytes + paletteBytes;
    std::vector<uint8_t> f;
    f.push_back('B');
    f.push_back('M');
    PutLe(f, offset + rowBytes * img.height, 4);
    PutLe(f, 0, 4);
    PutLe(f, offset, 4);
    PutLe(f, 40, 4);
    PutLe(f, static_cast<uint32_t>(img.width), 4);
    const bool topDown = form == BmpForm::Bits24TopDown;
    // A negative height marks the rows as stored from the top; it must agree with the row order
    // chosen in the loop below.
    PutLe(f, static_cast<uint32_t>(topDown ? -img.height : img.height), 4);
    PutLe(f, 1, 2);
    PutLe(f, bpp, 2);
    PutLe(f, compression, 4);
    PutLe(f, rowBytes * img.height, 4);
    PutLe(f, 3780, 4);
    PutLe(f, 3780, 4);
    // The real count is needed for a short palette, since 0 would mean all 256 entries at 8 bits.
    PutLe(f, static_cast<uint32_t>(palette.size()), 4);
    PutLe(f, 0, 4);
    if (compression == 3) {
        // Red, green and blue masks, matching the shifts used for the pixels below.
        PutLe(f, 0xF800, 4);
        PutLe(f, 0x07E0, 4);
        PutLe(f, 0x001F, 4);
    }
    for (uint32_t c : palette) {
        f.push_back(static_cast<uint8_t>(BlueOf(c)));
        f.push_back(static_cast<uint8_t>(GreenOf(c)));
        f.push_back(static_cast<uint8_t>(RedOf(c)));
        f.push_back(0);
    }
    for (int i = 0; i < img.height; ++i) {
        // Bottom-up files begin with the last row: at height 41, i = 0 writes y = 40.
        const int y = topDown ? i : img.height - 1 - i;
        std::vector<uint8_t> row;
        for (int x = 0; x < img.width; ++x) {
            const uint32_t c = img.pixels[static_cast<size_t>(y) * img.width + x];
            const int r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
            switch (bpp) {
                case 8:
                    // The search always finds the colour, as the palette was collected from these
                    // same pixels.
                    row.push_back(static_cast<uint8_t>(
                        std::find(palette.begin(), palette.end(), c) - palette.begin()));
                    break;
                case 16:
                    if (compression == 3) {
                        // The low bits are lost: colour 20, 30, 40 is stored as 2, 7, 5, so a
                        // decoded pixel need not equal the source.
                        PutLe(row, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3), 2);
                    } else {
                        PutLe(row, ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3), 2);
                    }
                    break;
                case 32:
                    row.insert(row.end(), {static_cast<uint8_t>(b), static_cast<uint8_t>(g),
                                           static_cast<uint8_t>(r), 0});
                    break;
                default:
                    row.insert(row.end(), {static_cast<uint8_t>(b), static_cast<uint8_t>(g),
                                           static_cast<uint8_t>(r)});
            }
        }
        row.resize(rowBytes, 0);
        f.insert(f.end(), row.begin(), row.end());
    }
    return f;
}

// JPEG is lossy even at quality 95 without chroma subsampling, so compare two decoded pictures
// rather than expecting the exact source colours.
inline std::vector<uint8_t> MakeJpeg(const TestImage& img) {
    std::vector<uint8_t> bgr;
    for (uint32_t c : img.pixels) {
        bgr.insert(bgr.end(), {static_cast<uint8_t>(BlueOf(c)), static_cast<uint8_t>(GreenOf(c)),
                               static_cast<uint8_t>(RedOf(c))});
    }
    tjhandle h = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(h, bgr.data(), img.width, img.width * 3, img.height, TJPF_BGR, &out, &size,
                TJSAMP_444, 95, 0);
    // TurboJPEG allocated the buffer because out was null; copy it before tjFree releases it.
    std::vector<uint8_t> result(out, out + size);
    tjFree(out);
    tjDestroy(h);
    return result;
}

// The temporary stream closes at the end of the statement, so the file is complete on return. An
// existing file is replaced, which lets a test swap an image.
inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// State images of the test skins: one flat colour each, so a pixel tells the state it came from.
constexpr uint32_t kNormal = MakeColour(20, 30, 40);
constexpr uint32_t kOver = MakeColour(60, 70, 80);
constexpr uint32_t kDown = MakeColour(100, 110, 120);
constexpr uint32_t kDisable = MakeColour(140, 150, 160);
constexpr uint32_t kHide = MakeColour(180, 190, 200);

// The directory and its files are deleted with this object, so keep it alive while a skin may
// still read from it.
class TempFolder {
  public:
    std::string Path() const { return dir_.path().toStdString() + "/"; }
    std::string File(const std::string& name) const { return Path() + name; }

  private:
    QTemporaryDir dir_;
};

// Writes the five flat state images and an INI with the given [BUTTONPOS] lines.
inline void WriteFlatSkin(const TempFolder& dir, const std::string& ini,
                          const std::vector<std::string>& lines, int w = 300, int h = 200,
                          const std::string& extraScreen = "") {
    WriteFile(dir.File("n.bmp"), MakeBmp(TestImage::Solid(w, h, kNormal), BmpForm::Bits24));
    WriteFile(dir.File("o.bmp"), MakeBmp(TestImage::Solid(w, h, kOver), BmpForm::Bits24));
    WriteFile(dir.File("d.bmp"), MakeBmp(TestImage::Solid(w, h, kDown), BmpForm::Bits24));
    WriteFile(dir.File("x.bmp"), MakeBmp(TestImage::Solid(w, h, kDisable), BmpForm::Bits24));
    WriteFile(dir.File("h.bmp"), MakeBmp(TestImage::Solid(w, h, kHide), BmpForm::Bits24));
    // extraScreen lands inside [SCREEN] and must end with a newline, or the [BUTTONPOS] header
    // would join its last line.
    std::string text =
        "[SCREEN]\nNormal=n.bmp\nOver=o.bmp\nDown=d.bmp\nDisable=x.bmp\nHide=h.bmp\n" +
        extraScreen + "[BUTTONPOS]\n";
    int i = 0;
    // Keys are numbered from 0 in list order: the first line "A, 10,10,40,20" becomes "b0=A,
    // 10,10,40,20".
    for (const auto& l : lines) text += "b" + std::to_string(i++) + "=" + l + "\n";
    WriteText(dir.File(ini), text);
}

// A host on virtual time whose desktop the test controls.
class TestHost : public SkinHost {
  public:
    static constexpr uint32_t kCheckWord = 0x4B543537;

    platform::EventLoop& Loop() override { return loop; }
    SkinEventNesting& EventNesting() override { return nesting; }
    uint32_t MessageCheckWord() const override { return kCheckWord; }
    BalloonHint* Balloon() override { return balloon; }
    bool IsForeground(const QWidget*) const override { return foreground; }
    QPoint CursorPos() const override { return cursor; }
    bool PrimaryButtonDown() const override { return button; }
    // The position is ignored. Tests set this to the skin's image control, which they can do only
    // once the skin exists.
    QWidget* WidgetAt(QPoint) const override { return under; }
    QRect AvailableScreen(const QWidget*) const override { return screen; }
    QRect FitArea(const QWidget*) const override { return screen; }
    double DevicePixelRatio(const QWidget*) const override { return ratio; }

    platform::VirtualEventLoop loop;
    SkinEventNesting nesting;
    BalloonHint* balloon = nullptr;
    bool foreground = true;
    QPoint cursor;
    bool button = false;
    QWidget* under = nullptr;
    double ratio = 1.0;
    QRect screen{0, 0, 1600, 1000};
};

}  // namespace kt57::gui::test
