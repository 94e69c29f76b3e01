#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skin/LazySkinImage.h"
#include "skin/SkinBitmap.h"

namespace kt57::gui {

constexpr int kAbsentExtra = -32768;

// The largest magnitude of a number in an element line and of OffsetX and OffsetY. Far beyond
// any picture (skin images are at most 16384 pixels a side), and small enough that every sum the
// engine forms from a few of them (x + offset + width, slants, text rectangles) stays inside int.
constexpr int kMaxSkinCoordinate = 1 << 20;

// The fields of one [BUTTONPOS] value as the element-line pattern reads them.
struct ElementLine {
    std::string name;
    std::string flags;
    int x = 0, y = 0, width = 0, height = 0;
    int extraX = kAbsentExtra, extraY = kAbsentExtra, extraWidth = -1, extraHeight = -1;
    int fieldsRead = 0;  // how many of the ten fields matched
};

struct ElementDescription {
    std::u16string name;
    Rect bounds;
    Rect textRect;
    int leftSlant = 0;
    int rightSlant = 0;
    bool oneShot = false;
    uint32_t backColour = 0;
    uint32_t textColour = 0;
};

// Pointer images, in this order: up, up disabled, down, down disabled, left, left disabled,
// right, right disabled.
constexpr int kPointerImageCount = 8;
extern const std::array<const char*, kPointerImageCount> kPointerImageFiles;

struct SkinDefinition {
    std::string iniFolder;    // ends in '/'
    std::string givenFolder;  // ends in '/'
    // Normal is needed at once (the window picture starts as it, elements sample it); the other
    // state images are decoded when an element is first drawn in their state.
    std::optional<SkinBitmap> normal;
    LazySkinImage over, down, disable, hide;
    std::optional<SkinBitmap> colourMask;
    std::array<std::optional<SkinBitmap>, kPointerImageCount> pointers;
    std::array<uint32_t, kPointerImageCount> pointerKeys{};
    std::string maskPath;
    std::optional<uint32_t> transparentColour;
    int offsetX = 0;
    int offsetY = 0;
    std::vector<ElementDescription> elements;

    // The scale the window is drawn at: 2 for a high-DPI window whose skin has a Normal image
    // at twice the size ("name@2x.bmp" beside "name.bmp"), else 1. Element rectangles, hit tests
    // and the window's shape stay in 1x pixels; only the pictures are larger. The images above
    // stay the 1x ones (element colours and the window code sample them); at scale 2 the
    // drawing takes its images from here, each from its @2x file or else from the 1x file with
    // its pixels doubled.
    int scale = 1;
    struct Scaled {
        std::optional<SkinBitmap> normal;
        LazySkinImage over, down, disable, hide;
        std::optional<SkinBitmap> colourMask;
        std::array<std::optional<SkinBitmap>, kPointerImageCount> pointers;
        std::array<uint32_t, kPointerImageCount> pointerKeys{};
    } scaled;
};

// Reads an element line; none when it does not name a creatable element (empty name, no flags
// text, width or height not positive, a number beyond kMaxSkinCoordinate either way).
std::optional<ElementLine> ParseElementLine(std::string_view value);
// The element as loading makes it: offset, clipped one pixel short of the Normal image's right
// and bottom edges, colours sampled, slants or text rectangle applied.
// The offsets are clamped to kMaxSkinCoordinate either way.
ElementDescription MakeElementDescription(const ElementLine& line, const SkinBitmap& normal,
                                          int offsetX, int offsetY);

// Folder joined with a relative name; backslashes count as folder separators. A name that is
// absolute or climbs out of the folder with ".." gives "" (skins only name files inside their
// own folder).
std::string JoinSkinPath(const std::string& folder, std::string_view name);
// "a/b/c.ini" -> "a/b/"
std::string FolderOf(const std::string& path);

// eager decodes every state image at once and keeps each whole (the reference lazily decoded
// skins, which keep only the areas drawn from Hide and Disable, are compared with). scale 2 asks
// for the images at twice the size (SkinDefinition::scale says whether the skin has them).
std::optional<SkinDefinition> LoadSkinDefinition(const std::string& folder,
                                                 const std::string& iniName, int maxWidth,
                                                 int maxHeight, bool eager = false,
                                                 SkinImagePrefetch* prefetch = nullptr,
                                                 int scale = 1);

// Why LoadSkinDefinition gives none for this skin, as one sentence naming the file and the entry
// that failed ("…/skin_main.ini: [SCREEN] Normal=main.bmp: …/main.bmp is missing"); empty when
// it loads.
std::string SkinLoadProblem(const std::string& folder, const std::string& iniName);

}  // namespace kt57::gui
