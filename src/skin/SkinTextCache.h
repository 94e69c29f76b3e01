#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "skin/SkinBitmap.h"
#include "skin/TSkinButton.h"

namespace kt57::gui {

// What decides the pixels one text drawing writes, besides the pixels it is drawn over.
struct TextDrawKey {
    std::u16string_view text;
    TextStyle style;
    Rect rect;  // the layout rectangle
    Rect area;  // where the drawing may write: the clip rectangle inside the picture
    int alignment = 0;
    bool wordWrap = false;
    uint64_t fontGeneration = 0;
};

// Remembers what drawing a text did to the window picture, so that drawing the same text again
// over the same pixels is a copy instead of a painter, a font and a text layout (each of which
// costs heap allocations and most of a hover change's time). A drawing is reused only when the
// key and the pixels under its area both equal the ones it was recorded over, so a reused
// drawing gives exactly the pixels the painter gave. The same key is usually recorded several
// times, once per state image the element is drawn on.
class SkinTextCache {
  public:
    // At most this many drawings per cache; the least recently used one is replaced. An
    // element's states and the outlined caption's five passes fit.
    static constexpr size_t kMaxEntries = 16;
    // Larger areas are drawn directly: two copies of a big word-wrapped block per state would
    // cost more memory than the drawing saves time.
    static constexpr int kMaxAreaPixels = 64 * 1024;

    // Copies the recorded result into picture when one matches key over picture's current
    // pixels; true when it did.
    bool Replay(const TextDrawKey& key, SkinBitmap& picture, uint64_t useClock);
    // Before drawing: takes the pixels under key.area as the drawing's input and returns the slot
    // to pass to Record after drawing, or -1 when the area is not cached.
    int Prepare(const TextDrawKey& key, const SkinBitmap& picture, uint64_t useClock);
    // After drawing: keeps what the drawing left under the slot's area.
    void Record(int slot, const SkinBitmap& picture);

    void Clear() { entries_.clear(); }
    size_t Size() const { return entries_.size(); }

  private:
    struct Entry {
        std::u16string text;
        TextStyle style;
        Rect rect, area;
        int alignment = 0;
        bool wordWrap = false;
        uint64_t fontGeneration = 0;
        uint64_t lastUse = 0;
        bool complete = false;
        std::vector<uint8_t> before, after;  // the area's rows, packed
    };
    static bool SameKey(const Entry& e, const TextDrawKey& key);
    static bool SamePixels(const std::vector<uint8_t>& block, const SkinBitmap& picture,
                           const Rect& area);
    static void Save(std::vector<uint8_t>& block, const SkinBitmap& picture, const Rect& area);

    std::vector<Entry> entries_;
};

}  // namespace kt57::gui
