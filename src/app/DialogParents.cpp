#include "app/DialogParents.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

namespace kt57::gui {

DialogParents::DialogParents(QWidget& mainWindow, bool active)
    : QObject(&mainWindow), main_(&mainWindow), active_(active) {}

bool DialogParents::PlatformIsWayland() {
    return QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

bool DialogParents::eventFilter(QObject* watched, QEvent* event) {
    // The show event comes before the window is mapped, while a parent can still be given.
    if (!active_ || event->type() != QEvent::Show || !main_) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget == main_ || !widget->isWindow()) return false;
    // Menus, tooltips and hints are popups the platform places at their widget already.
    const Qt::WindowType type = widget->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) return false;
    QWindow* window = widget->windowHandle();
    QWindow* parent = main_->windowHandle();
    if (window != nullptr && parent != nullptr && window->transientParent() == nullptr)
        window->setTransientParent(parent);
    return false;
}

}  // namespace kt57::gui
