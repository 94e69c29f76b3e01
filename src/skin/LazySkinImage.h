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

    // The picture, decoding it on the first call (and again after DropWhole); none when the
    // file is missing or invalid.
    const SkinBitmap* Get() const {
        Decode();
        return image_ ? &*image_ : nullptr;
    }
    // The decoded picture for changes in place. It is kept whole from then on (DropWhole no
    // longer drops it: what the caller changed could not be read again from the file).
    std::optional<SkinBitmap>& Mutable() {
        Decode();
        pinned_ = true;
        return image_;
    }
    explicit operator bool() const { return Get() != nullptr; }
    // Whether there is a picture (decoding it only if it was never decoded).
    bool Exists() const {
        if (!decoded_) Decode();
        return image_.has_value() || dropped_;
    }

    // Copies src's rectangle from to (dx, dy) of the picture, clipped as SkinBitmap::CopyFrom
    // clips. A picture not decoded yet is not decoded for it: the piece waits (a copy of only
    // that rectangle) and is pasted right after the decoding, in the order pasted. Element
    // images pasted at start-up would otherwise decode whole-window state images that may
    // never be drawn from. False when the picture is known to be missing (nothing is pasted).
    bool Paste(const SkinBitmap& src, Rect from, int dx, int dy);

    // ---- a picture kept only where it is drawn from
    // Hide and Disable are drawn from in the areas of the few elements that are hidden or
    // disabled, never over the whole window. Such a picture keeps those areas (Area) and lets
    // the whole decoded picture go (DropWhole); an area not kept yet decodes the file again,
    // with the element images pasted into it since.
    void SetAreasOnly() { areasOnly_ = true; }
    // The kept pixels that cover want (picture pixels; only the part inside the picture
    // counts), with the position of their top-left corner in the picture; what is kept for a
    // new area is want and keep together. None when there is no picture.
    const SkinBitmap* Area(const Rect& want, const Rect& keep, int& left, int& top) const;
    // Frees the whole picture of an areas-only image; the areas stay. True when it freed it.
    bool DropWhole() const;
    // Whether the whole picture is held now (tests).
    bool HoldsWhole() const { return image_.has_value(); }
    // Whether DropWhole would free something.
    bool CanDropWhole() const { return areasOnly_ && !pinned_ && image_.has_value(); }

    // Whether the file has been read yet (start-up cost in tests and the benchmark).
    bool IsDecoded() const { return decoded_; }
    const std::string& Path() const { return path_; }

  private:
    void Decode() const;

    std::string path_;
    int maxWidth_ = 0;
    int maxHeight_ = 0;
    mutable SkinImagePrefetch* prefetch_ = nullptr;  // may hold the picture decoded already
    int scale_ = 1;
    // Filled in on first use by const readers: the drawing code only reads images.
    mutable std::optional<SkinBitmap> image_;
    mutable bool decoded_ = false;
    struct PendingPaste {
        SkinBitmap piece;
        int dx = 0;
        int dy = 0;
    };
    // Pasted before the decoding, or (areas only) every paste that is still to be seen: what a
    // decoding of the file puts over it. A paste that covers an earlier one replaces it.
    mutable std::vector<PendingPaste> pendingPastes_;
    struct KeptArea {
        Rect rect;  // in the picture's pixels
        SkinBitmap pixels;
    };
    mutable std::vector<KeptArea> areas_;
    bool areasOnly_ = false;
    bool pinned_ = false;
    mutable bool dropped_ = false;  // decoded, and the whole picture let go since
    mutable int width_ = 0;         // the whole picture's size once decoded
    mutable int height_ = 0;
};

}  // namespace kt57::gui
