// The element kinds: toggles, colour swatches, tinted elements, spin boxes, track bars,
// percentage displays and pictures.
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "skin/SkinImageLoader.h"
#include "skin/TSkin.h"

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

// ---- toggles

void TSkin::MakeToggle(std::u16string_view name, int group, bool noHoverImage) {
    TSkinButton* e = FindElement(name);
    if (!e) return;
    e->kind = kToggle;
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
    e->tintAlpha = alpha & 0xFF;
}

void TSkin::SetElementColour(std::u16string_view name, uint32_t colour, int alpha, bool repaint) {
    TSkinButton* e = FindElement(name);
    if (!e || (e->kind != kColourSwatch && e->kind != kTinted)) return;
    const int a = alpha & 0xFF;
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
    e->rainbow = on;
    DrawElement(*e);
    Repaint();
}

// ---- spin boxes

void TSkin::SetSpinValueOf(TSkinButton& e, int value, const std::u16string& text) {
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
    if (e->textRect.Width() == e->bounds.Width()) {
        e->textPart.rect.right -= 16;
        e->textRect = e->textPart.rect;
    } else {
        e->textPart.rect.right = e->textRect.right;
    }
    Rect column = e->mainPart.rect;
    column.left = e->textPart.rect.right;
    const int split = column.bottom - column.Height() / 2;
    e->upPart.rect = Rect{column.left, column.top, column.right, split};
    e->downPart.rect = Rect{column.left, split, column.right, column.bottom};
    SetSpinValueOf(*e, value, text);
}

void TSkin::SetSpinValue(std::u16string_view name, int value, const std::u16string& text) {
    TSkinButton* e = FindElement(name);
    if (!e || e->kind != kSpinBox) return;
    SetSpinValueOf(*e, value, text);
    DrawElement(*e);
    Repaint();
}

void TSkin::DrawSpinBox(TSkinButton& e) {
    if (const SkinBitmap* normal = NormalImage()) Blit(*normal, e.textPart.rect);
    if (const SkinBitmap* up = StateImage(e, e.upPart)) Blit(*up, e.upPart.rect);
    if (const SkinBitmap* dn = StateImage(e, e.downPart)) Blit(*dn, e.downPart.rect);
    DrawTextIn(e, e.caption, e.textStyles[TextStyleIndex(e)], e.textRect, 0, false, e.textRect);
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
    e->pointerMode = pointerMode && pw > 0 && ph > 0 && pw <= track.Width() && ph <= track.Height();
    e->trackPart = e->mainPart;
    e->pointerPart = e->mainPart;
    e->pointerPart.ClearFlags();
    if (e->pointerMode) {
        e->pointerPart.rect = Rect{track.left, track.top, track.left + pw, track.top + ph};
    }
    e->fillPointX = e->pointerPart.rect.left;
    e->fillPointY = e->pointerPart.rect.top;
    SetTrackPosition(*e, position);
}

void TSkin::SetTrackPosition(TSkinButton& e, int value) {
    e.position = value < e.trackMin ? e.trackMin : std::min(value, e.trackMax);
    LayPointerOut(e, e.position);
}

void TSkin::LayPointerOut(TSkinButton& e, int value) {
    if (e.pointerPart.rect.IsEmpty() || e.trackMin >= e.trackMax) {
        e.pointerPart.rect = Rect{};
        return;
    }
    const Rect& track = e.trackPart.rect;
    const int v = e.reversed ? e.trackMax + e.trackMin - value : value;
    const int p = !e.pointerMode ? 0
                  : e.vertical   ? e.pointerPart.rect.Height()
                                 : e.pointerPart.rect.Width();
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
        e.fillPointY = track.bottom - p - r;
        if (e.pointerMode) {
            const int h = ptr.Height();
            ptr.top = e.fillPointY;
            ptr.bottom = ptr.top + h;
        }
    }
}

