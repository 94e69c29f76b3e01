#pragma once

#include <string>

namespace kt57::gui::skingen {

// The sizes of the program icon written for the desktop's icon theme.
inline constexpr int kThemeIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Writes the program icon (plugged-in look) as the hicolor theme wants it under folder:
// hicolor/NxN/apps/ICON.png for each size and hicolor/scalable/apps/ICON.svg, where ICON is the
// application id. false with error when a file cannot be written.
bool WriteThemeIcons(const std::string& folder, std::string& error);

// The scalable icon: the same drawing as the bitmaps, as SVG text.
std::string ThemeIconSvg();

}  // namespace kt57::gui::skingen
