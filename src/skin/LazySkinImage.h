#pragma once

#include <optional>
#include <string>
#include <vector>

#include "skin/SkinBitmap.h"

namespace kt57::gui {

class SkinImagePrefetch;

// A state image that is decoded when it is first drawn. Most windows show few of their state
// images (an element must be hovered, pressed, disabled or hidden to need one), and each decoded
// image is as large as the window, so decoding them all at load costs start-up time and memory
// for pictures that may never be shown. The result of the first decoding, picture or none, is
// kept: a missing or invalid file gives none every time, as loading it eagerly would.
class LazySkinImage {
  public:
    LazySkinImage() = default;
    // path "" = the definition names no file. maxWidth/maxHeight as for LoadSkinImage.
    // scale 2: the picture is drawn at twice the size, from the @2x file or else from the 1x
    // file with its pixels doubled (LoadSkinImageAt).
    LazySkinImage(std::string path, int maxWidth, int maxHeight,
                  SkinImagePrefetch* prefetch = nullptr, int scale = 1)
        : path_(std::move(path)),
          maxWidth_(maxWidth),
          maxHeight_(maxHeight),
          prefetch_(prefetch),
          scale_(scale) {}
    // An image that is already decoded (or known to be absent).
    explicit LazySkinImage(std::optional<SkinBitmap> image)
        : image_(std::move(image)), decoded_(true) {}

    // The picture, decoding it on the first call; none when the file is missing or invalid.
    const SkinBitmap* Get() const {
        Decode();
        return image_ ? &*image_ : nullptr;
    }
    // The decoded picture for changes in place (element images pasted over it).
    std::optional<SkinBitmap>& Mutable() {
        Decode();
        return image_;
    }
    explicit operator bool() const { return Get() != nullptr; }

    // Copies src's rectangle from to (dx, dy) of the picture, clipped as SkinBitmap::CopyFrom
    // clips. A picture not decoded yet is not decoded for it: the piece waits (a copy of only
    // that rectangle) and is pasted right after the decoding, in the order pasted. Element
    // images pasted at start-up would otherwise decode whole-window state images that may
    // never be drawn from. False when the picture is known to be missing (nothing is pasted).
    bool Paste(const SkinBitmap& src, Rect from, int dx, int dy);

    // Whether the file has been read yet (start-up cost in tests and the benchmark).
    bool IsDecoded() const { return decoded_; }
    const std::string& Path() const { return path_; }

  private:
    void Decode() const;

    std::string path_;
    int maxWidth_ = 0;
    int maxHeight_ = 0;
    SkinImagePrefetch* prefetch_ = nullptr;  // may hold the picture decoded already
    int scale_ = 1;
    // Filled in on first use by const readers: the drawing code only reads images.
    mutable std::optional<SkinBitmap> image_;
    mutable bool decoded_ = false;
    struct PendingPaste {
        SkinBitmap piece;
        int dx = 0;
        int dy = 0;
    };
    mutable std::vector<PendingPaste> pendingPastes_;
};

}  // namespace kt57::gui
