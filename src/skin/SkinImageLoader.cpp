/*
 * Turns a skin picture file into a 24-bit bitmap, or a mask bitmap into row rectangles.
 * LoadSkinImageAt tries the double-size file first and falls back to the plain one; both go
 * through LoadSkinImage, which takes a prefetched result or calls DecodeSkinImageFile, where the
 * extension chooses between JPEG and BMP. DecodeBmp checks header, palette and pixel sizes against
 * the file length and leaves the pixels in the file's bytes, so BmpTo24 and MaskRuns read rows
 * without further checks. Failure comes back as none, and the error text separates an unusable
 * file from an absent one.
 */
#include "skin/SkinImageLoader.h"

#include "skin/SkinImagePrefetch.h"

#include <turbojpeg.h>

#include <QDebug>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace kt57::gui {

namespace {

// Built byte by byte, so the result depends neither on the host's byte order nor on the alignment
// of p.
uint32_t Le16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
    // The top byte is widened to unsigned first; as an int, a value of 128 or more would be
    // shifted into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Position of the lowest set bit: 0x03E0 gives 5. An empty mask gives 0; without that test the
// loop would never end.
int ShiftOf(uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Counts the unbroken ones from the lowest set bit up, so 0x03E0 gives 5 and an empty mask 0.
int WidthOf(uint32_t mask) {
    mask >>= ShiftOf(mask);
    int w = 0;
    while (mask & 1u) {
        mask >>= 1;
        ++w;
    }
    return w;
}

// Scales a channel read through mask to 0 ... 255.
int Channel(uint32_t pixel, uint32_t mask) {
    if (!mask) return 0;
    const uint32_t max = mask >> ShiftOf(mask);
    const uint32_t v = (pixel & mask) >> ShiftOf(mask);
    // Adding half of max rounds to nearest: a 5-bit value of 16 gives (4080 + 15) / 31 = 132, and
    // the full value 31 gives 255.
    return static_cast<int>((v * 255 + max / 2) / max);
}

// The colour in the pixel format described by the masks, as the file stores it.
uint32_t Reduce(uint32_t colour, uint32_t rm, uint32_t gm, uint32_t bm) {
    // Low bits are cut off, not rounded: red 200 under mask 0x7C00 is 200 >> 3 = 25, stored as 25
    // << 10 = 0x6400. Channels wider than 8 bits are shifted up instead, leaving their low bits
    // zero.
    auto part = [](int c, uint32_t mask) -> uint32_t {
        const int w = WidthOf(mask);
        if (w == 0) return 0;
        const uint32_t v =
            w >= 8 ? static_cast<uint32_t>(c) << (w - 8) : static_cast<uint32_t>(c) >> (8 - w);
        return (v << ShiftOf(mask)) & mask;
    };
    return part(RedOf(colour), rm) | part(GreenOf(colour), gm) | part(BlueOf(colour), bm);
}

// The size limits every skin image is held to; error says which one failed.
bool WithinSizeLimits(int64_t width, int64_t height, std::string& error) {
    // Taking 64-bit sizes lets callers pass unchecked header values: the product below cannot
    // overflow for 32-bit sides.
    if (width <= 0 || height <= 0) {
        error = "bad picture size";
        return false;
    }
    if (width > kMaxSkinImageSide || height > kMaxSkinImageSide ||
        width * height > kMaxSkinImagePixels) {
        error = "picture too large for a skin (" + std::to_string(width) + " x " +
                std::to_string(height) + ")";
        return false;
    }
    return true;
}

// Compares without regard to case, so ".JPG" counts too. The lambda takes unsigned char because
// tolower is undefined for negative values.
bool HasJpegExtension(const std::string& ext) {
    std::string e = ext;
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
    return e == ".jpg" || e == ".jpeg";
}

}  // namespace

// An empty file is a success with an empty vector. When the read itself fails, out has already
// been resized, so its content means nothing after false.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    in.seekg(0, std::ios::beg);
    out.resize(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), size)) return false;
    return true;
}

std::optional<BmpRaw> DecodeBmp(std::vector<uint8_t> file, std::string& error) {
    return DecodeBmp(FileBytes(std::move(file)), error);
}

