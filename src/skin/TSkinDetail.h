#pragma once

#include <QRect>

#include <algorithm>
#include <cstdint>

#include "skin/SkinDefinition.h"
#include "skin/TSkinButton.h"

// Geometry helpers the skin engine's files share; not for use outside the skin
// engine (TSkin, SkinCompositor, SkinPointer).
namespace kt57::gui::skin_detail {

// How often a hovered window checks that the pointer is still over it.
inline constexpr uint32_t kHoverCheckMs = 100;

inline QRect ToQRect(const Rect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

inline Rect Union(const Rect& a, const Rect& b) {
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// slant * num / den rounded half up (floor of value + 1/2), for negative slants too.
inline int RoundedShare(int slant, int num, int den) {
    if (den <= 0) return 0;
    const long long n = 2LL * slant * num + den;
    const long long d = 2LL * den;
    long long q = n / d;
    if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
    return static_cast<int>(q);
}

// A track bar's pointer (or fill point) laid out for value, which must lie in its range.
void LayPointerOut(TSkinButton& e, int value);
// The track bar value under the mouse at (x, y); false when the bar has no range.
bool TrackValueFromMouse(const TSkinButton& e, int x, int y, int& value);

}  // namespace kt57::gui::skin_detail
