/*
 * Runs the macro window as a modal dialog over a working copy of the caller's record.
 * ShowMacroManager lets OpenMode load the mode's skin and controls, waits until Done sets a
 * result, copies the record back on OK and tears everything down in CloseMode. Skin clicks arrive
 * in Dispatch, which passes them to the insert page, the manager or select handler, or a
 * registered mode page. Keys pass the application-wide eventFilter first, which feeds the recorder
 * before a widget can use them. RefreshLists, RefreshFields and UpdateEnabling bring the window in
 * line with library, editor and recorder after a change.
 */
#include "macro/ui/TFormSetup.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <cstring>

#include "device/HostServices.h"
#include "macro/ui/MacroInsertPage.h"
#include "macro/ui/MacroListView.h"
#include "macro/ui/MacroWindowControls.h"
#include "macro/ui/Set1ScanCode.h"
#include "mouse/AssignmentEntry.h"
#include "skin/SkinConvert.h"
#include "skin/SkinMenus.h"
#include "skin/SkinScrollBars.h"
#include "skin/TSkin.h"
#include "support/LanguageTextIds.h"

namespace kt57::gui {

namespace {

constexpr uint32_t kListText = 0xE0E0E0;

}  // namespace

// An unknown mode gives an empty name, which LoadMainSkin does not get to see, because OpenMode
// first refuses a mode outside its range.
std::string MacroWindowSkin(int mode) {
    switch (mode) {
        case kModeKeyCombination:
            return "skin_shortcut.ini";
        case kModeMouseFire:
            return "skin_fire_button.ini";
        case kModeKeyFire:
            return "skin_fire_keyboard.ini";
        case kModeMacroManager:
            return "skin_macro_manager.ini";
        case kModeMacroSelect:
            return "skin_select_macro.ini";
        default:
            return {};
    }
}

// The window owns the editor, the recorder, the insert page and the two controllers, and hands out
// callbacks that capture this. The host, the library, the menus and the skin host are only
// referenced and must outlive it; scrollBars may be null. The recorder reports through its
// callback whether keys are wanted, and eventFilter reads that from hookOn_. No skin or control is
// made here; that waits for OpenMode.
TFormSetup::TFormSetup(HostServices& host, SkinHost& skinHost, SkinMenus& menus,
                       SkinScrollBars* scrollBars, std::string skinsFolder, MacroLibrary& library,
                       const KeyNames& keyNames, platform::EventLoop& loop, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint),
      host_(host),
      skinHost_(skinHost),
      menus_(menus),
      scrollBars_(scrollBars),
      skinsFolder_(std::move(skinsFolder)),
      library_(library),
      keyNames_(keyNames),
      loop_(loop),
      editor_(library, keyNames),
      recorder_(editor_, loop, [this](bool on) { hookOn_ = on; }),
      insertPage_(std::make_unique<MacroInsertPage>()) {
    setWindowModality(Qt::ApplicationModal);
    library_.SetRefreshTarget(this);
    names_ = std::make_unique<MacroLibraryController>(host_, library_, editor_, *this, [this] {
        RefreshLists();
        RefreshFields();
        UpdateEnabling();
    });
    steps_ = std::make_unique<MacroStepListController>(
        host_, menus_, editor_, recorder_, *this, skinsFolder_,
        MacroStepListController::Hooks{
            .refreshLists = [this] { RefreshLists(); },
            .updateEnabling = [this] { UpdateEnabling(); },
            .recordingChanged = [this](bool was) { AfterRecordingChanged(was); },
            .insertPageOffered = [this] { return insertPage_->IsLoaded(); },
            .runMenu = [this](QMenu* menu, QPoint at) { return RunMenu(menu, at); },
        });
}

// A window destroyed while open still goes through CloseMode, so the host's modal count is lowered
// again. The library lives on and must not keep this window as its refresh target.
TFormSetup::~TFormSetup() {
    if (open_) CloseMode();
    library_.SetRefreshTarget(nullptr);
}

void TFormSetup::SetModePage(int mode, MacroWindowModePage* page) {
    // Modes outside 0 to 2 are ignored. The pointer is kept from one opening to the next, since
    // CloseMode clears only page_; a dialog mode without a page makes OpenMode fail.
    if (mode >= 0 && mode < 3) modePages_[static_cast<size_t>(mode)] = page;
}

std::u16string TFormSetup::Text(int index) const {
    return host_.LanguageText(index);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

int TFormSetup::ShowMacroManager(int mode, AssignmentEntry& entry) {
    // The entry is worked on as a MacroRecord and converted back only on OK, so Cancel or a
    // refused mode leaves it untouched.
    MacroRecord record = MacroRecord::FromEntry(entry);
    const int result = ShowMacroManager(MacroWindowSkin(mode), mode, record);
    if (result == kDialogFirstButton) entry = record.ToEntry();
    return result;
}

// Blocks until the dialog is answered and returns kDialogFirstButton only after an accepted Ok. A
// second call while a dialog is open is turned away before OpenMode can overwrite the mode, page
// and working copy of the first.
int TFormSetup::ShowMacroManager(const std::string& skinIni, int mode, MacroRecord& record) {
    if (open_) return kDialogOtherButton;  // one dialog at a time
    // OpenMode can fail with part of its work done, so CloseMode has to run after a failure as
    // well.
    if (!OpenMode(skinIni, mode, record)) {
        CloseMode();
        return kDialogOtherButton;
    }
    // A dialog that asks for a key comes up with its key capture field focused, so the first key
    // pressed is the key chosen; the field then takes every key, Escape and Enter too, and the
    // dialog is answered with its buttons (or with Escape and Enter once the focus is elsewhere).
    QWidget* capture = page_ ? page_->CaptureField() : nullptr;
    show();
    activateWindow();
    if (capture && capture->isVisible()) capture->setFocus(Qt::OtherFocusReason);
    // From here RefreshState answers kVisible instead of kPreparing, and keyPressEvent starts to
    // answer Escape and Enter. The pending refreshes run only after this change.
    preparing_ = false;
    library_.RunPendingRefreshes();
    if (modalRunner_) {
        modalRunner_(*this);
    } else if (!done_) {
        // quit() has no effect on a loop that is not running yet, so a Done that came earlier must
        // skip exec, or the call would wait for an answer already given. modalLoop_ points to a
        // local object and is cleared before that object goes.
        QEventLoop loop;
        modalLoop_ = &loop;
        loop.exec();
        modalLoop_ = nullptr;
    }
    // A loop that ended without Done, such as at application exit, counts as not accepted.
    const int result = done_ ? result_ : kDialogOtherButton;
    if (result == kDialogFirstButton) record = library_.CurrentMacro();
    CloseMode();
    return result;
}

bool TFormSetup::OpenMode(const std::string& skinIni, int mode, MacroRecord& record) {
    // The count is raised and open_ set before the first check that can fail. CloseMode lowers the
    // count only when open_ is set, so the two stay paired even when the mode is refused.
    host_.ModalWindowCount(true);
    open_ = true;
    preparing_ = true;
    done_ = false;
    result_ = kDialogOtherButton;
    mode_ = mode;
    // The record is copied into the library's current macro, which the fields and the mode pages
    // work on. The caller's record is not changed here.
    library_.CurrentMacro() = record;
    editor_.DropBackup();
    recorder_.SetInsertRecording(false);
    names_->ResetRenaming();
    if (mode < 0 || mode > kModeMacroSelect) return false;
    // A dialog mode needs a registered page, and that is checked before any skin is loaded. The
    // manager and select modes run without page_, and the code for keys, clicks and Ok tells the
    // cases apart by it.
    if (mode < kModeMacroManager) {
        page_ = modePages_[static_cast<size_t>(mode)];
        if (!page_) return false;
    }

    LoadMainSkin(skinIni);
    if (!skin_) return false;
    // The filter sits on the application because keys and presses go to the child fields and
    // lists, not to this window. CloseMode removes it.
    qApp->installEventFilter(this);
    appState_ = connect(
        qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // The program is active while its macro window is the foreground
            // window, whatever order the platform reports the two changes in.
            recorder_.ApplicationActivated(state == Qt::ApplicationActive || IsActiveMacroWindow());
        });

    const WindowRect main = host_.MainWindowBounds();
    resize(skin_->WindowSize());
    skin_->PlaceWindow(main.left, main.top, main.right, main.bottom, true, 0xFFFFFF);
    SetupFrameCaptions();

    recorder_.SetHookWish(false, true);
    if (mode == kModeMacroManager || mode == kModeMacroSelect) {
        library_.Load();
        // Without macros there is nothing to select, so the dialog is refused and the caller gets
        // kDialogOtherButton.
        if (mode == kModeMacroSelect && library_.Count() == 0) return false;
        if (mode == kModeMacroManager) {
            // The order counts: the insert page gets a reference to the skin and can call back
            // into fields that CreateManagerControls must have made by then.
            SetupManagerElements();
            CreateManagerControls();
            LoadInsertPage();
        } else {
            SetupSelectElements();
        }
        // The selection is settled first, because the fields and the enabling read it.
        editor_.ReselectByName(false);
        RefreshLists();
        RefreshFields();
        UpdateEnabling();
    } else {
        // The context refers to this skin and to the working copy, so it must go before the skin
        // does; CloseMode keeps that order.
        pageContext_.reset(new MacroModePageContext{
            host_, *skin_, *this, menus_, library_.CurrentMacro(), keyNames_, skinsFolder_, mode});
        page_->Open(*pageContext_);
        if (page_->WantsKeyCapture()) recorder_.SetHookWish(true, true);
    }
    // Indexed by mode, so the entries must stay in mode order: mode 1 takes kTextMenuMouseClick.
    // The range check at the top keeps the index inside the array.
    const int titles[] = {kTextMenuComboKey, kTextMenuMouseClick, kTextMenuKeyboardKeys,
                          kTextMenuMacroManager, kTextMenuSelectMacro};
    SetCaption(*skin_, u"Caption Title", titles[mode], 18);
    return true;
}

// Undoes OpenMode, also when that stopped halfway, so each step has to cope with things that were
// not made. Whatever uses the skin or a context is closed before these are freed, and open_ is
// cleared only after it has decided whether the host's modal count is lowered.
void TFormSetup::CloseMode() {
    if (recorder_.IsRecording()) {
        recorder_.StartStopRecording(false);
    }
    recorder_.SetInsertRecording(false);
    // AfterRecordingChanged is not run on this path, so the insert page is told here that no
    // recording runs and can give the macro back its own recording settings.
    insertPage_->RecordingEnded();
    recorder_.SetHookWish(false, true);
    // Both tests are needed: page_ is set before the skin loads, but without pageContext_ the page
    // was not opened and must not be closed.
    if (page_ && pageContext_) page_->Close();
    page_ = nullptr;
    pageContext_.reset();
    qApp->removeEventFilter(this);
    disconnect(appState_);
    hide();
    // Controls go with the skins: the next opening builds them for its own skin.
    for (QWidget* w :
         std::initializer_list<QWidget*>{names_->List(), steps_->List(), names_->NameEdit(),
                                         repeatEdit_, fixedDelayEdit_, steps_->DelayEditor()}) {
        // Skinned scroll bars are detached while their list still exists. Line edits fail the cast
        // and go straight to delete, which accepts a null pointer.
        if (w && scrollBars_) {
            if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
                scrollBars_->DetachSkinnedScrollBars(area);
            }
        }
        delete w;
    }
    // The page closes while its context is still valid. The context refers to the main skin, so
    // the skin is freed after both.
    insertPage_->Close();
    insertContext_.reset();
    skin_.reset();
    editor_.DropBackup();
    if (open_) host_.ModalWindowCount(false);
    open_ = false;
    preparing_ = false;
    mode_ = -1;
}

