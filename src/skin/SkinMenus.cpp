#include "skin/SkinMenus.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionMenuItem>

#include <algorithm>

#include "skin/SkinConvert.h"
#include "skin/SkinFit.h"
#include "skin/SkinImageLoader.h"

namespace kt57::gui {

namespace {

// A menu caches its item layout; a style change event makes it lay the items out again, so a
// changed minimum width takes effect on the next popup.
void RelayOut(QMenu* menu) {
    QEvent change(QEvent::StyleChange);
    QCoreApplication::sendEvent(menu, &change);
}

bool LoadOptional(const std::string& file, QImage& out) {
    out = QImage();
    if (file.empty()) return true;
    auto img = LoadSkinImage(file, 0, 0);
    if (!img) return false;
    out = QImage(img->Data(), img->Width(), img->Height(), img->Stride(), QImage::Format_BGR888)
              .copy();
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Style

int SkinMenuStyle::pixelMetric(PixelMetric m, const QStyleOption* opt, const QWidget* w) const {
    switch (m) {
        case PM_MenuPanelWidth:
            return kPanelWidth;
        case PM_MenuHMargin:
        case PM_MenuVMargin:
            return 0;
        case PM_SubMenuOverlap:
            return 0;
        default:
            return QProxyStyle::pixelMetric(m, opt, w);
    }
}

int SkinMenuStyle::styleHint(StyleHint hint, const QStyleOption* opt, const QWidget* w,
                             QStyleHintReturn* ret) const {
    // Disabled items can be highlighted; they keep the disabled colour on the selection fill.
    if (hint == SH_Menu_AllowActiveAndDisabled) return 1;
    return QProxyStyle::styleHint(hint, opt, w, ret);
}

void SkinMenuStyle::drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p,
                                  const QWidget* w) const {
    const MenuSkinColours& c = owner_.Colours();
    if (pe == PE_PanelMenu || pe == PE_FrameMenu) {
        const QRect r = opt->rect;
        if (pe == PE_PanelMenu) p->fillRect(r, ToQColor(c.background));
        // One pixel of frame colour, then the rest of the frame in the background colour.
        p->setPen(ToQColor(c.frame));
        p->setBrush(Qt::NoBrush);
        p->drawRect(r.adjusted(0, 0, -1, -1));
        p->setPen(ToQColor(c.background));
        for (int i = 1; i < kPanelWidth; ++i) p->drawRect(r.adjusted(i, i, -1 - i, -1 - i));
        return;
    }
    QProxyStyle::drawPrimitive(pe, opt, p, w);
}

void SkinMenuStyle::drawControl(ControlElement ce, const QStyleOption* opt, QPainter* p,
                                const QWidget* w) const {
    const MenuSkinColours& c = owner_.Colours();
    if (ce == CE_MenuEmptyArea) {
        p->fillRect(opt->rect, ToQColor(c.background));
        return;
    }
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(opt);
    if (ce != CE_MenuItem || !item) {
        QProxyStyle::drawControl(ce, opt, p, w);
        return;
    }
    const QRect r = item->rect;
    p->save();
    p->fillRect(r, ToQColor(c.background));
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        const int y = r.top() + r.height() / 2;
        p->setPen(ToQColor(c.frame));
        p->drawLine(r.left() + 1, y, r.right() - 1, y);
        p->restore();
        return;
    }
    const bool isDefault = item->menuItemType == QStyleOptionMenuItem::DefaultItem;
    const bool enabled = item->state & State_Enabled;
    const bool selected = item->state & State_Selected;
    uint32_t textColour = isDefault ? c.defaultText : c.text;
    if (!enabled) {
        textColour = c.disabledText;
    } else if (selected) {
        textColour = c.highlightedText;
    }
    if (selected) {
        p->fillRect(r, ToQColor(c.selectionFill));
        p->setPen(ToQColor(c.selectionFrame));
        p->drawRect(r.adjusted(0, 0, -1, -1));
    }
    const QColor tc = ToQColor(textColour);
    p->setRenderHint(QPainter::Antialiasing, false);
    if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
        const int right = r.left() + r.width();
        const int top = r.top() + (r.height() - 6) / 2;
        const QPoint tri[3] = {QPoint(right - 10, top), QPoint(right - 10, top + 6),
                               QPoint(right - 7, top + 3)};
        p->setPen(tc);
        p->setBrush(tc);
        p->drawPolygon(tri, 3);
    }
    if (item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked) {
        p->setPen(tc);
        const int left = r.left();
        const int y = r.top() + (r.height() - 7) / 2 + 2;
        for (int i = 0; i < 3; ++i) {
            const QPoint tick[3] = {QPoint(left + 4, y + i), QPoint(left + 6, y + 2 + i),
                                    QPoint(left + 11, y - 3 + i)};
            p->drawPolyline(tick, 3);
        }
    }
    // The item's own font, as sizeFromContents measured it (SkinMenus gives each action the
    // font of the item font handler while its menu is shown).
    QFont font = item->font;
    if (isDefault) font.setBold(true);
    p->setFont(font);
    p->setPen(tc);
    QString text = item->text;
    QString shortcut;
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    if (tab >= 0) {
        shortcut = text.mid(tab + 1);
        text = text.left(tab);
    }
    const QRect tr = r.adjusted(kTextLeft, 0, -kTextRight, 0);
    p->drawText(tr, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic,
                text);
    if (!shortcut.isEmpty()) p->drawText(tr, Qt::AlignRight | Qt::AlignVCenter, shortcut);
    p->restore();
}