std::optional<BmpRaw> DecodeBmp(FileBytes file, std::string& error) {
    const FileBytes& f = file;
    const size_t n = f.size();
    // 26 bytes are the 14-byte file header plus the smallest info header, 12 bytes, so the fixed
    // fields read before the next length check are present.
    if (n < 26 || f[0] != 'B' || f[1] != 'M') {
        error = "not a Windows bitmap";
        return std::nullopt;
    }
    const uint32_t dataOffset = Le32(&f[10]);
    const uint32_t headerSize = Le32(&f[14]);
    // Once this holds, the fields of the chosen header can be read without more checks: the
    // largest offset used below, 46 + 4 bytes, lies inside 14 + 40.
    if (14 + static_cast<size_t>(headerSize) > n) {
        error = "truncated header";
        return std::nullopt;
    }
    BmpRaw raw;
    int64_t height = 0;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    size_t paletteOffset = 14 + headerSize;
    int paletteEntryBytes = 4;
    if (headerSize == 12) {  // the old OS/2 header
        // This header has 16-bit sizes and three-byte palette entries, without the fourth padding
        // byte of the later formats.
        raw.width = static_cast<int>(Le16(&f[18]));
        height = static_cast<int16_t>(Le16(&f[20]));
        raw.bitsPerPixel = static_cast<int>(Le16(&f[24]));
        paletteEntryBytes = 3;
    } else if (headerSize >= 40) {
        raw.width = static_cast<int32_t>(Le32(&f[18]));
        height = static_cast<int32_t>(Le32(&f[22]));
        raw.bitsPerPixel = static_cast<int>(Le16(&f[28]));
        compression = Le32(&f[30]);
        coloursUsed = Le32(&f[46]);
    } else {
        error = "unknown header size";
        return std::nullopt;
    }
    // A negative height means the rows are stored from the top down. The sign is noted before it
    // is dropped, and the 64-bit height lets even the smallest 32-bit value be negated.
    const bool topDown = height < 0;
    if (height < 0) height = -height;
    if (!WithinSizeLimits(raw.width, height, error)) return std::nullopt;
    raw.height = static_cast<int>(height);
    const int bpp = raw.bitsPerPixel;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        error = "unsupported depth";
        return std::nullopt;
    }
    if (compression == 3 || compression == 6) {  // bit fields
        if (bpp != 16 && bpp != 32) {
            error = "bit fields on a palette bitmap";
            return std::nullopt;
        }
        // The masks sit at byte 54 either way: right behind a 40-byte header, or as fields inside
        // a longer one. Only in the first case do they push the palette offset on, by 12 bytes, or
        // 16 when compression 6 adds an alpha mask.
        size_t maskAt = 14 + 40;
        if (headerSize == 40) paletteOffset += compression == 6 ? 16 : 12;
        if (maskAt + 12 > n) {
            error = "truncated masks";
            return std::nullopt;
        }
        raw.redMask = Le32(&f[maskAt]);
        raw.greenMask = Le32(&f[maskAt + 4]);
        raw.blueMask = Le32(&f[maskAt + 8]);
        if (!raw.redMask && !raw.greenMask && !raw.blueMask) {
            error = "empty masks";
            return std::nullopt;
        }
    } else if (compression == 0) {
        // Without stored masks, 16-bit pixels are read as 5-5-5 with the top bit ignored, and
        // 32-bit pixels as blue, green, red and an ignored fourth byte.
        if (bpp == 16) {
            raw.redMask = 0x7C00;
            raw.greenMask = 0x03E0;
            raw.blueMask = 0x001F;
        } else if (bpp == 32) {
            raw.redMask = 0x00FF0000;
            raw.greenMask = 0x0000FF00;
            raw.blueMask = 0x000000FF;
        }
    } else {
        error = "compressed bitmaps are not supported";
        return std::nullopt;
    }
    if (bpp <= 8) {
        // Zero colours used stands for the full table. The count is capped at what the depth can
        // index, so a huge header value cannot inflate the size sum below.
        size_t count = coloursUsed ? coloursUsed : (1u << bpp);
        count = std::min<size_t>(count, 1u << bpp);
        if (paletteOffset + count * paletteEntryBytes > n) {
            error = "truncated palette";
            return std::nullopt;
        }
        // The table gets its full size even when the file holds fewer entries, so no pixel index
        // can fall outside it: an 8-bit file with 16 colours has black at 16 to 255.
        raw.palette.resize(1u << bpp, 0);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = &f[paletteOffset + i * paletteEntryBytes];
            raw.palette[i] = MakeColour(p[2], p[1], p[0]);
        }
    }
    // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, so (120 + 31) / 32 = 4
    // words, or 16 bytes for 15 bytes of colour.
    raw.rowBytes = static_cast<int>(((static_cast<int64_t>(raw.width) * bpp + 31) / 32) * 4);
    const size_t need = static_cast<size_t>(raw.rowBytes) * raw.height;
    // The first test keeps the subtraction from wrapping. Together they prove that every row lies
    // inside the file, which later row reads rely on.
    if (dataOffset > n || n - dataOffset < need) {
        error = "truncated pixel data";
        return std::nullopt;
    }
    const uint8_t* pixels = f.data() + dataOffset;
    if (topDown) {
        raw.top = pixels;
        raw.step = raw.rowBytes;
    } else {
        // Bottom-up files store the last row first, so the top row is the final one in the data
        // and the step to the next row down is negative.
        raw.top = pixels + static_cast<size_t>(raw.height - 1) * raw.rowBytes;
        raw.step = -static_cast<ptrdiff_t>(raw.rowBytes);
    }
    // f refers to this same object, so nothing may read through f after the move.
    raw.file = std::move(file);  // the mapping or buffer moves, its address stays
    return raw;
}

