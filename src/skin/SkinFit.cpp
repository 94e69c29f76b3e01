/*
 * Shrinks a skinned window that is larger than the space on its screen, and its menus with it.
 * FitScale picks the factor, and SetFormViewScale stores it as a property of the top-level window
 * and passes it to the image controls there. FormViewScale reads that property back, and the menu
 * functions reach it through the menu's parents. ViewScale converts between skin and view pixels,
 * and ScaledRunRegion uses both directions to map a window shape.
 */
#include "skin/SkinFit.h"

#include <QMenu>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>

#include "skin/SkinImageControl.h"

namespace kt57::gui {

namespace {
// Dynamic property names: the writer and the reader of each must use the same one, or the stored
// value is not found.
constexpr const char* kScaleProperty = "kt57ViewScale";
constexpr const char* kMenuFontProperty = "kt57UnscaledFont";
}  // namespace

// Halves round up on both sides of zero: at 0.5, 5 becomes 3 and -5 becomes -2.
int ViewScale::ToView(int v) const {
    if (Identity()) return v;
    return static_cast<int>(std::floor(v * factor_ + 0.5));
}

// Maps edges, not sizes, so neighbours stay flush. At 0.5, spans 0-3 and 3-6 become 0-2 and 2-3;
// scaling the width 3 by itself would give 2 and push the second past its edge.
QRect ViewScale::ToView(const Rect& r) const {
    const int l = ToView(r.left), t = ToView(r.top);
    return QRect(l, t, ToView(r.right) - l, ToView(r.bottom) - t);
}

QRect ViewScale::ToView(const QRect& r) const {
    // QRect::right() is the last pixel inside, one less than the edge needed here.
    return ToView(Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
}

int ViewScale::FromView(int v) const {
    // At 0.5, view pixel 2 gives ceil(5) - 1 = 4: skin edge 4 maps to 2, while 5 already maps to
    // 3.
    if (Identity()) return v;
    // The last skin pixel whose left edge maps at or before this view pixel.
    return static_cast<int>(std::ceil((v + 0.5) / factor_)) - 1;
}

ViewScale FitScale(QSize window, const QRect& available) {
    if (window.width() <= 0 || window.height() <= 0 || available.width() <= 0 ||
        available.height() <= 0)
        return ViewScale();
    // A 1000x800 window in 900x800 gives min(1, 0.9, 1) = 0.9.
    double f = std::min({1.0, static_cast<double>(available.width()) / window.width(),
                         static_cast<double>(available.height()) / window.height()});
    // The mapped size rounds: step down until it is inside, not one pixel over.
    ViewScale s(f);
    while (!s.Identity() && (s.ToView(window.width()) > available.width() ||
                             s.ToView(window.height()) > available.height())) {
        f *= 0.999;
        s = ViewScale(f);
    }
    return s;
}

QRegion ScaledRunRegion(const std::vector<Rect>& runs, const ViewScale& scale) {
    std::vector<QRect> rects;
    if (runs.empty()) return QRegion();
    if (scale.Identity()) {
        rects.reserve(runs.size());
        for (const Rect& r : runs) rects.emplace_back(r.left, r.top, r.Width(), r.Height());
    } else {
        std::map<int, std::vector<std::pair<int, int>>> rows;
        for (const Rect& r : runs) {
            for (int y = r.top; y < r.bottom; ++y) rows[y].emplace_back(r.left, r.right);
        }
        // Sorted by left edge, so that merging below need only look at the last span.
        for (auto& [y, row] : rows) std::sort(row.begin(), row.end());
        const int top = scale.ToView(rows.begin()->first);
        const int bottom = scale.ToView(rows.rbegin()->first + 1);
        std::vector<std::pair<int, int>> line;
        // Goes through view rows and looks up the skin row for each, so a view row is filled at
        // most once even where several skin rows shrink into it.
        for (int vy = top; vy < bottom; ++vy) {
            auto it = rows.find(scale.FromView(vy));
            if (it == rows.end()) continue;
            line.clear();
            for (auto [l, r] : it->second) {
                const int vl = scale.ToView(l), vr = scale.ToView(r);
                // At 0.5 a run from 1 to 2 has both edges at 1 and disappears.
                if (vr <= vl) continue;
                // setRects wants the spans of a row neither overlapping nor touching. At 0.5, 0-3
                // and 4-8 become 0-2 and 2-4, which are joined to 0-4.
                if (!line.empty() && vl <= line.back().second) {
                    line.back().second = std::max(line.back().second, vr);
                } else {
                    line.emplace_back(vl, vr);
                }
            }
            for (auto [l, r] : line) rects.emplace_back(l, vy, r - l, 1);
        }
    }
    QRegion region;
    if (!rects.empty()) region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

// A popup menu is a window of its own, so asking it for its window would not reach the form; the
// parents are climbed past any menus first. Without a parent the scale is 1.
ViewScale MenuViewScale(const QMenu& menu) {
    const QWidget* from = menu.parentWidget();
    while (const auto* parent = qobject_cast<const QMenu*>(from)) from = parent->parentWidget();
    return FormViewScale(from);
}

QFont UnscaledMenuFont(const QMenu& menu) {
    const QVariant own = menu.property(kMenuFontProperty);
    return own.isValid() ? own.value<QFont>() : menu.font();
}

QFont ScaledFont(QFont font, const ViewScale& scale) {
    if (scale.Identity()) return font;
    // A font sized in pixels reports a point size of -1, hence the second branch, which keeps at
    // least one pixel.
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * scale.Factor());
    } else if (font.pixelSize() > 0) {
        font.setPixelSize(std::max(1, scale.ToView(font.pixelSize())));
    }
    return font;
}

void ScaleMenuFont(QMenu& menu) {
    const ViewScale view = MenuViewScale(menu);
    // The original font is saved once, before the first change, and each later call scales from
    // it. A 10 point font at 0.8 stays at 8 when called twice, and at factor 1 it returns to 10.
    if (!menu.property(kMenuFontProperty).isValid()) {
        if (view.Identity()) return;
        menu.setProperty(kMenuFontProperty, QVariant::fromValue(menu.font()));
    }
    const QFont font = ScaledFont(UnscaledMenuFont(menu), view);
    if (menu.font() != font) menu.setFont(font);
}

ViewScale FormViewScale(const QWidget* form) {
    const QWidget* top = form ? form->window() : nullptr;
    if (!top) return ViewScale();
    const QVariant v = top->property(kScaleProperty);
    return v.isValid() ? ViewScale(v.toDouble()) : ViewScale();
}

void SetFormViewScale(QWidget* form, const ViewScale& scale) {
    QWidget* top = form ? form->window() : nullptr;
    if (!top) return;
    top->setProperty(kScaleProperty, scale.Factor());
    // findChildren also descends into child windows, which have scales of their own, so those
    // controls are filtered out. It does not return top itself, which is handled afterwards.
    for (SkinImageControl* c : top->findChildren<SkinImageControl*>()) {
        if (c->window() == top) c->SetViewScale(scale);
    }
    if (auto* own = qobject_cast<SkinImageControl*>(top)) own->SetViewScale(scale);
}

}  // namespace kt57::gui
