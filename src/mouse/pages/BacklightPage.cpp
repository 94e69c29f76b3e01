/*
 * Shows and edits the lighting of the shown profile: effect, brightness, speed and colour. Input
 * comes from skin elements through OnElement, from the three number fields through OnChannelEdited
 * and from the colour plane and its bar through OnPanelColour. Each path writes into the profile
 * record, redraws the page and asks for a deferred preview. The basic colour index ties these
 * paths together, as it names the palette slot being edited. An edited colour is stored twice, in
 * that slot and in the performance block's lightColour, and MatchStoredColour finds the slot again
 * from lightColour.
 */
#include "mouse/pages/BacklightPage.h"

#include <QRegularExpressionValidator>

#include <algorithm>

#include "mouse/pages/PageText.h"
#include "skin/PlaceOverElement.h"
#include "support/LanguageTextIds.h"

namespace kt57::gui {

namespace {

// The position is the palette index kept in the host settings; the last name stands for
// multi-colour mode.
constexpr const char16_t* kBasicColours[9] = {
    u"Basic Color1", u"Basic Color2", u"Basic Color3", u"Basic Color4",    u"Basic Color5",
    u"Basic Color6", u"Basic Color7", u"Basic Color8", u"Basic ColorMulti"};
// Doubles as the number of editable palette slots, 0 to 7, and as the index stored while
// multi-colour mode is chosen.
constexpr int kMultiColourIndex = 8;
// The position in the three channel tables is the part number used throughout: 0 red, 1 green, 2
// blue.
constexpr const char16_t* kChannelTracks[3] = {u"Color Preview R", u"Color Preview G",
                                               u"Color Preview B"};
constexpr const char16_t* kChannelCaptions[3] = {
    u"Color Preview R Caption", u"Color Preview G Caption", u"Color Preview B Caption"};
constexpr const char16_t* kChannelEdits[3] = {u"Color Preview Edit R", u"Color Preview Edit G",
                                              u"Color Preview Edit B"};
constexpr uint8_t kSwatchAlpha = 255;

// Red is the lowest byte: 0xFF8040 gives 64 for part 0, 128 for part 1 and 255 for part 2. Without
// a colour each channel reads 0.
int Channel(uint32_t colour, int part) {
    if (colour == kNoColour) return 0;
    return static_cast<int>((colour >> (8 * part)) & 0xFF);
}

// Replaces one byte and keeps the others: 0x204060 with part 1 set to 0x80 becomes 0x208060.
uint32_t WithChannel(uint32_t colour, int part, int value) {
    const uint32_t mask = 0xFFu << (8 * part);
    return (colour & ~mask) | (static_cast<uint32_t>(value & 0xFF) << (8 * part));
}

}  // namespace

// The controls call back into this page through captured pointers, so they must not outlive it.
// Deleting a control that was never created is harmless, since delete ignores null.
BacklightPage::~BacklightPage() {
    for (auto& edit : edits_) delete edit.data();
    // The bar was obtained from the plane, so it goes while the plane still exists.
    delete bar_.data();
    delete plane_.data();
}

// Can be called again: what already exists is kept and only missing controls are made. It fails
// only when the effect menu cannot be created, before any widget has been made.
bool BacklightPage::CreateControls(QWidget* parent) {
    if (!effectMenu_) {
        effectMenu_ = ctx_.widgets.CreatePopupMenu(nullptr);
        if (!effectMenu_) return false;
        FillEffectMenu();
    }
    if (!plane_) {
        plane_ = new ColourPlaneWidget(parent);
        bar_ = plane_->AxisBar();
        // The controls start hidden; Redraw places them once the page is on screen and a basic
        // colour can be edited.
        plane_->hide();
        bar_->hide();
        plane_->SetColourChangedHandler([this](uint32_t c) { OnPanelColour(c); });
        bar_->SetColourChangedHandler([this](uint32_t c) { OnPanelColour(c); });
    }
    for (int part = 0; part < 3; ++part) {
        if (edits_[static_cast<size_t>(part)]) continue;
        auto* edit = new QLineEdit(parent);
        edit->hide();
        edit->setMaxLength(3);
        edit->setAlignment(Qt::AlignCenter);
        edit->setFrame(false);
        edit->setContextMenuPolicy(Qt::NoContextMenu);
        // Digits only (control keys still work).
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), edit));
        // textEdited: only what the user types, so the page's own writes never come back here.
        QObject::connect(edit, &QLineEdit::textEdited, edit,
                         [this, part](const QString&) { OnChannelEdited(part); });
        edits_[static_cast<size_t>(part)] = edit;
    }
    return true;
}

