#include "dialogs/DialogEnvironment.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "skin/SkinMenus.h"

namespace kt57::gui {

void QtDialogEnvironment::RunModal(QWidget& window, const std::function<bool()>& finished) {
    QPointer<QWidget> guard(&window);
    window.setWindowModality(Qt::ApplicationModal);
    window.show();
    window.raise();
    window.activateWindow();
    QEventLoop loop;
    // The dialog's result is set from its own event handlers, which run inside this loop.
    while (guard && !finished()) loop.processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (guard) window.hide();
}

std::optional<QString> QtDialogEnvironment::ChooseOpenFile(QWidget* parent, const QString& filter,
                                                           const QString& defaultSuffix,
                                                           const QString& initialPath) {
    QFileDialog dialog(parent, QString(), initialPath, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(defaultSuffix);
    if (!initialPath.isEmpty()) dialog.selectFile(initialPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

QAction* QtDialogEnvironment::PopupMenu(QMenu& menu, QPoint globalPos) {
    return menus_.Popup(&menu, globalPos);
}

bool QtDialogEnvironment::CtrlHeld() const {
    return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
}

}  // namespace kt57::gui
