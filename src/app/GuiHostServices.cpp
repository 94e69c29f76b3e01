/*
 * Carries out the HostServices calls of the device code by forwarding each one to the window or
 * helper that owns the work, through pointers set after construction. While a pointer is null its
 * calls still get an answer: dialogs return 2, questions mostly false, texts come back empty.
 * Beyond forwarding, it counts the locks on the user interface and holds back message boxes about
 * failed saves and damaged files until that count is zero, then shows them from the event loop. It
 * also ties the folder lock to a firmware download: SetUpdateSkin takes it and ClearUpdateSkin
 * gives it up, so the two calls belong together.
 */
#include "app/GuiHostServices.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QWidget>

#include "app/AppWindows.h"
#include "app/ProfileSwitcher.h"
#include "app/TForm1.h"
#include "app/TFormHint.h"
#include "device/DeviceRegistry.h"
#include "macro/MacroAssignments.h"
#include "mouse/AssignmentEditing.h"
#include "mouse/AssignmentMenu.h"
#include "mouse/TClassDeviceKT57Mx.h"
#include "skin/TSkinView.h"
#include "support/LanguageState.h"
#include "support/LanguageTextIds.h"

namespace kt57::gui {

GuiHostServices::GuiHostServices(platform::EventLoop& loop, platform::HidController& controller,
                                 LanguageState& language)
    : loop_(loop), controller_(controller), language_(language) {}

GuiHostServices::~GuiHostServices() = default;

// The pointers are only stored, never deleted here, so the windows must outlive their use through
// this host. Null is accepted for each of them.
void GuiHostServices::SetWindows(MacroManagerWindow* macro, TFormHint* hint, EditDialogWindow* edit,
                                 UpdateWindow* update) {
    macro_ = macro;
    hint_ = hint;
    edit_ = edit;
    update_ = update;
}

// Without a main window the answer is true, since nothing can have been locked yet.
bool GuiHostServices::IsUserInterfaceEnabled() const {
    return !main_ || main_->IsUserInterfaceEnabled();
}

std::u16string GuiHostServices::LanguageText(int index) const {
    return language_.LanguageText(index);
}

std::string GuiHostServices::LanguageCode(bool first) const {
    return language_.LanguageCode(first);
}

// Only a TClassDeviceKT57Mx has the storage the text is read from; a null device or one of another
// class gives an empty text.
std::u16string GuiHostServices::AssignmentText(TClassDevice* device, int entry) const {
    auto* mouse = dynamic_cast<TClassDeviceKT57Mx*>(device);
    if (!mouse) return {};
    return kt57::AssignmentText(
        mouse->Storage(), entry, [this](int i) { return language_.LanguageText(i); }, macros_);
}

std::u16string GuiHostServices::MacroDisplayText(int kind, const AssignmentEntry* entry) const {
    if (!entry || !macros_) return {};
    return macros_->MacroDisplayText(kind, *entry);
}

WindowRect GuiHostServices::MainWindowBounds() const {
    if (!main_) return {};
    const QRect r = main_->geometry();
    // QRect::right() and bottom() name the last pixel inside, so one is added to get the edge just
    // past it: a window at left 100 and 300 wide has right() 399 and yields 400.
    return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

bool GuiHostServices::IsMainWindowVisible() const {
    return main_ && main_->isVisible();
}

int GuiHostServices::MainWindowState() const {
    if (!main_) return 0;
    // Minimized is tested first because Qt can keep the maximized flag set on a minimized window;
    // such a window counts as 1.
    if (main_->isMinimized()) return 1;
    if (main_->isMaximized()) return 2;
    return 0;
}

std::u16string GuiHostServices::MainFontName() const {
    return main_ ? main_->font().family().toStdU16String() : std::u16string();
}

int GuiHostServices::MainFontCharset() const {
    // Taken from the language, not from the window's font, so it is available before the main
    // window exists.
    return language_.LanguageFontCharset();
}

void GuiHostServices::CloseWindows(bool all) {
    if (main_) main_->CloseWindows(all);
}

// Calls nest: each off adds a lock and each on removes one, never going below zero. After off,
// off, on the count is 1 and pending boxes stay back; the second on brings it to 0 and releases
// them. The main window is told of every call, not only the outermost.
void GuiHostServices::EnableUserInterface(bool on) {
    if (on) {
        if (uiLocks_ > 0) --uiLocks_;
    } else {
        ++uiLocks_;
    }
    if (main_) main_->EnableUserInterface(on);
    if (on && uiLocks_ == 0) {
        ShowPendingSaveFailure();
        ShowPendingFileProblems();
    }
}

void GuiHostServices::ReportFileProblem(const std::u16string& text) {
    // Queued first, then offered for showing: a text that arrives while a showing is already
    // posted is picked up by that same one.
    fileProblems_.push_back(text);
    ShowPendingFileProblems();
}

void GuiHostServices::StartupFinished() {
    startupFinished_ = true;
    ShowPendingFileProblems();
}

void GuiHostServices::ShowPendingFileProblems() {
    if (fileProblems_.empty() || !startupFinished_ || uiLocks_ > 0 || fileProblemsPosted_) return;
    fileProblemsPosted_ = true;
    // The posted call can run after this host is gone. The weak pointer expires together with
    // alive_, so the call returns before it touches any member.
    std::weak_ptr<bool> alive = alive_;
    loop_.Post([this, alive] {
        if (alive.expired()) return;
        // Cleared before the lock check, so that when the call backs out here, the unlock that
        // brings the count to zero can post again.
        fileProblemsPosted_ = false;
        if (uiLocks_ > 0) return;
        std::vector<std::u16string> texts;
        // The texts are moved to a local list because a report may arrive while a box is open; it
        // would otherwise change the vector being walked. The emptied queue also keeps a text from
        // being shown twice.
        texts.swap(fileProblems_);
        for (const std::u16string& text : texts) {
            fileProblemsShown_.push_back(text);
            ShowMessageBox("skin_message_hint.ini", text, u"", 1);
        }
    });
}

void GuiHostServices::ReportSaveFailure() {
    // A flag rather than a counter: three failed saves before the box appears still give one box.
    saveFailurePending_ = true;
    ShowPendingSaveFailure();
}

void GuiHostServices::ShowPendingSaveFailure() {
    if (!saveFailurePending_ || uiLocks_ > 0 || saveFailurePosted_) return;
    // Posted: the caller (a write, an attachment) finishes before the box waits for the user.
    saveFailurePosted_ = true;
    std::weak_ptr<bool> alive = alive_;
    loop_.Post([this, alive] {
        if (alive.expired()) return;
        saveFailurePosted_ = false;
        // A write that began meanwhile shows it when it ends.
        if (!saveFailurePending_ || uiLocks_ > 0) return;
        // Reset before the box opens, so a save that fails while the user is reading it gets a box
        // of its own.
        saveFailurePending_ = false;
        ++saveFailureBoxes_;
        ShowMessageBox("skin_message_hint.ini", LanguageText(kTextDataWriteFailed), u"", 1);
    });
}

bool GuiHostServices::SetKeyboardHook(bool on) {
    // The key capture of the macro window is an application-wide event filter of its own; the
    // host only remembers the wish.
    keyboardHook_ = on;
    return true;
}

void GuiHostServices::SetShellHook(bool active, bool remember) {
    // Without a switcher the request is dropped, not kept for later.
    if (switcher_) switcher_->SetShellHook(active, remember);
}

void GuiHostServices::RefreshProfileMenu() {
    if (main_) main_->RefreshProfileMenu();
}

void GuiHostServices::SetUpdateCount(int count) {
    if (main_) main_->SetUpdateCount(count);
}

std::unique_ptr<platform::Timer> GuiHostServices::CreateTimer(uint32_t intervalMs, bool enabled,
                                                              std::function<void()> handler) {
    auto timer = loop_.CreateTimer();
    timer->SetInterval(intervalMs);
    timer->SetHandler(std::move(handler));
    // Enabled last, once interval and handler are in place, so the timer cannot fire without a
    // handler.
    timer->SetEnabled(enabled);
    return timer;
}

bool GuiHostServices::HandleAssignmentMenuItem(int itemTag, int entry, AssignmentEntry* record) {
    return main_ && main_->HandleAssignmentMenuItem(itemTag, entry, record);
}

bool GuiHostServices::ExportProfile(int profile) {
    return main_ && main_->ExportProfile(profile);
}

bool GuiHostServices::ImportProfile(int profile) {
    return main_ && main_->ImportProfile(profile);
}

bool GuiHostServices::RunFirmwareUpdate(TClassDevice* device, const std::string& fileName) {
    return update_ && update_->RunFirmwareUpdate(device, fileName);
}

void GuiHostServices::SetProgressRange(int minimum, int maximum) {
    progress_.SetProgressRange(minimum, maximum);
}

void GuiHostServices::SetProgressPosition(int position) {
    progress_.SetProgressPosition(position);
}

void GuiHostServices::FillProgress() {
    progress_.FillProgress();
}

void GuiHostServices::ShowUpdateStatus(int languageIndex) {
    progress_.ShowUpdateStatus(languageIndex);
}

void GuiHostServices::SetUpdateSkin(SkinView* skin, const std::string& statusElement,
                                    const std::string& progressElement) {
    // The download of a firmware update begins (the user has confirmed it): it holds the
    // folder's lock until it ends. When another program keeps the lock, the update is called
    // off before anything is sent: without a device under update the download stops at once.
    if (IsFirmwareUpdateRunning() && main_ && !firmwareStep_) {
        // firmwareStep_ records that this host began the step, so a second call during the same
        // update does not begin another one that nobody would end.
        if (main_->BeginFolderStep())
            firmwareStep_ = true;
        else
            SetFirmwareUpdate(false, nullptr);
    }
    // No skin of its own: the update shows on the main window's elements.
    if (!skin && Registry()) skin = Registry()->MainSkin();
    progress_.SetUpdateSkin(skin, statusElement, progressElement);
}

void GuiHostServices::ClearUpdateSkin() {
    progress_.ClearUpdateSkin();
    // Ends only the step begun in SetUpdateSkin; an update that never got the lock has nothing to
    // give back.
    if (firmwareStep_) {
        firmwareStep_ = false;
        if (main_) main_->EndFolderStep();
    }
}

bool GuiHostServices::ChooseColour(uint32_t& colour, int kind, uint8_t* extra) {
    return edit_ && edit_->ChooseColour(colour, kind, extra);
}

void GuiHostServices::ShowPlainMessage(const std::string& text) {
    // Recorded even when quiet, so PlainMessages() lists the text whether or not a box was shown.
    // The box has no parent, as it may be needed before the main window exists.
    plainMessages_.push_back(text);
    if (!quietPlain_) QMessageBox::critical(nullptr, QString(), QString::fromStdString(text));
}

int GuiHostServices::ShowMessageBox(const std::string& skinIni, const std::u16string& text,
                                    const std::u16string& caption, int) {
    // 2 is the cancelled answer, so a caller that asks a question without a message window gets no
    // consent.
    return hint_ ? hint_->ShowMessageBox(skinIni, text, caption) : 2;
}

int GuiHostServices::ShowEditDialog(int mode, AssignmentEntry* record) {
    return edit_ ? edit_->ShowEditDialog(mode, record) : 2;
}

int GuiHostServices::OpenProfileManager() {
    return edit_ ? edit_->OpenProfileManager() : 2;
}

int GuiHostServices::ShowProfileManager(int profile) {
    return edit_ ? edit_->ShowProfileManager(profile) : 2;
}

int GuiHostServices::ShowLightSyncDialog(const std::string& skinIni, LightSyncBlock* block) {
    return edit_ ? edit_->ShowLightSyncDialog(skinIni, block) : 2;
}

int GuiHostServices::ShowColourDialog() {
    return edit_ ? edit_->ShowColourDialog() : 2;
}

void GuiHostServices::SetLightSyncIcons(uint32_t typeMask, bool preview) {
    if (edit_) edit_->SetLightSyncIcons(typeMask, preview);
}

int GuiHostServices::ShowMacroManager(int mode, AssignmentEntry* record) {
    return macro_ ? macro_->ShowMacroManager(mode, record) : 2;
}

void GuiHostServices::MacroKeyEvent(uint16_t keyCode, bool down) {
    if (macro_) macro_->MacroKeyEvent(keyCode, down);
}

bool GuiHostServices::RefreshMacroAssignment(AssignmentEntry* record) {
    if (!record || !macros_) return false;
    // The copy is compared with the record after the refresh, so the result tells whether anything
    // changed, not whether the call worked. A null record or missing macro assignments count as
    // unchanged.
    const AssignmentEntry before = *record;
    macros_->RefreshMacroAssignment(*record);
    return !(before == *record);
}

bool GuiHostServices::RelinkMacroAssignment(AssignmentEntry* record) {
    if (!record || !macros_) return false;
    // Reports a change by the same before-and-after comparison as RefreshMacroAssignment.
    const AssignmentEntry before = *record;
    macros_->RelinkMacroAssignment(*record);
    return !(before == *record);
}

bool GuiHostServices::RefreshComboAssignment(AssignmentEntry* record) {
    if (!record || !macros_) return false;
    const AssignmentEntry before = *record;
    macros_->RefreshComboAssignment(*record);
    return !(before == *record);
}

bool GuiHostServices::RecountUpdates() {
    // False also when no update window is set; the count shown in the main window is then left as
    // it was.
    return update_ && update_->RecountUpdates();
}

void GuiHostServices::ShowUpdateWindow(int p1, int p2) {
    if (update_) update_->ShowUpdateWindow(p1, p2);
}

bool GuiHostServices::IsSoftwareUpdateAvailable() const {
    return update_ && update_->IsSoftwareUpdateAvailable();
}

bool GuiHostServices::IsUpdateWindowVisible() const {
    return update_ && update_->IsUpdateWindowVisible();
}

std::u16string GuiHostServices::UpdateListText(int index) const {
    return update_ ? update_->UpdateListText(index) : std::u16string();
}

}  // namespace kt57::gui
