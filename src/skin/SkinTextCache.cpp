/*
 * Wraps a text drawing in two pixel snapshots, one taken before it and one after, and later copies
 * the second back where the first matches again. The order is Replay, then on a miss Prepare, the
 * drawing itself, and Record with the slot Prepare gave. An entry can be found only once Record
 * has completed it. A slot is an index into the entry list, so it must be used before Clear or
 * another Prepare takes its place.
 */
#include "skin/SkinTextCache.h"

#include <cstring>

namespace kt57::gui {

bool SkinTextCache::SameKey(const Entry& e, const TextDrawKey& key) {
    // The cheap fields first: most entries of an element differ in style or area.
    return e.complete && e.area == key.area && e.style == key.style && e.rect == key.rect &&
           e.alignment == key.alignment && e.wordWrap == key.wordWrap &&
           e.fontGeneration == key.fontGeneration && e.text == key.text;
}

bool SkinTextCache::SamePixels(const std::vector<uint8_t>& block, const SkinBitmap& picture,
                               const Rect& area) {
    // Blocks hold three bytes a pixel with no gap between rows, so a 10 x 4 area takes 120 bytes.
    const size_t rowBytes = static_cast<size_t>(area.Width()) * 3;
    const uint8_t* p = block.data();
    for (int y = area.top; y < area.bottom; ++y, p += rowBytes) {
        if (std::memcmp(p, picture.Row(y) + area.left * 3, rowBytes) != 0) return false;
    }
    return true;
}

void SkinTextCache::Save(std::vector<uint8_t>& block, const SkinBitmap& picture, const Rect& area) {
    const size_t rowBytes = static_cast<size_t>(area.Width()) * 3;
    block.resize(rowBytes * static_cast<size_t>(area.Height()));
    uint8_t* p = block.data();
    for (int y = area.top; y < area.bottom; ++y, p += rowBytes) {
        std::memcpy(p, picture.Row(y) + area.left * 3, rowBytes);
    }
}

bool SkinTextCache::Replay(const TextDrawKey& key, SkinBitmap& picture, uint64_t useClock) {
    for (Entry& e : entries_) {
        // The key goes first because an equal area proves that the block has the size the pixel
        // comparison reads.
        if (!SameKey(e, key) || !SamePixels(e.before, picture, key.area)) continue;
        const size_t rowBytes = static_cast<size_t>(key.area.Width()) * 3;
        const uint8_t* p = e.after.data();
        for (int y = key.area.top; y < key.area.bottom; ++y, p += rowBytes) {
            std::memcpy(picture.Row(y) + key.area.left * 3, p, rowBytes);
        }
        e.lastUse = useClock;
        return true;
    }
    return false;
}

int SkinTextCache::Prepare(const TextDrawKey& key, const SkinBitmap& picture, uint64_t useClock) {
    const Rect& a = key.area;
    // The row copies do no clipping, so an area reaching outside the picture is refused. The
    // product is formed in 64 bits and cannot overflow.
    if (a.IsEmpty() || !(a.Intersected(picture.Bounds()) == a) ||
        static_cast<long long>(a.Width()) * a.Height() > kMaxAreaPixels) {
        return -1;
    }
    size_t slot = entries_.size();
    if (slot >= kMaxEntries) {
        slot = 0;
        for (size_t i = 1; i < entries_.size(); ++i) {
            if (entries_[i].lastUse < entries_[slot].lastUse) slot = i;
        }
    } else {
        entries_.emplace_back();
    }
    Entry& e = entries_[slot];
    e.complete = false;  // until Record: a drawing that never finishes must not be replayed
    e.text.assign(key.text);
    e.style = key.style;
    e.rect = key.rect;
    e.area = key.area;
    e.alignment = key.alignment;
    e.wordWrap = key.wordWrap;
    e.fontGeneration = key.fontGeneration;
    e.lastUse = useClock;
    Save(e.before, picture, a);
    return static_cast<int>(slot);
}

void SkinTextCache::Record(int slot, const SkinBitmap& picture) {
    // Prepare's -1 ends here, so a caller may pass it on untested.
    if (slot < 0 || static_cast<size_t>(slot) >= entries_.size()) return;
    Entry& e = entries_[static_cast<size_t>(slot)];
    Save(e.after, picture, e.area);
    e.complete = true;
}

}  // namespace kt57::gui
