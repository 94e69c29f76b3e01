#pragma once

#include <QPalette>
#include <QProxyStyle>

class QApplication;

namespace kt57::gui {

// The look of the native controls the windows lay over their skins (the edit fields of the
// pages, dialogs and the macro window): dark fields with white text, a subtle border, the
// accent for focus and selection, dimmed when disabled.
//
// The colours are palette roles and the border is drawn by this style rather than by an
// application style sheet: several windows colour a field through its own palette (the pages
// take the skin's backdrop, the macro window shows a taken name in magenta), and a style sheet
// rule that matches a field paints its background from the application's palette instead of the
// field's, so those colours would be lost.
class AppFieldStyle : public QProxyStyle {
  public:
    static constexpr QRgb kFieldBackground = 0xFF14171D;
    static constexpr QRgb kFieldDisabledBackground = 0xFF181A20;
    static constexpr QRgb kFieldText = 0xFFFFFFFF;
    static constexpr QRgb kFieldDisabledText = 0xFF646873;
    static constexpr QRgb kFieldBorder = 0xFF2B2F39;
    static constexpr QRgb kFieldDisabledBorder = 0xFF22252D;
    static constexpr QRgb kAccent = 0xFF20B7FB;

    AppFieldStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

// `base` with the roles of the fields replaced (background, text, selection; the disabled group
// dimmed).
QPalette AppPalette(const QPalette& base);

// Gives the application its field style and palette; later calls (another application object
// in the same process) change nothing.
void ApplyAppStyle(QApplication& app);

}  // namespace kt57::gui
