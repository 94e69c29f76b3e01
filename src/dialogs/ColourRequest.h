#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace kt57 {

inline constexpr int kStandardColourCells = 29;

namespace detail {
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
    return r | (g << 8) | (b << 16);
}
}  // namespace detail

// The colours of the standard cells "[0][0]" … "[3][4]" in index order (0x00BBGGRR): the vivid
// hues red, orange, yellow, chartreuse, green, cyan, blue, magenta; their light tints; their
// deep shades; white, light grey, grey, dark grey, black. The default skin draws the same.
inline constexpr std::array<uint32_t, kStandardColourCells> kStandardColours = {
    detail::Rgb(255, 0, 0),     detail::Rgb(255, 127, 0),   detail::Rgb(255, 255, 0),
    detail::Rgb(127, 255, 0),   detail::Rgb(0, 255, 0),     detail::Rgb(0, 255, 255),
    detail::Rgb(0, 0, 255),     detail::Rgb(255, 0, 255),   detail::Rgb(255, 128, 128),
    detail::Rgb(255, 191, 128), detail::Rgb(255, 255, 128), detail::Rgb(191, 255, 128),
    detail::Rgb(128, 255, 128), detail::Rgb(128, 255, 255), detail::Rgb(128, 128, 255),
    detail::Rgb(255, 128, 255), detail::Rgb(128, 0, 0),     detail::Rgb(128, 64, 0),
    detail::Rgb(128, 128, 0),   detail::Rgb(64, 128, 0),    detail::Rgb(0, 128, 0),
    detail::Rgb(0, 128, 128),   detail::Rgb(0, 0, 128),     detail::Rgb(128, 0, 128),
    detail::Rgb(255, 255, 255), detail::Rgb(192, 192, 192), detail::Rgb(128, 128, 128),
    detail::Rgb(64, 64, 64),    detail::Rgb(0, 0, 0),
};

// The in/out record of the colour chooser. Colours are 0x00BBGGRR.
struct ColourRequest {
    uint8_t customMode = 0;  // 0: a standard cell is chosen, 1: a free colour
    // The chosen colour; in standard mode the dialog keeps it equal to the chosen cell's
    // colour, so a caller that stores RGB needs nothing else.
    uint32_t colour = 0;
    uint8_t standardIndex = 0;       // 0 … 28
    uint8_t specialCellEnabled = 0;  // the ninth user cell stands for a special choice
    uint8_t specialCellChosen = 0;
    int32_t target = 0;  // the caller's number, handed to the device preview untouched
    uint8_t speedEnabled = 0;
    int32_t speedMin = 0, speedMax = 0, speed = 0;
    uint8_t brightnessEnabled = 0;
    int32_t brightnessMin = 0, brightnessMax = 0, brightness = 0;
    uint8_t directionShown = 0;
    uint8_t directionUpDown = 0;
    uint8_t direction = 0;
    uint8_t playTimeEnabled = 0;
    uint8_t playTimeIsCount = 0;
    int32_t playTimeMin = 0, playTimeMax = 0, playTime = 0;

    bool operator==(const ColourRequest&) const = default;
};

// Shows a request on the device while the user edits (the device's lighting dialog hook).
using ColourPreview = std::function<void(const ColourRequest&)>;

}  // namespace kt57