namespace {

// The pixel of the raw row as 0x00BBGGRR.
uint32_t RawColour(const BmpRaw& raw, const uint8_t* row, int x) {
    switch (raw.bitsPerPixel) {
        case 1:
            // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts by 7 - 2 = 5.
            return raw.palette[(row[x >> 3] >> (7 - (x & 7))) & 1];
        case 4:
            // Even x takes the high half of the byte and odd x the low half: x = 5 is the low half
            // of byte 2.
            return raw.palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
        case 8:
            return raw.palette[row[x]];
        case 16: {
            const uint32_t v = Le16(row + x * 2);
            return MakeColour(Channel(v, raw.redMask), Channel(v, raw.greenMask),
                              Channel(v, raw.blueMask));
        }
        case 24: {
            const uint8_t* p = row + x * 3;
            return MakeColour(p[2], p[1], p[0]);
        }
        // Only 32 bits can arrive here, since DecodeBmp rejects other depths.
        default: {
            const uint32_t v = Le32(row + x * 4);
            return MakeColour(Channel(v, raw.redMask), Channel(v, raw.greenMask),
                              Channel(v, raw.blueMask));
        }
    }
}

}  // namespace

SkinBitmap BmpTo24(const BmpRaw& raw) {
    SkinBitmap out = SkinBitmap::ForDecoding(raw.width, raw.height);  // every row is written
    for (int y = 0; y < raw.height; ++y) {
        const uint8_t* src = raw.Row(y);
        uint8_t* dst = out.Row(y);
        if (raw.bitsPerPixel == 24) {
            // The file's 24-bit rows already have the blue, green, red order of the target. Only
            // the colour bytes are copied, because the two row paddings need not match.
            std::memcpy(dst, src, static_cast<size_t>(raw.width) * 3);
            continue;
        }
        for (int x = 0; x < raw.width; ++x, dst += 3) {
            const uint32_t c = RawColour(raw, src, x);
            dst[0] = static_cast<uint8_t>(BlueOf(c));
            dst[1] = static_cast<uint8_t>(GreenOf(c));
            dst[2] = static_cast<uint8_t>(RedOf(c));
        }
    }
    return out;
}

