#pragma once

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/EventLoop.h"
#include "skin/SkinBitmap.h"
#include "skin/SkinDefinition.h"
#include "skin/SkinHost.h"
#include "skin/SkinImageControl.h"
#include "skin/SkinTextCache.h"
#include "skin/TSkinButton.h"

namespace kt57::gui {

class TSkin;
using ElementHandler = std::function<void(TSkin&, TSkinButton&)>;
using NameList = std::initializer_list<std::u16string_view>;

// The live skin of one window: its state images, its elements, the composed window picture
// shown in an image control, and the mouse handling that turns input on that picture into
// element states and element events.
// An element's text layout with one size and style set and a colour for each state, for
// TSkin::SetTextLayoutColours. The alignment is SetTextLayout's.
struct TextLayout {
    int alignment = 0;
    int size = 0;
    uint32_t normal = 0;
    uint32_t over = 0;
    uint32_t down = 0;
    std::optional<uint32_t> disabledColour;  // none: the normal colour
    uint8_t styleSet = 0;
    bool disabled = false;
    bool wordWrap = false;
    bool fitText = false;
    Rect textRect{};  // empty: the element keeps its own
};

class TSkin {
  public:
    // None when the INI file or its Normal image is missing. imageControl may be none: the skin
    // then creates its own on the owner form. The state images other than Normal are decoded
    // when first drawn, unless eagerImages asks for all of them at once.
    static std::unique_ptr<TSkin> CreateSkin(SkinHost& host, const std::string& folder,
                                             const std::string& iniName, QWidget* ownerForm,
                                             SkinImageControl* imageControl,
                                             ElementHandler onElementEvent, int imageLeft,
                                             int imageTop, int maxWidth = 0, int maxHeight = 0,
                                             bool eagerImages = false);
    ~TSkin();
    TSkin(const TSkin&) = delete;
    TSkin& operator=(const TSkin&) = delete;

    // ---- the window
    bool PlaceWindow(int left, int top, int right, int bottom, bool centre, uint32_t outsideColour);
    void SetFont(const QString& fontName, int charset, bool redraw);
    void BringToFront();
    void Repaint(bool force = false);

    // ---- queries
    TSkinButton* FindElement(std::u16string_view name);
    const TSkinButton* FindElement(std::u16string_view name) const;
    bool IsEnabled(std::u16string_view name) const;
    bool IsChecked(std::u16string_view name) const;
    bool IsActive(std::u16string_view name) const;
    bool AnyElementActive() const;

    // ---- element operations
    void SetEnabled(std::u16string_view name, bool on);
    void SetEnabled(NameList names, bool on);
    void SetVisible(std::u16string_view name, bool on);
    void SetVisible(NameList names, bool on);
    void SetDrawWhenHidden(std::u16string_view name, bool on);
    void SetChecked(std::u16string_view name, bool on);
    void SetChecked(NameList names, bool on);
    int SetText(std::u16string_view name, const std::u16string& text);
    int SetText(TSkinButton& e, const std::u16string& text);
    void SetTextLayout(std::u16string_view name, const std::u16string& text, int alignment,
                       const std::array<TextStyle, 4>& styles, bool disabled, bool wordWrap,
                       bool fitText, const Rect& textRect);
    void SetTextLayout(TSkinButton& e, const std::u16string& text, int alignment,
                       const std::array<TextStyle, 4>& styles, bool disabled, bool wordWrap,
                       bool fitText, const Rect& textRect);
    // One style for all four states.
    void SetTextLayout(std::u16string_view name, const std::u16string& text, int alignment,
                       int size, uint32_t colour, uint8_t styleSet, bool disabled, bool wordWrap,
                       bool fitText, const Rect& textRect = {});
    // Normal, over and down styles; disabled = normal.
    void SetTextLayout3(std::u16string_view name, const std::u16string& text, int alignment,
                        const TextStyle& normal, const TextStyle& over, const TextStyle& down,
                        bool disabled, bool wordWrap, bool fitText, const Rect& textRect = {});
    // One size and style set, a colour for each state.
    void SetTextLayoutColours(std::u16string_view name, const std::u16string& text,
                              const TextLayout& layout);
    void SetHint(std::u16string_view name, const std::u16string& hint, bool show,
                 bool captionIfEmpty);
    void SetTextColour(std::u16string_view name, uint32_t colour, bool redraw);
    void SetBackColour(std::u16string_view name, uint32_t colour, bool redraw);
    void SetElementImages(std::u16string_view name, const std::string& folder,
                          const std::string& normal, const std::string& over,
                          const std::string& down, const std::string& disabled,
                          bool sourceAtElement);
    void Link(std::u16string_view name, std::u16string_view linkedName, bool linkedVisible,
              bool extendHit, bool checkedShowsNormal);
    void Redraw(std::u16string_view name = {}, bool refit = false);
    void FireEvent(std::u16string_view name);
    void MouseInput(int x, int y, bool leftDown);
    void ResetMouse();

