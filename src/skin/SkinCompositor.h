#pragma once

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "skin/SkinBitmap.h"
#include "skin/SkinDefinition.h"
#include "skin/SkinImageControl.h"
#include "skin/SkinTextCache.h"
#include "skin/TSkinButton.h"

namespace kt57::gui {

// The compositor of one skin: it keeps the window picture and composes elements into it, each
// as its state says, from the skin's state images at the picture's scale (ImageScale 2 draws
// from the @2x images into a picture of twice the size; every Rect here is in window pixels).
//
// Its view of the element model is read-only: the skin's definition and its element list, both
// owned by the skin, which outlive the compositor, and whose elements keep their bounds after
// loading. Of the elements it writes only its own bookkeeping: drawnAbove, pendingDraw and
// pendingHiddenDraw. It shows the picture in the image control; while the control is hidden,
// drawings wait (DrawElement) and are done at once when it is shown or the picture is read.
// Once each state of a caption has been laid out (the text cache keeps it), drawing an element
// allocates nothing.
class SkinCompositor {
  public:
    using ElementList = std::vector<std::unique_ptr<TSkinButton>>;

    // Fills every element's drawnAbove and shows the Normal image itself in the image control.
    // font is the family and size the captions start from (FontFor sets the rest per style).
    SkinCompositor(const SkinDefinition& def, const ElementList& elements,
                   SkinImageControl* imageControl, QFont font);
    SkinCompositor(const SkinCompositor&) = delete;
    SkinCompositor& operator=(const SkinCompositor&) = delete;

    // ---- the picture
    // The picture shown: Normal itself until something is drawn, then the compositor's own copy.
    // It does not do the drawings that wait (FlushPendingDrawing does).
    const SkinBitmap& Picture() const { return ownPicture_ ? windowPicture_ : *NormalImage(); }
    // The picture's pixels as an image (no copy), at the picture's device pixel ratio.
    const QImage& PictureImage() const { return paintTarget_; }
    // The picture's bounds in window pixels.
    Rect WindowBounds() const {
        const SkinBitmap& p = Picture();
        return Rect{0, 0, p.Width() / def_.scale, p.Height() / def_.scale};
    }
    // From now on the window shows the compositor's own copy of Normal, so the skin may change
    // its state images without the window changing until the elements are drawn again.
    SkinBitmap& OwnPicture();
    // The Normal image at the picture's scale (the skin is never made without one).
    const SkinBitmap* NormalImage() const {
        const auto& n = def_.scale == 2 ? def_.scaled.normal : def_.normal;
        return n ? &*n : nullptr;
    }
    // An element image loaded for the picture's scale; none when missing or damaged.
    std::optional<SkinBitmap> LoadScaledImage(const std::string& path) const;

    // ---- drawing
    // Composes one element as its state says (no repaint), then the elements drawn above it.
    // While the image control is hidden the drawing waits instead; waiting drawings are done
    // first, so drawings happen in the order they were asked for.
    void DrawElement(TSkinButton& e);
    // Does the drawings that waited, in the order they were last asked for.
    void FlushPendingDrawing();
    size_t PendingDrawings() const { return pendingDraws_.size(); }
    // Draws a picture element's pictureFile (or Normal where it has none) into its rectangle,
    // now, after the drawings that waited.
    void DrawPicture(TSkinButton& e);
    // Shows what was drawn since the last repaint (everything with force). Drawings that wait
    // for a hidden image control are done first when it is shown.
    void Repaint(bool force);
    bool Dirty() const { return dirty_; }

    // ---- text
    const QFont& Font() const { return font_; }
    // True when the family changed; every caption is then laid out again.
    bool SetFontFamily(const QString& family);
    // Where text would be drawn in rect in e's current style: on one line cut to the rectangle's
    // width, or wrapped to it.
    Rect MeasureText(const TSkinButton& e, const std::u16string& text, const Rect& rect,
                     bool singleLine) const;
    // Whether text does not fit r in e's current style (wrapped as e says).
    bool TextOverflows(const TSkinButton& e, const std::u16string& text, const Rect& r) const;
    void SetTextCacheEnabled(bool on);

    // Lets the whole Hide and Disable pictures go now, keeping the areas drawn from (what
    // happens a while after the last new area).
    void DropWholeStateImages();

    // ---- costs, for tests and the benchmark
    uint64_t DrawCount() const { return drawCount_; }
    uint64_t TextCacheHits() const { return textCacheHits_; }
    uint64_t TextDraws() const { return textDraws_; }