bool TSkin::TrackValueFromMouse(TSkinButton& e, int x, int y, int& value) const {
    if (e.trackMin >= e.trackMax) return false;
    Rect span = e.trackPart.rect;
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
        const int cx = std::clamp(x, span.left, std::max(span.left, span.right));
        offset = cx - span.left;
        length = span.Width();
    } else {
        const int cy = std::clamp(y, span.top, std::max(span.top, span.bottom));
        offset = span.bottom - cy;
        length = span.Height();
    }
    if (length <= 0) length = 1;
    const double ratio = SingleRatio(e.trackMax - e.trackMin, length);
    const int m = static_cast<int>(offset * ratio + 0.5);
    value = e.reversed ? e.trackMax - m : e.trackMin + m;
    value = value < e.trackMin ? e.trackMin : std::min(value, e.trackMax);
    return true;
}

void TSkin::SetTrackBarPosition(std::u16string_view name, int position) {
    TSkinButton* e = FindElement(name);
    if (!e || e->kind != kTrackBar) return;
    SetTrackPosition(*e, position);
    DrawElement(*e);
    Repaint();
}

bool TSkin::UpdateTrackBar(TSkinButton& e, int x, int y, bool down, bool fg) {
    bool changed = false;
    const bool pointerHolds = e.captureHolder == &e.pointerPart;
    const Rect& track = e.trackPart.rect;
    if (pointerHolds && e.visible && e.Usable() && e.pointerPart.captured) {
        // The pointer follows the mouse along the track until the value says otherwise; this
        // also runs for the release, which is how a click on a fill-mode bar sets its value.
        Rect& ptr = e.pointerPart.rect;
        if (e.pointerMode && !e.vertical) {
            const int w = ptr.Width();
            const int left =
                std::clamp(x - w / 2, track.left, std::max(track.left, track.right - w));
            changed |= left != ptr.left;
            ptr.left = left;
            ptr.right = left + w;
        } else if (e.pointerMode) {
            const int h = ptr.Height();
            const int top = std::clamp(y - h / 2, track.top, std::max(track.top, track.bottom - h));
            changed |= top != ptr.top;
            ptr.top = top;
            ptr.bottom = top + h;
        } else if (!e.vertical) {
            const int fx = std::clamp(x, track.left, track.right);
            changed |= fx != e.fillPointX;
            e.fillPointX = fx;
        } else {
            const int fy = std::clamp(y, track.top, track.bottom);
            changed |= fy != e.fillPointY;
            e.fillPointY = fy;
        }
        int v;
        if (TrackValueFromMouse(e, x, y, v) && v != e.position) {
            LayPointerOut(e, v);
            e.dragChanged = true;
            changed = true;
        }
        if (down && fg) e.mainPart.captured = true;
        // Also on the release, so a change still waiting is committed wherever the button
        // comes up.
        if (e.dragChanged) e.mainPart.clicked = true;
    }
    changed |= UpdatePart(e, e.mainPart, x, y, down, fg);
    int px = x, py = y;
    if (pointerHolds && !down) {
        // The release completes the pointer's click wherever the mouse is.
        px = e.pointerPart.rect.left + e.pointerPart.rect.Width() / 2;
        py = e.pointerPart.rect.top + e.pointerPart.rect.Height() / 2;
        if (e.pointerPart.captured) e.pointerPart.pressed = true;
    }
    const bool pointerChanged = UpdateSubPart(e, e.pointerPart, px, py, down, fg);
    changed |= pointerChanged;
    if (pointerChanged) {
        if (e.trackPart.AnyFlag()) changed = true;
        e.trackPart.hover = e.trackPart.pressed = e.trackPart.captured = false;
        if (e.captureHolder == &e.trackPart) e.captureHolder = nullptr;
    } else {
        changed |= UpdateSubPart(e, e.trackPart, x, y, down, fg);
    }
    return changed;
}