QLineEdit* BacklightPage::ChannelEdit(int part) const {
    return part >= 0 && part < 3 ? edits_[static_cast<size_t>(part)].data() : nullptr;
}

void BacklightPage::HideControls() {
    if (plane_) plane_->hide();
    if (bar_) bar_->hide();
    for (auto& edit : edits_)
        if (edit) edit->hide();
}

void BacklightPage::Prepare() {
    if (!skin_) return;
    TSkin& s = *skin_;
    StyleText(s, u"Page Caption", 18, kWhite, -1);
    for (const char16_t* name :
         {u"Backlight Effect Caption", u"Brightness Caption", u"Speed Caption",
          u"Basic Color Caption", u"Color Preview Caption"})
        StyleText(s, name, 12, kWhite, -1);
    for (const char16_t* name :
         {u"Brightness Dark Caption", u"Brightness Light Caption", u"Speed Fast Caption",
          u"Speed Slow Caption", u"Color Preview R", u"Color Preview G", u"Color Preview B",
          u"Color Preview R Caption", u"Color Preview G Caption", u"Color Preview B Caption"})
        StyleText(s, name, 10, kGrey);
    s.MakeToggle(u"Backlight Effect ON", -1, false);
    StyleText4(s, u"Backlight Effect ON", 12, {kLightGrey, kWhite, kWhite, kDarkGrey}, -1);
    StyleText4(s, u"Backlight Effect", 11, {kWhite, kWhite, kWhite, kDarkGrey});

    // The positions are written unchanged into the profile, so these ranges are also the values a
    // user can store: 0 to 2 for brightness, 0 to 3 for speed.
    s.MakeTrackBar(u"Light Bright TrackBar", 0, 2, 0, false, true, false, {}, false);
    s.MakeTrackBar(u"Light Speed TrackBar", 0, 3, 0, false, true, false, {}, false);
    for (int part = 0; part < 3; ++part)
        s.MakeTrackBar(kChannelTracks[part], 0, 255, 0, false, true, false, {}, false);
    for (const char16_t* name : kBasicColours) s.MakeColourSwatch(name, false);
    s.MakeColourSwatch(u"Color Preview", false);
    // These letters are not translated, so ApplyLanguage leaves them alone.
    s.SetText(u"Color Preview R Caption", u"R:");
    s.SetText(u"Color Preview G Caption", u"G:");
    s.SetText(u"Color Preview B Caption", u"B:");
}

// The item's tag is the effect number that OnElement stores, so the order of kLightEffectNames
// fixes the meaning of stored profiles. Clearing first keeps a second call from doubling the
// items.
void BacklightPage::FillEffectMenu() {
    ctx_.widgets.ClearMenu(effectMenu_);
    for (int k = 0; k < kLightEffectCount; ++k)
        ctx_.widgets.AddMenuItem(effectMenu_, ctx_.Text(kLightEffectNames[k]), k);
}

