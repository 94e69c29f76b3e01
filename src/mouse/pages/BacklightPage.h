#pragma once

#include <QLineEdit>
#include <QMenu>
#include <QPointer>

#include <array>
#include <cstdint>

#include "mouse/pages/PageContext.h"
#include "skin/ColourPlaneWidget.h"

namespace kt57::gui {

// Page 2: backlight on/off, effect, brightness, speed and colour — the eight basic colours
// kept on the PC, the multi-colour choice, and the colour in use edited on a colour plane with
// its value bar, three RGB track bars and three RGB edit fields. Every change is previewed.
class BacklightPage {
  public:
    explicit BacklightPage(PageContext& context) : ctx_(context) {}
    ~BacklightPage();

    void Attach(TSkin* skin) { skin_ = skin; }
    TSkin* Skin() const { return skin_; }

    // The effect menu (through the host), the colour plane with its bar and the three RGB edit
    // fields on the given parent, all hidden. False when the host could not make the menu.
    bool CreateControls(QWidget* parent);
    void HideControls();
    ColourPlaneWidget* Plane() const { return plane_.data(); }
    ColourAxisBar* Bar() const { return bar_.data(); }
    QLineEdit* ChannelEdit(int part) const;
    QMenu* EffectMenu() const { return effectMenu_; }

    void Prepare();
    void ApplyLanguage();
    void Redraw(bool withColourPanel);
    // Finds the backlight colour among the basic colours (or makes it basic colour 1) and
    // redraws the page with the colour panel.
    void MatchStoredColour();
    void OnElement(TSkinButton& element);
    void OnChannelEdited(int part);
    void OnPanelColour(uint32_t colour);
    bool Redrawing() const { return redrawing_; }

  private:
    void SetPart(int part, int value);
    void ChangedAndPreview();

    PageContext& ctx_;
    TSkin* skin_ = nullptr;
    QPointer<QMenu> effectMenu_;
    void FillEffectMenu();
    QPointer<ColourPlaneWidget> plane_;
    QPointer<ColourAxisBar> bar_;
    std::array<QPointer<QLineEdit>, 3> edits_;
    bool redrawing_ = false;  // the edit fields are being written by the page
};

}  // namespace kt57::gui
