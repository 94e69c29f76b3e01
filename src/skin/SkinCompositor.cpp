/*
 * Keeps one BGR picture of the window and redraws elements into it by copying rectangles from
 * full-size state images, then adding tint, swatch and caption on top. A request enters at
 * DrawElement, which queues it or passes it through DrawNow to Compose, where the element's kind
 * picks the drawing routine. Pixel copies write windowPicture_ directly while captions go through
 * a QPainter on paintTarget_, which wraps the same memory, so OwnPicture has to run before either.
 * Drawing only marks a dirty rectangle, and Repaint later hands that to the image control.
 * Rectangles stay in window pixels and are multiplied by the scale just before pixels are touched.
 */
#include "skin/SkinCompositor.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <utility>

#include "skin/SkinConvert.h"
#include "skin/SkinImageLoader.h"
#include "skin/TSkinDetail.h"

// The compositor: an element's state pictures, tint, swatch and text drawn into the window
// picture, deferred while the window is hidden.
namespace kt57::gui {

using namespace skin_detail;

SkinCompositor::SkinCompositor(const SkinDefinition& def, const ElementList& elements,
                               SkinImageControl* imageControl, QFont font)
    : def_(def), elements_(elements), imageControl_(imageControl), font_(std::move(font)) {
    // Needs only the element list, whose bounds must be final by now, since drawnAbove is computed
    // here and not again.
    FindElementsDrawnAbove();
    // Until the first drawing the window shows the Normal image itself (no copy yet).
    const SkinBitmap& normal = *NormalImage();
    // Wraps the Normal image's own memory, so that image must stay alive and in place until
    // OwnPicture points paintTarget_ at the copy. Normal is dereferenced without a test, which
    // makes its presence a precondition of construction.
    paintTarget_ = QImage(normal.Data(), normal.Width(), normal.Height(), normal.Stride(),
                          QImage::Format_BGR888);
    paintTarget_.setDevicePixelRatio(def_.scale);
    if (imageControl_) {
        imageControl_->ShowPixels(normal.Data(), normal.Width(), normal.Height(), normal.Stride(),
                                  def_.scale);
    }
}

std::optional<SkinBitmap> SkinCompositor::LoadScaledImage(const std::string& path) const {
    return LoadSkinImageAt(path, def_.scale, 0, 0);
}

// The order of the tests is the priority of the states: hidden beats checked, checked beats
// disabled, and hover and press count only for a usable element. A checked element that is also
// disabled therefore shows Down. Missing Hide or Disable areas fall back to Normal, but a missing
// Down or Over gives an empty Source, and the callers then copy nothing.
SkinCompositor::Source SkinCompositor::StateImage(const TSkinButton& e, const ElementPart& part,
                                                  const Rect& rect, bool slanted) {
    const Source normal{NormalImage()};
    auto orNormal = [normal](const Source& b) { return b ? b : normal; };
    if (!e.visible) return orNormal(AreaOf(HideImage(), e, rect, slanted));
    if (e.checked && !e.checkedShowsNormal) return Source{DownImage()};
    if (!e.Usable()) return orNormal(AreaOf(DisableImage(), e, rect, slanted));
    if (!part.hover) return normal;
    if (part.pressed) return Source{DownImage()};
    if (e.kind == kToggle && e.noHoverImage) return normal;
    return Source{OverImage()};
}

SkinCompositor::Source SkinCompositor::AreaOf(const LazySkinImage& image, const TSkinButton& e,
                                              const Rect& rect, bool slanted) {
    // What a slanted copy reads reaches as far as the slants do.
    const auto widened = [&e](Rect r) {
        // Only an outward slant widens the area: a negative left slant or a positive right one. An
        // inward slant reads less than the rectangle, which already covers it. With bounds 10 to
        // 50, leftSlant -6 and rightSlant 4, the area spans 4 to 54.
        r.left += std::min(e.leftSlant, 0);
        r.right += std::max(e.rightSlant, 0);
        return r;
    };
    const int k = def_.scale;
    const Rect want = (slanted ? widened(rect) : rect).Scaled(k);
    // The area to keep is based on the element's full bounds even when only a part is wanted, so
    // the two buttons of a spin box name the same area.
    const Rect keep = widened(e.bounds).Scaled(k);
    Source s;
    s.image = image.Area(want, keep, s.left, s.top);
    if (image.CanDropWhole()) DropWholeStateImagesSoon();
    return s;
}

void SkinCompositor::DropWholeStateImagesSoon() {
    // Restarted by each new area: a window being built or changed asks for many areas in a row,
    // all served from one decoding.
    if (!dropTimer_.isSingleShot()) {
        // A new QTimer repeats by default, so the single-shot flag doubles as the mark that the
        // timer is already set up. Without this test each call would connect the lambda again.
        // Capturing this is sound because the timer is a member and goes with the compositor.
        dropTimer_.setSingleShot(true);
        dropTimer_.setInterval(static_cast<int>(kDropWholeAfterMs));
        QObject::connect(&dropTimer_, &QTimer::timeout, [this] { DropWholeStateImages(); });
    }
    dropTimer_.start();
}

void SkinCompositor::DropWholeStateImages() {
    // This can also be called directly, in which case a running timer would only repeat the work.
    dropTimer_.stop();
    bool dropped = false;
    for (const LazySkinImage* i :
         {&def_.hide, &def_.disable, &def_.scaled.hide, &def_.scaled.disable}) {
        if (i->DropWhole()) dropped = true;
    }
#ifdef __GLIBC__
    // The pictures were decoded on the prefetch's threads, in their arenas, and after the
    // first large free the allocator serves pictures of that size from its arenas too: their
    // pages stay with the process until handed back.
    if (dropped) malloc_trim(0);
#endif
}

// Follows the priority of StateImage but not its exceptions: a checked element with
// checkedShowsNormal has the Normal picture with the Down text style, and a toggle with
// noHoverImage still gets the Over style under the mouse. The hover and press of the main part
// decide, not those of the up or down part.
int SkinCompositor::TextStyleIndex(const TSkinButton& e) const {
    if (e.checked) return kStyleDown;
    if (!e.Usable()) return kStyleDisabled;
    if (!e.mainPart.hover) return kStyleNormal;
    if (e.mainPart.pressed) return kStyleDown;
    return kStyleOver;
}

// Copies the same place of a state image into the picture, row by row when the sides slant. The
// top row is shifted by the full slant, as b - row equals h there, and the last row by a 1/h
// share. With h 20 and leftSlant 10, the row halfway down passes 10 of 20 and so starts 5 pixels
// off the left edge.
void SkinCompositor::CopyShape(const TSkinButton& e, const Source& src, const Rect& r,
                               bool slanted) {
    if (!src || r.IsEmpty()) return;
    if (!slanted || (e.leftSlant == 0 && e.rightSlant == 0)) {
        Blit(src, r);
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
        // A source at 0, 0 has the picture's own coordinates, so the segment can be copied without
        // moving it. An area taken from further in needs its offset subtracted, and rows above its
        // top have no pixels to give.
        if (src.left == 0 && src.top == 0) {
            windowPicture_.CopyRowSegment(*src.image, row, x0, x1);
        } else if (row >= src.top) {
            // The same clipping as a copy from the whole picture: the area holds all of the
            // segment that lies in the picture.
            const int from = std::max(x0, 0);
            windowPicture_.CopyFrom(
                *src.image, Rect{from - src.left, row - src.top, x1 - src.left, row - src.top + 1},
                from, row);
        }
    }
}

// Draws text by replaying a recording where the key matches, and otherwise by painting and
// recording it. The key holds whatever can change the result: text, style, both rectangles in
// picture pixels, alignment, wrapping and the font generation. Anything new that affects PaintText
// has to join the key, or old recordings would be replayed.
void SkinCompositor::DrawTextIn(const TSkinButton& owner, const std::u16string& text,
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
    // Keyed by the element's address, which stays the same because the list holds the elements
    // through unique_ptr.
    SkinTextCache& cache = textCaches_[&owner];
    ++textCacheClock_;
    if (cache.Replay(key, windowPicture_, textCacheClock_)) {
        ++textCacheHits_;
        return;
    }
    // The picture is handed over before the painting and again after it, so nothing else may draw
    // between Prepare and Record.
    const int slot = cache.Prepare(key, windowPicture_, textCacheClock_);
    ++textDraws_;
    PaintText(text, style, rect, alignment, wordWrap, clip);
    cache.Record(slot, windowPicture_);
}

// Lays out and paints text for real. paintTarget_ carries the scale as its device pixel ratio, so
// rectangles are given in window pixels and Qt enlarges them. OwnPicture must have run, or the
// painter would be aimed at the Normal image.
void SkinCompositor::PaintText(const std::u16string& text, const TextStyle& style, Rect rect,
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
        // Left and right aligned text keeps 4 window pixels from its edge; centred text has no
        // margin.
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
        // Qt::AlignVCenter is not used for wrapped text; the block is measured from the top and
        // moved down by half the free height. A block of 30 in a rectangle of 40 moves by 5. A
        // block taller than the rectangle gives a negative shift, so it sticks out at both ends
        // and the clip cuts it.
        rect.top += (rect.Height() - m.height()) / 2;
        painter.drawText(ToQRect(rect), flags | Qt::TextWordWrap | Qt::AlignTop, s);
    } else {
        const QString shown = fm.elidedText(s, Qt::ElideRight, std::max(rect.Width(), 0));
        painter.drawText(ToQRect(rect), flags | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
}

// A null style means the element's own state, and then a hidden element draws no text. An explicit
// style comes from DrawLinked and is drawn whether or not the linked element is visible.
void SkinCompositor::DrawText(TSkinButton& e, const TextStyle* style) {
    if (e.caption.empty()) return;
    if (!style && !e.visible) return;
    const TextStyle& s = style ? *style : e.textStyles[TextStyleIndex(e)];
    DrawTextIn(e, e.caption, s, e.textRect, e.alignment, e.wordWrap, e.textRect);
}

// Blends the element's colour into chosen pixels of what is already in the picture, so it must
// follow the image copy. Run twice over the same pixels, it would tint them twice.
void SkinCompositor::ApplyTint(TSkinButton& e, const Rect& area) {
    if (e.colour == kNoColour) return;
    const Rect r = area.Scaled(def_.scale).Intersected(windowPicture_.Bounds());
    if (r.IsEmpty()) return;
    // An alpha outside 0 to 255 counts as 100.
    const int a = e.tintAlpha >= 0 && e.tintAlpha <= 255 ? e.tintAlpha : 100;
    const auto& maskImage = def_.scale == 2 ? def_.scaled.colourMask : def_.colourMask;
    const SkinBitmap* mask = maskImage ? &*maskImage : nullptr;
    // The mask is read at the picture's own coordinates, so one smaller than the picture in either
    // direction is ignored. Without a mask the dark pixels are tinted, those with all three
    // channels at 50 or less.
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
            // The weights add up to 255 but the shift divides by 256, so results come out slightly
            // low and cannot overflow a byte. With alpha 100, a colour channel of 200 over 0 gives
            // 20000 >> 8 = 78.
            p[0] = static_cast<uint8_t>((a * cb + (255 - a) * p[0]) >> 8);
            p[1] = static_cast<uint8_t>((a * cg + (255 - a) * p[1]) >> 8);
            p[2] = static_cast<uint8_t>((a * cr + (255 - a) * p[2]) >> 8);
        }
    }
}

