/*
 * Runs the modal update window, which shows either a list of offered updates or the progress of a
 * firmware update. ShowUpdateWindow builds the skins, fills the list and stays in RunModal until a
 * close is requested. Clicks reach OnElement, whose handlers lead to DownloadUpdates or RunUpdate,
 * and RunUpdate leaves the work to the FirmwareUpdater. Messages are still processed during a
 * download, so updateRunning_ blocks clicks and closing for that time. slotItems_ ties the list
 * lines to the offers they show.
 */
#include "update/ui/TFormUpdate.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QUrl>

#include "device/DeviceRegistry.h"
#include "device/HostServices.h"
#include "device/TClassDevice.h"
#include "skin/FileStartFolder.h"
#include "skin/PlaceOverElement.h"
#include "support/LanguageTable.h"
#include "support/Utf16Field.h"
#include "update/ui/ReleaseNotes.h"

namespace kt57::gui {

namespace {

// The kinds of file and folder the update window's dialogs remember their folder for.
constexpr const char* kFirmwareFileKind = "firmware";
constexpr const char* kDownloadFolderKind = "download";

// The longest the window's message loop sleeps before it looks at its close request again.
constexpr uint32_t kModalWaitMs = 1000;
constexpr const char* kListSkinFile = "skin_update_hint.ini";
constexpr const char* kFirmwareSkinFile = "skin_update_exe.ini";

constexpr std::u16string_view kTitle = u"Caption Title";
constexpr std::u16string_view kCancel = u"Cancel";
constexpr std::u16string_view kUpdate = u"Update";
constexpr std::u16string_view kDownload = u"Download";
constexpr std::u16string_view kBrowse = u"Borwse";
constexpr std::u16string_view kClose = u"Close";
constexpr std::u16string_view kExit = u"Exit";
constexpr std::u16string_view kPath = u"Caption Path";
constexpr std::u16string_view kFileNameElement = u"local file name";
constexpr std::u16string_view kProgress = u"ProgressBar";
constexpr std::u16string_view kState = u"Caption State";
constexpr std::u16string_view kItemName = u"Caption Download FileName";
constexpr std::u16string_view kHint = u"Caption Hint";
constexpr const char* kProgressElement = "ProgressBar";
constexpr const char* kStateElement = "Caption State";

// A name and its entry in slotItems_ share one index, the line number that LineOf returns.
constexpr std::u16string_view kLineNames[TFormUpdate::kListLines] = {
    u"DeviceSel1", u"DeviceSel2", u"DeviceSel3", u"DeviceSel4", u"DeviceSel5",
    u"DeviceSel6", u"DeviceSel7", u"DeviceSel8", u"DeviceSel9", u"DeviceSel10"};

constexpr uint32_t kWhite = 0xFFFFFF;
// Red sits in the low byte, so these values read blue, green, red from the left.
constexpr uint32_t kRed = 0x0000FF;
// Button texts as on the main window: normal, over, down, disabled.
constexpr uint32_t kButtonNormal = 0xC0C0C0;
constexpr uint32_t kButtonOver = 0xFFFFFF;
constexpr uint32_t kButtonDown = 0xFFFFFF;
constexpr uint32_t kButtonDisabled = 0x323232;

constexpr const char* kQuestionSkin = "skin_message.ini";

// The result -1 tells OnElement that the name is no list line and may be one of the buttons.
int LineOf(std::u16string_view name) {
    for (int i = 0; i < TFormUpdate::kListLines; ++i)
        if (kLineNames[i] == name) return i;
    return -1;
}

void StyleButton(TSkin& skin, std::u16string_view name, const std::u16string& text) {
    skin.SetTextLayoutColours(name, text,
                              {.size = 14,
                               .normal = kButtonNormal,
                               .over = kButtonOver,
                               .down = kButtonDown,
                               .disabledColour = kButtonDisabled,
                               .styleSet = kBold});
}

void StyleCaption(TSkin& skin, std::u16string_view name, const std::u16string& text, int alignment,
                  int size, uint32_t colour, uint8_t styleSet = 0) {
    skin.SetTextLayout(name, text, alignment, size, colour, styleSet, false, false, false);
}

}  // namespace

// File names are case-sensitive here, so the lower-case extension is offered as well.
QString QtFirmwareFilter(const std::string& filter) {
    // For example, "Firmware|KT57*.HEX" becomes "Firmware (KT57*.HEX KT57*.hex)". Without a bar
    // the whole filter is the title and the pattern stays empty.
    const size_t bar = filter.find('|');
    const QString title = QString::fromStdString(filter.substr(0, bar));
    QString pattern =
        bar == std::string::npos ? QString() : QString::fromStdString(filter.substr(bar + 1));
    QString patterns = pattern;
    // The comparison is case-sensitive, so a pattern that already ends in lower case gets no
    // second entry. The 4 is the length of ".HEX".
    if (pattern.endsWith(QLatin1String(".HEX")))
        patterns += QLatin1Char(' ') + pattern.left(pattern.size() - 4) + QLatin1String(".hex");
    return title + QLatin1String(" (") + patterns + QLatin1Char(')');
}

// The read-only file-name field of the firmware view with the firmware open dialog.
class TFormUpdate::FileField : public FirmwareFileField {
  public:
    explicit FileField(TFormUpdate& form) : form_(form) {}

