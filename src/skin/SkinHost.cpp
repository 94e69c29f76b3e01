/*
 * Answers the skin engine's desktop queries from Qt's own cursor, screen and widget state, with
 * fallbacks where the form or the screen is null.
 */
#include "skin/SkinHost.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QWidget>

namespace kt57::gui {

void SkinHost::PostWindowMessage(QWidget* target, uint32_t message, uintptr_t wParam,
                                 intptr_t lParam) {
    // postEvent takes ownership of the heap-allocated event and Qt deletes it after delivery; with
    // a null target the message is dropped.
    if (target) QCoreApplication::postEvent(target, new SkinWindowMessage(message, wParam, lParam));
}

bool SkinHost::IsForeground(const QWidget* form) const {
    return form && form->isActiveWindow();
}

QPoint SkinHost::CursorPos() const {
    return QCursor::pos();
}

bool SkinHost::PrimaryButtonDown() const {
    return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
}

QWidget* SkinHost::WidgetAt(QPoint global) const {
    return QApplication::widgetAt(global);
}

QRect SkinHost::AvailableScreen(const QWidget* form) const {
    QScreen* screen = form ? form->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    // With no screen at all, a fixed area keeps callers from getting an empty rectangle.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QRect SkinHost::FitArea(const QWidget* form) const {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return {};
    // This is a virtual call, so a host that overrides AvailableScreen changes this area too.
    return AvailableScreen(form);
}

double SkinHost::DevicePixelRatio(const QWidget* form) const {
    if (form) return form->devicePixelRatioF();
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

}  // namespace kt57::gui