void TSkin::DrawTrackBar(TSkinButton& e) {
    const Rect& track = e.trackPart.rect;
    if (const SkinBitmap* normal = NormalImage()) Blit(*normal, track);
    const Rect& ptr = e.pointerPart.rect;
    Rect fill;
    if (e.indicatorRect.Width() <= 0 || e.indicatorRect.Height() <= 0) {
        if (e.pointerMode && !e.vertical) {
            fill = Rect{track.left, track.top, ptr.left + ptr.Width() / 2, track.bottom};
        } else if (e.pointerMode) {
            fill = Rect{track.left, track.top, track.right, ptr.top + ptr.Height() / 2};
        } else if (!e.vertical) {
            fill = Rect{track.left, track.top, e.fillPointX, track.bottom};
        } else {
            fill = Rect{track.left, track.top, track.right, e.fillPointY};
        }
    } else {
        const int ox = e.pointerMode ? ptr.left : e.fillPointX;
        const int oy = e.pointerMode ? ptr.top : e.fillPointY;
        const bool up = e.orientation == 1 || e.orientation == 3;
        const int left = ox + e.indicatorRect.left;
        const int top = up ? oy - e.indicatorRect.top : oy + e.indicatorRect.top;
        fill = Rect{left, top, left + e.indicatorRect.Width(), top + e.indicatorRect.Height()};
    }
    const bool usable = e.Usable();
    if (usable || e.pointerWhenDisabled) {
        if (const SkinBitmap* down = DownImage()) Blit(*down, fill);
        if (e.pointerMode && !ptr.IsEmpty()) {
            int index = e.orientation * 2 + (usable ? 0 : 1);
            if (!def_.pointers[index] && !usable && e.pointerWhenDisabled) index -= 1;
            const bool scaled = def_.scale == 2;
            const Rect at = ptr.Scaled(def_.scale);
            if (const auto& img = scaled ? def_.scaled.pointers[index] : def_.pointers[index]) {
                const uint32_t key =
                    scaled ? def_.scaled.pointerKeys[index] : def_.pointerKeys[index];
                for (int y = 0; y < img->Height() && y < at.Height(); ++y) {
                    for (int x = 0; x < img->Width() && x < at.Width(); ++x) {
                        const uint32_t c = img->Pixel(x, y);
                        if (c != key) windowPicture_.SetPixel(at.left + x, at.top + y, c);
                    }
                }
            }
        }
    }
    DrawText(e, nullptr);
}

// ---- percentage displays

void TSkin::RebuildPercentCaption(TSkinButton& e) {
    if (!e.showText) {
        e.caption.clear();
        return;
    }
    if (e.percentValue < 0) {
        e.caption.assign(1, u'?');  // (assigning the literal trips GCC 12's -Wrestrict)
        return;
    }
    int range = e.percentMax - e.percentMin;
    if (range <= 0) range = 1;
    const int v = std::clamp(e.percentValue, e.percentMin, std::max(e.percentMin, e.percentMax));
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
    if (!e || e->kind != kPercentage || e->percentValue == value) return;
    e->percentValue = value;
    RebuildPercentCaption(*e);
    DrawElement(*e);
    Repaint();
}