    void SetFieldEnabled(bool enabled) override { form_.fileName_->setEnabled(enabled); }
    void ShowFieldText(const std::u16string& text) override {
        form_.fileName_->setText(QString::fromStdU16String(text));
        form_.fileName_->setCursorPosition(form_.fileName_->text().size());
    }
    std::optional<std::string> ChooseFirmwareFile(const std::string& filter) override {
        const QString qtFilter = QtFirmwareFilter(filter);
        // When chooseFile_ is set it answers in place of the dialog, and the remembered folder is
        // neither read nor changed.
        if (form_.chooseFile_) return form_.chooseFile_(qtFilter);
        const QString start =
            form_.startFolders_
                ? QString::fromStdString(form_.startFolders_->StartFolder(kFirmwareFileKind))
                : QString();
        const QString path = QFileDialog::getOpenFileName(&form_, QString(), start, qtFilter);
        if (path.isEmpty()) return std::nullopt;
        if (form_.startFolders_)
            form_.startFolders_->Remember(kFirmwareFileKind, path.toStdString());
        return path.toStdString();
    }

  private:
    // The form owns this object through field_, so the reference holds for the field's whole life.
    TFormUpdate& form_;
};

TFormUpdate::TFormUpdate(HostServices& host, SkinHost& skinHost, std::string skinsFolder,
                         UpdateOffers& offers, FirmwareUpdater& updater, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint),
      host_(host),
      skinHost_(skinHost),
      skinsFolder_(std::move(skinsFolder)),
      offers_(offers),
      updater_(updater) {
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QString::fromStdU16String(host_.LanguageText(kTextUpdate)));
    // The image controls and the line edit are children of this window, so Qt deletes them with
    // it. They last across openings, while the skins are made anew for each one.
    listImage_ = new SkinImageControl(this);
    firmwareImage_ = new SkinImageControl(this);
    listImage_->hide();
    firmwareImage_->hide();
    fileName_ = new QLineEdit(this);
    fileName_->setReadOnly(true);
    fileName_->setFrame(false);
    fileName_->setContextMenuPolicy(Qt::NoContextMenu);
    fileName_->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: white; border: none; }"));
    fileName_->hide();
    field_ = std::make_unique<FileField>(*this);
    // A slot of -1 marks a line without an offer, 0 stands for the software package, and n above 0
    // for the device at index n - 1.
    slotItems_.fill(-1);
    builtInTimer_ = skinHost_.Loop().CreateTimer();
    builtInTimer_->SetInterval(kBuiltInStartDelayMs);
    builtInTimer_->SetHandler([this] { BuiltInStart(); });
}

TFormUpdate::~TFormUpdate() {
    // The timer's handler uses this object, so it is stopped before anything is taken down.
    builtInTimer_->Stop();
    DestroySkins();
}

std::u16string TFormUpdate::Text(int index) const {
    return host_.LanguageText(index);
}

// ---- the count and the texts -----------------------------------------------------------------

bool TFormUpdate::RecountUpdates() {
    return offers_.RecountUpdates(host_);
}

