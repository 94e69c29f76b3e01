#pragma once

#include <QFont>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QMenu;
class QAction;

namespace kt57::gui {

// Colours are 0x00BBGGRR.
struct MenuSkinColours {
    uint32_t frame = 0x808080;
    uint32_t background = 0x323232;
    uint32_t text = 0xC0C0C0;
    uint32_t selectionFill = 0x646464;
    uint32_t selectionFrame = 0x808080;
    uint32_t highlightedText = 0xFBB720;
    uint32_t defaultText = 0xFFFFFF;
    uint32_t disabledText = 0x808080;
    int selectionOpacity = 256;   // percent x 256 / 100
    int backgroundOpacity = 256;  // percent x 256 / 100
};

class SkinMenus;

// Paints popup menus in the skin's colours: frame, background, separators, the default item in
// bold, ticks and submenu arrows, and the item metrics of the skinned menus.
class SkinMenuStyle : public QProxyStyle {
    Q_OBJECT
  public:
    explicit SkinMenuStyle(const SkinMenus& owner) : owner_(owner) {}

    void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p,
                       const QWidget* w = nullptr) const override;
    void drawControl(ControlElement ce, const QStyleOption* opt, QPainter* p,
                     const QWidget* w = nullptr) const override;
    QSize sizeFromContents(ContentsType ct, const QStyleOption* opt, const QSize& size,
                           const QWidget* w = nullptr) const override;
    int pixelMetric(PixelMetric m, const QStyleOption* opt = nullptr,
                    const QWidget* w = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* opt = nullptr, const QWidget* w = nullptr,
                  QStyleHintReturn* ret = nullptr) const override;

    // Metrics the skinned menus are built from.
    static constexpr int kSeparatorHeight = 8;
    static constexpr int kMinItemHeight = 18;
    static constexpr int kTextLeft = 22;
    // The right margin holds the submenu arrow (10 ... 7 pixels in from the right edge).
    static constexpr int kTextRight = 12;
    // An item is as wide as its text plus 47 pixels, as on the platform the skin comes from
    // (where the system adds the check-mark width to what the item asks for): 13 pixels more
    // than the text margins.
    static constexpr int kTextSlack = 13;
    static constexpr int kPanelWidth = 3;

  private:
    const SkinMenus& owner_;
};

// The one place that makes popup menus, so every popup of the program is skinned. It also keeps
// the tracking handler (told 1 before and 0 after each popup), the per-item font handler and the
// minimum width of the next popup.
class SkinMenus {
  public:
    SkinMenus();
    ~SkinMenus();

    // Opacities in per cent (clamped to 0 ... 100). Image files may be empty; a named image
    // that cannot be loaded fails the setup and leaves the menus native.
    bool SetupMenuSkin(const MenuSkinColours& colours, int selectionOpacityPercent,
                       const std::string& selectionImage, const std::string& backgroundImage,
                       int backgroundOpacityPercent, const std::string& checkImage);
    void FreeMenuSkin();
    bool MenuSkinInstalled() const { return installed_; }
    void SetMenuTrackingHandler(std::function<void(bool)> handler) {
        tracking_ = std::move(handler);
    }
    // Called with the item's id (its action's data) and a font to change.
    void SetMenuItemFontHandler(std::function<void(int, QFont&)> handler) {
        itemFont_ = std::move(handler);
    }
    // The next popup is at least this wide, frame included: the width of the element it drops
    // from, as it is. Reset after that popup.
    void SetMenuMinimumWidth(int width) { minimumWidth_ = width; }
    int MenuMinimumWidth() const { return minimumWidth_; }

    // The element the next popup drops from, in screen coordinates, and whether it opens to its
    // right (else below it). With an anchor, Popup places the menu so that it fits the screen
    // beside the element. Reset after that popup.
    void SetMenuAnchor(const QRect& element, bool toTheRight) {
        anchor_ = element;
        anchorToTheRight_ = toTheRight;
    }
    const QRect& MenuAnchor() const { return anchor_; }

    // Where a menu of the given size opens at element (both in screen coordinates) so that it
    // lies wholly on screen: below the element, starting 1 pixel right of its left edge (with
    // toTheRight: 1 pixel right of the element, at its top); above the element when it does not
    // fit below; beside it (right, else left) when it fits neither; at the screen's edge when it
    // is larger than the screen (Qt then lays its items out in columns). Horizontally it is moved
    // inside the screen.
    static QPoint PlaceMenu(const QRect& element, QSize menu, const QRect& screen, bool toTheRight);

    // Every popup menu of the program is made here.
    QMenu* CreatePopupMenu(QWidget* parent = nullptr);
    // Shows a popup modally at a screen point (or beside the anchor, when one is set); returns
    // the chosen action or none.
    QAction* Popup(QMenu* menu, QPoint globalPos);
    // The size the menu will open with (its minimum width for the next popup included).
    QSize MenuSize(QMenu* menu);

    const MenuSkinColours& Colours() const { return colours_; }
    bool Tracking() const { return trackingNow_; }
    QFont ItemFont(int id, const QFont& base) const;

  private:
    void Prepare(QMenu* menu);
    void ApplyItemFonts(QMenu* menu) const;
    void BeginTracking(QMenu* menu);
    void EndTracking(QMenu* menu);

    MenuSkinColours colours_;
    std::unique_ptr<SkinMenuStyle> style_;
    QImage selectionImage_, backgroundImage_, checkImage_;
    bool installed_ = false;
    bool trackingNow_ = false;
    QPointer<QMenu> trackedRoot_;  // the popup the tracking handler was told about
    int minimumWidth_ = 0;
    QRect anchor_;
    bool anchorToTheRight_ = false;
    std::function<void(bool)> tracking_;
    std::function<void(int, QFont&)> itemFont_;
};

}  // namespace kt57::gui
