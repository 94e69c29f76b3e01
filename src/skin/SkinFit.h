#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <vector>

#include "skin/SkinBitmap.h"

class QMenu;
class QWidget;

namespace kt57::gui {

// How a skinned window is drawn smaller than its pictures when it would not fit its screen: one
// factor of window pixels per skin pixel (1 for a window drawn at its own size). Element
// rectangles, hit tests and shapes stay in skin pixels; the view maps them.
class ViewScale {
  public:
    ViewScale() = default;
    explicit ViewScale(double factor) : factor_(factor > 0 && factor < 1 ? factor : 1.0) {}

    double Factor() const { return factor_; }
    bool Identity() const { return factor_ == 1.0; }

    // A skin coordinate (an edge between pixels) in the view.
    int ToView(int v) const;
    QPoint ToView(QPoint p) const { return {ToView(p.x()), ToView(p.y())}; }
    // The view rectangle whose edges are the mapped edges of r.
    QRect ToView(const Rect& r) const;
    QRect ToView(const QRect& r) const;
    QSize ToView(QSize s) const { return {ToView(s.width()), ToView(s.height())}; }
    // The skin pixel a view pixel shows: the one whose mapped edges hold it.
    int FromView(int v) const;
    QPoint FromView(QPoint p) const { return {FromView(p.x()), FromView(p.y())}; }

  private:
    double factor_ = 1.0;
};

// The largest view scale, at most 1, at which a window of `window` skin pixels fits `available`.
ViewScale FitScale(QSize window, const QRect& available);

// The region of one-pixel-high runs (skin pixels, rows in any order) as the view shows it: each
// view row takes the runs of the skin row under it, with their edges mapped.
QRegion ScaledRunRegion(const std::vector<Rect>& runs, const ViewScale& scale);

// Gives a popup menu of a window drawn smaller the font of that window's scale (its own font
// again on a window at full size). The menu's items are measured from that font.
void ScaleMenuFont(QMenu& menu);
// The scale of the window a menu (or the menu it is a submenu of) drops from.
ViewScale MenuViewScale(const QMenu& menu);
// The menu's font before ScaleMenuFont, and a font at a view scale.
QFont UnscaledMenuFont(const QMenu& menu);
QFont ScaledFont(QFont font, const ViewScale& scale);

// The view scale a window's skins are drawn at: the one its last placement chose.
ViewScale FormViewScale(const QWidget* form);
// Makes `scale` the one of form's window and of every skin image control on that window (not on
// windows of their own inside it).
void SetFormViewScale(QWidget* form, const ViewScale& scale);

}  // namespace kt57::gui