std::u16string TFormUpdate::UpdateListText() const {
    return offers_.UpdateListText(host_);
}

std::u16string TFormUpdate::UpdateItemText(const TClassDevice* device) const {
    return offers_.UpdateItemText(device);
}

// ---- opening and closing ---------------------------------------------------------------------

bool TFormUpdate::CreateSkins() {
    // Leaves both skins or neither: old ones go first, and when one file gives no skin the other
    // is dropped too.
    DestroySkins();
    auto handler = [this](TSkin& skin, TSkinButton& e) { OnElement(skin, e); };
    listSkin_ =
        TSkin::CreateSkin(skinHost_, skinsFolder_, kListSkinFile, this, listImage_, handler, 0, 0);
    firmwareSkin_ = TSkin::CreateSkin(skinHost_, skinsFolder_, kFirmwareSkinFile, this,
                                      firmwareImage_, handler, 0, 0);
    if (!listSkin_ || !firmwareSkin_) {
        DestroySkins();
        return false;
    }
    // The hints of the icon-only buttons, in the current language.
    for (const IconHint& h : IconHints()) {
        if (IconHintApplies(h, kListSkinFile))
            listSkin_->SetHint(h.element, host_.LanguageText(h.text), true, false);
        if (IconHintApplies(h, kFirmwareSkinFile))
            firmwareSkin_->SetHint(h.element, host_.LanguageText(h.text), true, false);
    }
    // The updater and the host show status and progress through this view. Its onShow brings the
    // firmware view to the front.
    firmwareView_ =
        std::make_unique<TSkinView>(*firmwareSkin_, TSkinView::Options{
                                                        .pictures = TSkinView::Pictures::kFolder,
                                                        .pictureFolder = skinsFolder_,
                                                        .onShow = [this] { MakeCurrent(false); },
                                                    });
    return true;
}

void TFormUpdate::DestroySkins() {
    // The view refers to firmwareSkin_, so it must go before that skin does.
    firmwareView_.reset();
    listSkin_.reset();
    firmwareSkin_.reset();
    listImage_->hide();
    firmwareImage_->hide();
    fileName_->hide();
}

// Every path returns kModalCancel, so the result tells the caller nothing about what was updated.
// The call blocks until the window is closed.
int TFormUpdate::ShowUpdateWindow(int listFlag, int builtIn) {
    // One window object for the whole run: a second request while it is open is refused.
    if (open_) return kModalCancel;
    builtInStart_ = builtIn != 0;
    builtInTimer_->Stop();
    // The modal count and the shell hook changed here are put back at the end, also when
    // CreateSkins fails. A return added in between would have to restore both.
    host_.ModalWindowCount(true);
    fileName_->hide();
    host_.SetShellHook(false, false);

    if (CreateSkins()) {
        const std::vector<int> offered = OfferedDevices();
        const bool anyOffer = offers_.softwareUpdateAvailable || !offered.empty();
        // With an offer at hand, the arguments (0, 0) open the list, (0, 1) the firmware view and
        // (1, 1) the list. Without an offer it is the firmware view in each case.
        listView_ = (listFlag != 0 || !builtInStart_) && anyOffer;
        PlaceAndStyle();
        // Must follow PlaceAndStyle, which sets the text of each list line to empty.
        FillList(offered);
        if (listView_)
            ShowListView();
        else
            ShowFirmwareView();
        if (builtInStart_) builtInTimer_->Start();

        open_ = true;
        // A request left over from the previous opening would end RunModal at once.
        closeRequested_ = false;
        show();
        raise();
        activateWindow();
        // show() returns immediately; this call is what makes ShowUpdateWindow wait for the user.
        RunModal();
        builtInTimer_->Stop();
        hide();
        open_ = false;
    }

    DestroySkins();
    host_.SetShellHook(true, false);
    host_.ModalWindowCount(false);
    return kModalCancel;
}

void TFormUpdate::RunModal() {
    // The window's own message loop: Qt's events and the program's loop run until the window is
    // closed; the loop's wait sleeps while nothing happens.
    platform::EventLoop& loop = skinHost_.Loop();
    // The end of the program leaves this loop too, so an open window does not hold up the exit.
    while (!closeRequested_ && !loop.IsTerminating()) {
        QCoreApplication::processEvents();
        // An event just processed may have closed the window. Without this test the loop could
        // first sleep for up to kModalWaitMs, one second.
        if (closeRequested_) break;
        loop.WaitForMessages(kModalWaitMs);
    }
}