void BacklightPage::ApplyLanguage() {
    // The effect names are menu items: rebuilt in the new language.
    if (effectMenu_) FillEffectMenu();
    if (!skin_) return;
    TSkin& s = *skin_;
    s.SetText(u"Page Caption", ctx_.Text(kTextBacklight));
    s.SetText(u"Backlight Effect Caption", ctx_.Text(kTextBacklightEffect));
    s.SetText(u"Backlight Effect ON", ctx_.Text(kTextBacklightEffect));
    s.SetText(u"Brightness Caption", ctx_.Text(kTextBrightness));
    s.SetText(u"Brightness Dark Caption", ctx_.Text(kTextDim));
    s.SetText(u"Brightness Light Caption", ctx_.Text(kTextBright));
    s.SetText(u"Speed Caption", ctx_.Text(kTextSpeed));
    s.SetText(u"Speed Fast Caption", ctx_.Text(kTextFast));
    s.SetText(u"Speed Slow Caption", ctx_.Text(kTextSlow));
    s.SetText(u"Basic Color Caption", ctx_.Text(kTextColourControl));
    s.SetText(u"Color Preview Caption", ctx_.Text(kTextPreview));
    Redraw(false);  // the effect's name
}

// Brings the whole page into line with the record without changing the record. withColourPanel
// also moves the colour plane to the colour in use; it is false when the plane itself is the
// source of the change.
void BacklightPage::Redraw(bool withColourPanel) {
    ProfileRecord* record = ctx_.Shown();
    if (!skin_ || !record) return;
    TSkin& s = *skin_;
    const PerformanceBlock& perf = record->performance;
    const HostSettings& hs = record->hostSettings;
    const bool on = perf.lightOn != 0;
    // The low seven bits number the effect; multi-colour mode is a separate flag in the same byte.
    const int effect = perf.lightEffect & 0x7F;
    const bool multi = (perf.lightEffect & kLightEffectMultiColour) != 0;
    const int index = hs.BasicColourIndex();
    const bool basic = index >= 0 && index < kMultiColourIndex;
    // A colour is in use only for slots 0 to 7 with the multi flag clear. Otherwise the preview
    // swatch is given no colour and the channels show 0.
    const uint32_t inUse = (multi || !basic) ? kNoColour : (hs.BasicColour(index) & 0xFFFFFF);

    s.SetChecked(u"Backlight Effect ON", on);
    // An effect number beyond the known names shows an empty text instead of reading past the
    // table.
    s.SetText(u"Backlight Effect",
              effect < kLightEffectCount ? ctx_.Text(kLightEffectNames[effect]) : u"");
    s.SetEnabled(u"Backlight Effect", on);
    s.SetTrackBarPosition(u"Light Bright TrackBar", perf.lightBrightness);
    s.SetEnabled(u"Light Bright TrackBar", on);

    // "All light" cycles its colours at a speed only in multi-colour mode; "DPI" has no speed.
    const bool speedOn = on && (effect == 1 ? multi : effect != 3);
    s.SetTrackBarPosition(u"Light Speed TrackBar", perf.lightSpeed);
    s.SetEnabled(u"Light Speed TrackBar", speedOn);

    // The two DPI effects light the stage colours.
    const bool colourOn = on && effect != 2 && effect != 3;
    for (int k = 0; k < kMultiColourIndex; ++k) {
        s.SetEnabled(kBasicColours[k], colourOn);
        s.SetElementColour(kBasicColours[k], colourOn ? (hs.BasicColour(k) & 0xFFFFFF) : kNoColour,
                           kSwatchAlpha, true);
    }
    s.SetEnabled(u"Basic ColorMulti", colourOn);
    s.SetElementColour(u"Basic ColorMulti", kNoColour, kSwatchAlpha, true);
    // Runs to 8 inclusive so that the multi-colour swatch takes part in the same single choice.
    for (int k = 0; k <= kMultiColourIndex; ++k)
        s.SetChecked(kBasicColours[k], colourOn && index == k);
    s.SetEnabled(u"Color Preview", colourOn);
    s.SetElementColour(u"Color Preview", inUse, kSwatchAlpha, true);

    // Only a basic colour can be edited (index 8 without the multi bit has no colour in use).
    const bool rgbOn = colourOn && !multi && basic;
    // While this is set, OnChannelEdited ignores the fields being filled in below.
    redrawing_ = true;
    for (int part = 0; part < 3; ++part) {
        const int value = Channel(inUse, part);
        s.SetTrackBarPosition(kChannelTracks[part], value);
        s.SetEnabled(kChannelTracks[part], rgbOn);
        if (QLineEdit* edit = ChannelEdit(part)) {
            // Leave the field being typed in alone while it already says the same number.
            bool ok = false;
            const int shown = edit->text().toInt(&ok);
            // Rewriting would disturb typing: "07" already reads as 7 and stays. An emptied field
            // does not parse as a number, so it is rewritten with the value.
            if (!(edit->hasFocus() && ok && shown == value)) edit->setText(QString::number(value));
            edit->setEnabled(rgbOn);
        }
    }
    redrawing_ = false;
    // Without a colour in use the plane keeps its last selection.
    if (withColourPanel && plane_ && inUse != kNoColour) plane_->SetColour(inUse);

    // Captions follow the controls they describe.
    const auto caption = [&s](const char16_t* name, bool enabled, uint32_t colour) {
        s.SetTextColour(name, enabled ? colour : kDarkGrey, true);
    };
    caption(u"Brightness Caption", on, kWhite);
    caption(u"Brightness Dark Caption", on, kGrey);
    caption(u"Brightness Light Caption", on, kGrey);
    caption(u"Speed Caption", speedOn, kWhite);
    caption(u"Speed Fast Caption", speedOn, kGrey);
    caption(u"Speed Slow Caption", speedOn, kGrey);
    caption(u"Basic Color Caption", colourOn, kWhite);
    caption(u"Color Preview Caption", colourOn, kWhite);
    for (int part = 0; part < 3; ++part) caption(kChannelCaptions[part], rgbOn, kGrey);

    // These are separate widgets laid over the skin, so a redraw in the background must not bring
    // them up over another page.
    if (ctx_.PageOnScreen(kBacklightPage)) {
        if (rgbOn && plane_ && bar_) {
            plane_->SetBackdrop(BackdropColour(s, u"Color Select Panel"));
            PlaceOverElement(*plane_, s, u"Color Select Panel", ElementPlacement::Blended(false));
            PlaceOverElement(*bar_, s, u"Color Select Panel1", ElementPlacement::Blended(false));
            for (int part = 0; part < 3; ++part)
                if (QLineEdit* edit = ChannelEdit(part))
                    PlaceOverElement(*edit, s, kChannelEdits[part],
                                     ElementPlacement::Blended(true));
        } else {
            HideControls();
        }
    }
}