void TFormSetup::Done(int result) {
    // The result is stored before the loop is told to quit, as ShowMacroManager reads it right
    // after exec returns. With no loop running, as under a modalRunner_, done_ alone carries the
    // answer.
    result_ = result;
    done_ = true;
    if (modalLoop_) modalLoop_->quit();
}

void TFormSetup::LoadMainSkin(const std::string& skinIni) {
    // The old main skin is gone before the next one is created on this window. skin_ may stay
    // null; AttachIconHints accepts that, and OpenMode then gives up.
    skin_.reset();
    skin_ = TSkin::CreateSkin(
        skinHost_, skinsFolder_, skinIni, this, nullptr,
        [this](TSkin& s, TSkinButton& e) { Dispatch(s, e); }, 0, 0);
    AttachIconHints(skin_.get(), skinIni, host_);
}

void TFormSetup::SetCaption(TSkin& skin, std::u16string_view element, int textIndex, int size,
                            int alignment) {
    SetMacroCaption(skin, element, Text(textIndex), size, alignment);
}

void TFormSetup::SetupFrameCaptions() {
    // The window's buttons centre their captions, as the buttons of every other window do.
    SetCaption(*skin_, u"Ok", kTextOk, 12, 0);
    SetCaption(*skin_, u"Cancel", kTextCancel, 12, 0);
}

