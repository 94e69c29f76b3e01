/*
 * Turns a skin's INI file into a SkinDefinition holding its images, colours and placed elements.
 * LoadSkinDefinition resolves the INI path, loads Normal and gives up without it, then reads the
 * remaining entries, and last turns the [BUTTONPOS] values into elements through ParseElementLine
 * and MakeElementDescription. That step needs Normal and the offsets in place, since it samples
 * the one and adds the others. Names from the INI go through JoinSkinPath, whose empty result for
 * a name leaving the folder is handled like an absent image. SkinLoadProblem repeats the checks
 * that can end a load, to put the cause in words.
 */
#include "skin/SkinDefinition.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>

#include "skin/SkinImageLoader.h"
#include "skin/SkinIni.h"

namespace kt57::gui {

// PointerKey divides the index by 2 to find the direction, so an image and its "_dis" partner must
// stay next to each other and the pairs in this order.
const std::array<const char*, kPointerImageCount> kPointerImageFiles = {
    "scroll_arrow_up.bmp",       "scroll_arrow_up_dis.bmp",   "scroll_arrow_down.bmp",
    "scroll_arrow_down_dis.bmp", "scroll_arrow_left.bmp",     "scroll_arrow_left_dis.bmp",
    "scroll_arrow_right.bmp",    "scroll_arrow_right_dis.bmp"};

namespace {

// Reads a text the way the C scan functions read it with a pattern of %d, %N[set] and literal
// characters, but without their undefined behaviour for numbers out of range: a number is read
// whole and kept within +/- 10^12 (anything that large is refused by the callers anyway).
class ScanCursor {
  public:
    // C strings end at the first NUL, so the text is cut there; without one, find gives npos and
    // substr keeps the whole text.
    explicit ScanCursor(std::string_view text) : text_(text.substr(0, text.find('\0'))) {}

