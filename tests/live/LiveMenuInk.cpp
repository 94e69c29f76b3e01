/*
 * Finds the most common colour, then scans the picture from top to bottom for unbroken bands of
 * pixel rows that differ from it. Each band becomes one MenuRow, whose inked columns are grouped
 * into clusters to tell the caption from the arrow. Coordinates are relative to the picture, and
 * one too small to have an inside gives no rows.
 */
#include "LiveMenuInk.h"

#include <map>

namespace kt57::live {

std::vector<MenuRow> ReadMenuRows(const Image& menu) {
    std::map<uint32_t, int> counts;
    for (uint32_t p : menu.pixels) ++counts[p];
    uint32_t background = 0;
    int best = 0;
    // On a tie the lowest pixel value wins, as the map is ordered and the comparison is strict.
    for (auto& [p, n] : counts)
        if (n > best) best = n, background = p;
    // Two pixels of frame on each side are not content.
    const int x0 = 3, x1 = menu.width - 3;
    auto ink = [&](int x, int y) { return ColourDistance(menu.At(x, y), background) > 60; };
    std::vector<MenuRow> rows;
    int y = 3;
    while (y < menu.height - 3) {
        auto rowHasInk = [&](int yy) {
            for (int x = x0; x < x1; ++x)
                if (ink(x, yy)) return true;
            return false;
        };
        if (!rowHasInk(y)) {
            ++y;
            continue;
        }
        MenuRow row;
        row.top = y;
        while (y < menu.height - 3 && rowHasInk(y)) ++y;
        // One past the last inked line, whereas textRight is itself an inked column.
        row.bottom = y;
        // Columns with ink in the band, then clusters separated by 4 or more empty columns.
        std::vector<bool> column(static_cast<size_t>(menu.width), false);
        for (int x = x0; x < x1; ++x)
            for (int yy = row.top; yy < row.bottom; ++yy)
                if (ink(x, yy)) {
                    column[static_cast<size_t>(x)] = true;
                    break;
                }
        std::vector<std::pair<int, int>> clusters;
        for (int x = x0; x < x1; ++x) {
            if (!column[static_cast<size_t>(x)]) continue;
            // Ink at columns 10 and 14 joins, with three empty between; 10 and 15 splits.
            if (!clusters.empty() && x - clusters.back().second <= 4)
                clusters.back().second = x;
            else
                clusters.emplace_back(x, x);
        }
        if (clusters.empty()) continue;
        // A small last cluster at the right is the submenu arrow.
        const auto& last = clusters.back();
        // In a menu 200 wide the arrow must start beyond column 133 and span at most 9 columns. A
        // lone cluster stays text, so the list is never emptied before front() and back().
        if (clusters.size() > 1 && last.second - last.first <= 8 &&
            last.first > menu.width * 2 / 3) {
            row.arrowLeft = last.first;
            clusters.pop_back();
        }
        row.textLeft = clusters.front().first;
        row.textRight = clusters.back().second;
        rows.push_back(row);
    }
    return rows;
}

}  // namespace kt57::live
