/*
 * Draws the box of framed edit fields and sets the palette that colours their background, text and
 * selection. ApplyAppStyle installs both once: the style draws the border from its own constants,
 * while the fill comes from each field's palette. Anything that is not a line-edit frame or a
 * framed line-edit panel goes to the base style.
 */
#include "app/AppFieldStyle.h"

#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QStyleOptionFrame>

namespace kt57::gui {

AppFieldStyle::AppFieldStyle() = default;

void AppFieldStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
    // The cast gives null for an option of another type; such a panel then counts as frameless.
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    const bool framedPanel = element == PE_PanelLineEdit && frame && frame->lineWidth > 0;
    if (!framedPanel && element != PE_FrameLineEdit) {
        // Frameless fields sit inside a box the skin draws: the base style only fills them with
        // their palette's background.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const bool enabled = option->state & State_Enabled;
    const bool focus = option->state & State_HasFocus;
    // Disabled wins over focus: a disabled field that still carries the focus flag gets
    // kFieldDisabledBorder, not the accent.
    const QColor border = QColor::fromRgb(focus && enabled ? kAccent
                                          : enabled        ? kFieldBorder
                                                           : kFieldDisabledBorder);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // A 1 pixel pen is centred on its path, so the half-pixel inset keeps the line on whole pixels
    // inside the field. A 100 x 24 field at the origin gives a path from (0.5, 0.5) to (99.5,
    // 23.5).
    const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    // The background is the field's own palette, so a window that colours a field keeps it.
    painter->setBrush(element == PE_PanelLineEdit ? option->palette.brush(QPalette::Base)
                                                  : QBrush(Qt::NoBrush));
    painter->setPen(QPen(border, 1.0));
    painter->drawRoundedRect(r, 3.0, 3.0);
    painter->restore();
}

QPalette AppPalette(const QPalette& base) {
    QPalette p = base;
    // Active and Inactive share one colour, so a field looks the same when its window loses
    // activation.
    const auto set = [&p](QPalette::ColorRole role, QRgb active, QRgb disabled) {
        p.setColor(QPalette::Active, role, QColor::fromRgb(active));
        p.setColor(QPalette::Inactive, role, QColor::fromRgb(active));
        p.setColor(QPalette::Disabled, role, QColor::fromRgb(disabled));
    };
    using S = AppFieldStyle;
    set(QPalette::Base, S::kFieldBackground, S::kFieldDisabledBackground);
    set(QPalette::AlternateBase, S::kFieldBackground, S::kFieldDisabledBackground);
    set(QPalette::Text, S::kFieldText, S::kFieldDisabledText);
    set(QPalette::PlaceholderText, S::kFieldDisabledText, S::kFieldDisabledText);
    set(QPalette::Highlight, S::kAccent, S::kFieldBorder);
    set(QPalette::HighlightedText, S::kFieldText, S::kFieldDisabledText);
    return p;
}

void ApplyAppStyle(QApplication& app) {
    (void)app;
    // Finding the style already in place also skips the palette, so one changed since then is not
    // overwritten.
    if (dynamic_cast<AppFieldStyle*>(QApplication::style())) return;
    // The application owns the style from here on.
    QApplication::setStyle(new AppFieldStyle);
    QApplication::setPalette(AppPalette(QApplication::palette()));
}

}  // namespace kt57::gui