void TFormUpdate::CloseWindow() {
    // Only the request is recorded; ShowUpdateWindow hides the window and destroys the skins after
    // RunModal returns. Destroying them here would remove a skin while its own event handler, such
    // as OnElement, is still running.
    closeRequested_ = true;
}

void TFormUpdate::closeEvent(QCloseEvent* event) {
    // The window must not go away in the middle of a download.
    if (updateRunning_) {
        event->ignore();
        return;
    }
    event->accept();
    CloseWindow();
}

// ---- building the views ----------------------------------------------------------------------

void TFormUpdate::PlaceAndStyle() {
    WindowRect r = host_.MainWindowBounds();
    if (r.right <= r.left || r.bottom <= r.top) {
        // No main window on screen: centre on the screen instead.
        const QRect s = skinHost_.AvailableScreen(this);
        // QRect::right() is left + width - 1, so the edges are computed from the size: a screen
        // 1920 wide starting at 0 gives 1920 and not 1919.
        r = WindowRect{s.left(), s.top(), s.left() + s.width(), s.top() + s.height()};
    }
    listSkin_->PlaceWindow(r.left, r.top, r.right, r.bottom, true, kWhite);

    for (TSkin* skin : {listSkin_.get(), firmwareSkin_.get()}) {
        StyleCaption(*skin, kTitle, Text(kTextUpdate), 0, 18, kWhite, kBold);
        StyleButton(*skin, kClose, Text(kTextClose));
    }
    TSkin& list = *listSkin_;
    StyleButton(list, kCancel, Text(kTextCancel));
    StyleButton(list, kUpdate, Text(kTextUpdateButton));
    StyleButton(list, kDownload, Text(kTextDownload));
    for (std::u16string_view line : kLineNames) {
        list.SetTextLayoutColours(line, u"",
                                  {.alignment = -1,
                                   .size = 12,
                                   .normal = kButtonNormal,
                                   .over = kButtonOver,
                                   .down = kButtonDown,
                                   .disabledColour = kButtonDisabled});
        list.MakeToggle(line, -1, false);
    }

    TSkin& fw = *firmwareSkin_;
    StyleCaption(fw, kPath, Text(kTextLocalPath), -1, 12, kWhite);
    StyleCaption(fw, kFileNameElement, u"", -1, 12, kWhite);
    StyleCaption(fw, kState, u"", -1, 12, kWhite);
    StyleCaption(fw, kItemName, u"", 0, 12, kWhite);
    // The warning is long for one line at 18 points (and longer still in some languages): it
    // wraps inside its element instead of ending in an ellipsis.
    fw.SetTextLayout(kHint, Text(kTextUpdateWarning), 0, 18, kRed, kBold, false, true, false);
    fw.SetTextLayout(kProgress, u"", 0, 9, kWhite, 0, true, false, false);
    fw.MakePercentage(kProgress, 0, 100, 0, 0, true, false);
    fw.Redraw(kProgress);
}

// Reads the existing updateAvailable marks and tests no device anew. The values are positions for
// DeviceAt, and FillList adds 1 to turn them into slots.
std::vector<int> TFormUpdate::OfferedDevices() const {
    std::vector<int> indices;
    for (int i = 0; i < host_.DeviceCount(); ++i) {
        const TClassDevice* device = host_.DeviceAt(i);
        if (device != nullptr && device->updateAvailable) indices.push_back(i);
    }
    return indices;
}

