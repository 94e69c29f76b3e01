#pragma once

#include <cstdint>
#include <functional>

namespace kt57 {

inline constexpr int kStandardColourCells = 29;

// The in/out record of the colour chooser. Colours are 0x00BBGGRR.
struct ColourRequest {
    uint8_t customMode = 0;  // 0: a standard cell is chosen, 1: a free colour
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
