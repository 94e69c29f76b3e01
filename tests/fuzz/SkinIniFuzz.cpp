// Skin definition files: the INI reading rules, every element line of [BUTTONPOS] made into an
// element against a small window picture, and the image names joined to the skin's folder.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <vector>

#include "FuzzSupport.h"
#include "skin/SkinBitmap.h"
#include "skin/SkinDefinition.h"
#include "skin/SkinIni.h"

namespace {

// An 8 x 6 Windows bitmap of 24 bits, bottom-up, in colour bands.
std::vector<uint8_t> SmallBitmap() {
    constexpr int kWidth = 8, kHeight = 6, kRowBytes = kWidth * 3;
    std::vector<uint8_t> file(54 + kRowBytes * kHeight, 0);
    auto put32 = [&file](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, kWidth);
    put32(22, kHeight);
    file[26] = 1;
    file[28] = 24;
    put32(34, kRowBytes * kHeight);
    for (int i = 0; i < kRowBytes * kHeight; ++i) file[54 + i] = static_cast<uint8_t>(i * 7);
    return file;
}

}  // namespace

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

    // The whole definition, from a skin folder holding the text and one small bitmap that the
    // text may name (the dictionary knows its name).
    static const std::filesystem::path folder = [] {
        const auto made = kt57::fuzz::ScratchFolder() / "skin";
        std::filesystem::create_directories(made);
        const auto bmp = SmallBitmap();
        kt57::fuzz::WriteBytes(made / "normal.bmp", bmp.data(), bmp.size());
        return made;
    }();
    kt57::fuzz::WriteBytes(folder / "skin.ini", data, size);
    if (const auto definition = LoadSkinDefinition(folder.string(), "skin.ini", 0, 0, true)) {
        Require(definition->normal && !definition->normal->IsEmpty(),
                "a definition has its Normal picture");
        for (const auto& element : definition->elements)
            Require(element.bounds.right < definition->normal->Width() &&
                        element.bounds.bottom < definition->normal->Height(),
                    "elements are clipped to the picture");
    }
    return 0;
}
