/*
 * Shows and edits the DPI stages of the profile on display, using skin elements and native edit
 * fields. Prepare turns the elements of every layout into controls, so it needs an attached skin;
 * Build then shows the one layout that fits the mouse's stage count and finishes with
 * RedrawStages. After that the controls follow the record: OnElement and OnEditFieldChanged write
 * a user's change into it, and RedrawStages copies the record back onto the controls. The
 * redrawing_ flag keeps that copy from being taken for typing.
 */
#include "mouse/pages/DpiPage.h"

#include "mouse/pages/PageText.h"
#include "skin/PlaceOverElement.h"
#include "support/LanguageTextIds.h"

namespace kt57::gui {

namespace {

constexpr int kMaxEditLength = 5;
// Selectors take groups 10 to 12 and value elements 20 to 22, so no layout shares a radio group
// with another and the two kinds stay apart within a layout.
constexpr int kSelectorGroupBase = 10;  // + layout index: the stage selectors of a layout
constexpr int kValueGroupBase = 20;     // + layout index: the value elements of a layout
constexpr uint8_t kSwatchAlpha = 255;

// Follows the order of kDpiLayouts: 10 gives 0, 6 gives 1, 8 gives 2. The group numbers are built
// on it.
int LayoutIndex(int layout) {
    return layout == 6 ? 1 : layout == 8 ? 2 : 0;
}

// The leading space belongs to the element name, since DpiElementName appends the suffix directly
// to the stage part.
const char* RoleSuffix(DpiRole role) {
    switch (role) {
        case DpiRole::kMode:
            return " Mode";
        case DpiRole::kEnable:
            return " Enable";
        case DpiRole::kColour:
            return " Color";
        case DpiRole::kTrackBar:
            return " TrackBar";
        case DpiRole::kEdit:
            return " Edit";
        case DpiRole::kUpDown:
            return " UDBox";
    }
    return "";
}

constexpr DpiRole kRoles[] = {DpiRole::kMode,     DpiRole::kEnable, DpiRole::kColour,
                              DpiRole::kTrackBar, DpiRole::kEdit,   DpiRole::kUpDown};

// The four state pictures of "DpiArea" by layout and by whether the mouse reported its DPI steps.
std::string AreaPicture(int layout, bool steps, const char* state) {
    const char* base = nullptr;
    switch (layout) {
        case 6:
            base = steps ? "Dpi1-1Area" : "Dpi1Area";
            break;
        case 8:
            base = steps ? "Dpi2-1Area" : "Dpi2Area";
            break;
        default:
            base = steps ? "Dpi-1Area" : "DpiArea";
            break;
    }
    return std::string("KT57Mx/") + base + "_" + state + ".bmp";
}

}  // namespace

// A count without a layout of its own falls back to the largest one: 7 gives 10, and so does 0.
int DpiLayoutOf(int stageCount) {
    return stageCount == 6 || stageCount == 8 ? stageCount : 10;
}

std::u16string DpiElementName(int layout, DpiRole role, int stage) {
    const std::string n = std::to_string(stage);
    // The edit and spin box elements carry the stage number before the layout's digit, the other
    // roles after it: in layout 8, stage 3 has "DPI2-3 Mode" but "DPI3-2 Edit". Layout 10 has no
    // such digit and uses "DPI3" for both.
    const bool valueRole = role == DpiRole::kEdit || role == DpiRole::kUpDown;
    std::string name;
    switch (layout) {
        case 6:
            name = valueRole ? "DPI" + n + "-1" : "DPI1-" + n;
            break;
        case 8:
            name = valueRole ? "DPI" + n + "-2" : "DPI2-" + n;
            break;
        default:
            name = "DPI" + n;
            break;
    }
    return Name(name + RoleSuffix(role));
}

DpiPage::~DpiPage() {
    // The fields belong to their Qt parent, which may be destroyed first; the QPointer is then
    // null and the delete does nothing. Deleting the surviving ones here also ends their
    // connections, whose lambda holds this page.
    for (auto& edit : edits_) delete edit.data();
}

bool DpiPage::CreateEditFields(QWidget* parent) {
    for (int j = 0; j < kDpiStageCount; ++j) {
        // An existing field is kept, so a second call only fills gaps, such as fields that went
        // away with an earlier parent.
        if (edits_[static_cast<size_t>(j)]) continue;
        auto* edit = new QLineEdit(parent);
        // An explicit hide keeps the field hidden when its parent is shown later.
        edit->hide();
        edit->setMaxLength(kMaxEditLength);
        edit->setAlignment(Qt::AlignCenter);
        edit->setFrame(false);
        edit->setContextMenuPolicy(Qt::NoContextMenu);
        // The field itself is the connection's context, so the connection ends with it.
        // textChanged also fires for setText from code, which is why OnEditFieldChanged checks
        // redrawing_.
        QObject::connect(edit, &QLineEdit::textChanged, edit,
                         [this, j](const QString&) { OnEditFieldChanged(j); });
        edits_[static_cast<size_t>(j)] = edit;
    }
    return true;
}

QLineEdit* DpiPage::EditField(int stage) const {
    return stage >= 0 && stage < kDpiStageCount ? edits_[static_cast<size_t>(stage)].data()
                                                : nullptr;
}

void DpiPage::HideEditFields() {
    for (auto& edit : edits_)
        if (edit) edit->hide();
}

void DpiPage::Prepare() {
    if (!skin_) return;
    TSkin& s = *skin_;
    const int maximum = ctx_.Storage().SliderMaximum();
    StyleText(s, u"Page Caption", 18, kWhite, -1);
    StyleText(s, u"DPI Range Caption", 12, kWhite, -1);
    // All layouts are prepared, not just the current one, so Build can switch between them by
    // visibility alone when the stage count differs.
    for (int layout : kDpiLayouts) {
        const int li = LayoutIndex(layout);
        for (int n = 1; n <= layout; ++n) {
            const std::u16string mode = DpiElementName(layout, DpiRole::kMode, n);
            s.MakeToggle(mode, kSelectorGroupBase + li, false);
            StyleText4(s, mode, 10, {kWhite, kLightGrey, kWhite, kGrey});
            s.SetBackColour(mode, kDarkGrey, false);

            const std::u16string enable = DpiElementName(layout, DpiRole::kEnable, n);
            // Unlike the selectors, the enabled boxes get group -1 rather than a layout's radio
            // group, because several stages can be enabled together.
            s.MakeToggle(enable, -1, false);
            StyleText4(s, enable, 12, {kLightGrey, kWhite, kHighlight, kDarkGrey}, -1);

            s.MakeColourSwatch(DpiElementName(layout, DpiRole::kColour, n), false);
            s.MakeTrackBar(DpiElementName(layout, DpiRole::kTrackBar, n), 0, maximum, 0, false,
                           true, false, {}, false);

            const std::u16string value = DpiElementName(layout, DpiRole::kEdit, n);
            s.MakeToggle(value, kValueGroupBase + li, false);
            StyleText4(s, value, 10, {kWhite, kLightGrey, kWhite, kGrey});

            s.MakeSpinBox(DpiElementName(layout, DpiRole::kUpDown, n), 0, maximum, 0, false, {});
        }
    }
}

void DpiPage::ApplyLanguage() {
    if (!skin_) return;
    const std::u16string dpi = ctx_.Text(kTextDpi);
    skin_->SetText(u"Page Caption", dpi);
    for (int layout : kDpiLayouts)
        for (int n = 1; n <= layout; ++n)
            skin_->SetText(DpiElementName(layout, DpiRole::kMode, n), dpi + Decimal(n));
    // The current stage's hint, in the new language.
    const ProfileRecord* record = ctx_.Shown();
    // dpiStage counts from 0 and element names from 1. A record may name a stage beyond the shown
    // layout, such as stage 8 in layout 6; no hint is set then.
    const int layout = DpiLayoutOf(ctx_.Storage().stageCount);
    if (record && record->performance.dpiStage < layout)
        skin_->SetHint(DpiElementName(layout, DpiRole::kEnable, record->performance.dpiStage + 1),
                       ctx_.Text(kHintCurrentStageStaysOn), true, false);
}

void DpiPage::Build() {
    HideEditFields();
    if (!skin_) return;
    TSkin& s = *skin_;
    const MouseStorage& storage = ctx_.Storage();
    const int steps = storage.dpiStepCount;
    const int layout = DpiLayoutOf(storage.stageCount);

    // Every layout is hidden first, because the stage count may have changed since the last call
    // and the old layout's elements would otherwise stay visible.
    for (int l : kDpiLayouts)
        for (int n = 1; n <= l; ++n)
            for (DpiRole role : kRoles) s.SetVisible(DpiElementName(l, role, n), false);
    s.SetVisible(u"DPI Range Caption", false);

    s.SetElementImages(
        u"DpiArea", s.Definition().givenFolder, AreaPicture(layout, steps > 0, "normal"),
        AreaPicture(layout, steps > 0, "over"), AreaPicture(layout, steps > 0, "down"),
        AreaPicture(layout, steps > 0, "disable"), false);

    // The slider maximum can differ from the one Prepare used, so sliders and spin boxes are made
    // again with the new range. They keep their present position until RedrawStages sets it from
    // the record.
    const int maximum = storage.SliderMaximum();
    for (int n = 1; n <= layout; ++n) {
        for (DpiRole role : kRoles) s.SetVisible(DpiElementName(layout, role, n), true);
        const std::u16string slider = DpiElementName(layout, DpiRole::kTrackBar, n);
        if (const TSkinButton* e = s.FindElement(slider))
            s.MakeTrackBar(slider, 0, maximum, e->position, false, true, false, {}, false);
        const std::u16string spin = DpiElementName(layout, DpiRole::kUpDown, n);
        if (const TSkinButton* e = s.FindElement(spin))
            s.MakeSpinBox(spin, 0, maximum, e->spinValue, false, {});
    }

    // Without DPI steps, or with another page on screen, the native fields stay hidden as
    // HideEditFields left them. Typed values would be ignored without steps anyway.
    if (steps > 0 && ctx_.PageOnScreen(kDpiPage)) {
        for (int n = 1; n <= layout; ++n)
            if (QLineEdit* edit = EditField(n - 1))
                PlaceOverElement(*edit, s, DpiElementName(layout, DpiRole::kEdit, n),
                                 ElementPlacement::Blended(true));
    }
    if (steps > 0) {
        // The caption counts 100 DPI per step, so 50 steps give an upper end of 5000.
        s.SetText(u"DPI Range Caption", u"DPI = (100 ~ " + Decimal(steps * 100) + u") / 100");
        s.SetVisible(u"DPI Range Caption", true);
    }
    // Has to come last: it fills the controls that were just shown and made again.
    RedrawStages(true);
}

void DpiPage::RedrawStages(bool withEditFields) {
    ProfileRecord* record = ctx_.Shown();
    if (!skin_ || !record) return;
    TSkin& s = *skin_;
    const MouseStorage& storage = ctx_.Storage();
    const PerformanceBlock& perf = record->performance;
    const int layout = DpiLayoutOf(storage.stageCount);
    // Set before any field is written, since setText calls OnEditFieldChanged at once and would
    // otherwise store the displayed text as a user's edit.
    redrawing_ = true;
    for (int j = 0; j < layout; ++j) {
        const int n = j + 1;
        const DpiStage& stage = perf.dpiStages[j];
        const bool current = perf.dpiStage == j;
        // The current stage counts as enabled even if its enabled byte is 0. Only the display is
        // affected; the record keeps its byte.
        const bool active = stage.enabled != 0 || current;
        const int dpi = storage.DpiOfCode(stage.code);
        // With known steps the slider runs over DPI steps, so the code goes through its DPI value;
        // without them the slider position is the raw code.
        const int position =
            storage.dpiStepCount > 0 ? storage.SliderPositionOfDpi(dpi) : stage.code;
        const std::u16string text = dpi >= 1 ? Decimal(dpi) : std::u16string(u"---");

        s.SetChecked(DpiElementName(layout, DpiRole::kMode, n), current);
        const std::u16string enable = DpiElementName(layout, DpiRole::kEnable, n);
        s.SetChecked(enable, active);
        // The current stage's box stays clickable so that it can say why it stays on: its hint
        // (and a click on it) explains; the click itself changes nothing.
        s.SetEnabled(enable, true);
        s.SetHint(enable, current ? ctx_.Text(kHintCurrentStageStaysOn) : std::u16string(), current,
                  false);
        // A disabled stage shows dark grey, but its own colour stays in the record and returns
        // when it is enabled again.
        s.SetElementColour(DpiElementName(layout, DpiRole::kColour, n),
                           active ? ColourOf(stage.red, stage.green, stage.blue) : kDarkGrey,
                           kSwatchAlpha, true);
        const std::u16string slider = DpiElementName(layout, DpiRole::kTrackBar, n);
        const std::u16string spin = DpiElementName(layout, DpiRole::kUpDown, n);
        const std::u16string value = DpiElementName(layout, DpiRole::kEdit, n);
        s.SetEnabled({slider, spin, value}, active);
        s.SetTrackBarPosition(slider, position);
        s.SetSpinValue(spin, position, {});
        s.SetText(value, text);
        // The value elements are a radio group of their own; keep it on the current stage.
        s.SetChecked(value, current);
        if (QLineEdit* edit = EditField(j)) {
            edit->setEnabled(active);
            // Skipped while the user types, because setText would replace the unfinished input and
            // move the cursor to the end.
            if (withEditFields) edit->setText(ToQString(text));
        }
    }
    redrawing_ = false;
}

// Searches only the current layout, so an element of another layout is not found. On false, stage
// and role are left as they were.
bool DpiPage::FindStage(const std::u16string& name, int& stage, DpiRole& role) const {
    const int layout = DpiLayoutOf(ctx_.Storage().stageCount);
    for (int n = 1; n <= layout; ++n) {
        for (DpiRole r : kRoles) {
            if (DpiElementName(layout, r, n) == name) {
                stage = n - 1;
                role = r;
                return true;
            }
        }
    }
    return false;
}

void DpiPage::SetStageCode(int stage, int code) {
    ProfileRecord* record = ctx_.Shown();
    if (!record) return;
    // The code is stored in one byte. Clamping first makes 300 become 255, where the bare cast
    // would wrap it to 44, and -1 become 0. The stage index is not checked here, so callers must
    // pass a valid one.
    record->performance.dpiStages[stage].code = static_cast<uint8_t>(std::clamp(code, 0, 255));
}

void DpiPage::OnElement(TSkinButton& e) {
    ProfileRecord* record = ctx_.Shown();
    int j = 0;
    DpiRole role = DpiRole::kMode;
    if (!skin_ || !record || !FindStage(e.name, j, role)) return;
    PerformanceBlock& perf = record->performance;
    DpiStage& stage = perf.dpiStages[j];
    const MouseStorage& storage = ctx_.Storage();
    switch (role) {
        case DpiRole::kMode:
        case DpiRole::kEdit:
            // Choosing a disabled stage is possible through its selector; RedrawStages then shows
            // it as enabled because it is current.
            perf.dpiStage = static_cast<uint8_t>(j);
            RedrawStages(true);
            ctx_.DeferredPreview();
            break;
        case DpiRole::kEnable:
            // The current stage stays enabled whatever the box says; the redraw shows it so, and
            // the user is told why at once rather than after hovering.
            if (perf.dpiStage != j) {
                stage.enabled = e.checked ? 1 : 0;
            } else if (BalloonHint* balloon = ctx_.skinHost.Balloon()) {
                QWidget* image = skin_->ImageControl();
                QWidget* form = skin_->OwnerForm();
                if (image && form) {
                    // The balloon points at the box's top edge, as element hints do.
                    const QPoint at(e.bounds.left + e.bounds.Width() / 2, e.bounds.top);
                    // The element's bounds are relative to the skin image, while the hint is
                    // placed relative to the form, so the point is converted by way of screen
                    // coordinates.
                    balloon->ActivateHint(form, form->mapFromGlobal(image->mapToGlobal(at)),
                                          ToQString(ctx_.Text(kHintCurrentStageStaysOn)),
                                          BalloonHint::Placement::RightUp);
                }
            }
            RedrawStages(true);
            break;
        case DpiRole::kTrackBar:
        case DpiRole::kUpDown: {
            // Slider and spin box share one scale but keep their value in different fields. Only
            // the one used has moved; the redraw brings its partner and the value text into line.
            const int position = role == DpiRole::kTrackBar ? e.position : e.spinValue;
            SetStageCode(j, storage.dpiStepCount > 0
                                ? storage.CodeOfDpi(storage.DpiOfSliderPosition(position))
                                : position);
            RedrawStages(true);
            break;
        }
        case DpiRole::kColour: {
            uint32_t colour = ColourOf(stage.red, stage.green, stage.blue);
            // The dialog starts from the stage's colour and returns the choice in the same
            // variable. If it returns false, the record stays unchanged and no preview is started.
            if (ctx_.host.ChooseColour(colour, 0, nullptr)) {
                stage.red = static_cast<uint8_t>(RedOf(colour));
                stage.green = static_cast<uint8_t>(GreenOf(colour));
                stage.blue = static_cast<uint8_t>(BlueOf(colour));
                RedrawStages(true);
                ctx_.DeferredPreview();
            }
            break;
        }
    }
}

void DpiPage::OnEditFieldChanged(int j) {
    const MouseStorage& storage = ctx_.Storage();
    ProfileRecord* record = ctx_.Shown();
    QLineEdit* edit = EditField(j);
    // Typed text is DPI, so it can only be turned into a code with a valid DPI table and known
    // steps.
    if (redrawing_ || !storage.mouseDpiTableValid || storage.dpiStepCount <= 0 || !skin_ ||
        !record || !edit)
        return;
    bool ok = false;
    int value = edit->text().toInt(&ok);
    // Empty or non-numeric text, including the "---" placeholder, is looked up as -1.
    if (!ok) value = -1;
    const int code = storage.CodeOfDpi(value);
    // Typing 1600 passes through 1, 16 and 160, and each is looked up in turn. The record and the
    // other controls are touched only when the code changes, and the field being typed in keeps
    // its text.
    if (code != record->performance.dpiStages[j].code) {
        SetStageCode(j, code);
        RedrawStages(false);
    }
}

}  // namespace kt57::gui
