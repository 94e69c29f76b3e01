#include "macro/ui/MacroInsertPage.h"

#include <QFile>

#include <utility>

#include "device/HostServices.h"
#include "macro/MacroEditor.h"
#include "macro/MacroLibrary.h"
#include "macro/MacroRecorder.h"
#include "macro/ui/MacroWindowControls.h"
#include "skin/TSkin.h"
#include "support/LanguageTextIds.h"

namespace kt57::gui {

namespace {

const int kInsertModeText[4] = {kTextRecordBefore, kTextRecordAfter, kTextInsertDelayBefore,
                                kTextInsertDelayAfter};

}  // namespace

int InsertModeText(int insertMode) {
    return kInsertModeText[insertMode & 3];
}

MacroInsertPage::MacroInsertPage() {
    ResetMacro(settings_);
}

MacroInsertPage::~MacroInsertPage() {
    Close();
}

void MacroInsertPage::SetCaption(TSkin& skin, std::u16string_view element, int textIndex, int size,
                                 int alignment) {
    SetMacroCaption(skin, element, context_->host.LanguageText(textIndex), size, alignment);
}

bool MacroInsertPage::Open(MacroInsertPageContext& context) {
    context_ = &context;
    variant_ = 0;
    overlay_ = false;
    TSkin& s = context.skin;
    const TSkinButton* area = s.FindElement(u"Page Insert Option");
    if (!area) return false;
    const QRect rect = s.ViewRect(area->bounds);
    const std::string& folder = context.skinsFolder;
    recordPanel_ = new QWidget(&context.form);
    recordPanel_->setGeometry(rect);
    recordSkin_ = TSkin::CreateSkin(context.skinHost, folder, "skin_macro_insert.ini", recordPanel_,
                                    nullptr, context.elementClicked, 0, 0);
    delayPanel_ = new QWidget(&context.form);
    delayPanel_->setGeometry(rect);
    delaySkin_ = TSkin::CreateSkin(context.skinHost, folder, "skin_macro_insert_delay.ini",
                                   delayPanel_, nullptr, context.elementClicked, 0, 0);
    if (!recordSkin_ || !delaySkin_) {
        recordSkin_.reset();
        delaySkin_.reset();
        delete recordPanel_.data();
        delete delayPanel_.data();
        return false;
    }
    AttachIconHints(recordSkin_.get(), "skin_macro_insert.ini", context.host);
    AttachIconHints(delaySkin_.get(), "skin_macro_insert_delay.ini", context.host);
    for (TSkin* page : {recordSkin_.get(), delaySkin_.get()}) {
        // The page sits inside the window: dragging its background must not move it.
        page->SetDragEnabled(false);
        SetCaption(*page, u"Ok", kTextSave, 12, 0);
        SetCaption(*page, u"Cancel", kTextCancel, 12, 0);
    }
    TSkin& r = *recordSkin_;
    r.MakeToggle(u"BUTTON_Start_Record", -1, false);
    r.MakeToggle(u"BUTTON_Delay_ON_OFF", -1, false);
    SetCaption(r, u"BUTTON_Start_Record", kTextStart, 9);
    SetCaption(r, u"Caption Delay On", 160, 9);
    SetCaption(r, u"Caption Delay Off", 161, 9);
    SetCaption(r, u"Caption Delay Fixed", 162, 9);
    r.MakeToggleGroup({u"BUTTON_Delay_ON", u"BUTTON_Delay_OFF", u"BUTTON_Delay_ON_FIXED"},
                      kGroupDelay);
    r.Link(u"BUTTON_Delay_ON", u"Caption Delay On", true, true, true);
    r.Link(u"BUTTON_Delay_OFF", u"Caption Delay Off", true, true, true);
    r.Link(u"BUTTON_Delay_ON_FIXED", u"Caption Delay Fixed", true, true, true);
    r.SetText(u"Edit_Fixed_Delay", u"");
    SetCaption(*delaySkin_, u"Caption Delay Fixed", kTextInsertDelay, 9);
    delaySkin_->SetText(u"Edit_Fixed_Delay", u"");
    for (auto [page, file] : {std::pair{recordSkin_.get(), "Macro_DelayEdit.bmp"},
                              std::pair{delaySkin_.get(), "Macro_DelayEdit.bmp"}}) {
        if (QFile::exists(QString::fromStdString(folder + file))) {
            page->SetElementImages(u"Edit_Fixed_Delay", folder, file, file, file, file, false);
        }
        page->Redraw();
    }
    recordPanel_->resize(r.ViewSize());
    delayPanel_->resize(delaySkin_->ViewSize());
    recordPanel_->hide();
    delayPanel_->hide();

    fixedDelayEdit_ = MakeNumberEdit(recordPanel_, 4);
    PlaceOn(fixedDelayEdit_, r, u"Edit_Fixed_Delay");
    fixedDelayEdit_->setText(QString::number(settings_.FixedDelay()));
    ClampWhileTyping(fixedDelayEdit_, 1, 1000, updatingFields_,
                     [this](int value) { settings_.SetFixedDelay(value); });
    delayEdit_ = MakeNumberEdit(delayPanel_, 4);
    PlaceOn(delayEdit_, *delaySkin_, u"Edit_Fixed_Delay");
    delayEdit_->setText(QStringLiteral("20"));
    ClampWhileTyping(delayEdit_, 1, 1000, updatingFields_);
    ShowDelayGroup(r, settings_.recordFlags);
    return true;
}

void MacroInsertPage::Close() {
    delaySkin_.reset();
    recordSkin_.reset();
    delete delayPanel_.data();
    delete recordPanel_.data();
    variant_ = 0;
    overlay_ = false;
    context_ = nullptr;
}

void MacroInsertPage::Show(int variant) {
    if (!IsLoaded()) return;
    MacroInsertPageContext& c = *context_;
    MacroRecorder& recorder = c.recorder;
    if (variant == 0) {
        fixedDelayEdit_->hide();
        delayEdit_->hide();
        if (recorder.IsRecording()) {
            recorder.StartStopRecording(false);
            c.recordingChanged(true);
        }
        recorder.SetInsertRecording(false);
        RecordingEnded();
        variant_ = 0;
        SetCaption(c.skin, u"Caption Insert Option", kTextPlaybackOption, 9);
        c.skin.SetChecked(u"Macro_Item_Insert", false);
        recordPanel_->hide();
        delayPanel_->hide();
        c.showPlaybackFields(true);
        c.updateEnabling();
        return;
    }
    c.showPlaybackFields(false);
    fixedDelayEdit_->hide();
    delayEdit_->hide();
    variant_ = variant;
    SetCaption(c.skin, u"Caption Insert Option", kTextInsert, 9);
    c.skin.SetChecked(u"Macro_Item_Insert", true);
    for (TSkin* page : {&c.skin, recordSkin_.get()}) {
        SetCaption(*page, u"Insert Mode Select", InsertModeText(insertMode_), 9);
    }
    recordPanel_->show();
    recordPanel_->raise();
    if (variant == 1) {
        delayPanel_->hide();
        fixedDelayEdit_->show();
    } else {
        delayPanel_->show();
        delayPanel_->raise();
        delayEdit_->show();
    }
    ShowDelayGroup(*recordSkin_, settings_.recordFlags);
    c.updateEnabling();
}

void MacroInsertPage::ElementClicked(TSkin& skin, TSkinButton& element) {
    const std::u16string& n = element.name;
    if (n == u"BUTTON_Start_Record") {
        if (&skin == recordSkin_.get() && variant_ == 1) RecordClicked();
    } else if (n == u"BUTTON_Delay_ON_OFF") {
        uint8_t& f = settings_.recordFlags;
        f = static_cast<uint8_t>(element.checked ? (f | kRecordDelays) : (f & ~kRecordDelays));
        ShowDelayGroup(*recordSkin_, f);
    } else if (n == u"BUTTON_Delay_ON" || n == u"BUTTON_Delay_OFF" ||
               n == u"BUTTON_Delay_ON_FIXED") {
        SetRecordFlagsFromDelayGroup(settings_.recordFlags, n);
        ShowDelayGroup(*recordSkin_, settings_.recordFlags);
    } else if (n == u"Insert Mode Select") {
        context_->chooseInsertMode(skin);
    } else if (n == u"Ok") {
        OkClicked();
    } else if (n == u"Cancel") {
        CancelClicked();
    }
    context_->updateEnabling();
}

void MacroInsertPage::RecordClicked() {
    MacroInsertPageContext& c = *context_;
    MacroRecorder& recorder = c.recorder;
    MacroLibrary& library = c.library;
    recorder.SetInsertRecording(true);
    const bool recording = recorder.IsRecording();
    MacroRecord& m = library.CurrentMacro();
    if (!recording && !library.Backup().valid) c.editor.TakeBackup();
    if (!recording && !library.HasSelection()) {
        recorder.SetInsertRecording(false);
        recordSkin_->ResetMouse();
        UpdateEnabling();
        return;
    }
    if (!recording) {
        // The page's recording settings apply to this recording only; the macro keeps its own
        // repetition settings, and its recording settings come back when the recording ends.
        if (!overlay_) {
            ownRecordFlags_ = m.recordFlags;
            ownFixedDelay_ = m.FixedDelay();
            overlay_ = true;
        }
        m.recordFlags =
            static_cast<uint8_t>((m.recordFlags & ~(kRecordDelays | kRecordFixedDelay)) |
                                 (settings_.recordFlags & (kRecordDelays | kRecordFixedDelay)));
        m.SetFixedDelay(settings_.FixedDelay());
        const MacroStepList& steps = c.editor.Steps();
        const bool after = insertMode_ == 1;
        int position;
        if (steps.Empty()) {
            position = -1;
        } else if (steps.SelectedCount() >= 1) {
            position = steps.FirstSelected() + (after ? 1 : 0);
        } else {
            position = after ? steps.Count() : 0;
        }
        recorder.SetInsertPosition(position);
    }
    recorder.StartStopRecording(!recording);
    c.recordingChanged(recording);
}

void MacroInsertPage::RecordingEnded() {
    if (!overlay_) return;
    overlay_ = false;
    MacroLibrary& library = context_->library;
    MacroRecord& m = library.CurrentMacro();
    m.recordFlags = static_cast<uint8_t>((m.recordFlags & ~(kRecordDelays | kRecordFixedDelay)) |
                                         (ownRecordFlags_ & (kRecordDelays | kRecordFixedDelay)));
    m.SetFixedDelay(ownFixedDelay_);
    if (library.HasSelection()) library.StoreCurrentMacro(library.Selected());
}

void MacroInsertPage::OkClicked() {
    MacroInsertPageContext& c = *context_;
    c.recorder.SetInsertRecording(false);
    if (c.recorder.IsRecording()) {
        c.recorder.StartStopRecording(false);
        c.recordingChanged(true);
    }
    RecordingEnded();
    MacroStepList& steps = c.editor.Steps();
    if (variant_ == 2 && !steps.IsFull()) {
        const bool after = insertMode_ == 3;
        int position = steps.FirstSelected();
        if (position >= 0 && after) ++position;
        if (position < 0 || position > steps.Count()) position = after ? steps.Count() : 0;
        bool ok = false;
        const int ms = delayEdit_->text().trimmed().toInt(&ok);
        steps.Insert(position, MacroStepList::DelayStep(ok ? ms : 20));
        steps.SelectOnly(position);
        steps.ScrollIntoView(position);
    }
    c.editor.Commit();
    c.editor.DropBackup();
    Show(0);
    c.focusSteps();
}

void MacroInsertPage::CancelClicked() {
    MacroInsertPageContext& c = *context_;
    c.recorder.SetInsertRecording(false);
    if (c.recorder.IsRecording()) {
        c.recorder.StartStopRecording(false);
        c.recordingChanged(true);
    }
    overlay_ = false;  // the backup brings the macro's own settings back
    c.editor.RestoreBackup();
    c.editor.DropBackup();
    Show(0);
    c.refresh();
    c.focusSteps();
}

void MacroInsertPage::UpdateEnabling() {
    if (!IsLoaded()) return;
    TSkin& r = *recordSkin_;
    const MacroRecorder& recorder = context_->recorder;
    const bool recording = recorder.IsRecording();
    const bool inserting = recording && recorder.IsInsertRecording();
    const bool enabled = !recording;
    const MacroStepList& steps = context_->editor.Steps();
    r.SetChecked(u"BUTTON_Start_Record", inserting);
    SetCaption(r, u"BUTTON_Start_Record", inserting ? kTextStop : kTextStart, 9);
    r.SetEnabled(u"BUTTON_Start_Record",
                 variant_ == 1 && steps.Count() < kMacroStepCapacity && (inserting || !recording));
    r.SetEnabled({u"Insert Mode Select", u"BUTTON_Delay_ON", u"BUTTON_Delay_OFF",
                  u"BUTTON_Delay_ON_FIXED", u"BUTTON_Delay_ON_OFF"},
                 enabled);
    if (fixedDelayEdit_) fixedDelayEdit_->setEnabled(enabled);
    if (delayEdit_) delayEdit_->setEnabled(enabled);
    const MacroBackup& backup = context_->library.Backup();
    r.SetEnabled(u"Ok",
                 variant_ == 2 || inserting || (backup.valid && steps.Count() != backup.stepCount));
    delaySkin_->SetEnabled(u"Ok", !recording);
}

void MacroInsertPage::DialogKey(bool cancel) {
    // The delay page lies over the record page; its buttons act as the record page's.
    TSkin* shown = variant_ == 2 ? delaySkin_.get() : recordSkin_.get();
    const std::u16string_view name = cancel ? u"Cancel" : u"Ok";
    if (shown && !shown->FindElement(name)) shown = recordSkin_.get();
    if (shown && shown->IsEnabled(name)) shown->FireEvent(name);
}

}  // namespace kt57::gui