QSize SkinMenuStyle::sizeFromContents(ContentsType ct, const QStyleOption* opt, const QSize& size,
                                      const QWidget* w) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(opt);
    if (ct != CT_MenuItem || !item) return QProxyStyle::sizeFromContents(ct, opt, size, w);
    const QSize system = QProxyStyle::sizeFromContents(ct, opt, size, w);
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        return QSize(system.width(), kSeparatorHeight);
    }
    // Measured in the font drawControl draws with: the item's font, bold for the default item.
    QFont font = item->font;
    if (item->menuItemType == QStyleOptionMenuItem::DefaultItem) font.setBold(true);
    const QFontMetrics fm(font);
    const QString& text = item->text;
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    // "&&" shows one ampersand, a single "&" none.
    int textWidth = fm.size(Qt::TextSingleLine | Qt::TextShowMnemonic, text.left(tab)).width();
    if (tab >= 0) {
        textWidth +=
            fm.horizontalAdvance(QLatin1String("    ")) + fm.horizontalAdvance(text.mid(tab + 1));
    }
    // Twice the text height: the skinned menus are deliberately airy.
    const int height = std::max({system.height(), 2 * fm.height() + 4, kMinItemHeight});
    const int width = std::max(system.width(), textWidth + kTextLeft + kTextRight + kTextSlack);
    return QSize(width, height);
}

// ---------------------------------------------------------------------------------------------
// Menus

SkinMenus::SkinMenus() = default;
SkinMenus::~SkinMenus() = default;

bool SkinMenus::SetupMenuSkin(const MenuSkinColours& colours, int selectionOpacityPercent,
                              const std::string& selectionImage, const std::string& backgroundImage,
                              int backgroundOpacityPercent, const std::string& checkImage) {
    colours_ = colours;
    colours_.selectionOpacity = std::clamp(selectionOpacityPercent, 0, 100) * 256 / 100;
    colours_.backgroundOpacity = std::clamp(backgroundOpacityPercent, 0, 100) * 256 / 100;
    if (!LoadOptional(selectionImage, selectionImage_) ||
        !LoadOptional(backgroundImage, backgroundImage_) ||
        !LoadOptional(checkImage, checkImage_)) {
        FreeMenuSkin();
        return false;
    }
    if (!style_) style_ = std::make_unique<SkinMenuStyle>(*this);
    installed_ = true;
    return true;
}

void SkinMenus::FreeMenuSkin() {
    installed_ = false;
    selectionImage_ = backgroundImage_ = checkImage_ = QImage();
    // The style stays alive: menus made while the skin was on still point at it.
}

QFont SkinMenus::ItemFont(int id, const QFont& base) const {
    QFont f = base;
    if (itemFont_) itemFont_(id, f);
    return f;
}

void SkinMenus::ApplyItemFonts(QMenu* menu) const {
    // The style measures and draws each item in its action's font; the handler's choice is put
    // there before the menu lays its items out (on aboutToShow), and taken back when a later
    // popup has no handler.
    static const char* const kFontSet = "kt57ItemFont";
    const ViewScale view = MenuViewScale(*menu);  // the menu's window may be drawn smaller
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        if (itemFont_) {
            a->setFont(ScaledFont(ItemFont(a->data().toInt(), UnscaledMenuFont(*menu)), view));
            a->setProperty(kFontSet, true);
        } else if (a->property(kFontSet).toBool()) {
            a->setFont(QFont());
            a->setProperty(kFontSet, false);
        }
    }
}