    // ---- element kinds
    void MakeToggle(std::u16string_view name, int group, bool noHoverImage);
    void MakeToggleGroup(NameList names, int group);
    void MakeColourSwatch(std::u16string_view name, bool whiteReplace);
    void MakeTinted(std::u16string_view name, uint32_t tintKey, int alpha);
    void SetElementColour(std::u16string_view name, uint32_t colour, int alpha, bool repaint);
    void SetRainbow(std::u16string_view name, bool on);
    void MakeSpinBox(std::u16string_view name, int minimum, int maximum, int value, bool showNumber,
                     const std::u16string& text);
    void SetSpinValue(std::u16string_view name, int value, const std::u16string& text);
    void MakeTrackBar(std::u16string_view name, int minimum, int maximum, int position,
                      bool reversed, bool pointerMode, bool pointerSide, const Rect& indicator,
                      bool pointerWhenDisabled);
    void SetTrackBarPosition(std::u16string_view name, int position);
    void MakePercentage(std::u16string_view name, int minimum, int maximum, int value,
                        int threshold, bool showText, bool reversed);
    void SetPercentageRange(std::u16string_view name, int minimum, int maximum, int value);
    void SetPercentageValue(std::u16string_view name, int value);
    void MakePicture(std::u16string_view name, std::u16string_view areaName);
    void LoadPicture(std::u16string_view name, const std::string& folder, const std::string& file);

    // ---- state, for the window code and tests
    // The composed picture, with every drawing that waited for it done. At ImageScale 2 it has
    // twice the window's size in each direction; everything else stays in window pixels.
    int ImageScale() const { return def_.scale; }
    // The window's size in window pixels.
    QSize WindowSize() const {
        const SkinBitmap& p = Picture();
        return QSize(p.Width() / def_.scale, p.Height() / def_.scale);
    }
    const SkinBitmap& WindowPicture() {
        FlushPendingDrawing();
        return Picture();
    }
    const std::vector<std::unique_ptr<TSkinButton>>& Elements() const { return elements_; }
    SkinImageControl* ImageControl() const { return imageControl_.data(); }
    QWidget* OwnerForm() const { return ownerForm_.data(); }
    TSkinButton* Captured() const { return captured_; }
    bool Dragging() const { return dragging_; }
    bool Dirty() const { return dirty_; }
    bool DragEnabled() const { return dragEnabled_; }
    void SetDragEnabled(bool on) { dragEnabled_ = on; }
    bool HoverTimerRunning() const { return hoverTimer_ && hoverTimer_->IsRunning(); }
    const std::string& MaskPath() const { return maskPath_; }
    const SkinDefinition& Definition() const { return def_; }
    const QFont& Font() const { return font_; }
    std::optional<uint32_t> TransparentColour() const { return def_.transparentColour; }
    // How often the window picture was composed element by element (drawing cost in tests).
    uint64_t DrawCount() const { return drawCount_; }
    // Text drawings replayed from the cache and drawn by the painter (cost in tests and the
    // benchmark).
    uint64_t TextCacheHits() const { return textCacheHits_; }
    uint64_t TextDraws() const { return textDraws_; }
    // With the cache off every text is laid out and painted again: the reference the cached
    // drawing is compared with, and a way to rule the cache out when a caption looks wrong.
    void SetTextCacheEnabled(bool on);

    // Composes one element into the window picture as its state says (no Repaint). While the
    // image control is hidden (a page that is not shown), the drawing waits until the control
    // is shown again or the picture is read, so a hidden page costs no drawing and no decoding
    // of the state images it would need.
    void DrawElement(TSkinButton& e);
    // Does the drawings that waited, in the order they were last asked for.
    void FlushPendingDrawing();
    size_t PendingDrawings() const { return pendingDraws_.size(); }

  private:
    TSkin(SkinHost& host, SkinDefinition def);

