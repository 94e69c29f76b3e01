#include "skin/TSkin.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

#include "skin/SkinConvert.h"
#include "skin/SkinImageLoader.h"

namespace kt57::gui {

namespace {

constexpr uint32_t kHoverCheckMs = 100;

QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

Rect Union(const Rect& a, const Rect& b) {
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// slant * num / den rounded half up (floor of value + 1/2), for negative slants too.
int RoundedShare(int slant, int num, int den) {
    if (den <= 0) return 0;
    const long long n = 2LL * slant * num + den;
    const long long d = 2LL * den;
    long long q = n / d;
    if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
    return static_cast<int>(q);
}

}  // namespace

// ------------------------------------------------------------------------------------------
// Creation

TSkin::TSkin(SkinHost& host, SkinDefinition def) : host_(host), def_(std::move(def)) {}

std::unique_ptr<TSkin> TSkin::CreateSkin(SkinHost& host, const std::string& folder,
                                         const std::string& iniName, QWidget* ownerForm,
                                         SkinImageControl* imageControl,
                                         ElementHandler onElementEvent, int imageLeft,
                                         int imageTop, int maxWidth, int maxHeight,
                                         bool eagerImages) {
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

    s.hoverTimer_ = host.Loop().CreateTimer();
    s.hoverTimer_->SetInterval(kHoverCheckMs);
    s.hoverTimer_->SetHandler([&s] { s.HoverCheck(); });

    if (imageControl) {
        s.imageControl_ = imageControl;
    } else {
        s.imageControl_ = new SkinImageControl(ownerForm);
        s.ownsImage_ = true;
    }
    s.imageControl_->setEnabled(true);
    s.imageControl_->setVisible(true);
    s.imageControl_->unsetCursor();
    s.imageControl_->SetHandCursor(false);
    s.imageControl_->SetMouseHandler([&s](int x, int y, bool down) { s.MouseInput(x, y, down); });
    s.imageControl_->SetPrepareHandler([&s] { s.FlushPendingDrawing(); });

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
    s.FindElementsDrawnAbove();

    // Until the first drawing the window shows the Normal image itself (no copy yet).
    const SkinBitmap& normal = *s.NormalImage();
    s.paintTarget_ = QImage(normal.Data(), normal.Width(), normal.Height(), normal.Stride(),
                            QImage::Format_BGR888);
    s.paintTarget_.setDevicePixelRatio(s.def_.scale);
    s.font_ = QFont();
    const QString fontName = host.MainFontName();
    if (!fontName.isEmpty()) s.font_.setFamily(fontName);
    s.font_.setPointSize(8);
    s.charset_ = host.MainFontCharset();

    s.imageControl_->ShowPixels(normal.Data(), normal.Width(), normal.Height(), normal.Stride(),
                                s.def_.scale);
    s.imageControl_->move(imageLeft, imageTop);
    s.imageControl_->update();
    return skin;
}

TSkin::~TSkin() {
    *alive_ = false;
    if (hoverTimer_) hoverTimer_->Stop();
    CancelBalloon();
    if (imageControl_) {
        imageControl_->SetMouseHandler({});
        imageControl_->SetPrepareHandler({});
        imageControl_->SetHandCursor(false);
        if (ownsImage_) {
            delete imageControl_.data();
        } else {
            // The control outlives the pixels it showed: leave it a copy of the finished
            // picture, with the drawings that waited for it to be shown.
            FlushPendingDrawing();
            imageControl_->ShowPicture(paintTarget_);
        }
    }
}

// ------------------------------------------------------------------------------------------
// The window

bool TSkin::PlaceWindow(int left, int top, int right, int bottom, bool centre,
                        uint32_t outsideColour) {
    QWidget* form = ownerForm_.data();
    if (!form) return false;
    FlushPendingDrawing();  // the key colour is looked for in the finished picture
    const SkinBitmap& picture = Picture();
    const int k = def_.scale;  // the shape is made in window pixels
    const int w = picture.Width() / k;
    const int h = picture.Height() / k;
    if (imageControl_ && right > left && bottom > top) {
        int x = left, y = top;
        if (centre) {
            x = left + (right - left - w) / 2;
            y = top + (bottom - top - h) / 2;
        }
        const QRect screen = host_.AvailableScreen(form);
        const int sx = screen.x(), sy = screen.y();
        const int sw = screen.x() + screen.width(), sh = screen.y() + screen.height();
        if (x + w > sw) x = sw - w;
        if (y + h > sh) y = sh - h;
        if (x < sx) x = sx;
        if (y < sy) y = sy;
        form->setGeometry(x, y, w, h);
    } else if (imageControl_ && w > 0 && h > 0) {
        // No place to put it: the window keeps its position but always takes the skin's size, so
        // a window reused for another skin does not keep the previous one's.
        form->resize(w, h);
    }
    QRegion region;
    bool shaped = false;
    if (auto runs = LoadMaskRuns(maskPath_, outsideColour)) {
        std::vector<QRect> rects;
        rects.reserve(runs->size());
        for (const Rect& r : *runs) rects.push_back(ToQRect(r));
        region.setRects(rects.data(), static_cast<int>(rects.size()));
        shaped = true;
    }
    if (def_.transparentColour) {
        // Windows here have no colour key; the key colour's pixels are cut out of the shape
        // instead, which makes them see-through and click-through in the same way.
        const uint32_t key = *def_.transparentColour;
        std::vector<QRect> rects;
        for (int y = 0; y < h; ++y) {
            int start = -1;
            for (int x = 0; x <= w; ++x) {
                const bool inside = x < w && picture.Pixel(x * k, y * k) != key;
                if (inside && start < 0) start = x;
                if (!inside && start >= 0) {
                    rects.emplace_back(start + imageLeft_, y + imageTop_, x - start, 1);
                    start = -1;
                }
            }
        }
        QRegion keyed;
        keyed.setRects(rects.data(), static_cast<int>(rects.size()));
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

void TSkin::SetFont(const QString& fontName, int charset, bool redraw) {
    bool changed = false;
    if (!fontName.isEmpty() && fontName != font_.family()) {
        font_.setFamily(fontName);
        ++fontGeneration_;
        changed = true;
    }
    if (charset != charset_) {
        charset_ = charset;
        changed = true;
    }
    if (changed && redraw) Redraw({}, true);
}

void TSkin::SetTextCacheEnabled(bool on) {
    textCacheEnabled_ = on;
    if (!on) textCaches_.clear();
}

void TSkin::BringToFront() {
    if (imageControl_) imageControl_->raise();
}

void TSkin::MarkDirty(const Rect& r) {
    dirty_ = true;
    dirtyRect_ = Union(dirtyRect_, r.Intersected(WindowBounds()));
}

void TSkin::Repaint(bool force) {
    if (!pendingDraws_.empty() && !DrawingDeferred()) FlushPendingDrawing();
    if (!force && !dirty_) return;
    if (imageControl_) {
        if (force) {
            imageControl_->update();
        } else if (!dirtyRect_.IsEmpty()) {
            imageControl_->update(ToQRect(dirtyRect_));
        }
    }
    dirty_ = false;
    dirtyRect_ = Rect{};
}

// ------------------------------------------------------------------------------------------
// Queries

TSkinButton* TSkin::FindElement(std::u16string_view name) {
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
    return e && e->Usable();
}

bool TSkin::IsChecked(std::u16string_view name) const {
    const TSkinButton* e = FindElement(name);
    return e && e->checked;
}

bool TSkin::IsActive(std::u16string_view name) const {
    const TSkinButton* e = FindElement(name);
    return e && e->visible && e->Usable() && e->mainPart.AnyFlag();
}

bool TSkin::AnyElementActive() const {
    for (const auto& e : elements_) {
        if (e->visible && e->Usable() && e->mainPart.AnyFlag()) return true;
    }
    return false;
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

QFont TSkin::FontFor(const TextStyle& style) const {
    QFont f = font_;
    f.setPointSize(style.size > 0 ? style.size : 8);
    f.setBold((style.styleSet & kBold) != 0);
    f.setItalic((style.styleSet & kItalic) != 0);
    f.setUnderline((style.styleSet & kUnderline) != 0);
    f.setStrikeOut((style.styleSet & kStrikeOut) != 0);
    return f;
}

Rect TSkin::MeasureText(const TSkinButton& e, const std::u16string& text, const Rect& rect,
                        bool singleLine) const {
    const QFontMetrics fm(FontFor(e.textStyles[TextStyleIndex(e)]),
                          const_cast<QImage*>(&paintTarget_));
    const QString s = RawQString(text);
    if (singleLine) {
        const int w = std::min(fm.horizontalAdvance(s), std::max(rect.Width(), 0));
        return Rect{rect.left, rect.top, rect.left + w, rect.top + fm.height()};
    }
    const QRect r = fm.boundingRect(QRect(rect.left, rect.top, std::max(rect.Width(), 1), 100000),
                                    Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, s);
    return Rect{rect.left, rect.top, rect.left + std::min(r.width(), rect.Width()),
                rect.top + r.height()};
}

int TSkin::SetText(std::u16string_view name, const std::u16string& text) {
    TSkinButton* e = FindElement(name);
    return e ? SetText(*e, text) : 0;
}

int TSkin::SetText(TSkinButton& e, const std::u16string& text) {
    const Rect& t = e.textRect;
    const Rect& b = e.bounds;
    if (!e.fitText) {
        e.mainPart.rect = b;
    } else if (!text.empty()) {
        Rect m = MeasureText(e, text, t, !e.wordWrap);
        const int w = m.Width(), h = m.Height();
        m.top = t.top + (t.Height() - h) / 2;
        m.bottom = m.top + h;
        if (e.alignment == 0) {
            m.left = t.left + (t.Width() - w) / 2;
            m.right = m.left + w;
        } else if (e.alignment < 0) {
            m.left = b.left;
            m.right = t.left + w + 4;
        } else {
            m.right = b.right;
            m.left = t.right - 4 - w;
        }
        m.left = std::max(m.left, b.left);
        m.top = std::max(m.top, b.top);
        m.right = std::min(m.right, b.right);
        m.bottom = std::min(m.bottom, b.bottom);
        e.mainPart.rect = m;
    } else if (e.alignment == 0 || t == b) {
        e.mainPart.rect = Rect{};
    } else if (e.alignment < 0) {
        e.mainPart.rect = Rect{b.left, t.top, t.left, t.bottom};
    } else {
        e.mainPart.rect = Rect{t.right, t.top, b.right, t.bottom};
    }

    e.truncated = false;
    if (e.tooltipWhenTruncated && !text.empty()) {
        Rect r = t;
        if (e.alignment < 0) r.left += 4;
        if (e.alignment > 0) r.right -= 4;
        const QFontMetrics fm(FontFor(e.textStyles[TextStyleIndex(e)]), &paintTarget_);
        const QString s = RawQString(text);
        if (!e.wordWrap) {
            e.truncated = fm.horizontalAdvance(s) > r.Width();
        } else {
            const QRect m = fm.boundingRect(QRect(r.left, r.top, std::max(r.Width(), 1), 100000),
                                            Qt::TextWordWrap, s);
            e.truncated = m.width() > r.Width() || m.height() > r.Height();
        }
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
    if (!SetText(e, text) && changed) {
        DrawElement(e);
        Repaint();
    }
}

void TSkin::SetTextLayout(std::u16string_view name, const std::u16string& text, int alignment,
                          int size, uint32_t colour, uint8_t styleSet, bool disabled,
                          bool wordWrap, bool fitText, const Rect& textRect) {
    const TextStyle s{size, styleSet, colour};
    SetTextLayout(name, text, alignment, {s, s, s, s}, disabled, wordWrap, fitText, textRect);
}

void TSkin::SetTextLayout3(std::u16string_view name, const std::u16string& text, int alignment,
                           const TextStyle& normal, const TextStyle& over, const TextStyle& down,
                           bool disabled, bool wordWrap, bool fitText, const Rect& textRect) {
    SetTextLayout(name, text, alignment, {normal, over, down, normal}, disabled, wordWrap,
                  fitText, textRect);
}

void TSkin::SetTextLayoutColours(std::u16string_view name, const std::u16string& text,
                                 const TextLayout& l) {
    const int size = l.size;
    const uint8_t styleSet = l.styleSet;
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
    e->hintFromCaption = captionIfEmpty && hint.empty();
}

void TSkin::SetTextColour(std::u16string_view name, uint32_t colour, bool redraw) {
    TSkinButton* e = FindElement(name);
    if (!e) return;
    e->textColour = colour;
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
    // Pasting needs the state image itself, so this decodes the ones it changes. At scale 2 the
    // drawing's own images change, and the 1x Normal with them (the window code samples it).
    const bool scaled = def_.scale == 2;
    auto target = [this, scaled](int i) -> std::optional<SkinBitmap>& {
        SkinDefinition::Scaled& s = def_.scaled;
        switch (i) {
            case 0: return scaled ? s.normal : def_.normal;
            case 1: return scaled ? s.over.Mutable() : def_.over.Mutable();
            case 2: return scaled ? s.down.Mutable() : def_.down.Mutable();
            default: return scaled ? s.disable.Mutable() : def_.disable.Mutable();
        }
    };
    bool changed = false;
    const Rect& m = e->mainPart.rect;
    OwnPicture();  // Normal changes below; the window keeps what it showed until redrawn
    for (int i = 0; i < 4; ++i) {
        if (files[i].empty()) continue;
        const std::string full = JoinSkinPath(folder, files[i]);
        if (full.empty() || full == e->imageFiles[i]) continue;
        e->imageFiles[i] = full;
        auto img = LoadScaledImage(full);
        if (!img) continue;
        std::optional<SkinBitmap>& state = target(i);
        // A missing Disable image starts as a copy of Normal, so only this element changes.
        if (!state && i == 3) state = *NormalImage();
        if (!state) continue;
        const int sx = sourceAtElement ? m.left : 0;
        const int sy = sourceAtElement ? m.top : 0;
        const Rect from{sx, sy, sx + m.Width(), sy + m.Height()};
        const int k = def_.scale;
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
    e->linkedBounds = l->bounds;
    e->linkedName = l->name;
    e->linked = l;
    e->linkExtendsHit = extendHit;
    l->checkedShowsNormal = checkedShowsNormal;
    l->visible = linkedVisible;
}

void TSkin::Redraw(std::u16string_view name, bool refit) {
    auto one = [&](TSkinButton& e) {
        if (refit && e.fitText) {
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
    if (!onElementEvent_ || !e) return;
    SkinEventNesting& nesting = host_.EventNesting();
    // A copy: the handler may delete this skin, and with it onElementEvent_.
    const ElementHandler handler = onElementEvent_;
    nesting.Enter();
    handler(*this, *e);
    nesting.Leave();
}

// ------------------------------------------------------------------------------------------
// Drawing

std::optional<SkinBitmap> TSkin::LoadScaledImage(const std::string& path) const {
    return LoadSkinImageAt(path, def_.scale, 0, 0);
}

const SkinBitmap* TSkin::StateImage(const TSkinButton& e, const ElementPart& part) const {
    const SkinBitmap* normal = NormalImage();
    auto orNormal = [normal](const SkinBitmap* b) { return b ? b : normal; };
    if (!e.visible) return orNormal(HideImage());
    if (e.checked && !e.checkedShowsNormal) return DownImage();
    if (!e.Usable()) return orNormal(DisableImage());
    if (!part.hover) return normal;
    if (part.pressed) return DownImage();
    if (e.kind == kToggle && e.noHoverImage) return normal;
    return OverImage();
}

int TSkin::TextStyleIndex(const TSkinButton& e) const {
    if (e.checked) return kStyleDown;
    if (!e.Usable()) return kStyleDisabled;
    if (!e.mainPart.hover) return kStyleNormal;
    if (e.mainPart.pressed) return kStyleDown;
    return kStyleOver;
}

void TSkin::CopyShape(const TSkinButton& e, const SkinBitmap* src, const Rect& r, bool slanted) {
    if (!src || r.IsEmpty()) return;
    if (!slanted || (e.leftSlant == 0 && e.rightSlant == 0)) {
        Blit(*src, r);
        return;
    }
    const int k = def_.scale;
    const Rect p = r.Scaled(k);
    const int t = p.top, b = p.bottom, h = b - t;
    // Rows outside the picture copy nothing (the slant still runs over the whole rectangle).
    const int first = std::max(t, 0), last = std::min(b, windowPicture_.Height());
    for (int row = first; row < last; ++row) {
        const int x0 = p.left + RoundedShare(e.leftSlant * k, b - row, h);
        const int x1 = p.right + RoundedShare(e.rightSlant * k, b - row, h);
        windowPicture_.CopyRowSegment(*src, row, x0, x1);
    }
}

void TSkin::DrawTextIn(const TSkinButton& owner, const std::u16string& text,
                       const TextStyle& style, Rect rect, int alignment, bool wordWrap,
                       const Rect& clip) {
    if (text.empty()) return;
    // The painter writes nowhere outside the clip rectangle and the picture.
    const Rect area = clip.Intersected(WindowBounds());
    if (area.IsEmpty()) return;
    if (!textCacheEnabled_) {
        ++textDraws_;
        PaintText(text, style, rect, alignment, wordWrap, clip);
        return;
    }
    // A hover change redraws an element's caption in another state; replaying the recorded
    // drawing keeps that free of the painter's and the text layout's heap allocations.
    // (The area is where the drawing writes in the picture's own pixels.)
    const TextDrawKey key{text,      style,    rect.Scaled(def_.scale), area.Scaled(def_.scale),
                          alignment, wordWrap, fontGeneration_};
    SkinTextCache& cache = textCaches_[&owner];
    ++textCacheClock_;
    if (cache.Replay(key, windowPicture_, textCacheClock_)) {
        ++textCacheHits_;
        return;
    }
    const int slot = cache.Prepare(key, windowPicture_, textCacheClock_);
    ++textDraws_;
    PaintText(text, style, rect, alignment, wordWrap, clip);
    cache.Record(slot, windowPicture_);
}

void TSkin::PaintText(const std::u16string& text, const TextStyle& style, Rect rect,
                      int alignment, bool wordWrap, const Rect& clip) {
    const QFont f = FontFor(style);
    QPainter painter(&paintTarget_);
    painter.setFont(f);
    painter.setPen(ToQColor(style.colour));
    painter.setBrush(Qt::NoBrush);
    painter.setClipRect(ToQRect(clip));
    int flags = 0;
    if (alignment == 0) {
        flags |= Qt::AlignHCenter;
    } else if (alignment < 0) {
        rect.left += 4;
        flags |= Qt::AlignLeft;
    } else {
        rect.right -= 4;
        flags |= Qt::AlignRight;
    }
    const QString s = RawQString(text);
    const QFontMetrics fm(f, &paintTarget_);
    if (wordWrap) {
        const QRect m = fm.boundingRect(ToQRect(rect), flags | Qt::TextWordWrap | Qt::AlignTop, s);
        rect.top += (rect.Height() - m.height()) / 2;
        painter.drawText(ToQRect(rect), flags | Qt::TextWordWrap | Qt::AlignTop, s);
    } else {
        const QString shown = fm.elidedText(s, Qt::ElideRight, std::max(rect.Width(), 0));
        painter.drawText(ToQRect(rect), flags | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
}

void TSkin::DrawText(TSkinButton& e, const TextStyle* style) {
    if (e.caption.empty()) return;
    if (!style && !e.visible) return;
    const TextStyle& s = style ? *style : e.textStyles[TextStyleIndex(e)];
    DrawTextIn(e, e.caption, s, e.textRect, e.alignment, e.wordWrap, e.textRect);
}

void TSkin::ApplyTint(TSkinButton& e, const Rect& area) {
    if (e.colour == kNoColour) return;
    const Rect r = area.Scaled(def_.scale).Intersected(windowPicture_.Bounds());
    if (r.IsEmpty()) return;
    const int a = e.tintAlpha >= 0 && e.tintAlpha <= 255 ? e.tintAlpha : 100;
    const auto& maskImage = def_.scale == 2 ? def_.scaled.colourMask : def_.colourMask;
    const SkinBitmap* mask = maskImage ? &*maskImage : nullptr;
    const bool useMask = mask && mask->Width() >= windowPicture_.Width() &&
                         mask->Height() >= windowPicture_.Height();
    const int cb = BlueOf(e.colour), cg = GreenOf(e.colour), cr = RedOf(e.colour);
    const uint8_t kb = static_cast<uint8_t>(BlueOf(e.tintKey));
    const uint8_t kg = static_cast<uint8_t>(GreenOf(e.tintKey));
    const uint8_t kr = static_cast<uint8_t>(RedOf(e.tintKey));
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* p = windowPicture_.Row(y) + r.left * 3;
        const uint8_t* m = useMask ? mask->Row(y) + r.left * 3 : nullptr;
        for (int x = r.left; x < r.right; ++x, p += 3) {
            bool tint;
            if (m) {
                tint = m[0] == kb && m[1] == kg && m[2] == kr;
                m += 3;
            } else {
                tint = p[0] <= 50 && p[1] <= 50 && p[2] <= 50;
            }
            if (!tint) continue;
            p[0] = static_cast<uint8_t>((a * cb + (255 - a) * p[0]) >> 8);
            p[1] = static_cast<uint8_t>((a * cg + (255 - a) * p[1]) >> 8);
            p[2] = static_cast<uint8_t>((a * cr + (255 - a) * p[2]) >> 8);
        }
    }
}

void TSkin::DrawSwatch(TSkinButton& e) {
    const Rect swatch = e.textRect.Scaled(def_.scale);  // in the picture's pixels
    const Rect r = swatch.Intersected(windowPicture_.Bounds());
    if (r.IsEmpty()) return;
    if (e.rainbow) {
        const int w = swatch.Width();
        const double step = 768.0 / std::max(w, 1);
        double counter = 0;
        int segment = 0;
        for (int x = swatch.left; x < swatch.right; ++x) {
            const int v = static_cast<int>(counter);
            uint32_t c;
            if (segment == 1) {
                c = MakeColour(0, v, 255 - v);
            } else if (segment == 2) {
                c = MakeColour(v, 255 - v, 0);
            } else {
                c = MakeColour(255 - v, 0, v);
            }
            if (x >= r.left && x < r.right) windowPicture_.SetPixel(x, r.top, c);
            counter += step;
            if (counter > 255) {
                counter -= 255;
                ++segment;
            }
        }
        for (int y = r.top + 1; y < r.bottom; ++y) {
            windowPicture_.CopyFrom(windowPicture_, Rect{r.left, r.top, r.right, r.top + 1},
                                    r.left, y);
        }
    } else if (e.whiteReplace) {
        for (int y = r.top; y < r.bottom; ++y) {
            uint8_t* p = windowPicture_.Row(y) + r.left * 3;
            for (int x = r.left; x < r.right; ++x, p += 3) {
                if (p[0] >= 230 && p[1] >= 230 && p[2] >= 230) {
                    p[0] = static_cast<uint8_t>(BlueOf(e.colour));
                    p[1] = static_cast<uint8_t>(GreenOf(e.colour));
                    p[2] = static_cast<uint8_t>(RedOf(e.colour));
                }
            }
        }
    } else if (e.colour != kNoColour) {
        windowPicture_.Fill(r, e.colour);
    }
}

void TSkin::DrawLinked(TSkinButton& e) {
    if (e.linkedBounds.IsEmpty()) return;
    TSkinButton* l = FindElement(e.linkedName);
    const SkinBitmap* src;
    int style;
    if (e.checked && !(l && l->checkedShowsNormal)) {
        src = DownImage();
        style = kStyleDown;
    } else if (!e.Usable() || !e.mainPart.hover) {
        src = NormalImage();
        style = e.Usable() ? kStyleNormal : kStyleDisabled;
    } else if (e.mainPart.pressed) {
        src = DownImage();
        style = kStyleDown;
    } else {
        src = OverImage();
        style = kStyleOver;
    }
    if (src) Blit(*src, e.linkedBounds);
    if (e.kind == kTinted) ApplyTint(e, e.linkedBounds);
    if (l) DrawText(*l, &l->textStyles[style]);
    MarkDirty(e.linkedBounds);
}

bool TSkin::DrawingDeferred() const { return imageControl_ && imageControl_->isHidden(); }

bool TSkin::PendingDrawCounts(const PendingDraw& p) {
    const TSkinButton& e = *p.element;
    if (e.visible || e.drawWhenHidden || e.kind == kTinted) return p.number == e.pendingDraw;
    return p.asHidden && p.number == e.pendingHiddenDraw;
}

void TSkin::DrawElement(TSkinButton& e) {
    if (e.kind == kPicture) return;
    if (DrawingDeferred()) {
        const uint64_t number = ++pendingClock_;
        e.pendingDraw = number;
        if (e.drawWhenHidden) e.pendingHiddenDraw = number;
        pendingDraws_.push_back(PendingDraw{&e, number, e.drawWhenHidden});
        // Asked again and again while hidden: keep only what still has an effect.
        if (pendingDraws_.size() > 2 * elements_.size() + 16) {
            std::erase_if(pendingDraws_, [](const PendingDraw& p) { return !PendingDrawCounts(p); });
        }
        return;
    }
    FlushPendingDrawing();  // what waited comes first, so the order of drawings holds
    DrawNow(e);
}

void TSkin::FlushPendingDrawing() {
    if (pendingDraws_.empty()) return;
    // Taken out first: a drawing never asks for another, but the list must not change under it.
    std::vector<PendingDraw> pending;
    pending.swap(pendingDraws_);
    for (const PendingDraw& p : pending) {
        if (!PendingDrawCounts(p)) continue;
        TSkinButton& e = *p.element;
        e.pendingDraw = e.pendingHiddenDraw = 0;
        // Drawn as it is now, except that a drawing asked for as hidden still shows Hide
        // (SetVisible hides an element by drawing it once so).
        const bool hiddenFlag = e.drawWhenHidden;
        if (p.asHidden) e.drawWhenHidden = true;
        DrawNow(e);
        e.drawWhenHidden = hiddenFlag;
    }
    pending.clear();
    if (pendingDraws_.empty()) pendingDraws_.swap(pending);  // keeps the capacity
}

SkinBitmap& TSkin::OwnPicture() {
    if (ownPicture_) return windowPicture_;
    windowPicture_ = *NormalImage();
    ownPicture_ = true;
    paintTarget_ = QImage(windowPicture_.Data(), windowPicture_.Width(), windowPicture_.Height(),
                          windowPicture_.Stride(), QImage::Format_BGR888);
    paintTarget_.setDevicePixelRatio(def_.scale);
    if (imageControl_) {
        imageControl_->ShowPixels(windowPicture_.Data(), windowPicture_.Width(),
                                  windowPicture_.Height(), windowPicture_.Stride(), def_.scale);
    }
    return windowPicture_;
}

void TSkin::FindElementsDrawnAbove() {
    const size_t n = elements_.size();
    for (size_t i = 0; i < n; ++i) {
        TSkinButton& e = *elements_[i];
        e.drawnAbove.clear();
        for (size_t j = i + 1; j < n; ++j) {
            TSkinButton& other = *elements_[j];
            if (other.bounds.IsEmpty()) continue;
            bool covered = !other.bounds.Intersected(e.bounds).IsEmpty();
            for (size_t k = 0; !covered && k < e.drawnAbove.size(); ++k) {
                covered = !other.bounds.Intersected(e.drawnAbove[k]->bounds).IsEmpty();
            }
            if (covered) e.drawnAbove.push_back(&other);
        }
        e.drawnAbove.shrink_to_fit();
    }
}

void TSkin::DrawNow(TSkinButton& e) {
    if (!Compose(e)) return;
    // Drawing e copied its whole rectangle from a state image, over the looks, captions and
    // checks of the elements that lie on top of it (a frame and the controls inside it): those
    // are drawn again, each in its own state, so the picture stays what drawing every element
    // in list order would give. Hidden ones are not drawn (their Hide image would cover a shown
    // element sharing their place), and pictures are drawn only by LoadPicture.
    for (TSkinButton* above : e.drawnAbove) {
        if (above->kind != kPicture) Compose(*above);
    }
}

bool TSkin::Compose(TSkinButton& e) {
    if (!e.visible && !e.drawWhenHidden && e.kind != kTinted) return false;
    OwnPicture();
    ++drawCount_;
    if (e.visible && e.kind == kSpinBox) {
        DrawSpinBox(e);
    } else if (e.visible && e.kind == kTrackBar) {
        DrawTrackBar(e);
    } else if (e.visible && e.kind == kPercentage) {
        DrawPercentage(e);
    } else {
        CopyShape(e, StateImage(e, e.mainPart), e.bounds, true);
        DrawText(e, nullptr);
        if (e.kind == kColourSwatch && e.visible) DrawSwatch(e);
        if (e.kind == kTinted) ApplyTint(e, e.mainPart.rect);
    }
    DrawLinked(e);
    MarkDirty(e.bounds);
    return true;
}

// ------------------------------------------------------------------------------------------
// Mouse

bool TSkin::HitTest(const TSkinButton& e, int x, int y, const Rect& r) const {
    if (r.IsEmpty()) return false;
    if (e.leftSlant != 0 || e.rightSlant != 0) {
        if (y < r.top || y >= r.bottom) return false;
        const int h = r.bottom - r.top;
        const int x0 = r.left + RoundedShare(e.leftSlant, r.bottom - y, h);
        const int x1 = r.right + RoundedShare(e.rightSlant, r.bottom - y, h);
        return x >= x0 && x < x1;
    }
    if (r.Contains(x, y)) return true;
    if (e.linkExtendsHit && e.linkedBounds.Contains(x, y)) {
        return !e.linked || e.linked->mainPart.rect.Contains(x, y);
    }
    return false;
}

bool TSkin::UpdatePart(TSkinButton& e, ElementPart& part, int x, int y, bool down, bool fg) {
    bool changed = false;
    if (e.visible && fg && (e.Usable() || e.truncated) && HitTest(e, x, y, part.rect)) {
        if (!part.hover) {
            part.hover = true;
            changed = true;
        }
        if (part.pressed) {
            if (!down && part.captured) {
                part.captured = false;
                part.pressed = false;
                part.clicked = true;
                changed = true;
            }
        } else if (!down) {
            // A release over a part that holds a stale capture (it was left and not pressed
            // again) ends the capture; otherwise the part would keep it for good.
            part.captured = false;
        } else if (e.Usable()) {
            part.pressed = true;
            part.captured = true;
            changed = true;
        }
    } else {
        if (part.hover || part.pressed) changed = true;
        part.hover = false;
        part.pressed = false;
        if (!down || !fg) part.captured = false;
    }
    return changed;
}

bool TSkin::UpdateSubPart(TSkinButton& e, ElementPart& part, int x, int y, bool down, bool fg) {
    if (e.captureHolder && e.captureHolder != &part) return false;
    const bool changed = UpdatePart(e, part, x, y, down, fg);
    if (part.captured && !e.captureHolder) {
        e.captureHolder = &part;
    } else if (e.captureHolder == &part && !part.captured) {
        e.captureHolder = nullptr;
    }
    return changed;
}

bool TSkin::UpdateElement(TSkinButton& e, int x, int y, bool down, bool fg) {
    bool changed;
    if (e.kind == kTrackBar) {
        changed = UpdateTrackBar(e, x, y, down, fg);
    } else {
        changed = UpdatePart(e, e.mainPart, x, y, down, fg);
        if (e.kind == kSpinBox) {
            changed |= UpdateSubPart(e, e.textPart, x, y, down, fg);
            changed |= UpdateSubPart(e, e.upPart, x, y, down, fg);
            changed |= UpdateSubPart(e, e.downPart, x, y, down, fg);
        }
    }
    e.stateChanged = changed;
    return changed;
}

void TSkin::SetCursorFor(const TSkinButton* e) {
    bool hand;
    if (e) {
        hand = e->visible && e->Usable() && (e->mainPart.hover || e->mainPart.pressed);
    } else {
        hand = AnyElementActive();
    }
    if (hand == handCursor_ || !imageControl_) return;
    handCursor_ = hand;
    imageControl_->SetHandCursor(hand);
}

void TSkin::CancelBalloon() {
    BalloonHint* balloon = host_.Balloon();
    if (balloon && balloon->IsShowing()) balloon->CancelHint();
}

void TSkin::ApplyBalloonRule(TSkinButton& e) {
    BalloonHint* balloon = host_.Balloon();
    if (!balloon) return;
    const ElementPart& p = e.mainPart;
    const bool wanted = p.hover && !p.pressed && !p.captured && !p.clicked &&
                        (e.hintEnabled || (e.tooltipWhenTruncated && e.truncated));
    if (wanted) {
        const std::u16string& text =
            e.hintEnabled ? (e.hintFromCaption ? e.caption : e.hintText) : e.caption;
        if (text.empty() || balloon->IsShowing()) return;
        QWidget* form = ownerForm_.data();
        const int x = imageLeft_ + p.rect.left + p.rect.Width() / 2;
        int y = imageTop_ + p.rect.top;
        BalloonHint::Placement placement = BalloonHint::Placement::RightUp;
        const QRect screen = host_.AvailableScreen(form);
        const int formTop = form ? form->geometry().top() : 0;
        if (formTop + y < screen.height() / 8) {
            y = imageTop_ + p.rect.bottom;
            placement = BalloonHint::Placement::RightDown;
        }
        balloon->ActivateHint(form, QPoint(x, y), QString::fromStdU16String(text), placement);
    } else if (balloon->IsShowing()) {
        balloon->CancelHint();
    }
}

void TSkin::RestartHoverTimer() {
    // The check runs 100 ms after the last change. Restarting a system timer on every input
    // costs an allocation each time, so the deadline moves instead and a tick that comes early
    // re-arms itself for the rest.
    hoverDeadline_ = host_.Loop().TickCount() + kHoverCheckMs;
    if (!hoverTimer_->IsRunning()) {
        hoverTimer_->SetInterval(kHoverCheckMs);
        hoverTimer_->Start();
    }
}

void TSkin::HoverCheck() {
    const uint32_t now = host_.Loop().TickCount();
    const int32_t early = static_cast<int32_t>(hoverDeadline_ - now);
    if (early > 0) {
        hoverTimer_->SetInterval(static_cast<uint32_t>(early));
        return;
    }
    if (hoverTimer_->Interval() != kHoverCheckMs) hoverTimer_->SetInterval(kHoverCheckMs);
    QWidget* form = ownerForm_.data();
    SkinImageControl* image = imageControl_.data();
    if (!form || !image) {
        hoverTimer_->Stop();
        return;
    }
    if (host_.PrimaryButtonDown()) return;
    const QPoint cursor = host_.CursorPos();
    QWidget* under = host_.WidgetAt(cursor);
    if (under != image || !host_.IsForeground(form) || !under || under->window() != form) {
        ResetMouse();
        hoverTimer_->Stop();
    }
}

void TSkin::MouseInput(int x, int y, bool leftDown) {
    RunMouseInput(x, y, leftDown, host_.IsForeground(ownerForm_.data()));
}

void TSkin::ResetMouse() { RunMouseInput(0, 0, false, false); }

void TSkin::RunMouseInput(int x, int y, bool down, bool fg) {
    bool anyChange = false;
    // 1.
    if (!down) ignoreUntilRelease_ = false;
    if (down && ignoreUntilRelease_) down = false;

    // 2. A window drag takes the whole input.
    if (dragging_) {
        if (!down || !fg) {
            dragging_ = false;
            anyChange = true;
        } else {
            const QPoint cursor = host_.CursorPos();
            if (cursor != dragOrigin_ && dragEnabled_ && ownerForm_) {
                const QPoint delta = cursor - dragOrigin_;
                ownerForm_->move(ownerForm_->pos() + delta);
                host_.PostWindowMessage(ownerForm_.data(), kWindowDragMessage, kOwnMessageWParam,
                                        static_cast<intptr_t>(host_.MessageCheckWord()));
                dragOrigin_ = cursor;
                anyChange = true;
            }
            if (anyChange) RestartHoverTimer();
            return;
        }
    }

    if (captured_) {
        // 3. The element holding the capture gets the input alone.
        TSkinButton& e = *captured_;
        if (UpdateElement(e, x, y, down, fg)) {
            anyChange = true;
            SetCursorFor(&e);
            e.stateChanged = false;
            DrawElement(e);
        }
        if (!e.mainPart.captured) captured_ = nullptr;
    } else {
        // 4.
        for (auto& ptr : elements_) {
            TSkinButton& e = *ptr;
            if (UpdateElement(e, x, y, down, fg)) {
                anyChange = true;
                if (!e.mainPart.hover) {
                    e.stateChanged = false;
                    DrawElement(e);
                    CancelBalloon();
                }
            }
            if (!captured_ && e.mainPart.captured) captured_ = &e;
        }
        for (auto& ptr : elements_) {
            TSkinButton& e = *ptr;
            if (!e.stateChanged) continue;
            e.stateChanged = false;
            DrawElement(e);
            ApplyBalloonRule(e);
        }
        SetCursorFor(nullptr);
        if (dragEnabled_ && fg && down && !captured_) {
            dragOrigin_ = host_.CursorPos();
            dragging_ = true;
            anyChange = true;
        }
    }

    // 5.
    Repaint();

    // 6. Events, in list order.
    std::weak_ptr<bool> alive = alive_;
    for (auto& ptr : elements_) {
        TSkinButton& e = *ptr;
        if (!e.mainPart.clicked) continue;
        e.mainPart.clicked = false;
        anyChange = true;
        if (!e.Usable()) continue;
        if (!ClickIsEvent(e, x, y, down, fg)) continue;
        DrawElement(e);
        if (!onElementEvent_) continue;
        if (!down || !fg) ignoreUntilRelease_ = !down;
        if (e.oneShot) {
            e.armed = false;
            DrawElement(e);
            Repaint();
        }
        SkinEventNesting& nesting = host_.EventNesting();
        const ElementHandler handler = onElementEvent_;
        nesting.Enter();
        handler(*this, e);
        nesting.Leave();
        // The handler may have deleted this skin (a window that re-skins itself).
        if (alive.expired()) return;
        if (e.oneShot) {
            e.armed = true;
            DrawElement(e);
            Repaint();
        }
    }
    Repaint();

    // 7.
    if (anyChange) RestartHoverTimer();
}

}  // namespace kt57::gui
