/*
 * Holds the pixel work under the skin drawing: creating, clipping, copying, filling and enlarging
 * 24-bit pictures. The operations that take coordinates clip them first, so callers may pass areas
 * that lie partly or wholly outside. Copies go through Row, which does no range check of its own
 * and relies on that clipping. Cropped and Upscaled start from an uncleared buffer and must
 * therefore write every pixel.
 */
#include "skin/SkinBitmap.h"

#include <algorithm>
#include <cstring>

namespace kt57::gui {

Rect Rect::Intersected(const Rect& o) const {
    Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
           std::min(bottom, o.bottom)};
    // Disjoint rectangles would leave inverted edges, so an empty result becomes the all-zero
    // rectangle.
    if (r.IsEmpty()) return Rect{};
    return r;
}

SkinBitmap::SkinBitmap(int width, int height) {
    if (width <= 0 || height <= 0) return;
    width_ = width;
    height_ = height;
    // Rounds the row up to a multiple of four bytes: a width of 5 needs 15 bytes and gets 16.
    stride_ = (width * 3 + 3) & ~3;
    data_.assign(static_cast<size_t>(stride_) * height, 0);
}

SkinBitmap SkinBitmap::ForDecoding(int width, int height) {
    SkinBitmap b;
    if (width <= 0 || height <= 0) return b;
    b.width_ = width;
    b.height_ = height;
    b.stride_ = (width * 3 + 3) & ~3;
    // The vector's allocator leaves these bytes uninitialised, so the padding is cleared by hand
    // below and the pixels are left to the caller.
    b.data_.resize(static_cast<size_t>(b.stride_) * height);
    const size_t used = static_cast<size_t>(width) * 3;
    const size_t padding = static_cast<size_t>(b.stride_) - used;
    if (padding > 0) {
        for (int y = 0; y < height; ++y) std::memset(b.Row(y) + used, 0, padding);
    }
    return b;
}

uint32_t SkinBitmap::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    const uint8_t* p = Row(y) + x * 3;
    return MakeColour(p[2], p[1], p[0]);
}

void SkinBitmap::SetPixel(int x, int y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* p = Row(y) + x * 3;
    p[0] = static_cast<uint8_t>(BlueOf(colour));
    p[1] = static_cast<uint8_t>(GreenOf(colour));
    p[2] = static_cast<uint8_t>(RedOf(colour));
}

void SkinBitmap::CopyFrom(const SkinBitmap& src, Rect r, int dx, int dy) {
    // Clip the source to its picture, move the destination along, then clip to this picture.
    if (r.left < 0) {
        // The destination moves by the amount cut off: left -3 with dx 10 becomes left 0 with dx
        // 13, so the remaining pixels land where they would have.
        dx -= r.left;
        r.left = 0;
    }
    if (r.top < 0) {
        dy -= r.top;
        r.top = 0;
    }
    r.right = std::min(r.right, src.width_);
    r.bottom = std::min(r.bottom, src.height_);
    if (dx < 0) {
        r.left -= dx;
        dx = 0;
    }
    if (dy < 0) {
        r.top -= dy;
        dy = 0;
    }
    // Done after dx and left are final, since the room left in this picture is counted from them.
    r.right = std::min(r.right, r.left + (width_ - dx));
    r.bottom = std::min(r.bottom, r.top + (height_ - dy));
    if (r.IsEmpty()) return;
    const size_t bytes = static_cast<size_t>(r.Width()) * 3;
    for (int y = r.top; y < r.bottom; ++y) {
        // memmove, because source and destination may be the same picture.
        std::memmove(Row(dy + y - r.top) + dx * 3, src.Row(y) + r.left * 3, bytes);
    }
}

void SkinBitmap::CopyRowSegment(const SkinBitmap& src, int y, int x0, int x1) {
    if (y < 0 || y >= height_ || y >= src.height_) return;
    x0 = std::max(x0, 0);
    x1 = std::min({x1, width_, src.width_});
    if (x1 <= x0) return;
    std::memmove(Row(y) + x0 * 3, src.Row(y) + x0 * 3, static_cast<size_t>(x1 - x0) * 3);
}

void SkinBitmap::Fill(const Rect& area, uint32_t colour) {
    const Rect r = area.Intersected(Bounds());
    if (r.IsEmpty()) return;
    const uint8_t b = static_cast<uint8_t>(BlueOf(colour));
    const uint8_t g = static_cast<uint8_t>(GreenOf(colour));
    const uint8_t red = static_cast<uint8_t>(RedOf(colour));
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* p = Row(y) + r.left * 3;
        for (int x = r.left; x < r.right; ++x, p += 3) {
            p[0] = b;
            p[1] = g;
            p[2] = red;
        }
    }
}

SkinBitmap SkinBitmap::Cropped(int w, int h) const {
    w = std::min(w, width_);
    h = std::min(h, height_);
    // A negative or zero size gives an empty picture, and the copy then does nothing.
    SkinBitmap out = ForDecoding(w, h);  // every row is copied over
    out.CopyFrom(*this, Rect{0, 0, w, h}, 0, 0);
    return out;
}

SkinBitmap SkinBitmap::Upscaled(int scale) const {
    if (scale <= 1 || IsEmpty()) return *this;
    SkinBitmap out = ForDecoding(width_ * scale, height_ * scale);
    const size_t rowBytes = static_cast<size_t>(out.width_) * 3;
    for (int y = 0; y < height_; ++y) {
        const uint8_t* s = Row(y);
        uint8_t* d = out.Row(y * scale);
        for (int x = 0; x < width_; ++x, s += 3) {
            for (int k = 0; k < scale; ++k, d += 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        }
        // Only the first row of each block is widened pixel by pixel; the other scale - 1 rows are
        // copies of it.
        for (int k = 1; k < scale; ++k)
            std::memcpy(out.Row(y * scale + k), out.Row(y * scale), rowBytes);
    }
    return out;
}

}  // namespace kt57::gui