  private:
    // Pixels to copy from: a whole picture (at 0, 0) or the kept area of one (at its place).
    struct Source {
        const SkinBitmap* image = nullptr;
        int left = 0;
        int top = 0;
        explicit operator bool() const { return image != nullptr; }
    };
    // Picks the state image for a part of e that is copied from in rect (window pixels, with
    // e's slants when slanted); none = draw nothing.
    Source StateImage(const TSkinButton& e, const ElementPart& part, const Rect& rect,
                      bool slanted);
    // The kept area of Hide or Disable that covers rect for e.
    Source AreaOf(const LazySkinImage& image, const TSkinButton& e, const Rect& rect, bool slanted);
    int TextStyleIndex(const TSkinButton& e) const;
    QFont FontFor(const TextStyle& style) const;
    void CopyShape(const TSkinButton& e, const Source& src, const Rect& r, bool slanted);
    void DrawText(TSkinButton& e, const TextStyle* style);
    // owner keeps the cache of the drawing.
    void DrawTextIn(const TSkinButton& owner, const std::u16string& text, const TextStyle& style,
                    Rect rect, int alignment, bool wordWrap, const Rect& clip);
    void PaintText(const std::u16string& text, const TextStyle& style, Rect rect, int alignment,
                   bool wordWrap, const Rect& clip);
    void DrawSwatch(TSkinButton& e);
    void ApplyTint(TSkinButton& e, const Rect& r);
    void DrawSpinBox(TSkinButton& e);
    void DrawTrackBar(TSkinButton& e);
    void DrawPercentage(TSkinButton& e);
    void DrawLinked(TSkinButton& e);
    void DrawNow(TSkinButton& e);
    // Composes e alone; false when e is not drawn in its state.
    bool Compose(TSkinButton& e);
    // Fills every element's drawnAbove (bounds never change after loading).
    void FindElementsDrawnAbove();
    bool DrawingDeferred() const;
    void MarkDirty(const Rect& r);
    // The images the drawing copies from, at the picture's scale; none = missing.
    const SkinBitmap* OverImage() const {
        return def_.scale == 2 ? def_.scaled.over.Get() : def_.over.Get();
    }
    const SkinBitmap* DownImage() const {
        return def_.scale == 2 ? def_.scaled.down.Get() : def_.down.Get();
    }
    const LazySkinImage& DisableImage() const {
        return def_.scale == 2 ? def_.scaled.disable : def_.disable;
    }
    const LazySkinImage& HideImage() const {
        return def_.scale == 2 ? def_.scaled.hide : def_.hide;
    }
    // Copies src's rectangle r (in window pixels) to the same place of the picture.
    void Blit(const SkinBitmap& src, const Rect& r) {
        windowPicture_.CopySame(src, r.Scaled(def_.scale));
    }
    void Blit(const Source& src, const Rect& r) {
        const Rect p = r.Scaled(def_.scale);
        windowPicture_.CopyFrom(
            *src.image,
            Rect{p.left - src.left, p.top - src.top, p.right - src.left, p.bottom - src.top},
            p.left, p.top);
    }
    // Hide and Disable keep only the areas drawn from: the whole pictures decoded for new
    // areas are let go once no new area was asked for during kDropWholeAfterMs.
    void DropWholeStateImagesSoon();
    static constexpr uint32_t kDropWholeAfterMs = 500;

    const SkinDefinition& def_;
    const ElementList& elements_;
    QPointer<SkinImageControl> imageControl_;
    SkinBitmap windowPicture_;
    bool ownPicture_ = false;
    QImage paintTarget_;  // the window picture's pixels, for the painter (no copy)
    QFont font_;
    uint64_t fontGeneration_ = 0;  // counts changes of font_, part of every text cache key
    bool dirty_ = false;
    Rect dirtyRect_;
    uint64_t drawCount_ = 0;
    // A drawing asked for while the image control was hidden. asHidden: drawWhenHidden was set
    // when it was asked for (so it draws the Hide image even if the flag is clear by then).
    struct PendingDraw {
        TSkinButton* element;
        uint64_t number;
        bool asHidden;
    };
    // Whether a waiting drawing still has an effect of its own: the latest one of its element,
    // or, for an element that is not drawn as it stands, its latest one asked for as hidden.
    static bool PendingDrawCounts(const PendingDraw& p);
    std::vector<PendingDraw> pendingDraws_;
    uint64_t pendingClock_ = 0;
    std::unordered_map<const TSkinButton*, SkinTextCache> textCaches_;
    bool textCacheEnabled_ = true;
    uint64_t textCacheClock_ = 0;
    uint64_t textCacheHits_ = 0;
    uint64_t textDraws_ = 0;
    QTimer dropTimer_;
};

}  // namespace kt57::gui