void SkinMenus::Prepare(QMenu* menu) {
    if (installed_ && style_ && menu->style() != style_.get()) menu->setStyle(style_.get());
    ScaleMenuFont(*menu);  // a window drawn smaller draws its menus smaller
    ApplyItemFonts(menu);
    // Submenus are skinned as they open, whoever made them.
    for (QAction* a : menu->actions()) {
        if (QMenu* sub = a->menu()) {
            if (sub->property("kt57SkinMenu").toBool()) continue;
            sub->setProperty("kt57SkinMenu", true);
            QObject::connect(sub, &QMenu::aboutToShow, sub, [this, sub] { Prepare(sub); });
        }
    }
}

void SkinMenus::BeginTracking(QMenu* menu) {
    Prepare(menu);
    if (trackingNow_) return;  // a submenu of the popup being tracked
    trackingNow_ = true;
    trackedRoot_ = menu;
    if (tracking_) tracking_(true);
    if (minimumWidth_ > 0) {
        menu->setMinimumWidth(minimumWidth_);
        RelayOut(menu);
    }
}

void SkinMenus::EndTracking(QMenu* menu) {
    if (!trackingNow_ || (trackedRoot_ && trackedRoot_ != menu)) return;
    trackingNow_ = false;
    trackedRoot_ = nullptr;
    minimumWidth_ = 0;
    if (menu->minimumWidth() != 0) {
        menu->setMinimumWidth(0);
        RelayOut(menu);
    }
    if (tracking_) tracking_(false);
}

QMenu* SkinMenus::CreatePopupMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setProperty("kt57SkinMenu", true);
    if (installed_ && style_) menu->setStyle(style_.get());
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] { BeginTracking(menu); });
    QObject::connect(menu, &QMenu::aboutToHide, menu, [this, menu] { EndTracking(menu); });
    return menu;
}

QPoint SkinMenus::PlaceMenu(const QRect& element, QSize menu, const QRect& screen,
                            bool toTheRight) {
    const int w = menu.width(), h = menu.height();
    // Rect's right and bottom are inclusive here: the element's own pixels end at them.
    const int belowY = element.bottom() + 1, aboveY = element.top() - h;
    const int rightX = element.right() + 2, leftX = element.left() - w;
    const auto fitsX = [&](int x) { return x >= screen.left() && x + w <= screen.right() + 1; };
    const auto fitsY = [&](int y) { return y >= screen.top() && y + h <= screen.bottom() + 1; };
    // Moved inside the screen on one axis; a menu larger than the screen keeps its top or left
    // edge on screen.
    const auto clampX = [&](int x) {
        return std::max(screen.left(), std::min(x, screen.right() + 1 - w));
    };
    const auto clampY = [&](int y) {
        return std::max(screen.top(), std::min(y, screen.bottom() + 1 - h));
    };
    if (!toTheRight) {
        const int x = clampX(element.left() + 1);
        if (fitsY(belowY)) return {x, belowY};
        if (fitsY(aboveY)) return {x, aboveY};
    }
    // Beside the element, level with its top, else ending level with its bottom, else as high
    // as the screen lets it.
    int y = element.top();
    if (!fitsY(y)) y = element.bottom() + 1 - h;
    if (!fitsY(y)) y = clampY(element.top());
    if (fitsX(rightX)) return {rightX, y};
    if (fitsX(leftX)) return {leftX, y};
    return {clampX(rightX), y};
}

QSize SkinMenus::MenuSize(QMenu* menu) {
    Prepare(menu);
    menu->ensurePolished();
    QSize size = menu->sizeHint();
    if (minimumWidth_ > size.width()) size.setWidth(minimumWidth_);
    return size;
}

QAction* SkinMenus::Popup(QMenu* menu, QPoint globalPos) {
    const QRect anchor = anchor_;
    const bool toTheRight = anchorToTheRight_;
    anchor_ = QRect();
    anchorToTheRight_ = false;
    if (!menu) return nullptr;
    if (anchor.isValid()) {
        QScreen* screen = QGuiApplication::screenAt(anchor.center());
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QSize size = MenuSize(menu);
            globalPos = PlaceMenu(anchor, size, screen->availableGeometry(), toTheRight);
        }
    }
    return menu->exec(globalPos);
}

}  // namespace kt57::gui
