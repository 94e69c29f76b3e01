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
#include <vector>

#include "platform/EventLoop.h"
#include "skin/SkinBitmap.h"
#include "skin/SkinCompositor.h"
#include "skin/SkinDefinition.h"
#include "skin/SkinHost.h"
#include "skin/SkinImageControl.h"
#include "skin/SkinPointer.h"
#include "skin/TSkinButton.h"

namespace kt57::gui {

class TSkin;
using ElementHandler = std::function<void(TSkin&, TSkinButton&)>;
using NameList = std::initializer_list<std::u16string_view>;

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

// The live skin of one window: its state images and its elements (the element model), with a
// SkinCompositor that composes the window picture shown in an image control and a SkinPointer
// that turns input on that picture into element states and element events.
class TSkin : private SkinElementEvents {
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
    void MouseInput(int x, int y, bool leftDown) { pointer_->MouseInput(x, y, leftDown); }
    void ResetMouse() { pointer_->ResetMouse(); }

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
        const SkinBitmap& p = compositor_->Picture();
        return QSize(p.Width() / def_.scale, p.Height() / def_.scale);
    }
    // The scale the window is drawn at on screen (below 1 when it would not fit at its own
    // size), and what an element rectangle or the window's size is there: the coordinates of
    // the image control, where native controls, menus and pages are placed.
    ViewScale Scale() const { return imageControl_ ? imageControl_->Scale() : ViewScale(); }
    QRect ViewRect(const Rect& r) const { return Scale().ToView(r); }
    QSize ViewSize() const { return Scale().ToView(WindowSize()); }
    const SkinBitmap& WindowPicture() {
        compositor_->FlushPendingDrawing();
        return compositor_->Picture();
    }
    const std::vector<std::unique_ptr<TSkinButton>>& Elements() const { return elements_; }
    SkinImageControl* ImageControl() const { return imageControl_.data(); }
    QWidget* OwnerForm() const { return ownerForm_.data(); }
    TSkinButton* Captured() const { return pointer_->Captured(); }
    bool Dragging() const { return pointer_->Dragging(); }
    bool Dirty() const { return compositor_->Dirty(); }
    bool DragEnabled() const { return pointer_->DragEnabled(); }
    void SetDragEnabled(bool on) { pointer_->SetDragEnabled(on); }
    bool HoverTimerRunning() const { return pointer_->HoverTimerRunning(); }
    const std::string& MaskPath() const { return maskPath_; }
    const SkinDefinition& Definition() const { return def_; }
    const QFont& Font() const { return compositor_->Font(); }
    std::optional<uint32_t> TransparentColour() const { return def_.transparentColour; }
    // How often the window picture was composed element by element (drawing cost in tests).
    uint64_t DrawCount() const { return compositor_->DrawCount(); }
    // Text drawings replayed from the cache and drawn by the painter (cost in tests and the
    // benchmark).
    uint64_t TextCacheHits() const { return compositor_->TextCacheHits(); }
    uint64_t TextDraws() const { return compositor_->TextDraws(); }
    // With the cache off every text is laid out and painted again: the reference the cached
    // drawing is compared with, and a way to rule the cache out when a caption looks wrong.
    void SetTextCacheEnabled(bool on) { compositor_->SetTextCacheEnabled(on); }

    // Composes one element into the window picture as its state says (no Repaint). While the
    // image control is hidden (a page that is not shown), the drawing waits until the control
    // is shown again or the picture is read, so a hidden page costs no drawing and no decoding
    // of the state images it would need.
    void DrawElement(TSkinButton& e) { compositor_->DrawElement(e); }
    // Does the drawings that waited, in the order they were last asked for.
    void FlushPendingDrawing() { compositor_->FlushPendingDrawing(); }
    // Lets the whole Hide and Disable pictures go now, keeping the areas of the elements drawn
    // from them (the compositor does it a while after it last needed a new area).
    void DropWholeStateImages() { compositor_->DropWholeStateImages(); }
    size_t PendingDrawings() const { return compositor_->PendingDrawings(); }

  private:
    TSkin(SkinHost& host, SkinDefinition def);

    // SkinElementEvents: the click rules of the element kinds, and the element handler.
    bool ClickIsEvent(TSkinButton& e, int x, int y, bool down, bool fg) override;
    bool HasElementHandler() const override { return static_cast<bool>(onElementEvent_); }
    void DeliverEvent(TSkinButton& e) override;

    void SetCheckedElement(TSkinButton& e, bool on);
    void SetSpinValueOf(TSkinButton& e, int value, const std::u16string& text);
    void SetTrackPosition(TSkinButton& e, int value);
    void RebuildPercentCaption(TSkinButton& e);

    SkinHost& host_;
    SkinDefinition def_;
    ElementHandler onElementEvent_;
    QPointer<QWidget> ownerForm_;
    QPointer<SkinImageControl> imageControl_;
    bool ownsImage_ = false;
    int imageLeft_ = 0;
    int imageTop_ = 0;
    std::vector<std::unique_ptr<TSkinButton>> elements_;
    std::string maskPath_;
    int charset_ = 1;
    // Made once the elements are; the pointer draws through the compositor and goes first.
    std::unique_ptr<SkinCompositor> compositor_;
    std::unique_ptr<SkinPointer> pointer_;
};

}  // namespace kt57::gui
