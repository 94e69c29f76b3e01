#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "skin/SkinBitmap.h"

namespace kt57::gui {

// A hit area with its mouse state.
struct ElementPart {
    Rect rect;
    bool hover = false;     // the mouse is over it
    bool pressed = false;   // drawn pressed
    bool captured = false;  // the button went down on it and is still down
    bool clicked = false;   // a click or a value change waits to be delivered

    bool AnyFlag() const { return hover || pressed || captured || clicked; }
    void ClearFlags() { hover = pressed = captured = clicked = false; }
};

enum TextStyleFlag : uint8_t {
    kBold = 1,
    kItalic = 2,
    kUnderline = 4,
    kStrikeOut = 8,
};

struct TextStyle {
    int size = 8;  // points
    uint8_t styleSet = 0;
    uint32_t colour = 0;
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// Text style indices: normal, over, down, disabled.
enum TextStyleIndex { kStyleNormal = 0, kStyleOver = 1, kStyleDown = 2, kStyleDisabled = 3 };

constexpr uint32_t kNoColour = 0x80000000;

enum ElementKind {
    kPlainButton = 0,
    kToggle = 1,
    kColourSwatch = 2,
    kTinted = 3,
    kSpinBox = 4,
    kTrackBar = 5,
    kPercentage = 6,
    kPicture = 7,
};

// One element of a skin. The skin owns it and changes it through its operations; window code
// reads it in its element handler (name, checked, spinValue, textPartClicked, position).
class TSkinButton {
  public:
    bool Usable() const { return enabled && (!oneShot || armed); }
    // Shown, usable and under the mouse or in a click: what the hand cursor is for.
    bool Active() const { return visible && Usable() && mainPart.AnyFlag(); }

    std::u16string name;
    int kind = kPlainButton;
    std::u16string caption;
    bool enabled = true;
    bool visible = true;
    bool checked = false;
    int group = -1;
    uint32_t backColour = 0;
    uint32_t textColour = 0;
    int alignment = -1;
    bool wordWrap = false;
    std::array<TextStyle, 4> textStyles;
    ElementPart mainPart;
    ElementPart* captureHolder = nullptr;
    bool stateChanged = false;
    Rect textRect;
    int leftSlant = 0;
    int rightSlant = 0;
    Rect bounds;
    bool oneShot = false;
    bool armed = true;
    bool fitText = false;
    bool drawWhenHidden = false;
    uint64_t pendingDraw = 0;  // the skin's number for this element's latest deferred drawing
    // The number of its latest deferred drawing asked for with drawWhenHidden set: what a hidden
    // element shows when it is no longer drawn otherwise.
    uint64_t pendingHiddenDraw = 0;
    // The elements after this one in list order that its drawing paints over, directly or
    // through one another, in list order: they are drawn again on top of it.
    std::vector<TSkinButton*> drawnAbove;
    std::u16string hintText;
    bool hintEnabled = false;
    bool hintFromCaption = false;
    bool tooltipWhenTruncated = true;
    bool truncated = false;
    bool noHoverImage = false;
    bool checkedShowsNormal = false;
    std::u16string linkedName;
    TSkinButton* linked = nullptr;
    Rect linkedBounds;
    bool linkExtendsHit = false;
    std::array<std::string, 4> imageFiles;

    // Colour swatch and tinted elements.
    uint32_t colour = 0;
    bool whiteReplace = false;
    bool rainbow = false;
    int tintAlpha = -1;
    uint32_t tintKey = 0;

    // Spin box.
    ElementPart textPart, upPart, downPart;
    int spinMin = -1, spinMax = -1, spinValue = -1;
    bool showNumber = true;
    bool textPartClicked = false;

    // Track bar.
    ElementPart pointerPart, trackPart;
    int trackMin = -1, trackMax = -1, position = -1;
    bool reversed = false;
    bool vertical = false;
    bool pointerMode = false;
    int orientation = 0;
    bool pointerWhenDisabled = false;
    int fillPointX = 0, fillPointY = 0;
    Rect indicatorRect;
    bool dragChanged = false;

    // Percentage display.
    int percentMin = 0, percentMax = 100;
    int percentValue = -1;
    int threshold = 0;
    bool showText = false;
    bool percentReversed = false;

    // Picture.
    Rect pictureArea;
    std::string pictureFile;
};

}  // namespace kt57::gui