void SkinCompositor::DrawSwatch(TSkinButton& e) {
    const Rect swatch = e.textRect.Scaled(def_.scale);  // in the picture's pixels
    const Rect r = swatch.Intersected(windowPicture_.Bounds());
    if (r.IsEmpty()) return;
    if (e.rainbow) {
        const int w = swatch.Width();
        // Three fades of 255 steps are spread over the whole width. At width 256 the step is 3, so
        // the second fade starts at column 86 and the third at 171. On a wide swatch the last
        // column can reach segment 3, which uses the first formula again and continues from where
        // the third fade ended.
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
            // The loop runs over the unclipped swatch and writes only the columns inside the
            // picture, so clipping does not shift the colours. Only the top row is computed; the
            // rows below are copies of it.
            if (x >= r.left && x < r.right) windowPicture_.SetPixel(x, r.top, c);
            counter += step;
            if (counter > 255) {
                counter -= 255;
                ++segment;
            }
        }
        for (int y = r.top + 1; y < r.bottom; ++y) {
            windowPicture_.CopyFrom(windowPicture_, Rect{r.left, r.top, r.right, r.top + 1}, r.left,
                                    y);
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

// Redraws the linked rectangle in the state of e, not of the linked element. Hide and Disable
// images play no part here: an unusable e shows Normal with the disabled text style. The rectangle
// may be set without a linked element, and then only the image and tint are drawn.
void SkinCompositor::DrawLinked(TSkinButton& e) {
    if (e.linkedBounds.IsEmpty()) return;
    TSkinButton* l = e.linked;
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

// Without a control, or after it was destroyed and the QPointer became null, drawings happen at
// once.
bool SkinCompositor::DrawingDeferred() const {
    return imageControl_ && imageControl_->isHidden();
}

// Say an element was asked for as hidden with number 5 and plainly with number 9. If it is drawn
// as it stands, only 9 counts; if it is hidden with drawWhenHidden clear, 9 would draw nothing and
// 5 still counts.
bool SkinCompositor::PendingDrawCounts(const PendingDraw& p) {
    const TSkinButton& e = *p.element;
    if (e.visible || e.drawWhenHidden || e.kind == kTinted) return p.number == e.pendingDraw;
    return p.asHidden && p.number == e.pendingHiddenDraw;
}

void SkinCompositor::DrawElement(TSkinButton& e) {
    if (e.kind == kPicture) return;
    if (DrawingDeferred()) {
        // The clock is incremented before use, so numbers start at 1 and 0 in an element means
        // that nothing waits.
        const uint64_t number = ++pendingClock_;
        e.pendingDraw = number;
        if (e.drawWhenHidden) e.pendingHiddenDraw = number;
        pendingDraws_.push_back(PendingDraw{&e, number, e.drawWhenHidden});
        // Asked again and again while hidden: keep only what still has an effect.
        if (pendingDraws_.size() > 2 * elements_.size() + 16) {
            // At most one entry per element passes the test, so a pass leaves no more entries than
            // there are elements. With 10 elements it runs at 37 entries and keeps 10 at most,
            // which leaves many requests between two passes.
            std::erase_if(pendingDraws_,
                          [](const PendingDraw& p) { return !PendingDrawCounts(p); });
        }
        return;
    }
    FlushPendingDrawing();  // what waited comes first, so the order of drawings holds
    DrawNow(e);
}

void SkinCompositor::FlushPendingDrawing() {
    if (pendingDraws_.empty()) return;
    // Taken out first: a drawing never asks for another, but the list must not change under it.
    std::vector<PendingDraw> pending;
    pending.swap(pendingDraws_);
    for (const PendingDraw& p : pending) {
        if (!PendingDrawCounts(p)) continue;
        TSkinButton& e = *p.element;
        // Clearing both numbers before drawing makes the element's other entries in this list fail
        // the test, so it is drawn once.
        e.pendingDraw = e.pendingHiddenDraw = 0;
        // Drawn as it is now, except that a drawing asked for as hidden still shows Hide
        // (SetVisible hides an element by drawing it once so).
        const bool hiddenFlag = e.drawWhenHidden;
        // The flag is set only for this drawing and restored after it, as it belongs to the
        // element and not to the queue.
        if (p.asHidden) e.drawWhenHidden = true;
        DrawNow(e);
        e.drawWhenHidden = hiddenFlag;
    }
    pending.clear();
    if (pendingDraws_.empty()) pendingDraws_.swap(pending);  // keeps the capacity
}

SkinBitmap& SkinCompositor::OwnPicture() {
    if (ownPicture_) return windowPicture_;
    // The copy gives windowPicture_ its final buffer. paintTarget_ and the image control get raw
    // pointers to it, so it must not be reallocated afterwards, and both have to be pointed at it
    // here because they still refer to Normal.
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

// Collects for each element the later ones that drawing it would disturb, including indirect ones.
// If A overlaps B and B overlaps C, then C is in A's list even when A and C do not touch, because
// redrawing B covers C. One pass is enough since an element can only be covered by earlier ones,
// and the list stays in drawing order.
void SkinCompositor::FindElementsDrawnAbove() {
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

void SkinCompositor::DrawNow(TSkinButton& e) {
    if (!Compose(e)) return;
    // Drawing e copied its whole rectangle from a state image, over the looks, captions and
    // checks of the elements that lie on top of it (a frame and the controls inside it): those
    // are drawn again, each in its own state, so the picture stays what drawing every element
    // in list order would give. Hidden ones are not drawn (their Hide image would cover a shown
    // element sharing their place), and pictures are drawn only by LoadPicture.
    for (TSkinButton* above : e.drawnAbove) {
        // Compose is used and not DrawNow, because drawnAbove already includes what lies above the
        // elements above.
        if (above->kind != kPicture) Compose(*above);
    }
}

bool SkinCompositor::Compose(TSkinButton& e) {
    // A tinted element is drawn even when hidden, since its colour still has to appear. A false
    // result tells DrawNow that nothing was overwritten, so the elements above need no redrawing.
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
        // Hidden elements that are drawn at all end up here whatever their kind, because the
        // special kinds require visible. They get the Hide image, and DrawText then adds nothing.
        CopyShape(e, StateImage(e, e.mainPart, e.bounds, true), e.bounds, true);
        DrawText(e, nullptr);
        if (e.kind == kColourSwatch && e.visible) DrawSwatch(e);
        if (e.kind == kTinted) ApplyTint(e, e.mainPart.rect);
    }
    DrawLinked(e);
    MarkDirty(e.bounds);
    return true;
}

// ---- text

bool SkinCompositor::SetFontFamily(const QString& family) {
    if (family.isEmpty() || family == font_.family()) return false;
    font_.setFamily(family);
    // Recordings made with the old family no longer match any key, so the cache needs no clearing.
    ++fontGeneration_;
    return true;
}

QFont SkinCompositor::FontFor(const TextStyle& style) const {
    QFont f = font_;
    // The size always comes from the style, with 8 points for zero or less; the size of font_
    // itself is not used for drawing.
    f.setPointSize(style.size > 0 ? style.size : 8);
    f.setBold((style.styleSet & kBold) != 0);
    f.setItalic((style.styleSet & kItalic) != 0);
    f.setUnderline((style.styleSet & kUnderline) != 0);
    f.setStrikeOut((style.styleSet & kStrikeOut) != 0);
    return f;
}

Rect SkinCompositor::MeasureText(const TSkinButton& e, const std::u16string& text, const Rect& rect,
                                 bool singleLine) const {
    // Measured against paintTarget_ so that the metrics match the device PaintText draws on.
    // QFontMetrics takes a non-const device, hence the cast. The 4 pixel margin of aligned text is
    // not included.
    const QFontMetrics fm(FontFor(e.textStyles[TextStyleIndex(e)]),
                          const_cast<QImage*>(&paintTarget_));
    const QString s = RawQString(text);
    if (singleLine) {
        const int w = std::min(fm.horizontalAdvance(s), std::max(rect.Width(), 0));
        return Rect{rect.left, rect.top, rect.left + w, rect.top + fm.height()};
    }
    // The height of 100000 stands for no limit, so that only the width shapes the wrapping.
    const QRect r = fm.boundingRect(QRect(rect.left, rect.top, std::max(rect.Width(), 1), 100000),
                                    Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, s);
    return Rect{rect.left, rect.top, rect.left + std::min(r.width(), rect.Width()),
                rect.top + r.height()};
}

bool SkinCompositor::TextOverflows(const TSkinButton& e, const std::u16string& text,
                                   const Rect& r) const {
    const QFontMetrics fm(FontFor(e.textStyles[TextStyleIndex(e)]),
                          const_cast<QImage*>(&paintTarget_));
    const QString s = RawQString(text);
    // An unwrapped caption is judged by its width alone, and text exactly as wide as the rectangle
    // fits.
    if (!e.wordWrap) return fm.horizontalAdvance(s) > r.Width();
    const QRect m =
        fm.boundingRect(QRect(r.left, r.top, std::max(r.Width(), 1), 100000), Qt::TextWordWrap, s);
    return m.width() > r.Width() || m.height() > r.Height();
}

void SkinCompositor::SetTextCacheEnabled(bool on) {
    textCacheEnabled_ = on;
    if (!on) textCaches_.clear();
}

void SkinCompositor::MarkDirty(const Rect& r) {
    dirty_ = true;
    // Kept in window pixels and cut to the window. Drawing wholly outside still sets dirty_, but
    // Repaint then finds an empty rectangle and updates nothing.
    dirtyRect_ = Union(dirtyRect_, r.Intersected(WindowBounds()));
}

void SkinCompositor::Repaint(bool force) {
    // While the control is hidden the queue is left alone, even with force.
    if (!pendingDraws_.empty() && !DrawingDeferred()) FlushPendingDrawing();
    if (!force && !dirty_) return;
    if (imageControl_) {
        if (force) {
            imageControl_->update();
        } else if (!dirtyRect_.IsEmpty()) {
            imageControl_->UpdatePictureRect(ToQRect(dirtyRect_));
        }
    }
    dirty_ = false;
    dirtyRect_ = Rect{};
}

// ---- element kinds

void SkinCompositor::DrawSpinBox(TSkinButton& e) {
    if (const SkinBitmap* normal = NormalImage()) Blit(*normal, e.textPart.rect);
    if (const Source up = StateImage(e, e.upPart, e.upPart.rect, false)) Blit(up, e.upPart.rect);
    if (const Source dn = StateImage(e, e.downPart, e.downPart.rect, false))
        Blit(dn, e.downPart.rect);
    DrawTextIn(e, e.caption, e.textStyles[TextStyleIndex(e)], e.textRect, 0, false, e.textRect);
}

void SkinCompositor::DrawTrackBar(TSkinButton& e) {
    const Rect& track = e.trackPart.rect;
    // Restoring Normal over the track first removes the previous fill and pointer.
    if (const SkinBitmap* normal = NormalImage()) Blit(*normal, track);
    const Rect& ptr = e.pointerPart.rect;
    Rect fill;
    // Without an indicator rectangle the fill runs from the track's top left to the middle of the
    // pointer, or to the fill point. A pointer at left 40 with width 11 ends it at 45.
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
        // Orientations 1 and 3 measure the offset upwards: with oy 50 and an indicator top of 6
        // the fill starts at 44, otherwise at 56.
        const int top = up ? oy - e.indicatorRect.top : oy + e.indicatorRect.top;
        fill = Rect{left, top, left + e.indicatorRect.Width(), top + e.indicatorRect.Height()};
    }
    const bool usable = e.Usable();
    if (usable || e.pointerWhenDisabled) {
        if (const SkinBitmap* down = DownImage()) Blit(*down, fill);
        if (e.pointerMode && !ptr.IsEmpty()) {
            // Pointers are stored in pairs, usable then disabled: orientation 1 uses index 2, or 3
            // when disabled. A missing disabled pointer falls back to the usable one before it.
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
                        // Pixels in the key colour are skipped, so the track shows through around
                        // the pointer. The image is cut to the pointer's rectangle and never
                        // stretched.
                        if (c != key) windowPicture_.SetPixel(at.left + x, at.top + y, c);
                    }
                }
            }
        }
    }
    DrawText(e, nullptr);
}

