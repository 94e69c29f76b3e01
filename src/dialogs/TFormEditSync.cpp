// The lighting synchronisation mode of TFormEdit.
#include <QAction>
#include <QMenu>

#include "dialogs/TFormEdit.h"
#include "skin/SkinMenus.h"
#include "support/LanguageTextIds.h"

namespace kt57::gui {

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kGrey = 0x808080;

// The index is the device type's bit number in sync_.deviceTypes and in the host's device mask, so
// the order is fixed: the mouse icon at index 1 stands for bit 0x02.
const std::u16string kDeviceIcons[kSyncDeviceTypeCount] = {
    u"Device Icon Keyboard", u"Device Icon Mouse",   u"Device Icon MousePad",
    u"Device Icon Headset",  u"Device Icon Speaker", u"Device Icon Chassis",
    u"Device Icon Fan",      u"Device Icon Hub"};

// Cell names count from 1, so i = 0 gives "UserDef1". One character holds the digit, which limits
// i to 0 … 8.
std::u16string UserCell(int i) {
    return u"UserDef" + std::u16string(1, static_cast<char16_t>(u'1' + i));
}

}  // namespace

// Builds the dialog without running it; ShowLightSyncDialog adds the preview and the modal loop.
// All editing happens on the copy in sync_, so the caller's block stays untouched here. False
// means that the skin did not load and the host's window count and shell hook are back as they
// were.
bool TFormEdit::OpenLightSyncForTour(const std::string& skinIni, const LightSyncBlock& block) {
    host_.ModalWindowCount(true);
    syncMark_ = true;
    host_.SetShellHook(false, false);
    sync_ = block;
    // The colour part runs in free-colour mode on the block's colour and its nine user cells;
    // the user colour file plays no part here.
    request_ = ColourRequest{};
    request_.customMode = 1;
    request_.colour = sync_.syncColour & 0xFFFFFF;
    opening_ = request_;
    // Slots beyond the block's user colours keep their defaults, and a negative colour in the
    // block becomes an empty slot.
    colours_.Clear();
    for (int i = 0; i < kSyncUserColourCount; ++i)
        colours_.SetUserColour(i, sync_.syncUserColours[i]);
    if (!LoadSkin(skinIni)) {
        syncMark_ = false;
        host_.SetShellHook(true, false);
        host_.ModalWindowCount(false);
        return false;
    }
    // Set only once the skin is loaded, because ShowLightSyncDialog uses it to decide whether
    // there is anything to close.
    mode_ = Mode::LightSync;
    Centre({});
    TSkin& s = *skin_;
    Label(u"Caption Title", Text(kTextLightingSync), 18, kWhite);
    ButtonCaption(u"Ok", Text(kTextSave));
    ButtonCaption(u"Cancel", Text(kTextCancel));
    // Every icon starts unchecked and disabled; SetLightSyncIcons below then enables those whose
    // type the host reports.
    for (const auto& icon : kDeviceIcons) {
        s.MakeToggle(icon, -1, false);
        s.SetEnabled(icon, false);
    }
    for (auto [name, index] : {std::pair{u"Light Effect Caption", kTextBacklightEffect},
                               {u"Light Speed Caption", kTextSpeed},
                               {u"Light Bright Caption", kTextBrightness},
                               {u"Caption UserDef", kTextBasicColour}})
        Label(name, Text(index), 12, kWhite);
    // The LED mode captions, in the current language like every other caption.
    Label(u"Led Setup Caption", Text(kTextLedMode), 12, kWhite);
    Label(u"Led RGB Mode Caption", Text(kTextLedRgbMode), 12, kWhite);
    Label(u"Led Single Mode Caption", Text(kTextLedSingleMode), 12, kWhite);
    for (auto [name, index] : {std::pair{u"Light Speed Slow Caption", kTextSlow},
                               {u"Light Speed Fast Caption", kTextFast},
                               {u"Light Bright Off Caption", kTextDim},
                               {u"Light Bright Bright Caption", kTextBright},
                               {u"Caption current color", kTextPreview}})
        Label(name, Text(index), 10, kGrey);
    SetUpColourElements();  // with the "R:", "G:", "B:" labels
    s.MakeToggleGroup({u"Led RGB Mode", u"Led Single Mode"}, 4);
    s.SetChecked(sync_.rgbMode ? u"Led RGB Mode" : u"Led Single Mode", true);
    s.MakeTrackBar(u"Light Speed TrackBar", 0, 3, sync_.speed, false, true, false, {}, false);
    s.MakeTrackBar(u"Light Bright TrackBar", 0, 3, sync_.brightness, false, true, false, {}, false);
    // Both calls pass false, so that filling in the controls broadcasts nothing. The first preview
    // is left to ShowLightSyncDialog.
    SetLightSyncIcons(host_.LightSyncDeviceMask(), false);
    ShowSyncEffect(false);
    return true;
}