void TFormSetup::SetupManagerElements() {
    TSkin& s = *skin_;
    // "Page Insert Option" only gives the insert page its place: drawn or hovered, it would
    // paint the whole playback panel from one state image over the controls in it.
    s.SetVisible(u"Page Insert Option", false);
    for (auto name : {u"BUTTON_List_MacroName", u"Edit_Times", u"Edit_Fixed_Delay",
                      u"Edit_Macro_Name", u"BUTTON_List_key_sequence_ex"}) {
        s.SetText(name, u"");
    }
    // Replaces the caption SetupFrameCaptions gave to the same button, so it has to run after that
    // call.
    SetCaption(s, u"Ok", kTextSave, 12, 0);
    const std::pair<const char16_t*, int> captions[] = {
        {u"Caption Macro Select", kTextMacroSelect},
        {u"Caption Macro Name", kTextAssignMacro},
        {u"Caption Insert Option", kTextPlaybackOption},
        {u"Caption Edit Times", kTextRepeat},
        {u"Caption BUTTON_LoopTimes_Until_Press", kTextRepeatUntilPress},
        {u"Caption BUTTON_LoopTimes_Until_Release", kTextRepeatUntilRelease},
        {u"Caption Delay Time", kTextDelayTime},
        {u"Caption Delay On", kTextRecordDelay},
        {u"Caption Delay Off", kTextWithoutDelay},
        {u"Caption Delay Fixed", kTextDelay},
        {u"Caption Record Mode", kTextRecordMode},
        {u"Caption Record Before", kTextRecordBefore},
        {u"Caption Record After", kTextRecordAfter},
        {u"Caption Macro Data", kTextKeyCombination},
        {u"Caption Key SeqEx NO", kTextStepNumber},
        {u"Caption Key SeqEx Device", kTextStepDevice},
        {u"Caption Key SeqEx Action", kTextStepAction},
        {u"Caption Key SeqEx Key", kTextStepKey},
        {u"BUTTON_Start_Record", kTextStart},
    };
    for (const auto& [name, index] : captions) SetCaption(s, name, index, 9);
    s.SetText(u"Caption Edit Delay", u"ms");
    // The insert mode is kept by the page and outlasts a closed window, so the caption is taken
    // from there and not from a fixed default.
    SetCaption(s, u"Insert Mode Select", InsertModeText(insertPage_->InsertMode()), 9);
    s.MakeToggle(u"BUTTON_Start_Record", -1, false);
    s.MakeToggle(u"BUTTON_Delay_ON_OFF", -1, false);
    s.MakeToggle(u"Macro_Item_Insert", -1, false);
    // Each group has its own number, so choosing a delay kind leaves the record side and the
    // repeat choice as they are.
    s.MakeToggleGroup({u"BUTTON_Delay_ON", u"BUTTON_Delay_OFF", u"BUTTON_Delay_ON_FIXED"},
                      kGroupDelay);
    s.MakeToggleGroup({u"Record After", u"Record Before"}, kGroupRecordSide);
    s.MakeToggleGroup(
        {u"BUTTON_LoopTimes", u"BUTTON_LoopTimes_Until_Press", u"BUTTON_LoopTimes_Until_Release"},
        kGroupRepeat);
    const std::pair<const char16_t*, const char16_t*> links[] = {
        {u"BUTTON_Delay_ON", u"Caption Delay On"},
        {u"BUTTON_Delay_OFF", u"Caption Delay Off"},
        {u"BUTTON_Delay_ON_FIXED", u"Caption Delay Fixed"},
        {u"Record Before", u"Caption Record Before"},
        {u"Record After", u"Caption Record After"},
        {u"BUTTON_LoopTimes", u"Caption Edit Times"},
        {u"BUTTON_LoopTimes_Until_Press", u"Caption BUTTON_LoopTimes_Until_Press"},
        {u"BUTTON_LoopTimes_Until_Release", u"Caption BUTTON_LoopTimes_Until_Release"},
    };
    for (const auto& [radio, caption] : links) s.Link(radio, caption, true, true, true);
    for (auto [element, file] : {std::pair{u"Edit_Times", "Macro_RepeatEdit.bmp"},
                                 std::pair{u"Edit_Fixed_Delay", "Macro_DelayEdit.bmp"}}) {
        // These pictures are optional: if the file is not in the skins folder, the element keeps
        // what the skin gave it.
        if (QFile::exists(QString::fromStdString(skinsFolder_ + file))) {
            s.SetElementImages(element, skinsFolder_, file, file, file, file, false);
        }
    }
    s.Redraw();
}

void TFormSetup::SetupSelectElements() {
    TSkin& s = *skin_;
    SetCaption(s, u"Caption Macro Select", kTextSelectMacroFromList, 9);
    SetCaption(s, u"Caption Repeat Times", kTextRepeat, 9);
    SetCaption(s, u"Caption Repeat Always", kTextRepeatUntilPress, 9);
    SetCaption(s, u"Caption Repeat Break", kTextRepeatUntilRelease, 9);
    s.MakeToggleGroup({u"Repeat Times", u"Repeat Always", u"Repeat Break"}, kGroupRepeat);
    s.Link(u"Repeat Times", u"Caption Repeat Times", true, true, true);
    s.Link(u"Repeat Always", u"Caption Repeat Always", true, true, true);
    s.Link(u"Repeat Break", u"Caption Repeat Break", true, true, true);
    s.Redraw();
}

void TFormSetup::CreateManagerControls() {
    TSkin& s = *skin_;
    QPalette listPalette;
    listPalette.setColor(QPalette::Text, ToQColor(kListText));

    names_->CreateList(s, listPalette);
    steps_->CreateList(s, listPalette);
    if (scrollBars_) {
        scrollBars_->AttachSkinnedScrollBars(names_->List());
        scrollBars_->AttachSkinnedScrollBars(steps_->List());
    }

    names_->CreateNameEdit(s);

    // Three characters allow up to 999, and the clamp brings that into 1 to 255: 300 turns into
    // 255, and an emptied field into 1.
    repeatEdit_ = MakeNumberEdit(this, 3);
    PlaceOn(repeatEdit_, s, u"Edit_Times");
    // updatingFields_ goes in by reference. While RefreshFields has it set, filling the field
    // writes nothing back to the macro.
    ClampWhileTyping(repeatEdit_, 1, 255, updatingFields_, [this](int value) {
        editor_.SetRepeatText(FromQString(QString::number(value)));
    });
    // Four characters allow up to 9999; the clamp keeps 1 to 1000, so 1500 becomes 1000. The value
    // goes straight into the working copy.
    fixedDelayEdit_ = MakeNumberEdit(this, 4);
    PlaceOn(fixedDelayEdit_, s, u"Edit_Fixed_Delay");
    ClampWhileTyping(fixedDelayEdit_, 1, 1000, updatingFields_,
                     [this](int value) { library_.CurrentMacro().SetFixedDelay(value); });

    steps_->CreateDelayEditor();
}