void SkinCompositor::DrawPercentage(TSkinButton& e) {
    int range = e.percentMax - e.percentMin;
    if (range <= 0) range = 1;
    // std::clamp needs its lower bound not above the upper one, hence the max when percentMax is
    // below percentMin.
    const int v = std::clamp(e.percentValue, e.percentMin, std::max(e.percentMin, e.percentMax));
    // Rounds up, so any value above the minimum shows at least 1 percent: 1 in a range of 300
    // gives (100 + 299) / 300 = 1.
    const int q = std::clamp(((v - e.percentMin) * 100 + range - 1) / range, 0, 100);
    const Rect& m = e.mainPart.rect;
    Rect bar = m;
    if (m.Width() >= m.Height()) {
        // The cut is the empty share: width 200 at 25 percent cuts 150 and leaves a bar of 50.
        // Bars grow from the left or the bottom, and from the opposite end when reversed.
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
    // A value exactly at the threshold still uses the Down image.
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
        // The shifted rectangles reach one pixel outside the part, so the clip stays at m to keep
        // the outline within it.
        DrawTextIn(e, e.caption, inverse, r, 0, false, m);
    }
    DrawTextIn(e, e.caption, style, m, 0, false, m);
}

void SkinCompositor::DrawPicture(TSkinButton& e) {
    FlushPendingDrawing();  // drawn over what is already there, in order
    OwnPicture();
    // Laid out in window pixels; a picture drawn at scale 2 is read at twice the size.
    const int k = def_.scale;
    const std::string& path = e.pictureFile;
    // An empty path and a failed load both lead to the branch that restores Normal.
    const auto loaded = path.empty() ? std::nullopt : LoadScaledImage(path);
    Rect target = e.mainPart.rect;
    if (loaded) {
        const int pictureWidth = loaded->Width() / k, pictureHeight = loaded->Height() / k;
        Rect src = e.pictureArea;
        // An empty area, or one starting beyond the target's size, is replaced by an area of the
        // target's size at the picture's origin.
        if (src.IsEmpty() || src.left > target.Width() || src.top > target.Height()) {
            src = Rect{0, 0, target.Width(), target.Height()};
        }
        target.right = std::min(target.right, target.left + pictureWidth);
        target.bottom = std::min(target.bottom, target.top + pictureHeight);
        if (src.Width() < target.Width()) {
            target.right = target.left + src.Width();
        } else if (src.right > pictureWidth) {
            // An area that runs past the picture is moved back inside, not cut. With target width
            // 60, picture width 80 and an area from 50 to 110, left becomes 20 and columns 20 to
            // 80 are copied. An area narrower than the target shrinks the target instead.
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
    MarkDirty(e.mainPart.rect);
}

}  // namespace kt57::gui
