#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string_view>

#include "skin/TSkin.h"

namespace kt57::gui {

// How PlaceOverElement lays a native control over a skin element. The default puts the control
// on the element's bounds, in skin coordinates taken as its parent's, and changes nothing else.
struct ElementPlacement {
    enum class Area : uint8_t {
        kBounds,        // the element's bounds
        kTextOrBounds,  // its text rectangle, or its bounds when it has none
    };
    enum class Font : uint8_t {
        kKeep,       // the control keeps its font
        kSkin,       // the skin's font as it is
        kTextStyle,  // the skin's family, size and style set of the element's normal text style
    };

    Area area = Area::kBounds;
    // Offsets the rectangle by where the skin's image control lies in the control's parent.
    bool fromImageControl = false;
    Font font = Font::kKeep;
    // The size for Font::kTextStyle when the style names none.
    int defaultPointSize = 8;
    // With Font::kSkin: the skin's font at this size (0: at the skin's own size).
    int skinPointSize = 0;
    // The control exactly one text line high, centred on the rectangle (edit fields).
    bool fitTextHeight = false;
    // Text and background colours in the palette so the control blends in: the given ones, or
    // the element's normal text colour and the skin picture's colour inside the element.
    bool skinColours = false;
    std::optional<uint32_t> textColour;
    std::optional<uint32_t> backColour;

    // A control that takes on the element's look: its text area, text style and colours, over
    // the image control wherever that lies.
    static ElementPlacement Blended(bool fitTextHeight) {
        ElementPlacement p;
        p.area = Area::kTextOrBounds;
        p.fromImageControl = true;
        p.font = Font::kTextStyle;
        p.fitTextHeight = fitTextHeight;
        p.skinColours = true;
        return p;
    }
};

// Lays a native control over a skin element as `how` says, then shows and raises it. Hides the
// control and returns false when the element is missing (or, with fromImageControl, the skin has
// no image control).
bool PlaceOverElement(QWidget& control, const TSkin& skin, std::u16string_view element,
                      const ElementPlacement& how = {});

// The colour of the skin's normal picture inside an element (0 when it is missing).
uint32_t BackdropColour(const TSkin& skin, std::u16string_view element);

}  // namespace kt57::gui