void TFormSetup::LoadInsertPage() {
    // The page works on the window's own objects by reference and asks for changes outside its own
    // skins through these callbacks. Clicks on its skins come back to Dispatch, which finishes an
    // open delay edit before it passes them to the page.
    insertContext_.reset(new MacroInsertPageContext{
        .host = host_,
        .skinHost = skinHost_,
        .skin = *skin_,
        .form = *this,
        .library = library_,
        .editor = editor_,
        .recorder = recorder_,
        .skinsFolder = skinsFolder_,
        .elementClicked = [this](TSkin& skin, TSkinButton& e) { Dispatch(skin, e); },
        .recordingChanged = [this](bool was) { AfterRecordingChanged(was); },
        .updateEnabling = [this] { UpdateEnabling(); },
        .showPlaybackFields = [this](bool shown) { ShowPlaybackFields(shown); },
        .chooseInsertMode = [this](TSkin& skin) { PopupInsertModeMenu(skin); },
        .refresh =
            [this] {
                RefreshLists();
                RefreshFields();
            },
        .focusSteps = [this] { steps_->Focus(); },
    });
    // The result is not needed here, as IsLoaded is asked when the page is about to be shown.
    insertPage_->Open(*insertContext_);
}

void TFormSetup::ShowPlaybackFields(bool shown) {
    // Reached through the insert page's context, which is made after both fields, so they are used
    // without a null test.
    if (!shown) {
        repeatEdit_->hide();
        fixedDelayEdit_->hide();
        return;
    }
    repeatEdit_->show();
    fixedDelayEdit_->show();
    // The fields are laid on their elements again when they come back, so that they match the
    // skin's current placement.
    PlaceOn(repeatEdit_, *skin_, u"Edit_Times");
    PlaceOn(fixedDelayEdit_, *skin_, u"Edit_Fixed_Delay");
}

// ---------------------------------------------------------------------------------------------
// Refresh of an open window (reconciliation of assignments)

MacroWindowRefresh::State TFormSetup::RefreshState() const {
    // Only the manager and select modes show the library, so the dialog modes count as closed. An
    // open window is kPreparing from OpenMode until ShowMacroManager has shown it.
    if (!open_ || (mode_ != kModeMacroManager && mode_ != kModeMacroSelect)) {
        return State::kClosed;
    }
    return preparing_ ? State::kPreparing : State::kVisible;
}

// Brings an open window back in line with the library. The insert page is closed and a recording
// stopped first, because both depend on the selection that ReselectByName is about to settle
// again. AfterRecordingChanged gets true, the state from before the stop.
void TFormSetup::CarryOutRefresh() {
    if (!open_) return;
    if (insertPage_->Variant() != 0) ShowInsertPage(0);
    if (recorder_.IsRecording()) {
        recorder_.StartStopRecording(false);
        AfterRecordingChanged(true);
    }
    editor_.ReselectByName(true);
    RefreshLists();
    RefreshFields();
    UpdateEnabling();
}

// ---------------------------------------------------------------------------------------------
// Element clicks

void TFormSetup::ClickElement(TSkin& skin, std::u16string_view name) {
    const TSkinButton* e = skin.FindElement(name);
    if (!e) return;
    const int x = (e->bounds.left + e->bounds.right) / 2;
    const int y = (e->bounds.top + e->bounds.bottom) / 2;
    // Plays a whole click at the middle of the element; left 10 and right 30 give x = 20. The
    // pointer arrives, the button goes down and up, and the last call moves the pointer far
    // outside so that the element does not stay hovered.
    skin.MouseInput(x, y, false);
    skin.MouseInput(x, y, true);
    skin.MouseInput(x, y, false);
    skin.MouseInput(-1000, -1000, false);
}

// Receives the clicks of the main skin and of the insert page's skins. Ok and Cancel only set the
// result; the skins are freed later, when ShowMacroManager calls CloseMode, so skin and element
// stay valid during this call.
void TFormSetup::Dispatch(TSkin& skin, TSkinButton& element) {
    if (!open_) return;
    // A delay still being edited is stored first, so that Ok, a deletion or a move works on the
    // finished step.
    if (steps_->IsEditingDelay()) steps_->FinishDelayEdit(true);
    if (&skin != skin_.get()) {
        insertPage_->ElementClicked(skin, element);
        return;
    }
    const std::u16string& name = element.name;
    if (name == u"Ok") {
        OkClicked();
        return;
    }
    if (name == u"Cancel" || name == u"Exit") {
        recorder_.SetHookWish(false, true);
        Done(kDialogOtherButton);
        return;
    }
    if (mode_ == kModeMacroManager) {
        DispatchManager(element);
    } else if (mode_ == kModeMacroSelect) {
        DispatchSelect(element);
    } else if (page_) {
        page_->ElementClicked(element);
    }
}

// Closes the dialog whether or not the commit succeeds. A failed commit ends as
// kDialogOtherButton, and the caller's record stays as it was.
void TFormSetup::OkClicked() {
    bool ok = false;
    if (mode_ == kModeMacroManager) {
        // A name still being typed is entered first, so that Commit comes after the renaming.
        if (names_->IsRenaming()) names_->NameEnter();
        ok = editor_.Commit();
        // OK confirms what was done to the library in this window (the edited macro, deletions,
        // imports) even when no macro is selected for the record. A library that cannot be
        // written stays in memory for this run; the user is told.
        bool saved = true;
        const auto save = [&] { saved = editor_.SaveLibrary(); };
        // saved is a local captured by reference and read just below, so a saveStep_ has to run
        // the save before it returns.
        if (saveStep_)
            saveStep_(save);
        else
            save();
        if (!saved)
            host_.ShowMessageBox("skin_message_hint.ini", Text(kTextMacrosNotSaved), u"", 1);
    } else if (mode_ == kModeMacroSelect) {
        ok = editor_.Commit();
    } else if (page_) {
        ok = page_->Commit();
    }
    recorder_.SetHookWish(false, true);
    Done(ok ? kDialogFirstButton : kDialogOtherButton);
}

