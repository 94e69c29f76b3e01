/*
 * Reads a skin picture when it is first needed and can later let the whole of it go while copies
 * of the areas drawn from stay. Decode alone loads the file and replays the queued pastes; Area
 * and Paste work with whichever of the whole picture, kept areas and queue exist. Const methods
 * change these shared members without a lock, so calls on one image must not overlap.
 */
#include "skin/LazySkinImage.h"

#include <algorithm>

#include "skin/SkinImageLoader.h"

namespace kt57::gui {

namespace {

bool Inside(const Rect& inner, const Rect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

}  // namespace

void LazySkinImage::Decode() const {
    if (decoded_ && !dropped_) return;
    // Set before loading, so a file that gives no picture is not tried again.
    decoded_ = true;
    dropped_ = false;
    if (!path_.empty()) image_ = LoadSkinImageAt(path_, scale_, maxWidth_, maxHeight_, prefetch_);
    prefetch_ = nullptr;  // it hands each file over once
    if (image_) {
        width_ = image_->Width();
        height_ = image_->Height();
        for (const PendingPaste& p : pendingPastes_)
            image_->CopyFrom(p.piece, p.piece.Bounds(), p.dx, p.dy);
    }
    // An areas-only picture keeps its queue, because a decoding after DropWhole reads the file
    // without these pieces.
    if (!areasOnly_ || !image_) {
        pendingPastes_.clear();
        pendingPastes_.shrink_to_fit();
    }
}

bool LazySkinImage::Paste(const SkinBitmap& src, Rect from, int dx, int dy) {
    if (decoded_ && !dropped_ && !image_) return false;
    if (!decoded_ && path_.empty()) return false;
    // The source side is clipped now, as CopyFrom would; the picture's side when pasted.
    if (from.left < 0) {
        // With left -3 and dx 10, the copy starts at source column 0 and lands at column 13.
        dx -= from.left;
        from.left = 0;
    }
    if (from.top < 0) {
        dy -= from.top;
        from.top = 0;
    }
    from.right = std::min(from.right, src.Width());
    from.bottom = std::min(from.bottom, src.Height());
    if (from.IsEmpty()) return true;
    if (image_) image_->CopyFrom(src, from, dx, dy);
    for (KeptArea& a : areas_) a.pixels.CopyFrom(src, from, dx - a.rect.left, dy - a.rect.top);
    if (decoded_ && !areasOnly_) return true;
    const Rect at{dx, dy, dx + from.Width(), dy + from.Height()};
    // Only pieces wholly under the new one go; a partly covered piece stays and is replayed first,
    // so the newer pixels win.
    std::erase_if(pendingPastes_, [&](const PendingPaste& p) {
        return Inside(Rect{p.dx, p.dy, p.dx + p.piece.Width(), p.dy + p.piece.Height()}, at);
    });
    SkinBitmap piece = SkinBitmap::ForDecoding(from.Width(), from.Height());
    piece.CopyFrom(src, from, 0, 0);
    pendingPastes_.push_back(PendingPaste{std::move(piece), dx, dy});
    return true;
}

const SkinBitmap* LazySkinImage::Area(const Rect& want, const Rect& keep, int& left,
                                      int& top) const {
    if (!decoded_) Decode();
    if (!image_ && !dropped_) return nullptr;
    // After DropWhole the remembered size still clips want, so a kept area can answer without
    // reading the file.
    const Rect whole = image_ ? image_->Bounds() : Rect{0, 0, width_, height_};
    const Rect need = want.Intersected(whole);
    if (!areasOnly_ || need.IsEmpty()) {
        // Nothing of want lies in the picture: the whole one copies nothing there either.
        Decode();
        left = top = 0;
        return image_ ? &*image_ : nullptr;
    }
    for (const KeptArea& a : areas_) {
        if (Inside(need, a.rect)) {
            left = a.rect.left;
            top = a.rect.top;
            return &a.pixels;
        }
    }
    Decode();
    if (!image_) return nullptr;
    const Rect kept = keep.Intersected(whole);
    Rect r = need;
    // The bounding box of both: columns 10 to 20 and 15 to 40 give 10 to 40.
    if (!kept.IsEmpty()) {
        r = Rect{std::min(r.left, kept.left), std::min(r.top, kept.top),
                 std::max(r.right, kept.right), std::max(r.bottom, kept.bottom)};
    }
    // A new area that holds earlier ones takes their place.
    std::erase_if(areas_, [&](const KeptArea& a) { return Inside(a.rect, r); });
    SkinBitmap pixels = SkinBitmap::ForDecoding(r.Width(), r.Height());
    pixels.CopyFrom(*image_, r, 0, 0);
    areas_.push_back(KeptArea{r, std::move(pixels)});
    left = r.left;
    top = r.top;
    // Points into areas_, so it holds only until a later call adds or erases an area.
    return &areas_.back().pixels;
}

bool LazySkinImage::DropWhole() const {
    if (!CanDropWhole()) return false;
    image_.reset();
    dropped_ = true;
    return true;
}

}  // namespace kt57::gui
