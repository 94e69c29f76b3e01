// The element kinds: toggles, colour swatches, tinted elements, spin boxes, track bars,
// percentage displays and pictures, and what a click means for each. SkinCompositor draws them.
#include <algorithm>

#include "skin/SkinImageLoader.h"
#include "skin/TSkin.h"
#include "skin/TSkinDetail.h"

namespace kt57::gui {

namespace {

std::u16string Decimal(int v) {
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

// (float)(num / den) as a double: the ratios of track bars are single precision on purpose, so
// that values land where users of the device's other tools expect them (0 ... 3 over 100 px at
// 50 px is 1, not 2).
double SingleRatio(double num, double den) {
    return static_cast<double>(static_cast<float>(num / den));
}

}  // namespace

namespace skin_detail {

// Turns the value into a pixel offset along the track and stores it as the fill point; in pointer
// mode the pointer's rectangle moves there too and keeps its size.
void LayPointerOut(TSkinButton& e, int value) {
    if (e.pointerPart.rect.IsEmpty() || e.trackMin >= e.trackMax) {
        // Later calls end here too, so a bar without a range stays without a pointer until
        // MakeTrackBar lays it out anew.
        e.pointerPart.rect = Rect{};
        return;
    }
    const Rect& track = e.trackPart.rect;
    // A reversed bar mirrors the value within its range: with 0 to 10, 3 is laid out where 7 would
    // be.
    const int v = e.reversed ? e.trackMax + e.trackMin - value : value;
    const int p = !e.pointerMode ? 0
                  : e.vertical   ? e.pointerPart.rect.Height()
                                 : e.pointerPart.rect.Width();
    // The pointer's own length is no room for travel: a 100 px track with a 10 px pointer leaves
    // 90 px, so in a range of 0 to 10 the value 3 gives r = 27.
    const int length = (e.vertical ? track.Height() : track.Width()) - p;
    const double ratio = SingleRatio(length, e.trackMax - e.trackMin);
    const int r = static_cast<int>((v - e.trackMin) * ratio + 0.5);
    Rect& ptr = e.pointerPart.rect;
    if (!e.vertical) {
        e.fillPointX = track.left + r;
        if (e.pointerMode) {
            const int w = ptr.Width();
            ptr.left = e.fillPointX;
            ptr.right = ptr.left + w;
        }
    } else {
        // Vertical offsets count upwards from the bottom; p comes off because the fill point is
        // the pointer's top edge.
        e.fillPointY = track.bottom - p - r;
        if (e.pointerMode) {
            const int h = ptr.Height();
            ptr.top = e.fillPointY;
            ptr.bottom = ptr.top + h;
        }
    }
}

// The inverse of LayPointerOut; value is left untouched when the result is false.
bool TrackValueFromMouse(const TSkinButton& e, int x, int y, int& value) {
    if (e.trackMin >= e.trackMax) return false;
    Rect span = e.trackPart.rect;
    // The mouse is taken as the pointer's centre, so half a pointer is cut from both ends. With a
    // track from 0 to 100, a 10 px pointer and a range of 0 to 10, x = 32 is offset 27 of 90 and
    // gives 3, the value LayPointerOut places at 27.
    if (e.pointerMode) {
        if (e.vertical) {
            const int half = e.pointerPart.rect.Height() / 2;
            span.top += half;
            span.bottom -= half;
        } else {
            const int half = e.pointerPart.rect.Width() / 2;
            span.left += half;
            span.right -= half;
        }
    }
    int offset, length;
    if (!e.vertical) {
        // A mouse beyond the ends gives an end value; std::max keeps the upper bound from falling
        // below the lower one, which std::clamp requires.
        const int cx = std::clamp(x, span.left, std::max(span.left, span.right));
        offset = cx - span.left;
        length = span.Width();
    } else {
        const int cy = std::clamp(y, span.top, std::max(span.top, span.bottom));
        offset = span.bottom - cy;
        length = span.Height();
    }
    // Avoids a division by zero when the two halves of the pointer use up the track.
    if (length <= 0) length = 1;
    const double ratio = SingleRatio(e.trackMax - e.trackMin, length);
    // For 0 to 3 over 100 px at 50, the single precision 0.03 is slightly too small, so the
    // product stays just below 1.5 and the cast gives 1.
    const int m = static_cast<int>(offset * ratio + 0.5);
    value = e.reversed ? e.trackMax - m : e.trackMin + m;
    value = value < e.trackMin ? e.trackMin : std::min(value, e.trackMax);
    return true;
}

}  // namespace skin_detail

using namespace skin_detail;

// ---- toggles

void TSkin::MakeToggle(std::u16string_view name, int group, bool noHoverImage) {
    TSkinButton* e = FindElement(name);
    if (!e) return;
    e->kind = kToggle;
    // A negative group makes a toggle that flips on its own; in a group of 0 or more a click can
    // check it but not uncheck it (see ClickIsEvent).
    e->group = group;
    e->noHoverImage = noHoverImage;
}

void TSkin::MakeToggleGroup(NameList names, int group) {
    for (auto n : names) MakeToggle(n, group, false);
}

// ---- colour swatches and tinted elements

void TSkin::MakeColourSwatch(std::u16string_view name, bool whiteReplace) {
    TSkinButton* e = FindElement(name);
    if (!e) return;
    e->kind = kColourSwatch;
    e->whiteReplace = whiteReplace;
}

void TSkin::MakeTinted(std::u16string_view name, uint32_t tintKey, int alpha) {
    TSkinButton* e = FindElement(name);
    if (!e) return;
    e->kind = kTinted;
    e->tintKey = tintKey;
    // Keeps the low eight bits: 256 becomes 0 and -1 becomes 255.
    e->tintAlpha = alpha & 0xFF;
}

void TSkin::SetElementColour(std::u16string_view name, uint32_t colour, int alpha, bool repaint) {
    TSkinButton* e = FindElement(name);
    if (!e || (e->kind != kColourSwatch && e->kind != kTinted)) return;
    const int a = alpha & 0xFF;
    // Must be worked out before the fields are overwritten. Rainbow mode counts as a change
    // because a fixed colour ends it.
    const bool changed = e->colour != colour || e->tintAlpha != a || e->rainbow;
    e->colour = colour;
    e->rainbow = false;
    e->tintAlpha = a;
    if (e->kind == kColourSwatch || changed) DrawElement(*e);
    if (repaint) Repaint();
}

void TSkin::SetRainbow(std::u16string_view name, bool on) {
    TSkinButton* e = FindElement(name);
    if (!e || e->rainbow == on) return;
    // colour and tintAlpha are left alone, so they are still there when the rainbow is switched
    // off.
    e->rainbow = on;
    DrawElement(*e);
    Repaint();
}

// ---- spin boxes

void TSkin::SetSpinValueOf(TSkinButton& e, int value, const std::u16string& text) {
    // Clamps the value and rebuilds the caption without drawing. The limits must be set before:
    // with 0 to 10, 12 is stored and shown as 10. text counts only when showNumber is off.
    if (e.kind != kSpinBox) return;
    e.spinValue = value < e.spinMin ? e.spinMin : std::min(value, e.spinMax);
    e.caption = e.showNumber ? Decimal(e.spinValue) : text;
}

void TSkin::MakeSpinBox(std::u16string_view name, int minimum, int maximum, int value,
                        bool showNumber, const std::u16string& text) {
    TSkinButton* e = FindElement(name);
    if (!e) return;
    e->kind = kSpinBox;
    e->spinMin = minimum;
    e->spinMax = maximum;
    e->alignment = 0;
    e->showNumber = showNumber;
    e->textPart = e->upPart = e->downPart = e->mainPart;
    // A text area as wide as the element leaves no room for the up and down parts, so they take
    // its right 16 px; otherwise they get what lies right of the text area.
    if (e->textRect.Width() == e->bounds.Width()) {
        e->textPart.rect.right -= 16;
        e->textRect = e->textPart.rect;
    } else {
        e->textPart.rect.right = e->textRect.right;
    }
    Rect column = e->mainPart.rect;
    column.left = e->textPart.rect.right;
    // An odd height gives the spare pixel to the upper part: 21 px become 11 and 10.
    const int split = column.bottom - column.Height() / 2;
    e->upPart.rect = Rect{column.left, column.top, column.right, split};
    e->downPart.rect = Rect{column.left, split, column.right, column.bottom};
    // Comes last, as it needs the limits and returns at once unless the kind is already kSpinBox.
    SetSpinValueOf(*e, value, text);
}

void TSkin::SetSpinValue(std::u16string_view name, int value, const std::u16string& text) {
    TSkinButton* e = FindElement(name);
    if (!e || e->kind != kSpinBox) return;
    SetSpinValueOf(*e, value, text);
    DrawElement(*e);
    Repaint();
}

// ---- track bars

void TSkin::MakeTrackBar(std::u16string_view name, int minimum, int maximum, int position,
                         bool reversed, bool pointerMode, bool pointerSide, const Rect& indicator,
                         bool pointerWhenDisabled) {
    TSkinButton* e = FindElement(name);
    if (!e) return;
    const Rect track = e->mainPart.rect;
    const bool horizontal = track.Width() >= track.Height();
    e->orientation = horizontal ? (pointerSide ? 1 : 0) : (pointerSide ? 3 : 2);
    // The orientations 0 to 3 use the even entries: a vertical bar with pointerSide is 3 and takes
    // entry 6.
    const auto& img = def_.pointers[e->orientation * 2];
    const int pw = img ? img->Width() : 0;
    const int ph = img ? img->Height() : 0;
    e->kind = kTrackBar;
    e->trackMin = minimum;
    e->trackMax = maximum;
    e->reversed = reversed;
    e->indicatorRect = indicator;
    e->pointerWhenDisabled = pointerWhenDisabled;
    e->vertical = track.Height() > track.Width();
    // Without an image that fits into the track, the bar falls back to a fill point.
    e->pointerMode = pointerMode && pw > 0 && ph > 0 && pw <= track.Width() && ph <= track.Height();
    e->trackPart = e->mainPart;
    // Without pointer mode the pointer part keeps the whole track's rectangle: LayPointerOut gives
    // up on an empty one and would not move the fill point.
    e->pointerPart = e->mainPart;
    e->pointerPart.ClearFlags();
    if (e->pointerMode) {
        e->pointerPart.rect = Rect{track.left, track.top, track.left + pw, track.top + ph};
    }
    // Both coordinates are preset because LayPointerOut changes just the one along the track.
    e->fillPointX = e->pointerPart.rect.left;
    e->fillPointY = e->pointerPart.rect.top;
    SetTrackPosition(*e, position);
}

void TSkin::SetTrackPosition(TSkinButton& e, int value) {
    // Clamping first meets LayPointerOut's condition that the value lies in the range.
    e.position = value < e.trackMin ? e.trackMin : std::min(value, e.trackMax);
    LayPointerOut(e, e.position);
}

void TSkin::SetTrackBarPosition(std::u16string_view name, int position) {
    TSkinButton* e = FindElement(name);
    if (!e || e->kind != kTrackBar) return;
    SetTrackPosition(*e, position);
    DrawElement(*e);
    Repaint();
}

// ---- percentage displays

void TSkin::RebuildPercentCaption(TSkinButton& e) {
    if (!e.showText) {
        e.caption.clear();
        return;
    }
    // Tested before the clamping below, which would turn a negative value into one inside the
    // range.
    if (e.percentValue < 0) {
        e.caption.assign(1, u'?');  // (assigning the literal trips GCC 12's -Wrestrict)
        return;
    }
    int range = e.percentMax - e.percentMin;
    if (range <= 0) range = 1;
    const int v = std::clamp(e.percentValue, e.percentMin, std::max(e.percentMin, e.percentMax));
    // Integer division drops the fraction: 2 in 0 to 3 gives 200 / 3 = 66, and 30 in 20 to 60
    // gives 25. An empty range is divided by 1 and gives 0.
    const int p = std::clamp((v - e.percentMin) * 100 / range, 0, 100);
    e.caption = Decimal(p) + u"%";
}

void TSkin::MakePercentage(std::u16string_view name, int minimum, int maximum, int value,
                           int threshold, bool showText, bool reversed) {
    TSkinButton* e = FindElement(name);
    if (!e) return;
    e->kind = kPercentage;
    e->percentMin = minimum;
    e->percentMax = maximum;
    e->percentValue = value;
    e->threshold = threshold;
    e->showText = showText;
    e->percentReversed = reversed;
    RebuildPercentCaption(*e);
}

void TSkin::SetPercentageRange(std::u16string_view name, int minimum, int maximum, int value) {
    TSkinButton* e = FindElement(name);
    if (!e || e->kind != kPercentage) return;
    e->percentMin = minimum;
    e->percentMax = maximum;
    e->percentValue = value;
    RebuildPercentCaption(*e);
    DrawElement(*e);
    Repaint();
}

void TSkin::SetPercentageValue(std::u16string_view name, int value) {
    TSkinButton* e = FindElement(name);
    // An equal value needs no new caption, because MakePercentage and SetPercentageRange rebuild
    // it themselves when the limits change.
    if (!e || e->kind != kPercentage || e->percentValue == value) return;
    e->percentValue = value;
    RebuildPercentCaption(*e);
    DrawElement(*e);
    Repaint();
}

// ---- pictures

void TSkin::MakePicture(std::u16string_view name, std::u16string_view areaName) {
    TSkinButton* e = FindElement(name);
    if (!e) return;
    // The area element just lends its rectangle to the picture and is hidden.
    if (TSkinButton* area = FindElement(areaName)) {
        area->visible = false;
        e->pictureArea = area->mainPart.rect;
    } else {
        e->pictureArea = Rect{};
    }
    e->kind = kPicture;
    // Makes Usable() false, so the picture is not Active() under the mouse.
    e->enabled = false;
}

void TSkin::LoadPicture(std::u16string_view name, const std::string& folder,
                        const std::string& file) {
    TSkinButton* e = FindElement(name);
    if (!e || e->kind != kPicture || !def_.normal) return;
    const std::string path = JoinSkinPath(folder, file);
    // Asking for the same path again neither draws nor repaints.
    if (path == e->pictureFile) return;
    e->pictureFile = path;
    compositor_->DrawPicture(*e);
    Repaint(true);
}

// ---- click rules

bool TSkin::ClickIsEvent(TSkinButton& e, int x, int y, bool down, bool fg) {
    // Applies the click to the element before answering, so a handler called on true reads the new
    // checked, spinValue or position.
    switch (e.kind) {
        case kToggle:
            if (e.group < 0) {
                SetCheckedElement(e, !e.checked);
                return true;
            }
            if (e.checked) return false;
            SetCheckedElement(e, true);
            return true;
        case kSpinBox: {
            // The three marks are read and cleared together, so a click is used up even when it is
            // refused at a limit. Text goes before up, and up before down.
            const bool t = e.textPart.clicked, u = e.upPart.clicked, d = e.downPart.clicked;
            e.textPart.clicked = e.upPart.clicked = e.downPart.clicked = false;
            e.textPartClicked = false;
            if (t) {
                e.textPartClicked = true;
                return true;
            }
            if (u) {
                // With a maximum of 10, a click at 10 would give 11 and is dropped without an
                // event.
                if (e.spinValue + 1 > e.spinMax) return false;
                SetSpinValueOf(e, e.spinValue + 1, u"");
                return true;
            }
            if (d) {
                if (e.spinValue - 1 < e.spinMin) return false;
                SetSpinValueOf(e, e.spinValue - 1, u"");
                return true;
            }
            return false;
        }
        case kTrackBar: {
            const bool trackClicked = e.trackPart.clicked;
            const bool dragged = e.dragChanged;
            e.trackPart.clicked = false;
            e.dragChanged = false;
            if (!trackClicked && !dragged) return false;
            int v = e.position;
            // Landing on the current value is no event: a 100 px bar of 0 to 3 at position 1
            // reports nothing for offset 50.
            const bool event = TrackValueFromMouse(e, x, y, v) && v != e.position;
            if (event) SetTrackPosition(e, v);
            // Once down or fg is false, the dragged pointer is laid out from the stored position,
            // even if the value did not change and SetTrackPosition was not called.
            if (dragged && (!down || !fg)) LayPointerOut(e, e.position);
            return event;
        }
        case kPercentage:
            return false;
        // Plain buttons, colour swatches, tinted elements and pictures have no value to change
        // here, so the click itself is the event.
        default:
            return true;
    }
}

}  // namespace kt57::gui