    // %d: white space, an optional sign, at least one digit.
    bool Number(long long& out) {
        // Works on a copy of the position: when no digit follows, pos_ and out stay as they were,
        // and the caller can rely on its preset value.
        size_t i = pos_;
        while (i < text_.size() && std::isspace(static_cast<unsigned char>(text_[i]))) ++i;
        bool negative = false;
        if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) negative = text_[i++] == '-';
        const size_t digits = i;
        long long v = 0;
        for (; i < text_.size() && IsDigit(text_[i]); ++i) {
            // Digits past the cap are still consumed but no longer added, so v stays below 10^13
            // and cannot overflow, and the next Literal sees the character after the whole number.
            if (v < kNumberCap) v = v * 10 + (text_[i] - '0');
        }
        if (i == digits) return false;
        pos_ = i;
        out = negative ? -std::min(v, kNumberCap) : std::min(v, kNumberCap);
        return true;
    }
    // A literal character of the pattern.
    bool Literal(char c) {
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    // %N[^...]: 1 ... max characters for which stop is false.
    template <class Stop>
    bool Run(size_t max, Stop stop, std::string& out) {
        // Stops at the end of the text, after max characters or at the first stop character, which
        // is left unread for the next call. An empty run counts as no match.
        size_t i = pos_;
        while (i < text_.size() && i - pos_ < max && !stop(text_[i])) ++i;
        if (i == pos_) return false;
        out.assign(text_.substr(pos_, i - pos_));
        pos_ = i;
        return true;
    }

    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  private:
    static constexpr long long kNumberCap = 1000000000000LL;
    std::string_view text_;
    size_t pos_ = 0;
};

// Tested on the long long, before the narrowing to int could turn a huge number into a
// harmless-looking one.
bool InCoordinateRange(long long v) {
    return v >= -kMaxSkinCoordinate && v <= kMaxSkinCoordinate;
}

int ClampedCoordinate(long long v) {
    return static_cast<int>(std::clamp<long long>(v, -kMaxSkinCoordinate, kMaxSkinCoordinate));
}

}  // namespace

// "ok,ONCE,10,20,30,40" gives name "ok", flags "ONCE," (the flags run on to the first digit, comma
// included), x 10, y 20, width 30, height 40 and fieldsRead 6. The four extra numbers then keep
// their defaults.
std::optional<ElementLine> ParseElementLine(std::string_view value) {
    // The pattern "%[^,],%[^0-9]%d,%d,%d,%d,%d,%d,%d,%d" as the C scan functions read it: a
    // minus sign before the first number is part of the flags, each comma must follow its
    // number directly, white space before a number is skipped; the first field that does not
    // match ends the line.
    ScanCursor scan(value);
    ElementLine line;
    if (!scan.Run(
            255, [](char c) { return c == ','; }, line.name))
        return std::nullopt;
    line.fieldsRead = 1;
    if (!scan.Literal(',') || !scan.Run(255, ScanCursor::IsDigit, line.flags)) return std::nullopt;
    line.fieldsRead = 2;
    int* const numbers[] = {&line.x,      &line.y,      &line.width,      &line.height,
                            &line.extraX, &line.extraY, &line.extraWidth, &line.extraHeight};
    for (size_t i = 0; i < std::size(numbers); ++i) {
        long long v = 0;
        // The comma before x already belongs to the flags, so a literal comma is asked for only
        // from the second number on. A mismatch ends the reading but keeps the fields read so far.
        if ((i > 0 && !scan.Literal(',')) || !scan.Number(v)) break;
        // Out of range is refused before anything adds to it.
        if (!InCoordinateRange(v)) return std::nullopt;
        *numbers[i] = static_cast<int>(v);
        ++line.fieldsRead;
    }
    // Also catches a line that ended before its height, because width and height start at 0.
    if (line.width <= 0 || line.height <= 0) return std::nullopt;
    return line;
}

// Expects a Normal image with pixels in it, as the colours are sampled there. The result is in 1x
// picture pixels, whatever scale the window is drawn at.
ElementDescription MakeElementDescription(const ElementLine& line, const SkinBitmap& normal,
                                          int offsetX, int offsetY) {
    ElementDescription d;
    // Every value within kMaxSkinCoordinate, so no sum below can overflow (a parsed line is
    // within it already; offsets and hand-made lines may not be).
    const int ox = ClampedCoordinate(offsetX), oy = ClampedCoordinate(offsetY);
    const int x = ClampedCoordinate(line.x), y = ClampedCoordinate(line.y);
    const int w = ClampedCoordinate(line.width), h = ClampedCoordinate(line.height);
    const int ex = ClampedCoordinate(line.extraX), ey = ClampedCoordinate(line.extraY);
    const int ew = ClampedCoordinate(line.extraWidth), eh = ClampedCoordinate(line.extraHeight);
    d.name = QString::fromUtf8(line.name.data(), static_cast<qsizetype>(line.name.size()))
                 .toStdU16String();
    Rect b{x + ox, y + oy, x + ox + w, y + oy + h};
    // With a Normal 100 pixels wide, x 90 and width 20 give right 110, which becomes 99; a right
    // edge of exactly 100 is shortened to 99 too.
    if (b.right >= normal.Width()) b.right = normal.Width() - 1;
    if (b.bottom >= normal.Height()) b.bottom = normal.Height() - 1;
    d.bounds = b;
    d.textRect = b;
    // The comma is part of the match: flags reach up to the first digit, so a flag written before
    // the numbers still has its comma behind it.
    d.oneShot = line.flags.find("ONCE,") != std::string::npos;
    // The pixel in the middle of the clipped bounds stands for the whole element, so clipping has
    // to come first. The text gets its inverse: 0x102030 leads to 0xEFDFCF.
    d.backColour = normal.Pixel(b.left + (b.right - b.left) / 2, b.top + (b.bottom - b.top) / 2);
    d.textColour = d.backColour ^ 0xFFFFFF;
    // Name, flags and four numbers make six fields, so seven means that extraX was given.
    if (line.fieldsRead >= 7) {
        // Both sizes are negative when left out (they start at -1), and then the extra numbers are
        // slants. A single one serves both sides: 5 moves the text's left edge in by 5 and leaves
        // the right edge alone, -5 does the reverse.
        if (ew < 0 && eh < 0) {
            d.leftSlant = ex;
            d.rightSlant = line.fieldsRead >= 8 ? ey : ex;
            if (d.leftSlant > 0) d.textRect.left += d.leftSlant;
            if (d.rightSlant < 0) d.textRect.right += d.rightSlant;
        } else {
            // Here the extra numbers are a text rectangle. Each axis is taken by itself, and only
            // when its size is positive and it lies within the bounds; otherwise that axis keeps
            // the edges of the bounds.
            const Rect t{ex, ey, ex + ew, ey + eh};
            if (ew > 0 && t.left >= b.left && t.right <= b.right) {
                d.textRect.left = t.left;
                d.textRect.right = t.right;
            }
            if (eh > 0 && t.top >= b.top && t.bottom <= b.bottom) {
                d.textRect.top = t.top;
                d.textRect.bottom = t.bottom;
            }
        }
    }
    return d;
}

// Separators are unified before the checks, so that "..\x.bmp" is split into parts and its ".."
// found. Whole parts are compared: "a..b.bmp" is an ordinary name.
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

// Keeps the slash, so a file name can be appended directly. A path without one gives "", and
// JoinSkinPath then leaves names relative.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

namespace {

std::string NamedPath(const SkinIni& ini, const std::string& folder, const char* key) {
    const std::string file = ini.Value("SCREEN", key);
    // An absent entry has to end here, because JoinSkinPath answers an empty name with the folder
    // itself.
    if (file.empty()) return {};
    return JoinSkinPath(folder, file);
}

std::optional<SkinBitmap> LoadNamed(const SkinIni& ini, const std::string& folder, const char* key,
                                    int maxW, int maxH, SkinImagePrefetch* prefetch) {
    const std::string path = NamedPath(ini, folder, key);
    if (path.empty()) return std::nullopt;
    return LoadSkinImage(path, maxW, maxH, prefetch);
}

LazySkinImage LazyNamed(const SkinIni& ini, const std::string& folder, const char* key, int maxW,
                        int maxH, bool eager, SkinImagePrefetch* prefetch, int scale = 1) {
    LazySkinImage image(NamedPath(ini, folder, key), maxW, maxH, prefetch, scale);
    // Decodes now, before the image is handed over; otherwise the first use does it.
    if (eager) image.Get();
    return image;
}

// The colour a track-bar pointer image leaves out: its edge pixel on the track side.
uint32_t PointerKey(const SkinBitmap& img, int index) {
    const int w = img.Width(), h = img.Height();
    // Up images give the middle pixel of their left edge, down images of the right, left images of
    // the top, right images of the bottom. For index 2 and a 17x9 image that is case 1, pixel (16,
    // 4). The image must not be empty.
    switch (index / 2) {
        case 0:
            return img.Pixel(0, h / 2);
        case 1:
            return img.Pixel(w - 1, h / 2);
        case 2:
            return img.Pixel(w / 2, 0);
        default:
            return img.Pixel(w / 2, h - 1);
    }
}

// An integer as strtol reads it (0 when there is none), kept within kMaxSkinCoordinate.
int IniInteger(const SkinIni& ini, const char* key) {
    const std::string v = ini.Value("SCREEN", key);
    ScanCursor scan(v);
    long long n = 0;
    // Text after the number is ignored: "-7abc" gives -7.
    return scan.Number(n) ? ClampedCoordinate(n) : 0;
}

}  // namespace

// Follows the order in which LoadSkinDefinition gives up, so the first obstacle is the one
// reported. It decodes Normal again, which costs a full image read.
std::string SkinLoadProblem(const std::string& folder, const std::string& iniName) {
    const std::string iniPath = JoinSkinPath(folder, iniName);
    if (iniPath.empty())
        return "the skin name " + iniName + " lies outside the skins folder " + folder;
    // With an error code passed in, a failing file query answers false instead of throwing.
    std::error_code ec;
    if (!std::filesystem::exists(iniPath, ec)) return iniPath + " is missing";
    if (!std::filesystem::is_regular_file(iniPath, ec)) return iniPath + " is not a file";
    const auto ini = SkinIni::Load(iniPath);
    if (!ini) return iniPath + " cannot be read";
    const std::string normal = ini->Value("SCREEN", "Normal");
    const std::string entry = iniPath + ": [SCREEN] Normal";
    if (normal.empty()) return entry + " is missing (the window's picture)";
    const std::string image = JoinSkinPath(FolderOf(iniPath), normal);
    if (image.empty()) return entry + "=" + normal + " lies outside the skin's folder";
    std::string error;
    const auto decoded = DecodeSkinImageFile(image, error);
    if (!decoded) {
        // The decoder leaves error empty for a file that is not there, and the two cases get
        // different sentences.
        if (error.empty()) return entry + "=" + normal + ": " + image + " is missing";
        return entry + "=" + normal + ": " + image + " is no image that can be read (" + error +
               ")";
    }
    if (decoded->IsEmpty()) return entry + "=" + normal + ": " + image + " is an empty image";
    return {};
}

std::optional<SkinDefinition> LoadSkinDefinition(const std::string& folder,
                                                 const std::string& iniName, int maxWidth,
                                                 int maxHeight, bool eager,
                                                 SkinImagePrefetch* prefetch, int scale) {
    SkinDefinition def;
    const std::string iniPath = JoinSkinPath(folder, iniName);
    if (iniPath.empty()) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(iniPath, ec)) return std::nullopt;
    auto ini = SkinIni::Load(iniPath);
    if (!ini) return std::nullopt;
    // Image entries are relative to the INI, not to the folder passed in: "s/" with "a/m.ini"
    // gives "s/a/".
    def.iniFolder = FolderOf(iniPath);
    def.givenFolder = JoinSkinPath(folder, "");

