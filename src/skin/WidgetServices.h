#pragma once

#include <string>

class QMenu;
class QWidget;

namespace kt57::gui {

class TSkin;

// What the windows ask of the main window for their own widgets: popup menus made, filled and
// shown in the skin's look, and the shared button-assignment menu. The main window implements
// it; the core never sees it.
class WidgetServices {
  public:
    virtual ~WidgetServices() = default;

    // A skinned popup menu owned by `owner` (none: the main window); none once the owner has
    // made as many menus as a window may.
    virtual QMenu* CreatePopupMenu(QWidget* owner) = 0;
    // Adds an item whose caption is shown as given ("&" and a lone "-" stay literal).
    virtual void AddMenuItem(QMenu* menu, const std::u16string& caption, int tag) = 0;
    // Removes every item of a menu (a menu rebuilt in another language).
    virtual void ClearMenu(QMenu* menu) = 0;
    // Shows a menu at a skin element (below it, or to its right); the chosen item's tag or −1.
    virtual int PopupSkinnedMenu(QMenu* menu, TSkin* skin, const std::u16string& element,
                                 bool toTheRight = false) = 0;
    // The menu of button assignments the assignment page opens on a button.
    virtual QMenu* ButtonConfigMenu() const = 0;
};

}  // namespace kt57::gui
