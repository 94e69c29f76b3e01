// Skin definition files: the INI reading rules, every element line of [BUTTONPOS] made into an
// element against a small window picture, and the image names joined to the skin's folder.
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "FuzzSupport.h"
#include "skin/SkinBitmap.h"
#include "skin/SkinDefinition.h"
#include "skin/SkinIni.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kt57::gui;
    using kt57::fuzz::Require;
    const SkinIni ini = SkinIni::Parse(kt57::fuzz::TextOf(data, size));
    static const SkinBitmap normal(64, 48);
    auto offset = [&ini](const char* key) {
        const long value = std::strtol(ini.Value("SCREEN", key).c_str(), nullptr, 10);
        return static_cast<int>(std::clamp<long>(value, std::numeric_limits<int>::min(),
                                                 std::numeric_limits<int>::max()));
    };
    const int offsetX = offset("OffsetX");
    const int offsetY = offset("OffsetY");

    for (const std::string& key : ini.Keys("BUTTONPOS")) {
        const std::string value = ini.Value("BUTTONPOS", key);
        const auto line = ParseElementLine(value);
        if (!line) continue;
        Require(!line->name.empty() && line->width > 0 && line->height > 0,
                "an element line names an element of positive size");
        const ElementDescription element = MakeElementDescription(*line, normal, offsetX, offsetY);
        Require(element.bounds.right < normal.Width() && element.bounds.bottom < normal.Height(),
                "elements are clipped to the picture");
        // Sizes of the rectangles are what drawing works with.
        volatile int sizes[4] = {element.bounds.Width(), element.bounds.Height(),
                                 element.textRect.Width(), element.textRect.Height()};
        (void)sizes;
    }
    for (const char* key : {"Normal", "Over", "Down", "Disable", "Hide", "Mask", "ColorMask"}) {
        const std::string joined = JoinSkinPath("skins/KT57Mx/", ini.Value("SCREEN", key));
        Require(joined.empty() || joined.rfind("skins/KT57Mx/", 0) == 0,
                "image names stay inside the skin's folder");
    }
    (void)ini.Value("SCREEN", "TransparentColor");
    (void)ini.HasSection("SCREEN");
    return 0;
}