// Returns the modal result, or 2 when a dialog is already open or the skin fails to load. The
// block is written only when the result is kDialogFirstButton.
int TFormEdit::ShowLightSyncDialog(const std::string& skinIni, LightSyncBlock& block) {
    if (mode_ != Mode::None) return 2;  // one dialog at a time
    int result = 2;
    if (OpenLightSyncForTour(skinIni, block)) {
        SyncPreview(-1);
        host_.SendTickReport(-1);
        result = RunModal();
    }
    if (result == kDialogFirstButton) {
        // RawSlot keeps an empty slot empty (−1), where UserColour would turn it into 0, which is
        // black.
        for (int i = 0; i < kSyncUserColourCount; ++i)
            sync_.syncUserColours[i] = colours_.RawSlot(i);
        sync_.syncColour = request_.colour;
        // Computed after the colours are in place and before the copy, so that the word handed
        // back belongs to the final contents.
        sync_.checkWord = sync_.ComputeCheckWord();
        block = sync_;
    } else {
        // Reached on a cancel and also when the skin did not load. The broadcast carries no block
        // here, and 0 where a preview passes 1.
        host_.BroadcastLightSync(nullptr, 0, 0, -1);
    }
    if (mode_ == Mode::LightSync) CloseForTour();  // else the skin never loaded and all is undone
    // The slots were filled from this block; back to the defaults, they cannot show up in a later
    // use of the form.
    colours_.Clear();
    return result;
}

// An icon is enabled when its bit is in typeMask and checked when it is in sync_.deviceTypes as
// well. With typeMask 0x03 and deviceTypes 0x06 the keyboard is enabled but unchecked, the mouse
// is checked, and the mouse pad is disabled. The mouse pad's bit stays in deviceTypes all the
// same.
void TFormEdit::SetLightSyncIcons(uint32_t typeMask, bool preview) {
    if (!syncMark_ || !skin_) return;
    for (int j = 0; j < kSyncDeviceTypeCount; ++j) {
        const bool present = (typeMask >> j) & 1u;
        skin_->SetEnabled(kDeviceIcons[j], present);
        skin_->SetChecked(kDeviceIcons[j], present && ((sync_.deviceTypes >> j) & 1u));
    }
    if (preview) SyncPreview(-1);
}

// Brings the controls in line with sync_ and ends in ShowSyncColours, which does the repaint and
// the optional preview once for both.
void TFormEdit::ShowSyncEffect(bool preview) {
    if (!skin_) return;
    TSkin& s = *skin_;
    s.SetTrackBarPosition(u"Light Bright TrackBar", sync_.brightness);
    // An effect number out of range would index past the name table, so it is shown as
    // kSyncBreathe; sync_.effect itself is not changed.
    const int effect =
        sync_.effect < kSyncEffectCount ? sync_.effect : static_cast<int>(kSyncBreathe);
    s.SetText(u"Light Effect Select", Text(kSyncEffectNames[effect]));
    s.SetTrackBarPosition(u"Light Speed TrackBar", sync_.speed);
    s.SetEnabled(u"Light Speed TrackBar", sync_.rgbMode == 1 || sync_.effect != kSyncAllLight);
    ShowSyncColours(preview);
}

