/*
 * Loads a skin picture on first demand and remembers a failed attempt as well.
 */
#include "skin/LazySkinImage.h"

#include "skin/SkinImageLoader.h"

namespace kt57::gui {

void LazySkinImage::Decode() const {
    if (decoded_) return;
    decoded_ = true;
    if (!path_.empty()) image_ = LoadSkinImageAt(path_, scale_, maxWidth_, maxHeight_, prefetch_);
}

}  // namespace kt57::gui
