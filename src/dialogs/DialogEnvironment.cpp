/*
 * Runs the editing windows modally and supplies the file dialog, popup menu and Ctrl state they
 * ask for. RunModal spins a nested event loop until the caller's predicate holds or the window is
 * destroyed. ChooseOpenFile configures a Qt file dialog through SetUpOpenFileDialog, which outside
 * Windows adds a proxy model that narrows the list to executables.
 */
#include "dialogs/DialogEnvironment.h"

#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QWidget>

#include "skin/SkinMenus.h"

namespace kt57::gui {

void QtDialogEnvironment::RunModal(QWidget& window, const std::function<bool()>& finished) {
    // The guard turns null if a handler inside the loop destroys the window. That ends the loop
    // and skips the final hide(), which would otherwise touch a dead object.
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

namespace {

#ifdef Q_OS_WIN
constexpr bool kProgramsAreExe = true;
#else
constexpr bool kProgramsAreExe = false;
#endif

const QString& ProgramsNameFilter() {
    static const QString filter = QStringLiteral("Programs (*)");
    return filter;
}

// Hides the files that are not programs while the dialog's programs filter is selected.
class ProgramFileProxy : public QSortFilterProxyModel {
  public:
    // The dialog is both the proxy's parent and the target of its reference, so the proxy cannot
    // outlive what it reads.
    explicit ProgramFileProxy(QFileDialog& dialog)
        : QSortFilterProxyModel(&dialog), dialog_(dialog) {}

  protected:
    // The row and parent are in source model coordinates, so they index the file system model
    // directly.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (dialog_.selectedNameFilter() != ProgramsNameFilter()) return true;
        // With a source that is not a file system model there is nothing to test, and the row
        // stays visible.
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!files) return true;
        return IsProgramEntry(files->fileInfo(files->index(row, 0, parent)));
    }

  private:
    QFileDialog& dialog_;
};

}  // namespace

bool ProgramsAreExe() {
    return kProgramsAreExe;
}

QString ProgramFileFilter() {
    if (kProgramsAreExe) return QStringLiteral("EXE (*.exe)");
    return ProgramsNameFilter() + QStringLiteral(";;All files (*)");
}

QString ProgramFileSuffix() {
    return kProgramsAreExe ? QStringLiteral("exe") : QString();
}

bool IsProgramEntry(const QFileInfo& info) {
    // Folders are accepted before the executable test, so navigation does not depend on their
    // permissions.
    if (info.isDir()) return true;
    return info.isFile() && info.isExecutable();
}

void SetUpOpenFileDialog(QFileDialog& dialog, const QString& filter, const QString& defaultSuffix,
                         const QString& initialPath) {
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The whole filter string is compared, both entries included, so a caller must pass
    // ProgramFileFilter() unchanged to get the executable filtering.
    if (!kProgramsAreExe && filter == ProgramFileFilter()) {
        // A proxy model works on the dialog's own views only.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setNameFilter(filter);
        auto* proxy = new ProgramFileProxy(dialog);
        dialog.setProxyModel(proxy);
        // Another filter chosen, by the user or by selectNameFilter(): filter the rows anew.
        if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            QObject::connect(types, &QComboBox::currentIndexChanged, proxy,
                             [proxy] { proxy->invalidate(); });
        QObject::connect(&dialog, &QFileDialog::filterSelected, proxy,
                         [proxy] { proxy->invalidate(); });
    } else {
        dialog.setNameFilter(filter);
    }
    dialog.setDefaultSuffix(defaultSuffix);
    if (!initialPath.isEmpty()) dialog.selectFile(initialPath);
}

std::optional<QString> QtDialogEnvironment::ChooseOpenFile(QWidget* parent, const QString& filter,
                                                           const QString& defaultSuffix,
                                                           const QString& initialPath) {
    QFileDialog dialog(parent, QString(), initialPath);
    SetUpOpenFileDialog(dialog, filter, defaultSuffix, initialPath);
    // Cancelling and an empty selection both come back as an empty optional.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

QAction* QtDialogEnvironment::PopupMenu(QMenu& menu, QPoint globalPos) {
    return menus_.Popup(&menu, globalPos);
}

bool QtDialogEnvironment::CtrlHeld() const {
    // This asks for the keys held at the moment of the call, not those recorded with the last
    // delivered event.
    return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
}

}  // namespace kt57::gui
