#pragma once
// Reading a skinned popup menu from its pixels: the rows of captions and where their ink ends.

#include <vector>

#include "LiveX.h"

namespace kt57::live {

struct MenuRow {
    int top = 0, bottom = 0;  // the band of ink
    int textLeft = -1, textRight = -1;
    int arrowLeft = -1;  // the submenu arrow's first column, -1 when the row has none
};

// Ink is what differs clearly from the menu's background (its most common colour).
std::vector<MenuRow> ReadMenuRows(const Image& menu);

}  // namespace kt57::live
