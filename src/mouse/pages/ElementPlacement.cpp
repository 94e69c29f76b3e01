/*
 * Makes native widgets look like part of the skin by taking place, font and colours from a skin
 * element. PlaceOverElement uses the element's text rectangle, or its bounds when that is empty,
 * and BackdropColour makes the same choice to pick its pixel, so the two must stay in step.
 * Nothing is tracked afterwards: a moved or restyled element needs a new call.
 */
#include "mouse/pages/ElementPlacement.h"

#include <QFontMetrics>
#include <QPalette>

namespace kt57::gui {

namespace {

QColor ToQColor(uint32_t c) {
    return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

}  // namespace

uint32_t BackdropColour(const TSkin& skin, std::u16string_view element) {
    const TSkinButton* e = skin.FindElement(element);
    const auto& normal = skin.Definition().normal;
    if (!e || !normal) return 0;
    const Rect& r = e->textRect.IsEmpty() ? e->bounds : e->textRect;
    // One pixel in from the corner, so a one-pixel border on the edge does not set the colour.
    return normal->Pixel(r.left + 1, r.top + 1);
}

bool PlaceOverElement(QWidget& control, TSkin& skin, std::u16string_view element,
                      bool fitTextHeight, std::optional<uint32_t> textColour,
                      std::optional<uint32_t> backColour) {
    const TSkinButton* e = skin.FindElement(element);
    SkinImageControl* image = skin.ImageControl();
    if (!e || !image) {
        control.hide();
        return false;
    }
    const Rect& r = e->textRect.IsEmpty() ? e->bounds : e->textRect;
    QWidget* parent = control.parentWidget();
    QPoint origin = image->pos();
    // When both share a parent, image->pos() already fits; otherwise the origin goes through
    // screen coordinates.
    if (parent && parent != image->parentWidget())
        origin = parent->mapFromGlobal(image->mapToGlobal(QPoint(0, 0)));
    QRect bounds(origin.x() + r.left, origin.y() + r.top, r.Width(), r.Height());

    const TextStyle& style = e->textStyles[kStyleNormal];
    QFont font = skin.Font();
    font.setPointSize(style.size > 0 ? style.size : 8);
    font.setBold(style.styleSet & kBold);
    font.setItalic(style.styleSet & kItalic);
    font.setUnderline(style.styleSet & kUnderline);
    font.setStrikeOut(style.styleSet & kStrikeOut);
    font.setHintingPreference(QFont::PreferFullHinting);
    control.setFont(font);

    if (fitTextHeight) {
        const int textHeight = QFontMetrics(font).boundingRect(QStringLiteral("jqglih")).height();
        if (textHeight < bounds.height()) {
            // A 16 pixel line in a 30 pixel rectangle moves the top down by 7; a taller line keeps
            // the full rectangle.
            bounds.setTop(bounds.top() + (bounds.height() - textHeight) / 2);
            bounds.setHeight(textHeight);
        }
    }

    QPalette pal = control.palette();
    const QColor text = ToQColor(textColour.value_or(style.colour));
    const QColor back = ToQColor(backColour.value_or(BackdropColour(skin, element)));
    // Edit fields paint with Text and Base, labels with WindowText and Window, so both pairs are
    // set.
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Base, back);
    pal.setColor(QPalette::Window, back);
    control.setPalette(pal);
    control.setAutoFillBackground(true);
    control.setGeometry(bounds);
    control.show();
    control.raise();
    return true;
}

}  // namespace kt57::gui
