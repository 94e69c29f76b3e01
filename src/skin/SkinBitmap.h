#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace kt57::gui {

// A rectangle in picture pixels; right and bottom are exclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    Rect Intersected(const Rect& o) const;
    // The same rectangle in a picture drawn at scale times the size.
    Rect Scaled(int scale) const {
        return scale == 1 ? *this : Rect{left * scale, top * scale, right * scale, bottom * scale};
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Colours are 0x00BBGGRR: red in the low byte.
constexpr uint32_t MakeColour(int r, int g, int b) {
    return static_cast<uint32_t>(r & 0xFF) | (static_cast<uint32_t>(g & 0xFF) << 8) |
           (static_cast<uint32_t>(b & 0xFF) << 16);
}
constexpr int RedOf(uint32_t c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int GreenOf(uint32_t c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int BlueOf(uint32_t c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// Leaves elements that are created without a value uninitialised, so a buffer that is written
// over at once (a decoded image) is not cleared first.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// A 24-bit picture: rows top-down, three bytes per pixel in blue, green, red order. Rows are
// padded to four bytes so the buffer can be handed to a painter without copying.
class SkinBitmap {
  public:
    SkinBitmap() = default;
    // All black.
    SkinBitmap(int width, int height);
    // For a decoder that writes every pixel itself: only the row padding is cleared.
    static SkinBitmap ForDecoding(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Stride() const { return stride_; }
    bool IsEmpty() const { return width_ <= 0 || height_ <= 0; }
    Rect Bounds() const { return Rect{0, 0, width_, height_}; }

    uint8_t* Row(int y) { return data_.data() + static_cast<size_t>(y) * stride_; }
    const uint8_t* Row(int y) const { return data_.data() + static_cast<size_t>(y) * stride_; }
    uint8_t* Data() { return data_.data(); }
    const uint8_t* Data() const { return data_.data(); }

    // 0 outside the picture.
    uint32_t Pixel(int x, int y) const;
    void SetPixel(int x, int y, uint32_t colour);

    // Copies src's rectangle r to this picture with its top-left at (dx, dy); both sides clipped.
    void CopyFrom(const SkinBitmap& src, Rect r, int dx, int dy);
    // The same rectangle of src onto the same place here.
    void CopySame(const SkinBitmap& src, const Rect& r) { CopyFrom(src, r, r.left, r.top); }
    // Copies row y, columns [x0, x1) of src to the same place.
    void CopyRowSegment(const SkinBitmap& src, int y, int x0, int x1);
    void Fill(const Rect& r, uint32_t colour);

    // The top-left part of at most w x h pixels.
    SkinBitmap Cropped(int w, int h) const;
    // Each pixel as a block of scale x scale pixels (a picture that has no larger version of
    // its own, for a window drawn at that scale).
    SkinBitmap Upscaled(int scale) const;

  private:
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    std::vector<uint8_t, DefaultInitAllocator<uint8_t>> data_;
};

}  // namespace kt57::gui