void TSkin::DrawPercentage(TSkinButton& e) {
    int range = e.percentMax - e.percentMin;
    if (range <= 0) range = 1;
    const int v = std::clamp(e.percentValue, e.percentMin, std::max(e.percentMin, e.percentMax));
    const int q = std::clamp(((v - e.percentMin) * 100 + range - 1) / range, 0, 100);
    const Rect& m = e.mainPart.rect;
    Rect bar = m;
    if (m.Width() >= m.Height()) {
        const int cut = m.Width() * (100 - q) / 100;
        if (e.percentReversed)
            bar.left += cut;
        else
            bar.right -= cut;
    } else {
        const int cut = m.Height() * (100 - q) / 100;
        if (e.percentReversed)
            bar.bottom -= cut;
        else
            bar.top += cut;
    }
    if (const SkinBitmap* normal = NormalImage()) Blit(*normal, e.bounds);
    const SkinBitmap* src = q > e.threshold ? OverImage() : DownImage();
    if (src) Blit(*src, bar);
    if (e.caption.empty()) return;
    // An outlined caption: four shadows in the inverse colour, then the text itself.
    const TextStyle& style = e.textStyles[TextStyleIndex(e)];
    TextStyle inverse = style;
    inverse.colour = style.colour ^ 0xFFFFFF;
    static constexpr int kOffsets[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (const auto& o : kOffsets) {
        const Rect r{m.left + o[0], m.top + o[1], m.right + o[0], m.bottom + o[1]};
        DrawTextIn(e, e.caption, inverse, r, 0, false, m);
    }
    DrawTextIn(e, e.caption, style, m, 0, false, m);
}

// ---- pictures

void TSkin::MakePicture(std::u16string_view name, std::u16string_view areaName) {
    TSkinButton* e = FindElement(name);
    if (!e) return;
    if (TSkinButton* area = FindElement(areaName)) {
        area->visible = false;
        e->pictureArea = area->mainPart.rect;
    } else {
        e->pictureArea = Rect{};
    }
    e->kind = kPicture;
    e->enabled = false;
}

void TSkin::LoadPicture(std::u16string_view name, const std::string& folder,
                        const std::string& file) {
    TSkinButton* e = FindElement(name);
    if (!e || e->kind != kPicture || !def_.normal) return;
    const std::string path = JoinSkinPath(folder, file);
    if (path == e->pictureFile) return;
    e->pictureFile = path;
    FlushPendingDrawing();  // drawn over what is already there, in order
    OwnPicture();
    // Laid out in window pixels; a picture drawn at scale 2 is read at twice the size.
    const int k = def_.scale;
    const auto loaded = path.empty() ? std::nullopt : LoadScaledImage(path);
    Rect target = e->mainPart.rect;
    if (loaded) {
        const int pictureWidth = loaded->Width() / k, pictureHeight = loaded->Height() / k;
        Rect src = e->pictureArea;
        if (src.IsEmpty() || src.left > target.Width() || src.top > target.Height()) {
            src = Rect{0, 0, target.Width(), target.Height()};
        }
        target.right = std::min(target.right, target.left + pictureWidth);
        target.bottom = std::min(target.bottom, target.top + pictureHeight);
        if (src.Width() < target.Width()) {
            target.right = target.left + src.Width();
        } else if (src.right > pictureWidth) {
            src.left = std::max(0, pictureWidth - src.Width());
        }
        if (src.Height() < target.Height()) {
            target.bottom = target.top + src.Height();
        } else if (src.bottom > pictureHeight) {
            src.top = std::max(0, pictureHeight - src.Height());
        }
        windowPicture_.CopyFrom(
            *loaded,
            Rect{src.left, src.top, src.left + target.Width(), src.top + target.Height()}.Scaled(k),
            target.left * k, target.top * k);
    } else {
        Blit(*NormalImage(), target);
    }
    MarkDirty(e->mainPart.rect);
    Repaint(true);
}

// ---- click rules

bool TSkin::ClickIsEvent(TSkinButton& e, int x, int y, bool down, bool fg) {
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
            const bool t = e.textPart.clicked, u = e.upPart.clicked, d = e.downPart.clicked;
            e.textPart.clicked = e.upPart.clicked = e.downPart.clicked = false;
            e.textPartClicked = false;
            if (t) {
                e.textPartClicked = true;
                return true;
            }
            if (u) {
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
            const bool event = TrackValueFromMouse(e, x, y, v) && v != e.position;
            if (event) SetTrackPosition(e, v);
            if (dragged && (!down || !fg)) LayPointerOut(e, e.position);
            return event;
        }
        case kPercentage:
            return false;
        default:
            return true;
    }
}

}  // namespace kt57::gui
