// JPEG skin images through the skin image loader's decoder.
#include "FuzzSupport.h"
#include "skin/SkinImageLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kt57::gui;
    std::string error;
    const auto bitmap = DecodeJpeg(data, size, error);
    if (!bitmap) {
        kt57::fuzz::Require(!error.empty(), "a refused JPEG gives a reason");
        return 0;
    }
    kt57::fuzz::Require(!bitmap->IsEmpty(), "a decoded JPEG has pixels");
    // Touch the last row so a short buffer shows.
    const uint8_t* row = bitmap->Row(bitmap->Height() - 1);
    volatile uint8_t last = row[bitmap->Width() * 3 - 1];
    (void)last;
    return 0;
}
