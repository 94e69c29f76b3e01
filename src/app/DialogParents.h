#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace kt57::gui {

// Under native Wayland a top-level window has no place of its own: without a parent the
// compositor treats a dialog as a window like any other (a tiling one tiles it, behind the main
// window). This filter gives every other top-level window of the program that is shown without a
// transient parent the main window as its parent, just before it is shown. Installed on the
// application; it does nothing unless `active` (the Qt platform is Wayland).
class DialogParents : public QObject {
  public:
    DialogParents(QWidget& mainWindow, bool active);
    // Whether the Qt platform in use is a Wayland one.
    static bool PlatformIsWayland();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> main_;
    bool active_;
};

}  // namespace kt57::gui
