/*
 * Counts the popup menus made for each owner and refuses more at the limit.
 */
#include "skin/ControlFactory.h"

#include "skin/SkinMenus.h"

namespace kt57::gui {

QMenu* ControlFactory::CreatePopupMenu(QWidget* owner) {
    int& made = menusMade_[owner];
    if (made >= kMaxPerOwner) return nullptr;
    ++made;
    return menus_.CreatePopupMenu(owner);
}

}  // namespace kt57::gui