// A toggle has already changed when its click arrives, so element.checked is the new state.
// UpdateEnabling runs at the end for each click, as these actions change what is allowed next.
void TFormSetup::DispatchManager(TSkinButton& element) {
    const std::u16string& n = element.name;
    MacroRecord& m = library_.CurrentMacro();
    if (n == u"BUTTON_New") {
        names_->NewMacroClicked();
    } else if (n == u"BUTTON_Delete") {
        names_->DeleteMacroClicked();
    } else if (n == u"BUTTON_Copy") {
        names_->CopyMacroClicked();
    } else if (n == u"BUTTON_ExportMacro") {
        names_->ExportClicked(*skin_);
    } else if (n == u"BUTTON_ImportMacro") {
        names_->ImportClicked(*skin_);
    } else if (n == u"BUTTON_Start_Record" || n == u"BUTTON_Record_Start" ||
               n == u"BUTTON_Record_Stop") {
        RecordButtonClicked();
    } else if (n == u"BUTTON_Delay_ON_OFF") {
        // Only kRecordDelays changes here; kRecordFixedDelay is left alone. Switching delays off
        // and on again therefore returns to the fixed choice, while BUTTON_Delay_OFF in the group
        // clears both bits.
        m.recordFlags = static_cast<uint8_t>(element.checked ? (m.recordFlags | kRecordDelays)
                                                             : (m.recordFlags & ~kRecordDelays));
        RefreshFields();
    } else if (n == u"Macro_Select") {
        PopupMacroMenu(*skin_, u"Macro_Select");
    } else if (n == u"Insert_Delay") {
        steps_->InsertDelayClicked(false);
    } else if (n == u"Macro_Item_Delete") {
        steps_->DeleteStepsClicked();
    } else if (n == u"Macro_Item_Delete_All") {
        steps_->DeleteAllClicked();
    } else if (n == u"Macro_Item_Insert") {
        editor_.DropBackup();
        // The insert mode picks the page: modes 0 and 1 give 1, the record page, and modes 2 and 3
        // give 2, the delay page. An unchecked toggle passes 0 and closes it.
        ShowInsertPage(element.checked ? (insertPage_->InsertMode() >> 1) + 1 : 0);
    } else if (n == u"Macro_Item_Up") {
        steps_->MoveStepsClicked(-1);
    } else if (n == u"Macro_Item_Down") {
        steps_->MoveStepsClicked(1);
    } else if (n == u"Insert Mode Select") {
        // This is the rule UpdateEnabling applies to the same element, so the menu cannot open the
        // page when the toggle could not.
        if (insertPage_->Variant() == 0 &&
            editor_.UpdateStepEditing(recorder_.IsRecording(), insertPage_->IsLoaded())
                .insertPage) {
            PopupInsertModeMenu(*skin_);
        }
    } else if (n == u"BUTTON_Delay_ON" || n == u"BUTTON_Delay_OFF" ||
               n == u"BUTTON_Delay_ON_FIXED") {
        SetRecordFlagsFromDelayGroup(m.recordFlags, n);
        RefreshFields();
    } else if (n == u"Record After" || n == u"Record Before") {
        // Only recording after has a flag; before is its absence, and RefreshFields reads it back
        // the same way.
        m.recordFlags =
            static_cast<uint8_t>(n == u"Record After" ? (m.recordFlags | kRecordAfter)
                                                      : (m.recordFlags & ~kRecordAfter));
    } else if (n == u"BUTTON_LoopTimes") {
        editor_.SetRepeatMode(MacroEditor::RepeatMode::kTimes);
    } else if (n == u"BUTTON_LoopTimes_Until_Press") {
        editor_.SetRepeatMode(MacroEditor::RepeatMode::kUntilPress);
    } else if (n == u"BUTTON_LoopTimes_Until_Release") {
        editor_.SetRepeatMode(MacroEditor::RepeatMode::kUntilRelease);
    }
    UpdateEnabling();
}

void TFormSetup::DispatchSelect(TSkinButton& element) {
    const std::u16string& n = element.name;
    // Either spelling of the name is accepted, and the clicked one is passed on so that the menu
    // opens under it.
    if (n == u"Macro Select" || n == u"Macro_Select") {
        PopupMacroMenu(*skin_, n);
    } else if (n == u"Repeat Times") {
        editor_.SetRepeatMode(MacroEditor::RepeatMode::kTimes);
    } else if (n == u"Repeat Always") {
        editor_.SetRepeatMode(MacroEditor::RepeatMode::kUntilPress);
    } else if (n == u"Repeat Break") {
        editor_.SetRepeatMode(MacroEditor::RepeatMode::kUntilRelease);
    }
}

// ---------------------------------------------------------------------------------------------
// Menus

QAction* TFormSetup::RunMenu(QMenu* menu, QPoint globalPos) {
    // A menuRunner_ takes the place of the real popup when set. The callers here take a null
    // action as nothing chosen.
    if (menuRunner_) return menuRunner_(menu, globalPos);
    return menus_.Popup(menu, globalPos);
}

// Gives the global point just under an element and, as a side effect, sets the menus' minimum
// width to the element's. QRect::bottomLeft is the last row inside: for a top of 100 and a height
// of 20 it is 119, and the added 1 gives 120. Without the element, the owner's top left corner is
// used and the width is left alone.
QPoint TFormSetup::BelowElement(TSkin& skin, std::u16string_view element) const {
    const TSkinButton* e = skin.FindElement(element);
    QWidget* owner = skin.OwnerForm() ? skin.OwnerForm() : const_cast<TFormSetup*>(this);
    if (!e) return owner->mapToGlobal(QPoint(0, 0));
    const QRect r = skin.ViewRect(e->bounds);
    menus_.SetMenuMinimumWidth(r.width());
    return owner->mapToGlobal(r.bottomLeft() + QPoint(0, 1));
}