    // Picks the state image for a part of e; none = draw nothing.
    const SkinBitmap* StateImage(const TSkinButton& e, const ElementPart& part) const;
    int TextStyleIndex(const TSkinButton& e) const;
    void CopyShape(const TSkinButton& e, const SkinBitmap* src, const Rect& r, bool slanted);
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
    // The picture shown: Normal itself until something is drawn, then the skin's own copy.
    const SkinBitmap& Picture() const { return ownPicture_ ? windowPicture_ : *NormalImage(); }
    // The images the drawing copies from, at the picture's scale; none = missing.
    const SkinBitmap* NormalImage() const {
        const auto& n = def_.scale == 2 ? def_.scaled.normal : def_.normal;
        return n ? &*n : nullptr;
    }
    const SkinBitmap* OverImage() const {
        return def_.scale == 2 ? def_.scaled.over.Get() : def_.over.Get();
    }
    const SkinBitmap* DownImage() const {
        return def_.scale == 2 ? def_.scaled.down.Get() : def_.down.Get();
    }
    const SkinBitmap* DisableImage() const {
        return def_.scale == 2 ? def_.scaled.disable.Get() : def_.disable.Get();
    }
    const SkinBitmap* HideImage() const {
        return def_.scale == 2 ? def_.scaled.hide.Get() : def_.hide.Get();
    }
    // Copies src's rectangle r (in window pixels) to the same place of the picture.
    void Blit(const SkinBitmap& src, const Rect& r) {
        windowPicture_.CopySame(src, r.Scaled(def_.scale));
    }
    // The picture's bounds in window pixels.
    Rect WindowBounds() const {
        const SkinBitmap& p = Picture();
        return Rect{0, 0, p.Width() / def_.scale, p.Height() / def_.scale};
    }
    // An element image loaded for the picture's scale.
    std::optional<SkinBitmap> LoadScaledImage(const std::string& path) const;
    SkinBitmap& OwnPicture();
    bool DrawingDeferred() const;
    void MarkDirty(const Rect& r);
    QFont FontFor(const TextStyle& style) const;

    bool HitTest(const TSkinButton& e, int x, int y, const Rect& r) const;
    bool UpdatePart(TSkinButton& e, ElementPart& part, int x, int y, bool down, bool fg);
    bool UpdateSubPart(TSkinButton& e, ElementPart& part, int x, int y, bool down, bool fg);
    bool UpdateElement(TSkinButton& e, int x, int y, bool down, bool fg);
    bool UpdateTrackBar(TSkinButton& e, int x, int y, bool down, bool fg);
    bool ClickIsEvent(TSkinButton& e, int x, int y, bool down, bool fg);
    void SetCursorFor(const TSkinButton* e);
    void ApplyBalloonRule(TSkinButton& e);
    void CancelBalloon();
    void RestartHoverTimer();
    void HoverCheck();
    void RunMouseInput(int x, int y, bool down, bool fg);

    void SetCheckedElement(TSkinButton& e, bool on);
    void SetSpinValueOf(TSkinButton& e, int value, const std::u16string& text);
    void SetTrackPosition(TSkinButton& e, int value);
    void LayPointerOut(TSkinButton& e, int value);
    bool TrackValueFromMouse(TSkinButton& e, int x, int y, int& value) const;
    void RebuildPercentCaption(TSkinButton& e);
    Rect MeasureText(const TSkinButton& e, const std::u16string& text, const Rect& rect,
                     bool singleLine) const;

    SkinHost& host_;
    SkinDefinition def_;
    ElementHandler onElementEvent_;
    std::unique_ptr<platform::Timer> hoverTimer_;
    uint32_t hoverDeadline_ = 0;
    QPointer<QWidget> ownerForm_;
    QPointer<SkinImageControl> imageControl_;
    bool ownsImage_ = false;
    int imageLeft_ = 0;
    int imageTop_ = 0;
    std::vector<std::unique_ptr<TSkinButton>> elements_;
    TSkinButton* captured_ = nullptr;
    QPoint dragOrigin_;
    bool dragging_ = false;
    bool dirty_ = false;
    Rect dirtyRect_;
    bool dragEnabled_ = true;
    bool ignoreUntilRelease_ = false;
    bool handCursor_ = false;
    std::string maskPath_;
    SkinBitmap windowPicture_;
    bool ownPicture_ = false;
    QImage paintTarget_;  // the window picture's pixels, for the painter (no copy)
    QFont font_;
    uint64_t fontGeneration_ = 0;  // counts changes of font_, part of every text cache key
    int charset_ = 1;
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
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kt57::gui
