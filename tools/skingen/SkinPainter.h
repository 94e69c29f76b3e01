#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

#include <string>
#include <vector>

#include "SkinDescription.h"

namespace kt57::gui::skingen {

// The four element states the state images show (Hide shows the bare background).
enum class State { Normal, Over, Down, Disable };

namespace palette {
inline const QColor kBackTop(0x10, 0x12, 0x17);
inline const QColor kBackBottom(0x17, 0x1a, 0x21);
inline const QColor kPanel(0x1d, 0x20, 0x28);
inline const QColor kPanelBorder(0x2b, 0x2f, 0x39);
inline const QColor kHighlight(0x34, 0x39, 0x47);
inline const QColor kFace(0x26, 0x2a, 0x33);
inline const QColor kFaceOver(0x2e, 0x34, 0x40);
inline const QColor kAccent(0x20, 0xb7, 0xfb);
inline const QColor kAccentDark(0x15, 0x88, 0xc0);
inline const QColor kInset(0x12, 0x14, 0x19);
inline const QColor kDisabledFace(0x1b, 0x1d, 0x23);
inline const QColor kDisabledBorder(0x25, 0x28, 0x2f);
inline const QColor kGlyph(0xb4, 0xbb, 0xc8);
inline const QColor kGlyphDisabled(0x3c, 0x40, 0x4a);
inline const QColor kRecord(0xf0, 0x45, 0x4a);
// Faces under captions: each keeps at least 4.5:1 contrast with the caption colours the window
// code draws on it (light grey #C0C0C0 and white on the default button, white and the accent
// colour on a pressed or checked button).
inline const QColor kPrimaryTop(0x10, 0x4f, 0x70);
inline const QColor kPrimaryBottom(0x0b, 0x3c, 0x56);
inline const QColor kPressedTop(0x13, 0x40, 0x5a);
inline const QColor kPressedBottom(0x0f, 0x32, 0x49);
}  // namespace palette

// The background of a window of the given size: the vertical gradient of every window.
void PaintWindowGradient(QPainter& p, const QRectF& area, double windowHeight, double offsetY);
// Frame and decorations of the window, the same in every state image.
bool PaintBackground(QPainter& p, const WindowDescription& w, std::string& error);
// One element in one state, inside its rectangle only. False for an unknown look.
bool PaintElement(QPainter& p, const Element& e, State s, std::string& error);
// The text rectangle the element line carries (fields 7 ... 10), or an empty rectangle to keep
// the element's bounds.
QRect TextRectFor(const Element& e);

// Shared drawing pieces, also used by the extra images.
void PaintGlyph(QPainter& p, const std::string& glyph, const QRectF& r, const QColor& c);
void PaintFace(QPainter& p, const QRectF& r, double radius, State s, bool primary);
void PaintRainbow(QPainter& p, const QRectF& r, double radius);
struct MouseKey {
    QPointF centre;
    std::string label;
};
// The mouse seen from above, nose up, inside r; returns where its eight keys are (labels as the
// assignment page numbers them).
std::vector<MouseKey> PaintMouse(QPainter& p, const QRectF& r, bool showKeys);
void PaintMouseLabels(QPainter& p, const std::vector<MouseKey>& keys, double radius);

}  // namespace kt57::gui::skingen