void TFormSetup::PopupMacroMenu(TSkin& skin, std::u16string_view element) {
    std::unique_ptr<QMenu> menu(menus_.CreatePopupMenu(this));
    for (int i = 0; i < library_.Count(); ++i) {
        QAction* a = menu->addAction(ToQString(MenuCaption(library_.NameAt(i))));
        // The library index travels with the action, so macros with equal captions can still be
        // told apart.
        a->setData(i);
    }
    QAction* chosen = RunMenu(menu.get(), BelowElement(skin, element));
    // The popup held the mouse while it was open, so the skin's pointer state is reset even when
    // nothing was chosen. The chosen action belongs to menu, which lives until the function ends.
    skin.ResetMouse();
    if (chosen) names_->MacroChosen(chosen->data().toInt());
}

void TFormSetup::PopupInsertModeMenu(TSkin& skin) {
    if (!insertPage_->IsLoaded()) return;
    std::unique_ptr<QMenu> menu(menus_.CreatePopupMenu(this));
    for (int tag = 0; tag < 4; ++tag) {
        QAction* a = menu->addAction(ToQString(MenuCaption(Text(InsertModeText(tag)))));
        a->setData(tag);
    }
    QAction* chosen = RunMenu(menu.get(), BelowElement(skin, u"Insert Mode Select"));
    skin.ResetMouse();
    if (!chosen) return;
    // Choosing a mode also opens its page, even if that mode was set already: tag 3 gives (3 >> 1)
    // + 1 = 2, the delay page.
    insertPage_->SetInsertMode(chosen->data().toInt());
    ShowInsertPage((insertPage_->InsertMode() >> 1) + 1);
}

// ---------------------------------------------------------------------------------------------
// Recording

void TFormSetup::RecordButtonClicked() {
    // Taken before the toggle, because AfterRecordingChanged compares the old state with the new
    // one.
    const bool was = recorder_.IsRecording();
    if (!recorder_.ToggleFromRecordButton()) {
        host_.ShowMessageBox("skin_message_hint.ini", Text(kTextSelectMacroBeforeRecording), u"",
                             1);
        // The click has already checked the button, so a refused start has to uncheck it.
        skin_->SetChecked(u"BUTTON_Start_Record", false);
        skin_->SetChecked(u"BUTTON_Record_Start", false);
        skin_->ResetMouse();
        return;
    }
    AfterRecordingChanged(was);
    steps_->Focus();
}

// Common follow-up to a start or stop, from the main page or the insert page; wasRecording is the
// state from before. If nothing changed, the focus stays and RecordingEnded is not called, and
// only the display is brought up to date.
void TFormSetup::AfterRecordingChanged(bool wasRecording) {
    const bool recording = recorder_.IsRecording();
    // The lists are disabled while recording; the window itself takes the focus first, so that
    // it does not pass on to the name field (keys are recorded, never typed, meanwhile).
    if (recording && !wasRecording && isVisible()) setFocus(Qt::OtherFocusReason);
    if (skin_) {
        // A recording started by the insert page belongs to that page and does not turn the main
        // button into Stop.
        const bool shown = recording && !recorder_.IsInsertRecording();
        skin_->SetChecked(u"BUTTON_Start_Record", shown);
        skin_->SetChecked(u"BUTTON_Record_Start", shown);
        SetCaption(*skin_, u"BUTTON_Start_Record", shown ? kTextStop : kTextStart, 9);
        skin_->SetDragEnabled(!recording);
    }
    if (wasRecording && !recording) insertPage_->RecordingEnded();
    steps_->UpdateVisibleRows();
    RefreshLists();
    RefreshFields();
    UpdateEnabling();
}

// Takes one key event in the form of the keyboard hook and returns true if the key must not reach
// a widget. The recorder decides whether the key is captured for a mode page or recorded as a
// step; the window only acts on the outcome.
bool TFormSetup::MacroKeyEvent(uint32_t virtualKey, uint32_t scanCode, uint32_t flags) {
    if (!open_) return false;
    KeyEventContext context;
    context.windowActive = IsActiveMacroWindow();
    QWidget* capture = page_ ? page_->CaptureField() : nullptr;
    context.captureFocused = capture && capture->isVisible() && capture->hasFocus();
    // Read before the call, since the key itself may stop the recording and then still needs the
    // full follow-up.
    const bool wasRecording = recorder_.IsRecording();
    const KeyEventOutcome outcome = recorder_.MacroKeyEvent(virtualKey, scanCode, flags, context);
    if (outcome.captured && page_) page_->KeyCaptured(outcome.captureName, outcome.captureWord);
    if (wasRecording && outcome.accepted) {
        if (outcome.stoppedRecording) {
            AfterRecordingChanged(true);
        } else {
            // The recording goes on, so its buttons keep their state; the lists and the insert
            // page's enabling are enough here.
            RefreshLists();
            insertPage_->UpdateEnabling();
        }
    }
    return outcome.withhold;
}

bool TFormSetup::IsActiveMacroWindow() const {
    // The skin host answers whether a window is the foreground one (the real one asks Qt's
    // active window); everything that depends on the window being active asks it.
    return isVisible() && skinHost_.IsForeground(this);
}

// ---------------------------------------------------------------------------------------------
// The insert page

void TFormSetup::ShowInsertPage(int variant) {
    if (!insertPage_->IsLoaded()) {
        // The click has already checked the toggle, but no page will open to match it.
        if (skin_) skin_->SetChecked(u"Macro_Item_Insert", false);
        return;
    }
    insertPage_->Show(variant);
}

// ---------------------------------------------------------------------------------------------
// Fields, lists and enabling

void TFormSetup::RefreshFields() {
    if (!skin_) return;
    const MacroRecord& m = library_.CurrentMacro();
    // With nothing selected the name shows empty, whatever the working copy still holds.
    const std::u16string name = library_.HasSelection() ? m.Name() : std::u16string();
    skin_->SetText(u"Macro Select", name);
    skin_->SetText(u"Macro_Select", name);
    const MacroEditor::RepeatMode mode = editor_.CurrentRepeatMode();
    if (mode_ == kModeMacroSelect) {
        skin_->SetChecked(mode == MacroEditor::RepeatMode::kTimes        ? u"Repeat Times"
                          : mode == MacroEditor::RepeatMode::kUntilPress ? u"Repeat Always"
                                                                         : u"Repeat Break",
                          true);
        // The select mode has none of the fields below.
        return;
    }
    // setText emits textChanged, and the handlers from ClampWhileTyping would write the shown
    // values back into the macro. The flag must surround these calls and fall right after them, or
    // the user's own typing would be ignored.
    updatingFields_ = true;
    names_->ShowName(name);
    if (repeatEdit_) repeatEdit_->setText(ToQString(editor_.RepeatText()));
    if (fixedDelayEdit_) fixedDelayEdit_->setText(QString::number(m.FixedDelay()));
    updatingFields_ = false;
    names_->CheckName();
    ShowDelayGroup(*skin_, m.recordFlags);
    skin_->SetChecked((m.recordFlags & kRecordAfter) ? u"Record After" : u"Record Before", true);
    skin_->SetChecked(mode == MacroEditor::RepeatMode::kTimes ? u"BUTTON_LoopTimes"
                      : mode == MacroEditor::RepeatMode::kUntilPress
                          ? u"BUTTON_LoopTimes_Until_Press"
                          : u"BUTTON_LoopTimes_Until_Release",
                      true);
}

