// Skinned popup menus as the X server shows them.
#include "LiveFixture.h"
#include "LiveMenuInk.h"

namespace kt57::live {

namespace {

class LiveMenus : public LiveGroup {
  protected:
    // Pops up the menu of a control and returns its window.
    std::optional<Window> PopUp(const Rect& control) {
        const auto before = App().Windows();
        std::vector<XId> known;
        for (auto& w : before) known.push_back(w.id);
        ClickRect(control);
        auto menu = App().WaitForPopup(known, std::chrono::seconds(3));
        if (menu) WaitStable(menu->rect);
        return menu;
    }
};

struct DropDown {
    const char* what;
    int page;  // -1: on the main window itself
    const char* ini;
    const char* element;
};

const DropDown kDropDowns[] = {
    {"assignment menu under a button", 3, "skin_assignment.ini", "Btn8"},
    {"profile menu", -1, "skin_main.ini", "Profile Select"},
};

// Fault: skinned drop-down menus came out about 18 px narrower than the control they drop from.
TEST_F(LiveMenus, DropDownMenuIsAsWideAsItsControl) {
    for (const DropDown& d : kDropDowns) {
        SCOPED_TRACE(d.what);
        if (d.page >= 0) App().ShowPage(d.page);
        const Rect control =
            d.page >= 0 ? App().PageElement(d.ini, d.element) : App().MainElement(d.element);
        auto menu = PopUp(control);
        ASSERT_TRUE(menu) << "no menu popped up";
        EXPECT_GE(menu->rect.width, control.width)
            << "menu " << ToString(menu->rect) << ", control " << ToString(control);
        X().Key("Escape");
        App().WaitWindowGone(menu->id, std::chrono::seconds(2));
    }
}

// Fault: menus measured their items in another font than they drew them with: "Browser
// backward" came out cut ("Browser backwar") and submenu captions ran into the arrow. Every
// caption must end clear of the column where the submenu arrows stand.
TEST_F(LiveMenus, CaptionsEndClearOfTheSubmenuArrows) {
    App().ShowPage(3);
    auto menu = PopUp(App().PageElement("skin_assignment.ini", "Btn8"));
    ASSERT_TRUE(menu);
    const Image picture = X().Grab(menu->rect);
    Keep(picture, "assignment-menu");
    const std::vector<MenuRow> rows = ReadMenuRows(picture);
    ASSERT_GT(rows.size(), 10u) << "the menu shows too few captions";
    int arrowColumn = picture.width;
    for (const MenuRow& r : rows)
        if (r.arrowLeft >= 0) arrowColumn = std::min(arrowColumn, r.arrowLeft);
    ASSERT_LT(arrowColumn, picture.width) << "no submenu arrow found";
    constexpr int kClearance = 8;
    for (const MenuRow& r : rows) {
        EXPECT_LE(r.textRight + kClearance, arrowColumn)
            << "the caption at rows " << r.top << "-" << r.bottom << " ends at x " << r.textRight
            << ", into the arrow column at " << arrowColumn;
    }
    X().Key("Escape");
}

}  // namespace

}  // namespace kt57::live
