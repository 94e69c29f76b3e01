/*
 * Shows and changes the button assignments of the shown profile, with entries 0 to 7 for the
 * normal layer and 8 to 15 for the FN layer drawn on the same eight skin buttons. Prepare and
 * ApplyLanguage dress the attached skin. A click arrives in OnElement, which hands the chosen menu
 * item and the profile's entry to the host and then redraws through RebuildButtonTexts.
 * fnLayerShown_ decides which half of the entries is drawn and edited, and it is reset once no
 * normal-layer button is assigned to FN.
 */
#include "mouse/pages/AssignmentPage.h"

#include "mouse/AssignmentMenu.h"
#include "mouse/pages/PageText.h"
#include "support/LanguageTextIds.h"

namespace kt57::gui {

namespace {

// The position in these tables is the normal-layer entry number; the FN layer adds kButtonCount to
// it.
constexpr const char16_t* kButtons[kButtonCount] = {u"Btn1", u"Btn2", u"Btn3", u"Btn4",
                                                    u"Btn5", u"Btn6", u"Btn7", u"Btn8"};
constexpr const char16_t* kNumbers[kButtonCount] = {u"Btn1-Num", u"Btn2-Num", u"Btn3-Num",
                                                    u"Btn4-Num", u"Btn5-Num", u"Btn6-Num",
                                                    u"Btn7-Num", u"Btn8-Num"};
constexpr const char16_t* kExtras[kButtonCount] = {u"ExtBtn1", u"ExtBtn2", u"ExtBtn3", u"ExtBtn4",
                                                   u"ExtBtn5", u"ExtBtn6", u"ExtBtn7", u"ExtBtn8"};
// The mouse's own numbering: buttons 4 and 5 are labelled the other way round.
constexpr const char16_t* kLabels[kButtonCount] = {u"1", u"2", u"3", u"5", u"4", u"6", u"7", u"8"};

}  // namespace

// The number labels are set here and not in ApplyLanguage because they do not depend on the
// language.
void AssignmentPage::Prepare() {
    if (!skin_) return;
    TSkin& s = *skin_;
    StyleText(s, u"Page Caption", 18, kWhite, -1);
    for (int k = 0; k < kButtonCount; ++k) {
        StyleText4(s, kButtons[k], 11, {kWhite, kWhite, kWhite, 0x0000FF});
        StyleText(s, kNumbers[k], 10, kWhite);
        StyleText(s, kExtras[k], 10, kWhite);
        s.SetText(kNumbers[k], kLabels[k]);
        s.SetText(kExtras[k], kLabels[k]);
        // The label is drawn and hit together with its button.
        s.Link(kButtons[k], kExtras[k], true, true, false);
    }
    s.MakeToggle(u"Key FN PageSel", -1, false);
    StyleText4(s, u"Key FN PageSel", 12, {kWhite, kWhite, kHighlight, kDarkGrey});
    s.MakeToggle(u"Device ComboKey Caption", -1, false);
    StyleText4(s, u"Device ComboKey Caption", 12, {kLightGrey, kWhite, kWhite, kDarkGrey}, -1);
}

void AssignmentPage::ApplyLanguage() {
    if (!skin_) return;
    skin_->SetText(u"Page Caption", ctx_.Text(kTextKeySetting));
    skin_->SetText(u"Device ComboKey Caption", ctx_.Text(kTextDeviceComboKey));
    RebuildButtonTexts();
}

// An entry the storage cannot supply counts as not FN.
bool AssignmentPage::EntryIsFn(int entry) const {
    const AssignmentEntry* e = ctx_.Storage().EntryAt(entry, ctx_.mouse.shownProfile);
    return e && e->assignment.subtype == kSubtypeFn;
}

// Searches entries 0 to 7; an FN assignment stored on the FN layer itself does not count.
bool AssignmentPage::AnyFnButton() const {
    for (int k = 0; k < kButtonCount; ++k)
        if (EntryIsFn(k)) return true;
    return false;
}

// Both layers share the buttons, so an entry of the hidden layer is skipped. Entry 11 belongs to
// Btn4, since 11 % 8 = 3, and is drawn only while the FN layer is shown. The caller must have
// checked skin_.
void AssignmentPage::ShowEntryText(int entry) {
    const bool fnEntry = entry >= kButtonCount;
    if (fnEntry != fnLayerShown_) return;
    skin_->SetText(kButtons[entry % kButtonCount], ctx_.host.AssignmentText(&ctx_.mouse, entry));
}

void AssignmentPage::RebuildButtonTexts(int entry) {
    if (!skin_ || !ctx_.Shown()) return;
    TSkin& s = *skin_;
    const bool anyFn = AnyFnButton();
    // Without an FN button there is no FN layer to show; drop it before anything is drawn
    // from it.
    if (!anyFn && fnLayerShown_) {
        fnLayerShown_ = false;
        // The buttons still carry FN-layer texts, so a request for one entry widens to all of
        // them.
        entry = -1;
    }
    if (entry >= 0 && entry < kEntryCount) {
        ShowEntryText(entry);
    } else {
        for (int i = 0; i < kEntryCount; ++i) ShowEntryText(i);
    }
    for (int k = 0; k < kButtonCount; ++k) {
        // On the FN layer the FN button itself is what is held down: it has no function there.
        const bool holdsFn = fnLayerShown_ && EntryIsFn(k);
        if (holdsFn) s.SetText(kButtons[k], ctx_.Text(kTextMenuFn));
        // Set for each button on every call, so that one disabled on the FN layer becomes usable
        // again on the normal layer.
        s.SetEnabled(kButtons[k], !holdsFn);
    }
    s.SetEnabled(u"Key FN PageSel", anyFn);
    // The layer may have been dropped above without a click, so the toggle is brought into line
    // with fnLayerShown_.
    s.SetChecked(u"Key FN PageSel", fnLayerShown_);
    std::u16string caption = ctx_.Text(kTextKeySetting);
    if (fnLayerShown_) caption += u" [" + ctx_.Text(kTextMenuFn) + u" + ]";
    s.SetText(u"Key FN PageSel", caption);
}

void AssignmentPage::RedrawComboKey() {
    const ProfileRecord* record = ctx_.Shown();
    if (!skin_ || !record) return;
    skin_->SetChecked(u"Device ComboKey Caption", record->performance.comboKeyEnabled != 0);
}

void AssignmentPage::OnElement(TSkinButton& e) {
    ProfileRecord* record = ctx_.Shown();
    if (!skin_ || !record) return;
    for (int k = 0; k < kButtonCount; ++k) {
        if (e.name != kButtons[k]) continue;
        // With the FN layer shown, Btn3 edits entry 2 + 8 = 10.
        const int entry = fnLayerShown_ ? k + kButtonCount : k;
        bool anotherClick = false;
        // The clicked entry is left out because its left click may be about to go. On the FN layer
        // entry is at least 8, so nothing is left out and one left click among the eight
        // normal-layer buttons is enough.
        for (int other = 0; other < kButtonCount && !anotherClick; ++other)
            anotherClick = other != entry && IsLeftClick(record->Entry(other).assignment);
        if (!anotherClick) {
            ctx_.host.ShowMessageBox("skin_message_hint.ini", ctx_.Text(kTextKeepOneClick), u"", 1);
            return;
        }
        // The menu is anchored by skin name, not by label: k = 3 gives Btn4 although that button
        // is labelled 5.
        const int tag =
            ctx_.widgets.PopupSkinnedMenu(ctx_.widgets.ButtonConfigMenu(),
                                          ctx_.PageSkin(kAssignmentPage), u"Btn" + Decimal(k + 1));
        // A negative tag means nothing was chosen, and the entry stays as it was.
        if (tag < 0) return;
        if (ctx_.host.HandleAssignmentMenuItem(tag, entry, &record->Entry(entry)))
            RebuildButtonTexts(entry);
        return;
    }
    if (e.name == u"Key FN PageSel") {
        fnLayerShown_ = e.checked;
        // A full rebuild is needed because all eight buttons now stand for other entries.
        RebuildButtonTexts();
    } else if (e.name == u"Device ComboKey Caption") {
        record->performance.comboKeyEnabled = e.checked ? 1 : 0;
    }
}

}  // namespace kt57::gui