void TFormUpdate::FillList(const std::vector<int>& devices) {
    TSkin& list = *listSkin_;
    // All lines are reset first, so those beyond the new offers stay hidden, unticked and at -1,
    // which the button tests skip.
    slotItems_.fill(-1);
    for (std::u16string_view name : kLineNames) {
        list.SetText(name, u"");
        list.SetHint(name, u"", false, false);
        list.SetVisible(name, false);
        list.SetChecked(name, false);
    }
    const std::string language = host_.LanguageCode(false);
    int line = 0;
    auto put = [&](int slot, const std::u16string& text, const std::u16string& notes, bool ticked) {
        const std::u16string_view name = kLineNames[line];
        list.SetText(name, text);
        list.SetHint(name, notes, !notes.empty(), false);
        list.SetVisible(name, true);
        list.SetChecked(name, ticked);
        // Offers for the package and the devices at 0 and 2 give the slots 0, 1, 3, and -1 in the
        // remaining lines.
        slotItems_[line++] = slot;
    };
    // The package comes first, while line is still 0, so only the device loop has to test for a
    // full list.
    if (offers_.softwareUpdateAvailable)
        put(0, UpdateItemText(nullptr),
            ReleaseNotesOf(notes_, offers_.softwarePackageName, language),
            !offers_.softwareDeselected);
    for (int index : devices) {
        if (line >= kListLines) break;
        const TClassDevice* device = host_.DeviceAt(index);
        if (device == nullptr) continue;
        put(index + 1, UpdateItemText(device),
            ReleaseNotesOf(notes_, Utf8ToUtf16(device->firmwareFileName), language),
            !device->updateDeselected);
    }
    // Comes last because it reads the ticks and slots set above.
    RefreshButtons();
}

bool TFormUpdate::NeedsDownload(int slot) const {
    // The package has no built-in copy. A device needs a download only when its built-in image is
    // suppressed, and a slot whose device is gone needs none.
    if (slot == 0) return true;
    const TClassDevice* device = host_.DeviceAt(slot - 1);
    return device != nullptr && device->builtInFirmwareSuppressed;
}

// Asks for the present state of the offer as well as the tick, so a device that has gone or lost
// its mark since FillList no longer keeps the Update button enabled.
bool TFormUpdate::AnyTickedOffered() const {
    if (!listSkin_) return false;
    for (int i = 0; i < kListLines; ++i) {
        const int slot = slotItems_[i];
        if (slot < 0 || !listSkin_->IsChecked(kLineNames[i])) continue;
        if (slot == 0 ? offers_.softwareUpdateAvailable
                      : (host_.DeviceAt(slot - 1) && host_.DeviceAt(slot - 1)->updateAvailable))
            return true;
    }
    return false;
}

// Only the source of the image matters here: ticked devices that take the built-in image leave the
// Download button disabled.
bool TFormUpdate::AnyTickedNeedsDownload() const {
    if (!listSkin_) return false;
    for (int i = 0; i < kListLines; ++i) {
        const int slot = slotItems_[i];
        if (slot >= 0 && listSkin_->IsChecked(kLineNames[i]) && NeedsDownload(slot)) return true;
    }
    return false;
}

// FillList and OnListLine call this after changing ticks. OnUpdate and OnDownload repeat the same
// tests, so a click does nothing if the state has changed since the buttons were set.
void TFormUpdate::RefreshButtons() {
    if (!listSkin_) return;
    listSkin_->SetEnabled(kUpdate, AnyTickedOffered());
    listSkin_->SetEnabled(kDownload, AnyTickedNeedsDownload());
}

// The view's onShow leads here too, so each skin is tested before use, and a view without its skin
// stays hidden.
void TFormUpdate::MakeCurrent(bool list) {
    // The hidden view forgets where the pointer was.
    if (TSkin* hidden = list ? firmwareSkin_.get() : listSkin_.get()) hidden->ResetMouse();
    listImage_->setVisible(list && listSkin_);
    firmwareImage_->setVisible(!list && firmwareSkin_);
    if (list) {
        if (listSkin_) listSkin_->Repaint(true);
    } else if (firmwareSkin_) {
        firmwareSkin_->Repaint(true);
    }
}

void TFormUpdate::ShowListView() {
    fileName_->hide();
    MakeCurrent(true);
}