void TFormSetup::RefreshLists() {
    names_->Sync();
    steps_->Sync();
}

void TFormSetup::UpdateEnabling() {
    // Only the manager has these elements; in the other modes the call has no effect.
    if (!skin_ || mode_ != kModeMacroManager) return;
    TSkin& s = *skin_;
    const bool selected = library_.HasSelection();
    const bool recording = recorder_.IsRecording();
    const bool inserting = recorder_.IsInsertRecording();
    const bool pageOpen = insertPage_->Variant() != 0;
    const bool unnamed = library_.FirstUnnamedMacro() >= 0;
    // The library buttons, the playback fields, the lists and Ok wait until no recording runs and
    // the insert page is closed.
    const bool idle = !recording && !pageOpen;
    // A full library still lets New and Import through while it holds an unnamed macro, whereas
    // Copy below needs a free place in any case.
    const bool canAdd = library_.Count() < kMacroLibraryCapacity || unnamed;

    s.SetEnabled(u"BUTTON_Delete", idle && selected);
    s.SetEnabled(u"BUTTON_ExportMacro",
                 idle && selected && !library_.CurrentMacro().Name().empty());
    s.SetEnabled(u"BUTTON_Copy", idle && selected && library_.Count() <= kMacroLibraryCapacity - 1);
    s.SetEnabled({u"BUTTON_New", u"BUTTON_ImportMacro"}, idle && canAdd);
    const bool fields = idle && selected;
    s.SetEnabled({u"BUTTON_Delay_ON_OFF", u"BUTTON_Delay_ON", u"BUTTON_Delay_OFF",
                  u"BUTTON_Delay_ON_FIXED", u"Record After", u"Record Before", u"BUTTON_LoopTimes",
                  u"BUTTON_LoopTimes_Until_Press", u"BUTTON_LoopTimes_Until_Release"},
                 fields);
    if (repeatEdit_) repeatEdit_->setEnabled(fields);
    if (fixedDelayEdit_) fixedDelayEdit_->setEnabled(fields);
    // The name field stays enabled during a recording from the main page; AfterRecordingChanged
    // moves the focus to the window so that the recorded keys are not typed into it.
    names_->EnableNameField(!inserting && !pageOpen);
    s.SetEnabled(u"Macro_Select", !inserting && !recording && !pageOpen && library_.Count() > 0);

    // Record buttons: Start toggles, Start / Stop follow the state.
    s.SetEnabled(u"BUTTON_Start_Record", !pageOpen);
    s.SetEnabled(u"BUTTON_Record_Start", !pageOpen && !recording);
    s.SetEnabled(u"BUTTON_Record_Stop", !pageOpen && recording);
    // A commit therefore cannot fall into a running recording or an insert that has not been
    // confirmed yet.
    s.SetEnabled(u"Ok", idle);

    names_->EnableList(idle);
    steps_->SetEnabled(idle);

    // The editor answers which step actions are possible now; an open insert page switches them
    // off, apart from the toggle that closes it.
    const StepEditingState st = editor_.UpdateStepEditing(recording, insertPage_->IsLoaded());
    s.SetEnabled(u"Insert_Delay", !pageOpen && st.insertDelay);
    s.SetEnabled(u"Macro_Item_Delete", !pageOpen && st.deleteSteps);
    s.SetEnabled(u"Macro_Item_Up", !pageOpen && st.moveUp);
    s.SetEnabled(u"Macro_Item_Down", !pageOpen && st.moveDown);
    s.SetEnabled(u"Macro_Item_Delete_All", !pageOpen && st.deleteAll);
    // While the page is open its toggle closes it again (unless a recording runs).
    s.SetEnabled(u"Macro_Item_Insert", pageOpen ? !recording : st.insertPage);
    // The main page's insert mode menu opens the page as well, so it follows the toggle's rule;
    // once the page is open, the page's own menu is the one to use.
    s.SetEnabled(u"Insert Mode Select", !pageOpen && st.insertPage);
    insertPage_->UpdateEnabling();
}

// ---------------------------------------------------------------------------------------------
// Drawing the lists

QImage TFormSetup::RenderWindow() {
    return grab().toImage();
}

// ---------------------------------------------------------------------------------------------
// Application-wide input: key capture and the presses that finish in-place edits

void TFormSetup::HandleKey(QKeyEvent* key, bool& withhold) {
    const bool release = key->type() == QEvent::KeyRelease;
    QWidget* capture = page_ ? page_->CaptureField() : nullptr;
    const bool captureFocused = capture && capture->isVisible() && capture->hasFocus();
    // Such releases do not reach the recorder, so a held key counts as pressed until its real
    // release.
    if (key->isAutoRepeat() && release) {
        // Auto-repeat arrives as release + press pairs here; the hook sees only repeated presses.
        withhold = IsActiveMacroWindow() && (captureFocused || recorder_.IsRecording());
        return;
    }
    Set1ScanCode code;
    // Brings Qt's native code into the set-1 form the recorder expects. Off Windows it is an xkb
    // key code: 38 minus 8 is evdev 30, which is its own set-1 code, while 105 gives evdev 97,
    // which the table turns into 0x1D with the extended flag.
    if (QGuiApplication::platformName() == QStringLiteral("windows")) {
        code = Set1FromWindowsScanCode(key->nativeScanCode(), key->nativeVirtualKey());
    } else {
        code = Set1FromXkbKeycode(key->nativeScanCode());
    }
    uint32_t flags = code.flags;
    if (release) flags |= kHookFlagReleased;
    withhold = MacroKeyEvent(code.virtualKey, code.scanCode, flags);
}