void TFormEdit::ShowSyncColours(bool preview) {
    if (!skin_) return;
    TSkin& s = *skin_;
    // A single colour matters only in single mode and with an effect other than the colourful
    // cycle; otherwise all the colour controls are switched off.
    const bool used = sync_.rgbMode == 0 && sync_.effect != kSyncColorfulCycle;
    for (int i = 0; i < kShownUserColours; ++i) s.SetEnabled(UserCell(i), used);
    s.SetEnabled({u"red", u"green", u"blue", u"red_caption", u"green_caption", u"blue_caption",
                  u"current color"},
                 used);
    // An edit whose placed flag is not set stays hidden even while colours are in use.
    for (CenterEdit* edit : channelEdits_) {
        edit->setEnabled(used);
        edit->setVisible(used && edit->placed);
    }
    hexEdit_->setEnabled(used);
    hexEdit_->setVisible(used && hexPlaced_);
    ShowPanel(used);
    if (used) {
        request_.colour = sync_.syncColour & 0xFFFFFF;
        RefreshColour(false);
        panel_->SetColour(request_.colour);
        // Has to follow the group call above, which enabled this element together with the others.
        s.SetEnabled(u"current color", false);  // a swatch that only shows
    } else {
        // Blanks only what is drawn. The slots in colours_ keep their values, so saving still
        // returns them.
        for (int i = 0; i < kShownUserColours; ++i)
            s.SetElementColour(UserCell(i), kNoColour, 255, false);
        s.SetElementColour(u"current color", kNoColour, 255, false);
    }
    s.Repaint();
    if (preview) SyncPreview(-1);
}

// Sends sync_ as it stands, so a caller changes the field first. A type of 0 or above is the index
// of the device type just toggled; the other callers pass −1.
void TFormEdit::SyncPreview(int type) {
    host_.BroadcastLightSync(&sync_, 0, 1, type);
}

void TFormEdit::SyncElementClicked(TSkinButton& e) {
    const std::u16string& n = e.name;
    for (int j = 0; j < kSyncDeviceTypeCount; ++j) {
        if (n == kDeviceIcons[j]) {
            // Sets or clears one bit and leaves the others: with deviceTypes 0x01, checking the
            // mouse (j = 1) gives 0x03, and unchecking it gives 0x01 again.
            if (e.checked)
                sync_.deviceTypes |= 1u << j;
            else
                sync_.deviceTypes &= ~(1u << j);
            SyncPreview(j);
            return;
        }
    }
    if (n == u"Light Effect Select") {
        QMenu* menu = menus_.CreatePopupMenu(this);
        for (int tag = 0; tag < kSyncEffectCount; ++tag) {
            // Qt takes a single & in a menu text as a shortcut mark; doubled, it appears as a
            // plain &.
            QAction* item = menu->addAction(
                QString::fromStdU16String(Text(kSyncEffectNames[tag])).replace('&', "&&"));
            // The choice is read back from this number, so it does not depend on the translated
            // text.
            item->setData(tag);
        }
        const QPoint below =
            mapToGlobal(skin_ ? skin_->ViewRect(e.bounds).bottomLeft() + QPoint(0, 1)
                              : QPoint(e.bounds.left, e.bounds.bottom));
        QAction* chosen = env_.PopupMenu(*menu, below);
        // Without a chosen item the effect stays as it is and no preview goes out.
        if (chosen) {
            sync_.effect = static_cast<uint8_t>(chosen->data().toInt());
            ShowSyncEffect(true);
        }
        // Done on both paths, and only after the chosen action has been read, since the menu owns
        // its actions.
        menu->deleteLater();
    } else if (n == u"Led RGB Mode" || n == u"Led Single Mode") {
        sync_.rgbMode = n == u"Led RGB Mode" ? 1 : 0;
        ShowSyncColours(true);
    } else if (n == u"Light Speed TrackBar") {
        sync_.speed = static_cast<uint8_t>(e.position);
        ShowSyncEffect(true);
    } else if (n == u"Light Bright TrackBar") {
        sync_.brightness = static_cast<uint8_t>(e.position);
        ShowSyncEffect(true);
    } else {
        // Anything else belongs to the colour part; whether it handled the click makes no
        // difference here.
        bool handled = false;
        ColourElementClicked(e, handled);
    }
}

}  // namespace kt57::gui