void TFormUpdate::ShowFirmwareView() {
    fileName_->hide();
    TSkin& fw = *firmwareSkin_;
    // Only a save-only run started from the list gets the data download title. DownloadUpdates
    // therefore has to set saveOnlyRunning_ before it calls this method.
    fw.SetText(kTitle, Text(saveOnlyRunning_ && listView_ ? kTextDataDownload : kTextUpdate));
    fw.SetText(kItemName, u"");
    // Closing belongs to whoever opened this view: in the middle of the list's updates the
    // window stays until they are done.
    const bool ownView = !listView_;
    fw.SetEnabled({kClose, kExit}, ownView);
    // Browse stays disabled when the built-in update is to start by timer, so no file can be
    // chosen during the delay.
    fw.SetEnabled(kBrowse, ownView && !builtInStart_);
    MakeCurrent(false);
    fw.SetVisible(kHint, true);
    fw.SetTextColour(kHint, kRed, true);

    fileName_->clear();
    // The line edit is a real widget laid over the skin's file-name element, and it is placed once
    // the firmware view is current.
    ElementPlacement over;
    over.fromImageControl = true;
    over.font = ElementPlacement::Font::kSkin;
    over.skinPointSize = 12;
    PlaceOverElement(*fileName_, fw, kFileNameElement, over);
}

