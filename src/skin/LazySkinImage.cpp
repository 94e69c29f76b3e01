#include "skin/LazySkinImage.h"

#include <algorithm>

#include "skin/SkinImageLoader.h"

namespace kt57::gui {

void LazySkinImage::Decode() const {
    if (decoded_) return;
    decoded_ = true;
    if (!path_.empty()) image_ = LoadSkinImageAt(path_, scale_, maxWidth_, maxHeight_, prefetch_);
    if (image_) {
        for (const PendingPaste& p : pendingPastes_)
            image_->CopyFrom(p.piece, p.piece.Bounds(), p.dx, p.dy);
    }
    pendingPastes_.clear();
    pendingPastes_.shrink_to_fit();
}

bool LazySkinImage::Paste(const SkinBitmap& src, Rect from, int dx, int dy) {
    if (decoded_) {
        if (!image_) return false;
        image_->CopyFrom(src, from, dx, dy);
        return true;
    }
    if (path_.empty()) return false;
    // The source side is clipped now, as CopyFrom would; the picture's side when pasted.
    if (from.left < 0) {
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
    SkinBitmap piece = SkinBitmap::ForDecoding(from.Width(), from.Height());
    piece.CopyFrom(src, from, 0, 0);
    pendingPastes_.push_back(PendingPaste{std::move(piece), dx, dy});
    return true;
}

}  // namespace kt57::gui
