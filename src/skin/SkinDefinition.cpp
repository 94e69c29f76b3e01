#include "skin/SkinDefinition.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "skin/SkinImageLoader.h"
#include "skin/SkinIni.h"

namespace kt57::gui {

const std::array<const char*, kPointerImageCount> kPointerImageFiles = {
    "scroll_arrow_up.bmp",   "scroll_arrow_up_dis.bmp",   "scroll_arrow_down.bmp",
    "scroll_arrow_down_dis.bmp", "scroll_arrow_left.bmp", "scroll_arrow_left_dis.bmp",
    "scroll_arrow_right.bmp", "scroll_arrow_right_dis.bmp"};

std::optional<ElementLine> ParseElementLine(std::string_view value) {
    // The pattern is a C scan pattern, so the line goes through sscanf as it stands: a minus sign
    // before the first number is part of the flags, each comma must follow its number directly,
    // white space before a number is skipped.
    const std::string text(value);
    char name[256] = {};
    char flags[256] = {};
    ElementLine line;
    line.fieldsRead = std::sscanf(text.c_str(), "%255[^,],%255[^0-9]%d,%d,%d,%d,%d,%d,%d,%d",
                                  name, flags, &line.x, &line.y, &line.width, &line.height,
                                  &line.extraX, &line.extraY, &line.extraWidth, &line.extraHeight);
    if (line.fieldsRead < 2 || name[0] == 0) return std::nullopt;
    line.name = name;
    line.flags = flags;
    if (line.width <= 0 || line.height <= 0) return std::nullopt;
    return line;
}

namespace {

// Element geometry comes from the skin's text: sums are taken in 64 bits and kept within half
// the range of int, so that widths and heights of the rectangles fit in an int too.
int GeometrySum(int64_t a, int64_t b, int64_t c = 0) {
    constexpr int64_t kLimit = std::numeric_limits<int>::max() / 2;
    return static_cast<int>(std::clamp<int64_t>(a + b + c, -kLimit, kLimit));
}

}  // namespace

ElementDescription MakeElementDescription(const ElementLine& line, const SkinBitmap& normal,
                                          int offsetX, int offsetY) {
    ElementDescription d;
    d.name = QString::fromUtf8(line.name.data(), static_cast<qsizetype>(line.name.size()))
                 .toStdU16String();
    Rect b{GeometrySum(line.x, offsetX), GeometrySum(line.y, offsetY),
           GeometrySum(line.x, offsetX, line.width), GeometrySum(line.y, offsetY, line.height)};
    if (b.right >= normal.Width()) b.right = normal.Width() - 1;
    if (b.bottom >= normal.Height()) b.bottom = normal.Height() - 1;
    d.bounds = b;
    d.textRect = b;
    d.oneShot = line.flags.find("ONCE,") != std::string::npos;
    d.backColour = normal.Pixel(GeometrySum(b.left, (int64_t{b.right} - b.left) / 2),
                                GeometrySum(b.top, (int64_t{b.bottom} - b.top) / 2));
    d.textColour = d.backColour ^ 0xFFFFFF;
    if (line.fieldsRead >= 7) {
        if (line.extraWidth < 0 && line.extraHeight < 0) {
            d.leftSlant = line.extraX;
            d.rightSlant = line.fieldsRead >= 8 ? line.extraY : line.extraX;
            if (d.leftSlant > 0) d.textRect.left = GeometrySum(d.textRect.left, d.leftSlant);
            if (d.rightSlant < 0) d.textRect.right = GeometrySum(d.textRect.right, d.rightSlant);
        } else {
            const Rect t{line.extraX, line.extraY, GeometrySum(line.extraX, line.extraWidth),
                         GeometrySum(line.extraY, line.extraHeight)};
            if (line.extraWidth > 0 && t.left >= b.left && t.right <= b.right) {
                d.textRect.left = t.left;
                d.textRect.right = t.right;
            }
            if (line.extraHeight > 0 && t.top >= b.top && t.bottom <= b.bottom) {
                d.textRect.top = t.top;
                d.textRect.bottom = t.bottom;
            }
        }
    }
    return d;
}

std::string JoinSkinPath(const std::string& folder, std::string_view name) {
    std::string rel(name);
    for (char& c : rel) {
        if (c == '\\') c = '/';
    }
    if (rel.empty()) return folder;
    const std::filesystem::path p(rel);
    if (p.is_absolute() || p.has_root_name() || rel.front() == '/') return {};
    for (const auto& part : p) {
        if (part == "..") return {};
    }
    std::string base = folder;
    for (char& c : base) {
        if (c == '\\') c = '/';
    }
    if (!base.empty() && base.back() != '/') base += '/';
    return base + rel;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

namespace {

std::string NamedPath(const SkinIni& ini, const std::string& folder, const char* key) {
    const std::string file = ini.Value("SCREEN", key);
    if (file.empty()) return {};
    return JoinSkinPath(folder, file);
}

std::optional<SkinBitmap> LoadNamed(const SkinIni& ini, const std::string& folder,
                                    const char* key, int maxW, int maxH,
                                    SkinImagePrefetch* prefetch) {
    const std::string path = NamedPath(ini, folder, key);
    if (path.empty()) return std::nullopt;
    return LoadSkinImage(path, maxW, maxH, prefetch);
}

LazySkinImage LazyNamed(const SkinIni& ini, const std::string& folder, const char* key,
                        int maxW, int maxH, bool eager, SkinImagePrefetch* prefetch) {
    LazySkinImage image(NamedPath(ini, folder, key), maxW, maxH, prefetch);
    if (eager) image.Get();
    return image;
}

int IniInteger(const SkinIni& ini, const char* key) {
    const std::string v = ini.Value("SCREEN", key);
    return static_cast<int>(std::strtol(v.c_str(), nullptr, 10));
}

}  // namespace

std::optional<SkinDefinition> LoadSkinDefinition(const std::string& folder,
                                                 const std::string& iniName, int maxWidth,
                                                 int maxHeight, bool eager,
                                                 SkinImagePrefetch* prefetch) {
    SkinDefinition def;
    const std::string iniPath = JoinSkinPath(folder, iniName);
    if (iniPath.empty()) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(iniPath, ec)) return std::nullopt;
    auto ini = SkinIni::Load(iniPath);
    if (!ini) return std::nullopt;
    def.iniFolder = FolderOf(iniPath);
    def.givenFolder = JoinSkinPath(folder, "");

    def.normal = LoadNamed(*ini, def.iniFolder, "Normal", maxWidth, maxHeight, prefetch);
    if (!def.normal) return std::nullopt;

    const std::string key = ini->Value("SCREEN", "TransparentColor");
    if (!key.empty()) {
        int r = -1, g = -1, b = -1;
        std::sscanf(key.c_str(), "%d,%d,%d", &r, &g, &b);
        if (r >= 0 && r <= 255 && g >= 0 && g <= 255 && b >= 0 && b <= 255) {
            def.transparentColour = MakeColour(r, g, b);
        }
    }

    const std::string mask = ini->Value("SCREEN", "Mask");
    def.maskPath = JoinSkinPath(def.iniFolder, mask);
    def.over = LazyNamed(*ini, def.iniFolder, "Over", maxWidth, maxHeight, eager, prefetch);
    def.down = LazyNamed(*ini, def.iniFolder, "Down", maxWidth, maxHeight, eager, prefetch);
    def.disable = LazyNamed(*ini, def.iniFolder, "Disable", maxWidth, maxHeight, eager, prefetch);
    def.hide = LazyNamed(*ini, def.iniFolder, "Hide", maxWidth, maxHeight, eager, prefetch);
    def.colourMask = LoadNamed(*ini, def.iniFolder, "ColorMask", maxWidth, maxHeight, nullptr);
    def.offsetX = IniInteger(*ini, "OffsetX");
    def.offsetY = IniInteger(*ini, "OffsetY");

    for (int i = 0; i < kPointerImageCount; ++i) {
        def.pointers[i] = LoadSkinImage(def.givenFolder + kPointerImageFiles[i], 0, 0);
        const auto& img = def.pointers[i];
        if (!img || img->IsEmpty()) continue;
        const int w = img->Width(), h = img->Height();
        switch (i / 2) {
            case 0: def.pointerKeys[i] = img->Pixel(0, h / 2); break;
            case 1: def.pointerKeys[i] = img->Pixel(w - 1, h / 2); break;
            case 2: def.pointerKeys[i] = img->Pixel(w / 2, 0); break;
            default: def.pointerKeys[i] = img->Pixel(w / 2, h - 1); break;
        }
    }

    for (const std::string& k : ini->Keys("BUTTONPOS")) {
        const std::string value = ini->Value("BUTTONPOS", k);
        if (value.empty()) continue;
        if (auto line = ParseElementLine(value)) {
            def.elements.push_back(
                MakeElementDescription(*line, *def.normal, def.offsetX, def.offsetY));
        }
    }
    return def;
}

}  // namespace kt57::gui