// Derives the selected swatch from the stored lightColour. The first equal slot wins when the
// palette holds duplicates. If none is equal, slot 0 is overwritten with the stored colour, so the
// selection still shows what the profile holds.
void BacklightPage::MatchStoredColour() {
    ProfileRecord* record = ctx_.Shown();
    if (!skin_ || !record) return;
    HostSettings& hs = record->hostSettings;
    const uint32_t colour = ColourOf(record->performance.lightColour);
    int found = -1;
    for (int k = 0; k < kMultiColourIndex && found < 0; ++k)
        if ((hs.BasicColour(k) & 0xFFFFFF) == colour) found = k;
    if (found < 0) {
        hs.SetBasicColour(0, colour);
        found = 0;
    }
    const bool multi = (record->performance.lightEffect & kLightEffectMultiColour) != 0;
    // Multi-colour mode overrides the slot found, but the search still runs first, so slot 0 may
    // be replaced in this mode too.
    hs.SetBasicColourIndex(multi ? kMultiColourIndex : found);
    Redraw(true);
}

void BacklightPage::ChangedAndPreview() {
    Redraw(true);
    ctx_.DeferredPreview();
}

// Swatches and channel bars return from inside their loops because they have already started the
// redraw and preview; the remaining elements share the call at the end.
void BacklightPage::OnElement(TSkinButton& e) {
    ProfileRecord* record = ctx_.Shown();
    if (!skin_ || !record) return;
    PerformanceBlock& perf = record->performance;
    HostSettings& hs = record->hostSettings;
    for (int k = 0; k < kMultiColourIndex; ++k) {
        if (e.name != kBasicColours[k]) continue;
        hs.SetBasicColourIndex(k);
        // Choosing a swatch copies its colour into lightColour and clears the multi flag;
        // otherwise the page would go on treating the profile as multi-colour.
        StoreColour(hs.BasicColour(k), perf.lightColour);
        perf.lightEffect &= static_cast<uint8_t>(~kLightEffectMultiColour);
        ChangedAndPreview();
        return;
    }
    for (int part = 0; part < 3; ++part) {
        if (e.name == kChannelTracks[part]) {
            SetPart(part, e.position);
            return;
        }
    }
    if (e.name == u"Basic ColorMulti") {
        // lightColour is left untouched here, so the single colour survives a spell in
        // multi-colour mode.
        hs.SetBasicColourIndex(kMultiColourIndex);
        perf.lightEffect |= kLightEffectMultiColour;
    } else if (e.name == u"Backlight Effect") {
        const int tag = ctx_.widgets.PopupSkinnedMenu(effectMenu_, ctx_.PageSkin(kBacklightPage),
                                                      u"Backlight Effect");
        // A dismissed menu gives a negative tag, and nothing is changed or previewed.
        if (tag < 0 || tag >= kLightEffectCount) return;
        // Only the effect number is exchanged; the multi flag is carried over.
        perf.lightEffect = static_cast<uint8_t>((perf.lightEffect & kLightEffectMultiColour) | tag);
    } else if (e.name == u"Light Bright TrackBar") {
        perf.lightBrightness = static_cast<uint8_t>(e.position);
    } else if (e.name == u"Light Speed TrackBar") {
        perf.lightSpeed = static_cast<uint8_t>(e.position);
    } else if (e.name == u"Backlight Effect ON") {
        perf.lightOn = e.checked ? 1 : 0;
    } else {
        // An unknown element must not trigger a preview.
        return;
    }
    ChangedAndPreview();
}