std::optional<SkinBitmap> DecodeJpeg(const uint8_t* fileData, size_t fileSize, std::string& error) {
    // From here on there is a single exit, through tjDestroy at the end; an early return added in
    // between would leak the decoder.
    tjhandle handle = tjInitDecompress();
    if (!handle) {
        error = "the JPEG decoder could not be created";
        return std::nullopt;
    }
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    std::optional<SkinBitmap> out;
    unsigned char* data = const_cast<unsigned char*>(fileData);
    const unsigned long size = static_cast<unsigned long>(fileSize);
    // Runs before the bitmap is allocated, so a tiny file whose header claims a huge picture costs
    // no memory. The limit grows with the file: its size in bytes times kMaxJpegPixelsPerByte.
    const auto plausible = [&] {
        if (!WithinSizeLimits(width, height, error)) return false;
        if (static_cast<int64_t>(width) * height <=
            kMaxJpegPixelsPerByte * static_cast<int64_t>(fileSize)) {
            return true;
        }
        error = "the header claims a larger picture (" + std::to_string(width) + " x " +
                std::to_string(height) + ") than " + std::to_string(fileSize) + " bytes can hold";
        return false;
    };
    if (tjDecompressHeader3(handle, data, size, &width, &height, &subsampling, &colourspace) != 0) {
        error = tjGetErrorStr2(handle);
    } else if (plausible()) {
        // The decoder writes every row, also after a recoverable error in the data.
        SkinBitmap bmp = SkinBitmap::ForDecoding(width, height);
        // A nonzero return also covers warnings, such as data that ends early. Only a fatal error
        // discards the picture; after a warning it is kept and error is left untouched.
        if (tjDecompress2(handle, data, size, bmp.Data(), width, bmp.Stride(), height, TJPF_BGR,
                          TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE) != 0 &&
            tjGetErrorCode(handle) == TJERR_FATAL) {
            error = tjGetErrorStr2(handle);
        } else {
            out = std::move(bmp);
        }
    }
    tjDestroy(handle);
    return out;
}

// None with an empty error means there is nothing to load: no path, no extension or no regular
// file. None with a text means the file exists but could not be used, and LoadSkinImage warns only
// then.
std::optional<SkinBitmap> DecodeSkinImageFile(const std::string& path, std::string& error) {
    error.clear();
    if (path.empty()) return std::nullopt;
    const std::filesystem::path p(path);
    const std::string ext = p.extension().string();
    if (ext.empty() || ext == ".") return std::nullopt;
    std::error_code ec;
    // The overload with an error code reports a failed lookup as false instead of throwing.
    if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
    std::optional<SkinBitmap> image;
    std::optional<FileBytes> bytes = FileBytes::Open(path);
    if (!bytes) {
        error = "the file cannot be read";
    } else if (HasJpegExtension(ext)) {
        // Any extension other than the JPEG ones is tried as a bitmap, where the "BM" signature
        // check turns away other formats.
        image = DecodeJpeg(bytes->data(), bytes->size(), error);
    } else if (auto raw = DecodeBmp(std::move(*bytes), error)) {
        image = BmpTo24(*raw);
    }
    return image;
}

std::optional<SkinBitmap> LoadSkinImage(const std::string& path, int maxWidth, int maxHeight,
                                        SkinImagePrefetch* prefetch) {
    std::string error;
    std::optional<SkinBitmap> image;
    // A prefetched failure counts as a result too: its error is reported below and the file is not
    // decoded a second time.
    std::optional<SkinImagePrefetch::Result> early = prefetch ? prefetch->Take(path) : std::nullopt;
    if (early) {
        image = std::move(early->image);
        error = std::move(early->error);
    } else {
        image = DecodeSkinImageFile(path, error);
    }
    if (!image) {
        if (!error.empty())
            qWarning("skin image %s is not a valid image: %s", path.c_str(), error.c_str());
        return std::nullopt;
    }
    if (image->IsEmpty()) return std::nullopt;
    // A limit of zero or less means no limit. Larger pictures are cropped, not shrunk: 1000 wide
    // with a limit of 800 gives 800.
    const int w = maxWidth > 0 && maxWidth < image->Width() ? maxWidth : image->Width();
    const int h = maxHeight > 0 && maxHeight < image->Height() ? maxHeight : image->Height();
    if (w != image->Width() || h != image->Height()) return image->Cropped(w, h);
    return image;
}