    def.normal = LoadNamed(*ini, def.iniFolder, "Normal", maxWidth, maxHeight, prefetch);
    if (!def.normal) return std::nullopt;

    const std::string key = ini->Value("SCREEN", "TransparentColor");
    if (!key.empty()) {
        // "%d,%d,%d"; a missing number counts as -1.
        long long rgb[3] = {-1, -1, -1};
        // Number leaves its target alone on failure, so "255,0" ends as 255, 0, -1 and sets no
        // transparent colour. Starting from 0 would make it a valid one.
        ScanCursor scan(key);
        for (int i = 0; i < 3; ++i) {
            if ((i > 0 && !scan.Literal(',')) || !scan.Number(rgb[i])) break;
        }
        const auto inByte = [](long long c) { return c >= 0 && c <= 255; };
        if (inByte(rgb[0]) && inByte(rgb[1]) && inByte(rgb[2])) {
            def.transparentColour = MakeColour(static_cast<int>(rgb[0]), static_cast<int>(rgb[1]),
                                               static_cast<int>(rgb[2]));
        }
    }

    const std::string mask = ini->Value("SCREEN", "Mask");
    def.maskPath = JoinSkinPath(def.iniFolder, mask);
    def.over = LazyNamed(*ini, def.iniFolder, "Over", maxWidth, maxHeight, eager, prefetch);
    def.down = LazyNamed(*ini, def.iniFolder, "Down", maxWidth, maxHeight, eager, prefetch);
    def.disable = LazyNamed(*ini, def.iniFolder, "Disable", maxWidth, maxHeight, eager, prefetch);
    def.hide = LazyNamed(*ini, def.iniFolder, "Hide", maxWidth, maxHeight, eager, prefetch);
    if (!eager) {
        def.disable.SetAreasOnly();
        def.hide.SetAreasOnly();
    }
    def.colourMask = LoadNamed(*ini, def.iniFolder, "ColorMask", maxWidth, maxHeight, nullptr);
    def.offsetX = IniInteger(*ini, "OffsetX");
    def.offsetY = IniInteger(*ini, "OffsetY");

