#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string_view>

#include "skin/TSkin.h"

namespace kt57::gui {

// Lays a native control over a skin element's text rectangle, in the coordinates of the
// control's parent: the element's normal text style gives the font size and style set (the
// family is the skin's font), the text colour is the given one or the element's, the background
// the given one or the skin picture's colour inside the element, so the control blends in. With
// fitTextHeight the control is exactly one text line high, centred on the rectangle (edit
// fields). The control is shown and raised. Hides the control and returns false when the
// element is missing.
bool PlaceOverElement(QWidget& control, TSkin& skin, std::u16string_view element,
                      bool fitTextHeight, std::optional<uint32_t> textColour = std::nullopt,
                      std::optional<uint32_t> backColour = std::nullopt);

// The colour of the skin's normal picture inside an element (0 when it is missing).
uint32_t BackdropColour(const TSkin& skin, std::u16string_view element);

}  // namespace kt57::gui
