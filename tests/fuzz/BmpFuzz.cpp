// Windows bitmaps of skins: decoding, conversion to 24 bits and the window-shape runs of masks.
#include <vector>

#include "FuzzSupport.h"
#include "skin/SkinImageLoader.h"

// Decodes the input as a bitmap and, once it is accepted, passes the same decoded picture to the
// 24-bit conversion and the mask scan, whose results must fit its width and height. A refusal
// needs a reason.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kt57::gui;
    std::string error;
    const auto raw = DecodeBmp(std::vector<uint8_t>(data, data + size), error);
    if (!raw) {
        kt57::fuzz::Require(!error.empty(), "a refused bitmap gives a reason");
        return 0;
    }
    const SkinBitmap bitmap = BmpTo24(*raw);
    kt57::fuzz::Require(bitmap.Width() == raw->width && bitmap.Height() == raw->height,
                        "the 24-bit picture has the bitmap's size");
    // Finding no runs is acceptable; right and bottom may equal the width and height.
    if (const auto runs = MaskRuns(*raw, 0xFFFFFF)) {
        for (const Rect& r : *runs)
            kt57::fuzz::Require(r.left >= 0 && r.right <= raw->width && r.top >= 0 &&
                                    r.bottom <= raw->height && !r.IsEmpty(),
                                "mask runs lie inside the bitmap");
    }
    return 0;
}