// Ends an in-place edit when the user presses elsewhere. It returns false on each path, and the
// press still does its normal work at its target.
bool TFormSetup::HandleOutsidePress(QObject* watched, QMouseEvent* press) {
    // Qt offers an ignored press to the parent widgets in turn, and each offer passes the
    // application filter. Time, position and button mark them as one press, so only the first,
    // innermost receiver is judged.
    const PressStamp stamp{press->timestamp(), press->globalPosition().toPoint(),
                           static_cast<int>(press->button())};
    if (stamp == lastPress_) return false;
    lastPress_ = stamp;
    const bool left = press->button() == Qt::LeftButton;
    const bool right = press->button() == Qt::RightButton;
    if (!left && !right) return false;
    if (!IsActiveMacroWindow() || recorder_.IsRecording()) return false;
    QWidget* target = qobject_cast<QWidget*>(watched);
    auto inside = [target](QWidget* w) {
        return w && target && (target == w || w->isAncestorOf(target));
    };
    // An open delay edit: left acts as Enter, right as Escape.
    QLineEdit* delayEditor = steps_->DelayEditor();
    if (delayEditor && delayEditor->isVisible() && target && !inside(delayEditor)) {
        steps_->FinishDelayEdit(left);
    }
    QLineEdit* nameEdit = names_->NameEdit();
    if (!names_->IsRenaming() || !nameEdit || !nameEdit->isVisible() || !nameEdit->isEnabled()) {
        return false;
    }
    if (!target || inside(nameEdit)) return false;
    if (names_->NameFieldPlaced()) {
        // Here the lists and the delay editor can be used without ending the renaming.
        if (inside(names_->List()) || inside(steps_->List()) || inside(delayEditor)) return false;
        // Nothing is selected and nothing is typed, so there is no name to enter.
        if (!library_.HasSelection() && nameEdit->text().isEmpty()) return false;
        if (skin_ && target == skin_->ImageControl()) {
            // Element bounds are in skin units, so the position in the view is scaled back before
            // the test.
            const QPoint p = skin_->Scale().FromView(press->position().toPoint());
            auto hits = [&](std::u16string_view name) {
                const TSkinButton* e = skin_->FindElement(name);
                return e && e->visible && e->bounds.Contains(p.x(), p.y());
            };
            // The renaming is left open, and the click that follows reaches NewMacroClicked in
            // that state.
            if (left && hits(u"BUTTON_New")) return false;
            // The macro menu is about to open, so the typed name is dropped instead of entered.
            if (left && hits(u"Macro_Select")) {
                names_->NameEscape();
                return false;
            }
        }
    }
    if (left) {
        names_->NameEnter();
    } else {
        names_->NameEscape();
    }
    return false;
}

void TFormSetup::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // The keypad's Enter carries KeypadModifier, so that bit is masked out and the key counts as
    // plain. Shift+Enter does not and goes to the base class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (open_ && !preparing_ && plain &&
        (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->accept();
        DialogKey(key == Qt::Key_Escape);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Answers the dialog from the keyboard through the skin's own buttons, so a disabled Ok also
// blocks Enter. An open insert page takes the key for itself.
void TFormSetup::DialogKey(bool cancel) {
    // The first of the names that the skin has and that is usable gets the click.
    auto press = [](TSkin* skin, std::initializer_list<std::u16string_view> names) {
        if (!skin) return false;
        for (std::u16string_view name : names) {
            if (skin->IsEnabled(name)) {
                skin->FireEvent(name);
                return true;
            }
        }
        return false;
    };
    if (insertPage_->Variant() != 0) {
        insertPage_->DialogKey(cancel);
        return;
    }
    if (!cancel) {
        press(skin_.get(), {u"Ok"});
        return;
    }
    // A skin without its own close buttons closes as the window system would close it.
    if (!press(skin_.get(), {u"Cancel", u"Exit"}) && skin_ && !skin_->FindElement(u"Cancel") &&
        !skin_->FindElement(u"Exit")) {
        // Reached only if the skin has neither button; one that is there but disabled keeps the
        // dialog open.
        recorder_.SetHookWish(false, true);
        Done(kDialogOtherButton);
    }
}

// Sees the events of the whole application while a mode is open. Returning true keeps an event
// from its target; false lets it go on.
bool TFormSetup::eventFilter(QObject* watched, QEvent* event) {
    if (!open_) return false;
    switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Every key reaches the focus widget once (or the window without one); that is
            // where the capture looks at it, before the widget can act on it.
            QWidget* focus = QApplication::focusWidget();
            const bool firstReceiver =
                focus ? watched == focus
                      : (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow());
            if (!firstReceiver) return false;
            // hookOn_ is set by the recorder's callback. While it is off, keys skip capture and
            // recording and go on to the edit handling below.
            if (hookOn_) {
                if (event->type() == QEvent::ShortcutOverride) {
                    QWidget* capture = page_ ? page_->CaptureField() : nullptr;
                    const bool captureFocused =
                        capture && capture->isVisible() && capture->hasFocus();
                    // An accepted ShortcutOverride makes Qt deliver the key as a normal KeyPress
                    // instead of running a shortcut, and that press then goes through HandleKey.
                    if (IsActiveMacroWindow() && (captureFocused || recorder_.IsRecording())) {
                        event->accept();
                        return true;
                    }
                    return false;
                }
                bool withhold = false;
                HandleKey(key, withhold);
                if (withhold) return true;
            }
            // Enter and Escape are used up by the edit that has the focus. Passed on, they could
            // reach keyPressEvent and answer the whole dialog.
            if (event->type() == QEvent::KeyPress &&
                (watched == names_->NameEdit() || watched == steps_->DelayEditor())) {
                const int k = key->key();
                const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
                const bool escape = k == Qt::Key_Escape;
                if (!enter && !escape) return false;
                if (watched == names_->NameEdit()) {
                    if (enter)
                        names_->NameEnter();
                    else
                        names_->NameEscape();
                } else {
                    steps_->FinishDelayEdit(enter);
                }
                return true;
            }
            return false;
        }
        case QEvent::FocusOut:
            // Losing the focus stores the delay. The IsEditingDelay test keeps a focus loss after
            // Enter or Escape from finishing the edit a second time.
            if (watched == steps_->DelayEditor() && steps_->IsEditingDelay()) {
                steps_->FinishDelayEdit(true);
            }
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Qt also sends a press to the native window object, which is no widget and is skipped
            // here. The second press of a double click passes through, since the first one has
            // already been judged.
            if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
                HandleOutsidePress(watched, static_cast<QMouseEvent*>(event));
            }
            return false;
        default:
            return false;
    }
}

}  // namespace kt57::gui