std::string HighDpiPath(const std::string& path) {
    if (path.empty()) return {};
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.rfind('.');
    const size_t at = dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
                              dot == (slash == std::string::npos ? 0 : slash + 1)
                          ? path.size()
                          : dot;
    return path.substr(0, at) + "@2x" + path.substr(at);
}

std::optional<SkinBitmap> LoadSkinImageAt(const std::string& path, int scale, int maxWidth,
                                          int maxHeight, SkinImagePrefetch* prefetch) {
    if (scale <= 1 || path.empty()) return LoadSkinImage(path, maxWidth, maxHeight, prefetch);
    // The limits grow with the picture: 800 at scale 2 allows 1600 pixels, and zero still means no
    // limit.
    auto hi = LoadSkinImage(HighDpiPath(path), maxWidth * scale, maxHeight * scale, prefetch);
    if (hi) return hi;
    auto lo = LoadSkinImage(path, maxWidth, maxHeight, prefetch);
    // Cropped at single size first and enlarged afterwards, so the fallback ends within the same
    // scaled limits as a real double-size file.
    if (lo) *lo = lo->Upscaled(scale);
    return lo;
}

// Collects, row by row, the longest stretches of pixels that differ from outside, each as a
// rectangle one pixel high with exclusive right and bottom edges. In row y, pixels 2 to 4 inside
// give {2, y, 5, y + 1}. An unsupported depth gives none, whereas a mask made wholly of the
// outside colour gives an empty list.
std::optional<std::vector<Rect>> MaskRuns(const BmpRaw& raw, uint32_t outside) {
    const int bpp = raw.bitsPerPixel;
    if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return std::nullopt;
    // 16-bit pixels are compared as stored, against the colour reduced to the file's own
    // channel layout (5-6-5 for bit-field files, 5-5-5 for plain ones).
    const uint32_t reduced16 = Reduce(outside, raw.redMask, raw.greenMask, raw.blueMask);
    const uint8_t r = static_cast<uint8_t>(RedOf(outside));
    const uint8_t g = static_cast<uint8_t>(GreenOf(outside));
    const uint8_t b = static_cast<uint8_t>(BlueOf(outside));
    std::vector<Rect> runs;
    for (int y = 0; y < raw.height; ++y) {
        const uint8_t* row = raw.Row(y);
        // -1 means no run is open; 0 cannot serve, as a run may begin in the first column.
        int start = -1;
        for (int x = 0; x < raw.width; ++x) {
            bool inside;
            switch (bpp) {
                case 8:
                    inside = raw.palette[row[x]] != outside;
                    break;
                case 16:
                    inside = Le16(row + x * 2) != reduced16;
                    break;
                case 24: {
                    const uint8_t* p = row + x * 3;
                    inside = p[0] != b || p[1] != g || p[2] != r;
                    break;
                }
                default: {
                    const uint8_t* p = row + x * 4;
                    inside = p[0] != b || p[1] != g || p[2] != r;
                    break;
                }
            }
            if (inside && start < 0) start = x;
            if (!inside && start >= 0) {
                runs.push_back(Rect{start, y, x, y + 1});
                start = -1;
            }
        }
        // A run that reaches the right edge meets no outside pixel to close it, so it is closed
        // here.
        if (start >= 0) runs.push_back(Rect{start, y, raw.width, y + 1});
    }
    return runs;
}

// Works on the raw bitmap instead of a SkinBitmap, because MaskRuns needs the stored 16-bit values
// and channel masks. The extension is not looked at, so a JPEG mask yields none, and the decoder's
// error text is dropped without a warning.
std::optional<std::vector<Rect>> LoadMaskRuns(const std::string& path, uint32_t outside) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::optional<FileBytes> bytes = FileBytes::Open(path);
    if (!bytes) return std::nullopt;
    std::string error;
    auto raw = DecodeBmp(std::move(*bytes), error);
    if (!raw) return std::nullopt;
    return MaskRuns(*raw, outside);
}

}  // namespace kt57::gui
