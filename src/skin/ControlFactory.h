#pragma once

#include <map>

class QMenu;
class QWidget;

namespace kt57::gui {

class SkinMenus;

// Makes the skinned controls other windows ask the main window for, each owned by a window. A
// window gets at most kMaxPerOwner of them, so a window that asks in a loop cannot make
// controls without end.
class ControlFactory {
  public:
    static constexpr int kMaxPerOwner = 256;

    explicit ControlFactory(SkinMenus& menus) : menus_(menus) {}

    // A skinned popup menu owned by `owner`; none once the owner has made kMaxPerOwner.
    QMenu* CreatePopupMenu(QWidget* owner);

  private:
    SkinMenus& menus_;
    std::map<QWidget*, int> menusMade_;
};

}  // namespace kt57::gui
