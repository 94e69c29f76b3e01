#include "skin/TSkin.h"

#include <QRegion>

#include <algorithm>

#include "skin/SkinConvert.h"
#include "skin/SkinFit.h"
#include "skin/SkinImageLoader.h"
#include "skin/TSkinDetail.h"

// The element model: creation, placing, finding elements and setting their state, texts and
// pictures. Drawing is SkinCompositor's, mouse input SkinPointer's.
namespace kt57::gui {

using namespace skin_detail;

// ------------------------------------------------------------------------------------------
// Creation

TSkin::TSkin(SkinHost& host, SkinDefinition def) : host_(host), def_(std::move(def)) {}

std::unique_ptr<TSkin> TSkin::CreateSkin(SkinHost& host, const std::string& folder,
                                         const std::string& iniName, QWidget* ownerForm,
                                         SkinImageControl* imageControl,
                                         ElementHandler onElementEvent, int imageLeft, int imageTop,
                                         int maxWidth, int maxHeight, bool eagerImages) {
    // High-DPI windows draw from the skin's images at twice the size, when it has them.
    const int scale = host.DevicePixelRatio(ownerForm) >= 1.5 ? 2 : 1;
    auto def = LoadSkinDefinition(folder, iniName, maxWidth, maxHeight, eagerImages,
                                  host.ImagePrefetch(), scale);
    if (!def || !def->normal) return nullptr;
    std::unique_ptr<TSkin> skin(new TSkin(host, std::move(*def)));
    TSkin& s = *skin;
    s.onElementEvent_ = std::move(onElementEvent);
    s.ownerForm_ = ownerForm;
    s.maskPath_ = s.def_.maskPath;
    s.imageLeft_ = imageLeft;
    s.imageTop_ = imageTop;
    if (ownerForm && s.def_.transparentColour) {
        // The key colour is also the form's own colour, so nothing else shows through it.
        QPalette pal = ownerForm->palette();
        const uint32_t c = *s.def_.transparentColour;
        pal.setColor(QPalette::Window, ToQColor(c));
        ownerForm->setPalette(pal);
    }

    if (imageControl) {
        s.imageControl_ = imageControl;
    } else {
        s.imageControl_ = new SkinImageControl(ownerForm);
        s.ownsImage_ = true;
    }
    // A window drawn smaller to fit its screen draws its pages and panels smaller with it.
    s.imageControl_->SetViewScale(FormViewScale(ownerForm));
    s.imageControl_->setEnabled(true);
    s.imageControl_->setVisible(true);
    s.imageControl_->unsetCursor();
    s.imageControl_->SetHandCursor(false);

    for (const ElementDescription& d : s.def_.elements) {
        auto e = std::make_unique<TSkinButton>();
        e->name = d.name;
        e->bounds = d.bounds;
        e->textRect = d.textRect;
        e->leftSlant = d.leftSlant;
        e->rightSlant = d.rightSlant;
        e->oneShot = d.oneShot;
        e->backColour = d.backColour;
        e->textColour = d.textColour;
        for (TextStyle& st : e->textStyles) st = TextStyle{8, 0, d.textColour};
        e->mainPart.rect = d.bounds;
        s.elements_.push_back(std::move(e));
    }

    QFont font;
    const QString fontName = host.MainFontName();
    if (!fontName.isEmpty()) font.setFamily(fontName);
    font.setPointSize(8);
    s.charset_ = host.MainFontCharset();
    // Until the first drawing the window shows the Normal image itself (no copy yet).
    s.compositor_ =
        std::make_unique<SkinCompositor>(s.def_, s.elements_, s.imageControl_.data(), font);
    SkinElementEvents& events = s;  // a private base, reachable here
    s.pointer_ = std::make_unique<SkinPointer>(host, ownerForm, s.imageControl_.data(),
                                               QPoint(imageLeft, imageTop), s.elements_,
                                               *s.compositor_, events);
    s.imageControl_->SetMouseHandler([&s](int x, int y, bool down) { s.MouseInput(x, y, down); });
    s.imageControl_->SetPrepareHandler([&s] { s.FlushPendingDrawing(); });
    s.imageControl_->SetSkinPos(QPoint(imageLeft, imageTop));
    s.imageControl_->update();
    return skin;
}

TSkin::~TSkin() {
    pointer_.reset();  // no more input, hover checks or balloons
    if (imageControl_) {
        imageControl_->SetMouseHandler({});
        imageControl_->SetPrepareHandler({});
        imageControl_->SetHandCursor(false);
        if (ownsImage_) {
            delete imageControl_.data();
        } else {
            // The control outlives the pixels it showed: leave it a copy of the finished
            // picture, with the drawings that waited for it to be shown.
            compositor_->FlushPendingDrawing();
            imageControl_->ShowPicture(compositor_->PictureImage());
        }
    }
}

// ------------------------------------------------------------------------------------------
// The window

bool TSkin::PlaceWindow(int left, int top, int right, int bottom, bool centre,
                        uint32_t outsideColour) {
    QWidget* form = ownerForm_.data();
    if (!form) return false;
    compositor_->FlushPendingDrawing();  // the key colour is looked for in the finished picture
    const SkinBitmap& picture = compositor_->Picture();
    const int k = def_.scale;  // the shape is made in window pixels
    const int w = picture.Width() / k;
    const int h = picture.Height() / k;
    if (imageControl_ && right > left && bottom > top) {
        // A window larger than the screen's free area is drawn at the largest scale that fits
        // it, and placed wholly inside that area.
        const QRect screen = host_.AvailableScreen(form);
        SetFormViewScale(form, FitScale(QSize(w, h), host_.FitArea(form)));
        const ViewScale view = imageControl_->Scale();
        const int vw = view.ToView(w), vh = view.ToView(h);
        int x = left, y = top;
        if (centre) {
            x = left + (right - left - vw) / 2;
            y = top + (bottom - top - vh) / 2;
        }
        const int sx = screen.x(), sy = screen.y();
        const int sw = screen.x() + screen.width(), sh = screen.y() + screen.height();
        if (x + vw > sw) x = sw - vw;
        if (y + vh > sh) y = sh - vh;
        if (x < sx) x = sx;
        if (y < sy) y = sy;
        // A fixed size: the skin's pictures are the window, and tiling desktops float a window
        // that declares one instead of cutting it to a tile.
        form->setFixedSize(vw, vh);
        form->setGeometry(x, y, vw, vh);
    } else if (imageControl_ && w > 0 && h > 0) {
        // No place to put it: the window keeps its position but always takes the skin's size, so
        // a window reused for another skin does not keep the previous one's.
        form->setFixedSize(imageControl_->Scale().ToView(QSize(w, h)));
    }
    const ViewScale view = imageControl_ ? imageControl_->Scale() : FormViewScale(form);
    QRegion region;
    bool shaped = false;
    if (auto runs = LoadMaskRuns(maskPath_, outsideColour)) {
        region = ScaledRunRegion(*runs, view);
        shaped = true;
    }
    if (def_.transparentColour) {
        // Windows here have no colour key; the key colour's pixels are cut out of the shape
        // instead, which makes them see-through and click-through in the same way.
        const uint32_t key = *def_.transparentColour;
        std::vector<Rect> runs;
        for (int y = 0; y < h; ++y) {
            int start = -1;
            for (int x = 0; x <= w; ++x) {
                const bool inside = x < w && picture.Pixel(x * k, y * k) != key;
                if (inside && start < 0) start = x;
                if (!inside && start >= 0) {
                    runs.push_back(
                        Rect{start + imageLeft_, y + imageTop_, x + imageLeft_, y + imageTop_ + 1});
                    start = -1;
                }
            }
        }
        const QRegion keyed = ScaledRunRegion(runs, view);
        region = shaped ? region.intersected(keyed) : keyed;
        shaped = true;
    }
    if (shaped) {
        form->setMask(region);
    } else {
        form->clearMask();
    }
    form->update();
    return shaped;
}

// A new font changes the measured text sizes, so the redraw covers all elements and refits them.
// Without redraw, fitted rectangles keep the old font's measurements until the text is set or
// refitted again.
void TSkin::SetFont(const QString& fontName, int charset, bool redraw) {
    bool changed = compositor_->SetFontFamily(fontName);
    if (charset != charset_) {
        charset_ = charset;
        changed = true;
    }
    if (changed && redraw) Redraw({}, true);
}

void TSkin::BringToFront() {
    if (imageControl_) imageControl_->raise();
}

void TSkin::Repaint(bool force) {
    compositor_->Repaint(force);
}

// ------------------------------------------------------------------------------------------
// Queries

TSkinButton* TSkin::FindElement(std::u16string_view name) {
    // The first element with the name wins if several share it. Null for an unknown name is what
    // lets the setters ignore such names.
    for (auto& e : elements_) {
        if (e->name == name) return e.get();
    }
    return nullptr;
}

const TSkinButton* TSkin::FindElement(std::u16string_view name) const {
    return const_cast<TSkin*>(this)->FindElement(name);
}

bool TSkin::IsEnabled(std::u16string_view name) const {
    const TSkinButton* e = FindElement(name);
    // An unknown name counts as not enabled; the other state queries likewise answer false for it.
    return e && e->Usable();
}

bool TSkin::IsChecked(std::u16string_view name) const {
    const TSkinButton* e = FindElement(name);
    return e && e->checked;
}

bool TSkin::IsActive(std::u16string_view name) const {
    const TSkinButton* e = FindElement(name);
    return e && e->Active();
}

bool TSkin::AnyElementActive() const {
    return std::any_of(elements_.begin(), elements_.end(),
                       [](const auto& e) { return e->Active(); });
}

// ------------------------------------------------------------------------------------------
// Element operations

void TSkin::SetEnabled(std::u16string_view name, bool on) {
    TSkinButton* e = FindElement(name);
    if (!e || e->enabled == on) return;
    e->enabled = on;
    DrawElement(*e);
    Repaint();
}

void TSkin::SetEnabled(NameList names, bool on) {
    for (auto n : names) SetEnabled(n, on);
}

void TSkin::SetVisible(std::u16string_view name, bool on) {
    TSkinButton* e = FindElement(name);
    if (!e || e->visible == on) return;
    e->visible = on;
    // The element is already marked hidden here, so the flag is raised for one drawing and lowered
    // before the ordinary one that follows. An element that had the flag set keeps it and needs
    // just the ordinary drawing.
    if (!on && !e->drawWhenHidden) {
        e->drawWhenHidden = true;
        DrawElement(*e);
        e->drawWhenHidden = false;
    }
    DrawElement(*e);
    Repaint();
}

void TSkin::SetVisible(NameList names, bool on) {
    for (auto n : names) SetVisible(n, on);
}

void TSkin::SetDrawWhenHidden(std::u16string_view name, bool on) {
    if (TSkinButton* e = FindElement(name)) e->drawWhenHidden = on;
}

void TSkin::SetCheckedElement(TSkinButton& e, bool on) {
    if (e.checked != on) {
        e.checked = on;
        DrawElement(e);
    }
    // Only checking a member selects it in its radio group; unchecking one (checked or not)
    // leaves the others as they are, so a page may set every member in turn.
    if (on && e.group >= 0) {
        // Runs even when the element was already checked, so checking it again still clears the
        // others. If A is checked in group 2 and B gets checked, B is drawn, then A is cleared and
        // drawn, and one Repaint shows both. A negative group means no group.
        for (auto& other : elements_) {
            if (other.get() != &e && other->group == e.group && other->checked) {
                other->checked = false;
                DrawElement(*other);
            }
        }
    }
    Repaint();
}

void TSkin::SetChecked(std::u16string_view name, bool on) {
    if (TSkinButton* e = FindElement(name)) SetCheckedElement(*e, on);
}

void TSkin::SetChecked(NameList names, bool on) {
    for (auto n : names) SetChecked(n, on);
}

// Gives 1 when the caption changed and was drawn, 0 when it was the same or the name is unknown.
int TSkin::SetText(std::u16string_view name, const std::u16string& text) {
    TSkinButton* e = FindElement(name);
    return e ? SetText(*e, text) : 0;
}

// The rectangle and the truncated flag are worked out even for an unchanged caption, so a caller
// can refit by passing the present text. Drawing happens only when the caption differs; a caller
// that changed something else must draw on a result of 0.
int TSkin::SetText(TSkinButton& e, const std::u16string& text) {
    const Rect& t = e.textRect;
    const Rect& b = e.bounds;
    if (!e.fitText) {
        e.mainPart.rect = b;
    } else if (!text.empty()) {
        Rect m = compositor_->MeasureText(e, text, t, !e.wordWrap);
        const int w = m.Width(), h = m.Height();
        // Centres the text's height in the text rectangle: a height of 12 between 10 and 30 gives
        // 14 to 26.
        m.top = t.top + (t.Height() - h) / 2;
        m.bottom = m.top + h;
        if (e.alignment == 0) {
            m.left = t.left + (t.Width() - w) / 2;
            m.right = m.left + w;
        } else if (e.alignment < 0) {
            // Reaches from the element's own edge to 4 pixels past the text, so whatever lies
            // before the text belongs to the part too. With the text rectangle starting at 24 and
            // a text 50 wide, the right edge is 78. Right alignment mirrors this.
            m.left = b.left;
            m.right = t.left + w + 4;
        } else {
            m.right = b.right;
            m.left = t.right - 4 - w;
        }
        // Text larger than the element must not carry the part outside the bounds.
        m.left = std::max(m.left, b.left);
        m.top = std::max(m.top, b.top);
        m.right = std::min(m.right, b.right);
        m.bottom = std::min(m.bottom, b.bottom);
        e.mainPart.rect = m;
    } else if (e.alignment == 0 || t == b) {
        // Without text a centred element, or one with no room beside its text rectangle, has
        // nothing left to show.
        e.mainPart.rect = Rect{};
    } else if (e.alignment < 0) {
        // What remains is the strip beside the text. With bounds from 0 to 100 and text from 20 to
        // 100, the part is 0 to 20.
        e.mainPart.rect = Rect{b.left, t.top, t.left, t.bottom};
    } else {
        e.mainPart.rect = Rect{t.right, t.top, b.right, t.bottom};
    }

    e.truncated = false;
    if (e.tooltipWhenTruncated && !text.empty()) {
        // Takes off the same 4 pixels that the aligned text leaves free, so the overflow test uses
        // the width the text really has.
        Rect r = t;
        if (e.alignment < 0) r.left += 4;
        if (e.alignment > 0) r.right -= 4;
        e.truncated = compositor_->TextOverflows(e, text, r);
    }

    if (text != e.caption) {
        e.caption = text;
        DrawElement(e);
        Repaint();
        return 1;
    }
    return 0;
}

void TSkin::SetTextLayout(std::u16string_view name, const std::u16string& text, int alignment,
                          const std::array<TextStyle, 4>& styles, bool disabled, bool wordWrap,
                          bool fitText, const Rect& textRect) {
    if (TSkinButton* e = FindElement(name)) {
        SetTextLayout(*e, text, alignment, styles, disabled, wordWrap, fitText, textRect);
    }
}

void TSkin::SetTextLayout(TSkinButton& e, const std::u16string& text, int alignment,
                          const std::array<TextStyle, 4>& styles, bool disabled, bool wordWrap,
                          bool fitText, const Rect& textRect) {
    bool changed = false;
    // An empty rectangle means that the element keeps the one it has.
    if (textRect.Width() > 0 && textRect.Height() > 0 && !(textRect == e.textRect)) {
        e.textRect = textRect;
        changed = true;
    }
    if (e.wordWrap != wordWrap) {
        e.wordWrap = wordWrap;
        changed = true;
    }
    if (e.alignment != alignment) {
        e.alignment = alignment;
        changed = true;
    }
    for (size_t i = 0; i < 4; ++i) {
        TextStyle next = styles[i];
        // kNoColour keeps that state's present colour while its size and style still change. It is
        // resolved before the comparison, so it does not count as a change by itself.
        if (next.colour == kNoColour) next.colour = e.textStyles[i].colour;
        if (!(next == e.textStyles[i])) {
            e.textStyles[i] = next;
            changed = true;
        }
    }
    if (e.Usable() != !disabled) {
        e.enabled = !disabled;
        changed = true;
    }
    if (e.fitText != fitText) {
        e.fitText = fitText;
        changed = true;
    }
    // All the layout fields are stored by now, so SetText measures and draws with the new ones. If
    // it drew because of a new caption, a second drawing is skipped; otherwise a changed field is
    // drawn here.
    if (!SetText(e, text) && changed) {
        DrawElement(e);
        Repaint();
    }
}

void TSkin::SetTextLayout(std::u16string_view name, const std::u16string& text, int alignment,
                          int size, uint32_t colour, uint8_t styleSet, bool disabled, bool wordWrap,
                          bool fitText, const Rect& textRect) {
    const TextStyle s{size, styleSet, colour};
    SetTextLayout(name, text, alignment, {s, s, s, s}, disabled, wordWrap, fitText, textRect);
}

void TSkin::SetTextLayout3(std::u16string_view name, const std::u16string& text, int alignment,
                           const TextStyle& normal, const TextStyle& over, const TextStyle& down,
                           bool disabled, bool wordWrap, bool fitText, const Rect& textRect) {
    // The styles are in the order normal, over, down, disabled; a disabled element uses the normal
    // style here.
    SetTextLayout(name, text, alignment, {normal, over, down, normal}, disabled, wordWrap, fitText,
                  textRect);
}

void TSkin::SetTextLayoutColours(std::u16string_view name, const std::u16string& text,
                                 const TextLayout& l) {
    const int size = l.size;
    const uint8_t styleSet = l.styleSet;
    // The states differ in colour only, and a layout without a disabled colour takes the normal
    // one.
    SetTextLayout(name, text, l.alignment,
                  {TextStyle{size, styleSet, l.normal}, TextStyle{size, styleSet, l.over},
                   TextStyle{size, styleSet, l.down},
                   TextStyle{size, styleSet, l.disabledColour.value_or(l.normal)}},
                  l.disabled, l.wordWrap, l.fitText, l.textRect);
}

void TSkin::SetHint(std::u16string_view name, const std::u16string& hint, bool show,
                    bool captionIfEmpty) {
    TSkinButton* e = FindElement(name);
    if (!e) return;
    if (e->hintText != hint) e->hintText = hint;
    e->hintEnabled = show;
    // A given hint text takes precedence, so the caption is used only when asked for and the hint
    // is empty.
    e->hintFromCaption = captionIfEmpty && hint.empty();
}

void TSkin::SetTextColour(std::u16string_view name, uint32_t colour, bool redraw) {
    TSkinButton* e = FindElement(name);
    if (!e) return;
    e->textColour = colour;
    // Replaces the colours of all states, including ones a layout had set apart; sizes and styles
    // stay.
    for (TextStyle& s : e->textStyles) s.colour = colour;
    if (redraw) {
        DrawElement(*e);
        Repaint();
    }
}

void TSkin::SetBackColour(std::u16string_view name, uint32_t colour, bool redraw) {
    TSkinButton* e = FindElement(name);
    if (!e) return;
    e->backColour = colour;
    if (redraw) {
        DrawElement(*e);
        Repaint();
    }
}

void TSkin::SetElementImages(std::u16string_view name, const std::string& folder,
                             const std::string& normal, const std::string& over,
                             const std::string& down, const std::string& disabled,
                             bool sourceAtElement) {
    TSkinButton* e = FindElement(name);
    if (!e) return;
    const std::string files[4] = {normal, over, down, disabled.empty() ? normal : disabled};
    // At scale 2 the drawing's own images change, and the 1x Normal with them (the window code
    // samples it). The state images take the piece without being decoded for it (Over and Down
    // paste it when first drawn from, Disable into the areas it keeps).
    const bool scaled = def_.scale == 2;
    SkinDefinition::Scaled& s = def_.scaled;
    LazySkinImage* const states[] = {nullptr, scaled ? &s.over : &def_.over,
                                     scaled ? &s.down : &def_.down,
                                     scaled ? &s.disable : &def_.disable};
    bool changed = false;
    const Rect& m = e->mainPart.rect;
    // Normal changes below; the window keeps what it showed until redrawn.
    compositor_->OwnPicture();
    for (int i = 0; i < 4; ++i) {
        if (files[i].empty()) continue;
        const std::string full = JoinSkinPath(folder, files[i]);
        if (full.empty() || full == e->imageFiles[i]) continue;
        e->imageFiles[i] = full;
        auto img = compositor_->LoadScaledImage(full);
        if (!img) continue;
        const int sx = sourceAtElement ? m.left : 0;
        const int sy = sourceAtElement ? m.top : 0;
        const Rect from{sx, sy, sx + m.Width(), sy + m.Height()};
        const int k = def_.scale;
        if (i > 0) {
            // A missing Disable image starts as a copy of Normal, so only this element changes.
            if (i == 3 && !states[i]->Exists()) states[i]->Mutable() = *compositor_->NormalImage();
            if (!states[i]->Paste(*img, from.Scaled(k), m.left * k, m.top * k)) continue;
            changed = true;
            continue;
        }
        std::optional<SkinBitmap>& state = scaled ? s.normal : def_.normal;
        if (!state) continue;
        state->CopyFrom(*img, from.Scaled(k), m.left * k, m.top * k);
        if (scaled && i == 0) {
            if (auto lo = LoadSkinImage(full, 0, 0))
                def_.normal->CopyFrom(*lo, from, m.left, m.top);
        }
        changed = true;
    }
    if (!changed) return;
    if (e->visible) {
        DrawElement(*e);
    } else {
        // A hidden element (an area that only carries images for the elements inside it) is
        // not drawn, but the elements over it show the new images now, not at their next change.
        for (TSkinButton* above : e->drawnAbove) {
            if (above->kind != kPicture) DrawElement(*above);
        }
    }
    Repaint();
}

void TSkin::Link(std::u16string_view name, std::u16string_view linkedName, bool linkedVisible,
                 bool extendHit, bool checkedShowsNormal) {
    TSkinButton* e = FindElement(name);
    TSkinButton* l = FindElement(linkedName);
    if (!e || !l) return;
    // The bounds and name are copied at this moment, so a later change to the linked element's
    // bounds does not reach linkedBounds. Nothing is drawn here; the new visibility shows at the
    // next drawing.
    e->linkedBounds = l->bounds;
    e->linkedName = l->name;
    e->linked = l;
    e->linkExtendsHit = extendHit;
    l->checkedShowsNormal = checkedShowsNormal;
    l->visible = linkedVisible;
}

// An empty name stands for all elements. The closing Repaint is forced and runs even when the name
// is unknown.
void TSkin::Redraw(std::u16string_view name, bool refit) {
    auto one = [&](TSkinButton& e) {
        if (refit && e.fitText) {
            // SetText gets a copy, so its text argument does not refer to the caption it may
            // assign. As the caption is unchanged it only refits, and the drawing is left to the
            // line after it.
            const std::u16string caption = e.caption;
            SetText(e, caption);
        }
        DrawElement(e);
    };
    if (name.empty()) {
        for (auto& e : elements_) one(*e);
    } else if (TSkinButton* e = FindElement(name)) {
        one(*e);
    }
    Repaint(true);
}

void TSkin::FireEvent(std::u16string_view name) {
    TSkinButton* e = FindElement(name);
    // DeliverEvent calls the handler without a test, so a missing one has to be caught before it.
    if (!onElementEvent_ || !e) return;
    DeliverEvent(*e);
}

void TSkin::DeliverEvent(TSkinButton& e) {
    // Taken from the host before the call, because this object may be gone when the handler
    // returns. After that only locals may be used, which is why Leave goes through this reference
    // and not through host_.
    SkinEventNesting& nesting = host_.EventNesting();
    // A copy: the handler may delete this skin, and with it onElementEvent_.
    const ElementHandler handler = onElementEvent_;
    nesting.Enter();
    handler(*this, e);
    nesting.Leave();
}

}  // namespace kt57::gui
