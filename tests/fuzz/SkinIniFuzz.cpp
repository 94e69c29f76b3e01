// Skin definition files: the INI reading rules, every element line of [BUTTONPOS] made into an
// element against a small window picture, and the image names joined to the skin's folder.
#include "FuzzSupport.h"
#include "skin/SkinBitmap.h"
#include "skin/SkinDefinition.h"
#include "skin/SkinIni.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kt57::gui;
    using kt57::fuzz::Require;
    const SkinIni ini = SkinIni::Parse(kt57::fuzz::TextOf(data, size));
    static const SkinBitmap normal(64, 48);

    for (const std::string& key : ini.Keys("BUTTONPOS")) {
        const std::string value = ini.Value("BUTTONPOS", key);
        const auto line = ParseElementLine(value);
        if (!line) continue;
        Require(!line->name.empty() && line->width > 0 && line->height > 0,
                "an element line names an element of positive size");
        const ElementDescription element = MakeElementDescription(*line, normal, 3, -2);
        Require(element.bounds.right < normal.Width() && element.bounds.bottom < normal.Height(),
                "elements are clipped to the picture");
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
