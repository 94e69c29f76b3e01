/*
 * Lays a native control over a skin element: the element's rectangle becomes the control's
 * geometry, and font, height and palette follow as asked. The steps build on each other, with the
 * rectangle scaled before it is moved and the font set before its height is measured. A missing
 * element only hides the control.
 */
#include "skin/PlaceOverElement.h"

#include <QFontMetrics>
#include <QPalette>

#include "skin/SkinConvert.h"

namespace kt57::gui {

uint32_t BackdropColour(const TSkin& skin, std::u16string_view element) {
    const TSkinButton* e = skin.FindElement(element);
    const auto& normal = skin.Definition().normal;
    if (!e || !normal) return 0;
    const Rect& r = e->textRect.IsEmpty() ? e->bounds : e->textRect;
    // One pixel in from the corner: a rectangle at (10, 20) reads (11, 21).
    return normal->Pixel(r.left + 1, r.top + 1);
}

bool PlaceOverElement(QWidget& control, const TSkin& skin, std::u16string_view element,
                      const ElementPlacement& how) {
    const TSkinButton* e = skin.FindElement(element);
    SkinImageControl* image = skin.ImageControl();
    if (!e || (how.fromImageControl && !image)) {
        control.hide();
        return false;
    }
    const bool textArea =
        how.area == ElementPlacement::Area::kTextOrBounds && !e->textRect.IsEmpty();
    const Rect& r = textArea ? e->textRect : e->bounds;
    // On a window drawn smaller than its skin, the control and its font shrink with it.
    const ViewScale view = skin.Scale();
    QRect bounds = view.ToView(r);
    if (how.fromImageControl) {
        QWidget* parent = control.parentWidget();
        QPoint origin = image->pos();
        // pos() counts from the image's own parent, so under another parent the offset goes
        // through screen coordinates.
        if (parent && parent != image->parentWidget())
            origin = parent->mapFromGlobal(image->mapToGlobal(QPoint(0, 0)));
        // The image control's position is already in widget pixels, so it is added after ToView
        // and not scaled.
        bounds.translate(origin);
    }

    const TextStyle& style = e->textStyles[kStyleNormal];
    if (how.font == ElementPlacement::Font::kSkin) {
        QFont font = skin.Font();
        if (how.skinPointSize > 0) font.setPointSize(how.skinPointSize);
        // Scaled last, so a given size changes too: 12 points at factor 0.5 become 6.
        if (!view.Identity()) font.setPointSizeF(font.pointSizeF() * view.Factor());
        control.setFont(font);
    } else if (how.font == ElementPlacement::Font::kTextStyle) {
        QFont font = skin.Font();
        font.setPointSizeF((style.size > 0 ? style.size : how.defaultPointSize) * view.Factor());
        font.setBold(style.styleSet & kBold);
        font.setItalic(style.styleSet & kItalic);
        font.setUnderline(style.styleSet & kUnderline);
        font.setStrikeOut(style.styleSet & kStrikeOut);
        font.setHintingPreference(QFont::PreferFullHinting);
        control.setFont(font);
    }

    if (how.fitTextHeight) {
        const int textHeight =
            QFontMetrics(control.font()).boundingRect(QStringLiteral("jqglih")).height();
        if (textHeight < bounds.height()) {
            // A 14-pixel line in a 20-pixel rectangle moves the top down by 3; setTop keeps the
            // bottom edge, so setHeight has to follow.
            bounds.setTop(bounds.top() + (bounds.height() - textHeight) / 2);
            bounds.setHeight(textHeight);
        }
    }

    if (how.skinColours) {
        QPalette pal = control.palette();
        const QColor text = ToQColor(how.textColour.value_or(style.colour));
        const QColor back = ToQColor(how.backColour.value_or(BackdropColour(skin, element)));
        // Entry fields paint with Text and Base, plain widgets with WindowText and Window, so both
        // pairs are set.
        pal.setColor(QPalette::Text, text);
        pal.setColor(QPalette::WindowText, text);
        pal.setColor(QPalette::Base, back);
        pal.setColor(QPalette::Window, back);
        control.setPalette(pal);
        control.setAutoFillBackground(true);
    }
    control.setGeometry(bounds);
    control.show();
    control.raise();
    return true;
}

}  // namespace kt57::gui