void TFormUpdate::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Enter on the number pad carries KeypadModifier, so that one is ignored. With Ctrl, Shift or
    // Alt the key goes to QWidget instead.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool escape = key == Qt::Key_Escape;
    const bool firmwareShown = firmwareImage_ != nullptr && firmwareImage_->isVisible();
    TSkin* shown = firmwareShown ? firmwareSkin_.get() : listSkin_.get();
    if (!open_ || !shown || !plain || !(escape || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted even when no button can fire, so the key ends here during an update.
    event->accept();
    // Only what the view shows and allows: the buttons are disabled while an update runs.
    const std::initializer_list<std::u16string_view> closers = {kCancel, kClose, kExit};
    const std::initializer_list<std::u16string_view> defaults = {kUpdate};
    // Order matters: Escape tries Cancel, Close and Exit in turn and fires only the first that is
    // visible and enabled. A name that the shown skin lacks is passed over.
    for (std::u16string_view name : escape ? closers : defaults) {
        const TSkinButton* e = shown->FindElement(name);
        if (e && e->visible && shown->IsEnabled(name)) {
            shown->FireEvent(name);
            return;
        }
    }
}

// ---- element events --------------------------------------------------------------------------

void TFormUpdate::OnElement(TSkin& skin, TSkinButton& e) {
    // Nothing of this window may start while an update runs (its buttons are disabled, this
    // also covers events that were already under way).
    if (updateRunning_) return;
    const std::u16string& name = e.name;
    // Both skins report to this handler and share names such as Close, so the list's own actions
    // also test which skin sent the event.
    if (const int line = LineOf(name); line >= 0 && &skin == listSkin_.get()) {
        OnListLine(e, line);
    } else if (name == kUpdate && &skin == listSkin_.get()) {
        OnUpdate();
    } else if (name == kDownload && &skin == listSkin_.get()) {
        OnDownload();
    } else if (name == kBrowse) {
        OnBrowse(skin);
    } else if (name == kCancel || name == kExit || name == kClose) {
        CloseWindow();
    }
}

void TFormUpdate::OnListLine(TSkinButton& e, int line) {
    // The tick is stored inverted, as a deselected mark on the offers or the device and not in the
    // window. FillList restores it at the next opening, and DownloadUpdates goes by it.
    const int slot = slotItems_[line];
    if (slot == 0) {
        offers_.softwareDeselected = !e.checked;
    } else if (slot > 0) {
        if (TClassDevice* device = host_.DeviceAt(slot - 1)) device->updateDeselected = !e.checked;
    }
    RefreshButtons();
}

void TFormUpdate::OnUpdate() {
    if (!AnyTickedOffered()) return;
    bool softwareTicked = false;
    for (int i = 0; i < kListLines; ++i)
        if (slotItems_[i] == 0 && listSkin_->IsChecked(kLineNames[i])) softwareTicked = true;
    // Only a ticked package is confirmed here, and any answer but the first button cancels the
    // whole run, devices included. With devices alone no question is asked at this point.
    if (softwareTicked && host_.ShowMessageBox(kQuestionSkin, Text(kTextInstallQuestion),
                                               Text(kTextUpdate), 0) != kDialogFirstButton)
        return;
    DownloadUpdates(std::string(), false);
}

void TFormUpdate::OnDownload() {
    if (!AnyTickedNeedsDownload()) return;
    // Stays without a value when the user cancels, and then nothing starts. As with chooseFile_, a
    // set chooseFolder_ replaces the dialog and leaves the remembered folder alone.
    std::optional<std::string> folder;
    if (chooseFolder_) {
        folder = chooseFolder_();
    } else {
        const QString start =
            startFolders_ ? QString::fromStdString(startFolders_->StartFolder(kDownloadFolderKind))
                          : QString();
        const QString dir = QFileDialog::getExistingDirectory(this, QString(), start);
        if (!dir.isEmpty()) {
            folder = dir.toStdString();
            if (startFolders_) startFolders_->RememberFolder(kDownloadFolderKind, *folder);
        }
    }
    if (folder) DownloadUpdates(*folder, true);
}

void TFormUpdate::OnBrowse(TSkin& skin) {
    if (&skin == listSkin_.get()) {
        // Shows the download folder or file named in the field; only a path that exists is
        // handed to the desktop, never a command.
        const QString path = fileName_->text();
        if (!path.isEmpty() && QFileInfo::exists(path))
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        return;
    }
    TClassDevice* device = host_.CurrentDevice();
    // Without a current device that supports updates the click has no effect.
    if (device == nullptr || !device->SupportsFirmwareUpdate()) return;
    TSkin& fw = *firmwareSkin_;
    const bool browseEnabled = fw.IsEnabled(kBrowse);
    fw.SetEnabled({kClose, kExit, kBrowse}, false);
    // With builtIn false the image comes from a file chosen through field_. The result is dropped
    // because, unlike BuiltInStart, this leaves the window open whatever comes of it.
    RunUpdate(*device, false, false);
    fw.SetEnabled({kClose, kExit}, true);
    fw.SetEnabled(kBrowse, browseEnabled);
}

void TFormUpdate::BuiltInStart() {
    // Stopped before RunUpdate, because the updater processes messages while it waits and a
    // further tick would enter this method again.
    builtInTimer_->Stop();
    if (!firmwareSkin_) return;
    TSkin& fw = *firmwareSkin_;
    // Keeps this value when there is no current device, which closes the window below.
    int result = 1;
    if (TClassDevice* device = host_.CurrentDevice()) {
        // ShowFirmwareView may have left Browse disabled, so its former state is put back
        // afterwards and not simply enabled.
        const bool browseEnabled = fw.IsEnabled(kBrowse);
        fw.SetEnabled({kClose, kExit, kBrowse}, false);
        fw.SetText(kItemName, device->DisplayName() + u"(V: " +
                                  FirmwareVersionText(device->builtInFirmwareVersion) + u")");
        result = RunUpdate(*device, true, true);
        fw.SetEnabled({kClose, kExit}, true);
        fw.SetEnabled(kBrowse, browseEnabled);
    }
    // Refused, cancelled or a bad image: nothing to look at. Otherwise the final status stays.
    if (result != 0) CloseWindow();
}

int TFormUpdate::RunUpdate(TClassDevice& device, bool showVersion, bool builtIn) {
    // The updater processes messages during its waits, so this flag must be set before the call:
    // OnElement and closeEvent refuse to act while it is true. The main interface is disabled for
    // the same span.
    updateRunning_ = true;
    host_.EnableUserInterface(false);
    const int result =
        updater_.RunFirmwareUpdate(device, field_.get(), showVersion, builtIn, kProgressElement,
                                   kStateElement, firmwareView_.get());
    host_.EnableUserInterface(true);
    updateRunning_ = false;
    return result;
}

// ---- the updates of the list -----------------------------------------------------------------

bool TFormUpdate::DownloadUpdates(const std::string& folder, bool saveOnly) {
    // Nothing can be fetched (see the class comment), so no folder is ever written to.
    (void)folder;
    if (!firmwareSkin_) return false;
    TSkin& fw = *firmwareSkin_;
    saveOnlyRunning_ = saveOnly;
    ShowFirmwareView();
    host_.SetUpdateSkin(firmwareView_.get(), kStateElement, kProgressElement);
    // Must come before updatesRunning is set, since a recount returns without counting while that
    // flag is true. For the same reason the flag is cleared before the recount at the end.
    RecountUpdates();
    offers_.updatesRunning = true;

    bool allDone = true;
    if (offers_.softwareUpdateAvailable && !offers_.softwareDeselected) {
        // The package always needs a download, and the run ends with it.
        ReportDownloadFailed(offers_.softwarePackageName);
        allDone = false;
    } else {
        // The count is read anew on each pass, as devices may arrive or leave while RunUpdate
        // processes messages.
        for (int i = 0; i < host_.DeviceCount(); ++i) {
            TClassDevice* device = host_.DeviceAt(i);
            if (device == nullptr || !device->updateAvailable || device->updateDeselected) continue;
            if (device->builtInFirmwareSuppressed) {
                device->firmwareLines.clear();
                ReportDownloadFailed(Utf8ToUtf16(device->firmwareFileName));
                allDone = false;
                // A device that needs a download ends the run, whereas a failed update further
                // down only clears allDone and the loop goes on to the next device.
                break;
            }
            // A device that takes the built-in image has nothing to save, so it is passed over and
            // allDone stays as it was.
            if (saveOnly) continue;
            fw.SetText(kItemName, UpdateItemText(device));
            const int result = RunUpdate(*device, false, true);
            // A result of 0 says only that the update was started, so the outcome must be checked
            // as well.
            if (result != 0 || updater_.LastOutcome() != DownloadOutcome::Succeeded)
                allDone = false;
            device->firmwareLines.clear();
            // The updater was given the display for its own run. Setting it again lets a later
            // ReportDownloadFailed reach this view.
            host_.SetUpdateSkin(firmwareView_.get(), kStateElement, kProgressElement);
        }
    }

    offers_.updatesRunning = false;
    if (!saveOnly) RecountUpdates();
    // ShowFirmwareView disabled these for a run started from the list; from here on the user can
    // close the window again.
    fw.SetEnabled({kClose, kExit}, true);
    host_.ClearUpdateSkin();
    saveOnlyRunning_ = false;
    return allDone;
}

void TFormUpdate::ReportDownloadFailed(const std::u16string& fileName) {
    // No transfer is tried: the status goes from downloading straight to failed, with the progress
    // range set in between. The host must already have its update skin, which DownloadUpdates
    // sets.
    firmwareSkin_->SetText(kItemName, fileName);
    host_.ShowUpdateStatus(kTextDownloading);
    host_.SetProgressRange(0, 100);
    host_.ShowUpdateStatus(kTextDownloadFailed);
}

// ---- the screenshot tour ---------------------------------------------------------------------

std::vector<std::pair<std::string, QImage>> TFormUpdate::RenderForTour(TClassDevice* device) {
    std::vector<std::pair<std::string, QImage>> images;
    // Refused while the window is open, because CreateSkins would destroy the skins in use.
    if (open_ || !CreateSkins()) return images;
    builtInStart_ = false;
    listView_ = true;
    PlaceAndStyle();
    std::vector<int> items = OfferedDevices();
    // With nothing on offer the given device fills the list, so the picture still shows a line.
    if (items.empty() && device != nullptr) {
        for (int i = 0; i < host_.DeviceCount(); ++i)
            if (host_.DeviceAt(i) == device) items.push_back(i);
    }
    FillList(items);
    // The user has ticked the first line.
    listSkin_->SetChecked(kLineNames[0], slotItems_[0] >= 0);
    // Enabled directly, because AnyTickedOffered would reject a device that has no offer.
    listSkin_->SetEnabled(kUpdate, slotItems_[0] >= 0);
    ShowListView();
    images.emplace_back("skin_update_hint", grab().toImage());

    ShowFirmwareView();
    TSkin& fw = *firmwareSkin_;
    if (device != nullptr) {
        fw.SetText(kItemName, UpdateItemText(device));
        field_->ShowFieldText(Utf8ToUtf16(device->firmwareFileName));
    }
    fw.SetText(kState, Text(kTextDataWriting));
    // A fixed sample position for the picture; no update is running.
    fw.SetPercentageRange(kProgress, 0, 100, 45);
    images.emplace_back("skin_update_exe", grab().toImage());

    DestroySkins();
    listView_ = false;
    return images;
}

}  // namespace kt57::gui
