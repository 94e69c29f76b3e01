#pragma once

#include <array>

namespace kt57::cli {

// kt57ctl numbers the mouse's buttons as the window labels them: blocks 0 … 7 of the button
// image are buttons 1, 2, 3, 5, 4, 6, 7, 8 (the fourth and fifth block are labelled 5 and 4).
inline constexpr std::array<int, 8> kButtonNumberOfBlock = {1, 2, 3, 5, 4, 6, 7, 8};

// Block 0 … 7 of button number 1 … 8; -1 for any other number.
inline constexpr int BlockOfButtonNumber(int number) {
    for (int block = 0; block < static_cast<int>(kButtonNumberOfBlock.size()); ++block)
        if (kButtonNumberOfBlock[static_cast<size_t>(block)] == number) return block;
    return -1;
}

}  // namespace kt57::cli
