#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "skin/FileBytes.h"
#include "skin/SkinBitmap.h"

namespace kt57::gui {

class SkinImagePrefetch;

// What a skin image may be, checked from the file's header before anything is allocated, so a
// small crafted file cannot make the loader allocate and decode gigabytes:
// - each side at most kMaxSkinImageSide pixels, and at most kMaxSkinImagePixels in all (a
//   4096 x 4096 picture, 48 MiB at 24 bits; the largest window of the default skin is 1000 x
//   640);
// - a bitmap's pixel rows lie inside the file;
// - a JPEG has at most kMaxJpegPixelsPerByte pixels for each byte of the file. A Huffman-coded
//   JPEG spends at least one bit on every 8 x 8 block of every component, so it cannot describe
//   more than 512 pixels a byte; the images of the default skin use fewer than 20. A header that
//   claims more describes a picture the data is not there for (the decoder would invent the
//   rest).
constexpr int kMaxSkinImageSide = 16384;
constexpr int64_t kMaxSkinImagePixels = int64_t{4096} * 4096;
constexpr int64_t kMaxJpegPixelsPerByte = 1024;

// A Windows bitmap file as it is stored: the pixel rows at their own depth (top-down after
// decoding), with the palette or the channel masks needed to read them.
struct BmpRaw {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int rowBytes = 0;
    std::vector<uint32_t> palette;                      // 0x00BBGGRR per entry
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;  // 16 and 32 bits
    // The rows are read where the file holds them (no copy): the top row and the distance from
    // one row to the next below it (negative for a bottom-up file).
    FileBytes file;
    const uint8_t* top = nullptr;
    ptrdiff_t step = 0;

    const uint8_t* Row(int y) const { return top + static_cast<ptrdiff_t>(y) * step; }
};

// Decodes an uncompressed or bit-field BMP (1, 4, 8, 16, 24 or 32 bits per pixel, bottom-up or
// top-down). On failure, error says why.
std::optional<BmpRaw> DecodeBmp(FileBytes file, std::string& error);
std::optional<BmpRaw> DecodeBmp(std::vector<uint8_t> file, std::string& error);
// The raw bitmap as 24-bit blue-green-red rows.
SkinBitmap BmpTo24(const BmpRaw& raw);
// Decodes a JPEG in libjpeg-turbo's fastest mode into blue-green-red rows.
std::optional<SkinBitmap> DecodeJpeg(const uint8_t* data, size_t size, std::string& error);
inline std::optional<SkinBitmap> DecodeJpeg(const std::vector<uint8_t>& file, std::string& error) {
    return DecodeJpeg(file.data(), file.size(), error);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);

// The name of an image's version at twice the size: "a/b/c.bmp" -> "a/b/c@2x.bmp" (the suffix
// goes before the extension of the file name; a name without one gets it at the end). "" for "".
std::string HighDpiPath(const std::string& path);
// Loads an image for a picture drawn at scale (1 or 2): at 2 the @2x file when there is one,
// else the 1x file with each pixel doubled. maxWidth/maxHeight are in 1x pixels.
std::optional<SkinBitmap> LoadSkinImageAt(const std::string& path, int scale, int maxWidth,
                                          int maxHeight, SkinImagePrefetch* prefetch = nullptr);

// Loads a skin image: ".jpg"/".jpeg" (any case) as JPEG, anything else as a Windows bitmap.
// A missing path, a path without an extension, a missing file or an image of zero size gives
// none; so does a file that is not a valid image, which also writes one warning naming it.
// maxWidth/maxHeight > 0 cut the image (left and top parts kept); nothing is scaled.
// With a prefetch, a file it has decoded already is taken from there.
std::optional<SkinBitmap> LoadSkinImage(const std::string& path, int maxWidth, int maxHeight,
                                        SkinImagePrefetch* prefetch = nullptr);
// The decoding part of LoadSkinImage, without the warning and the cut: none with an empty error
// for no file, none with the reason for a file that is not a valid image.
std::optional<SkinBitmap> DecodeSkinImageFile(const std::string& path, std::string& error);

// The window-shape runs of a mask bitmap: for each row, top to bottom, the runs of pixels that
// differ from outsideColour as one-pixel-high rectangles. None for a missing or unreadable file
// or an unsupported depth (8, 16, 24 and 32 bits are supported).
std::optional<std::vector<Rect>> LoadMaskRuns(const std::string& path, uint32_t outsideColour);
std::optional<std::vector<Rect>> MaskRuns(const BmpRaw& raw, uint32_t outsideColour);

}  // namespace kt57::gui