    for (int i = 0; i < kPointerImageCount; ++i) {
        def.pointers[i] = LoadSkinImage(def.givenFolder + kPointerImageFiles[i], 0, 0);
        const auto& img = def.pointers[i];
        // PointerKey needs at least one pixel, so an absent or empty image is passed over and its
        // key stays 0.
        if (!img || img->IsEmpty()) continue;
        def.pointerKeys[i] = PointerKey(*img, i);
    }

    if (scale == 2) {
        // Drawn at twice the size only when Normal has its larger version: the other images
        // can fall back to doubled pixels, the picture the window starts from cannot.
        const std::string normalPath = NamedPath(*ini, def.iniFolder, "Normal");
        auto hi = LoadSkinImage(HighDpiPath(normalPath), maxWidth * 2, maxHeight * 2, prefetch);
        // Must be exactly double, since elements and hit tests stay in 1x pixels: 400x300 needs
        // 800x600, and 801x600 leaves the scale at 1.
        if (hi && hi->Width() == def.normal->Width() * 2 &&
            hi->Height() == def.normal->Height() * 2) {
            def.scale = 2;
            SkinDefinition::Scaled& s = def.scaled;
            s.normal = std::move(hi);
            const auto lazy = [&](const char* key) {
                return LazyNamed(*ini, def.iniFolder, key, maxWidth, maxHeight, eager, prefetch, 2);
            };
            s.over = lazy("Over");
            s.down = lazy("Down");
            s.disable = lazy("Disable");
            s.hide = lazy("Hide");
            if (!eager) {
                s.disable.SetAreasOnly();
                s.hide.SetAreasOnly();
            }
            if (def.colourMask) {
                s.colourMask = LoadSkinImageAt(NamedPath(*ini, def.iniFolder, "ColorMask"), 2,
                                               maxWidth, maxHeight);
            }
            for (int i = 0; i < kPointerImageCount; ++i) {
                if (!def.pointers[i] || def.pointers[i]->IsEmpty()) continue;
                s.pointers[i] = LoadSkinImageAt(def.givenFolder + kPointerImageFiles[i], 2, 0, 0);
                // The key is sampled again from the larger image, whose edge pixel may differ in
                // colour from the 1x one.
                if (s.pointers[i]) s.pointerKeys[i] = PointerKey(*s.pointers[i], i);
            }
        }
    }

    for (const std::string& k : ini->Keys("BUTTONPOS")) {
        const std::string value = ini->Value("BUTTONPOS", k);
        if (value.empty()) continue;
        // A line that names no creatable element is skipped without failing the skin.
        if (auto line = ParseElementLine(value)) {
            def.elements.push_back(
                MakeElementDescription(*line, *def.normal, def.offsetX, def.offsetY));
        }
    }
    return def;
}

}  // namespace kt57::gui