void BacklightPage::OnChannelEdited(int part) {
    QLineEdit* edit = ChannelEdit(part);
    if (redrawing_ || !skin_ || !edit) return;
    bool ok = false;
    int value = edit->text().toInt(&ok);
    // An emptied field counts as 0.
    if (!ok) value = 0;
    // Three digits can say more than a channel holds.
    value = std::clamp(value, 0, 255);
    // The bar is moved here because SetPart returns without a redraw when the colour stays the
    // same.
    skin_->SetTrackBarPosition(kChannelTracks[part], value);
    SetPart(part, value);
}

// Shared by the channel bars and the number fields. It edits slots 0 to 7 only, so multi-colour
// mode changes nothing. For example, 0x204060 with part 0 set to 300 is limited to 255 and becomes
// 0x2040FF.
void BacklightPage::SetPart(int part, int value) {
    ProfileRecord* record = ctx_.Shown();
    if (!skin_ || !record) return;
    HostSettings& hs = record->hostSettings;
    const int index = hs.BasicColourIndex();
    if (index < 0 || index >= kMultiColourIndex) return;
    const uint32_t old = hs.BasicColour(index) & 0xFFFFFF;
    const uint32_t colour = WithChannel(old, part, std::clamp(value, 0, 255));
    // An unchanged colour ends here, which spares a redraw and a preview.
    if (colour == old) return;
    if (plane_) plane_->SetColour(colour);
    hs.SetBasicColour(index, colour);
    StoreColour(colour, record->performance.lightColour);
    ChangedAndPreview();
}

// Takes a whole colour from the plane or its bar, under the same slot rule as SetPart.
void BacklightPage::OnPanelColour(uint32_t colour) {
    ProfileRecord* record = ctx_.Shown();
    if (!skin_ || !record) return;
    HostSettings& hs = record->hostSettings;
    const int index = hs.BasicColourIndex();
    if (index < 0 || index >= kMultiColourIndex) return;
    hs.SetBasicColour(index, colour & 0xFFFFFF);
    StoreColour(colour, record->performance.lightColour);
    // The colour came from the panel, so it is not set there again; the plane is only repainted.
    Redraw(false);
    if (plane_) plane_->update();
    ctx_.DeferredPreview();
}

}  // namespace kt57::gui
