/*
 * Drives one frameless window that serves as colour chooser, text and launch dialog, profile
 * manager or light sync dialog, depending on mode_. An opening method loads the skin, sets the
 * mode and fills the elements; RunModal then waits until result_ is no longer 0, and CloseForTour
 * releases everything. Skin clicks arrive in OnElement, which ends the dialog or passes them on by
 * mode. Colour input from any control changes the working copy request_, from which RefreshColour
 * updates the controls and PreviewColour informs the device. The caller's record is written only
 * after "Ok".
 */
#include "dialogs/TFormEdit.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QRegularExpressionValidator>

#include <cstdio>

#include "skin/PlaceOverElement.h"
#include "skin/SkinMenus.h"
#include "support/LanguageTable.h"

namespace kt57::gui {

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kGrey = 0x808080;

// These three tables are indexed by channel number: 0 red, 1 green, 2 blue. The order matches the
// byte order of 0x00BBGGRR, so the same index serves Channel() and WithChannel().
const std::u16string kChannelSliders[3] = {u"red", u"green", u"blue"};
const std::u16string kChannelNumbers[3] = {u"red_caption", u"green_caption", u"blue_caption"};
const std::u16string kChannelEditElements[3] = {u"red_edit", u"green_edit", u"blue_edit"};

// Builds the element names once, eight cells to a row. Index 28 gives row 28 / 8 = 3 and column 28
// % 8 = 4, hence "[3][4]". The position in this list must stay equal to the index into
// kStandardColours.
const std::vector<std::u16string>& StandardCells() {
    static const std::vector<std::u16string> cells = [] {
        std::vector<std::u16string> names;
        for (int i = 0; i < kStandardColourCells; ++i) {
            const int row = i / 8, column = i % 8;
            std::u16string name = u"[";
            name += static_cast<char16_t>(u'0' + row);
            name += u"][";
            name += static_cast<char16_t>(u'0' + column);
            name += u"]";
            names.push_back(name);
        }
        return names;
    }();
    return cells;
}

// The index is zero-based but the name counts from one, so 0 gives "UserDef1" and 8 gives
// "UserDef9". A single character is appended, so indexes above 8 would not give a digit.
std::u16string UserCell(int i) {
    return u"UserDef" + std::u16string(1, static_cast<char16_t>(u'1' + i));
}

// For 0x3C8CFF, channel 0 gives 0xFF (red), channel 1 gives 0x8C (green) and channel 2 gives 0x3C
// (blue).
int Channel(uint32_t colour, int channel) {
    return (colour >> (8 * channel)) & 0xFF;
}

// Replaces one byte and leaves the others alone: 0x3C8CFF with channel 1 set to 0 becomes
// 0x3C00FF. The value is masked, not clamped, so 256 would become 0; callers have to pass 0 to
// 255.
uint32_t WithChannel(uint32_t colour, int channel, int value) {
    const uint32_t mask = 0xFFu << (8 * channel);
    return (colour & ~mask) | (static_cast<uint32_t>(value & 0xFF) << (8 * channel));
}

// Edit text → 0 … 255; an empty or invalid text counts as 0.
int ChannelValue(const QString& text) {
    // "300" becomes 255, while a number too large for int fails to convert and becomes 0.
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < 0) return 0;
    return v > 255 ? 255 : v;
}

}  // namespace

// A digits-only box that starts hidden; Place() shows it once the loaded skin has an element for
// it. The validator also accepts an empty text, so the handlers of the edits must cope with one.
CenterEdit::CenterEdit(QWidget* parent, int maxLength) : QLineEdit(parent) {
    setMaxLength(maxLength);
    setAlignment(Qt::AlignCenter);
    setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    setContextMenuPolicy(Qt::NoContextMenu);
    hide();
}

TFormEdit::TFormEdit(HostServices& host, SkinHost& skinHost, SkinMenus& menus,
                     DialogEnvironment& env, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Dialog),
      host_(host),
      skinHost_(skinHost),
      menus_(menus),
      env_(env) {
    // textEdited is emitted for the user's typing and not for setText(), so values written by
    // RefreshColour do not come back as edits.
    for (int ch = 0; ch < 3; ++ch) {
        channelEdits_[ch] = new CenterEdit(this, 3);
        connect(channelEdits_[ch], &QLineEdit::textEdited, this, [this, ch] { ChannelEdited(ch); });
    }
    playTimeEdit_ = new CenterEdit(this, 5);
    connect(playTimeEdit_, &QLineEdit::textEdited, this, [this] {
        bool ok = false;
        int v = playTimeEdit_->text().toInt(&ok);
        // The value is forced into the request's range at each edit. With a range of 1 to 60, "75"
        // becomes 60 and an emptied box becomes 1; the box and the spin element then show the
        // corrected number.
        if (!ok || v < request_.playTimeMin) v = request_.playTimeMin;
        if (v > request_.playTimeMax) v = request_.playTimeMax;
        if (playTimeEdit_->text() != QString::number(v)) playTimeEdit_->setText(QString::number(v));
        request_.playTime = v;
        if (skin_) skin_->SetSpinValue(u"Play Time UpDownBox", v, {});
        PreviewColour();
    });
    // The hex box: six hex digits RRGGBB, typed in as a whole colour.
    hexEdit_ = new QLineEdit(this);
    hexEdit_->setMaxLength(6);
    hexEdit_->setAlignment(Qt::AlignCenter);
    // Fewer than six digits are allowed so that a colour can be typed step by step; HexEdited
    // ignores the text until it is complete.
    hexEdit_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,6}")), hexEdit_));
    hexEdit_->setContextMenuPolicy(Qt::NoContextMenu);
    hexEdit_->hide();
    connect(hexEdit_, &QLineEdit::textEdited, this, [this] { HexEdited(); });
    nameEdit_ = new QLineEdit(this);
    pathEdit_ = new QLineEdit(this);
    for (QLineEdit* edit : {nameEdit_, pathEdit_}) {
        edit->setContextMenuPolicy(Qt::NoContextMenu);
        edit->installEventFilter(this);
        edit->hide();
    }
    panel_ = new ColourPlaneWidget(this);
    // The plane and its axis bar are two widgets reporting to one handler, so a change in either
    // follows the same path.
    panel_->SetColourChangedHandler([this](uint32_t c) { PanelColourChanged(c); });
    panel_->AxisBar()->SetColourChangedHandler([this](uint32_t c) { PanelColourChanged(c); });
    panel_->hide();
    panel_->AxisBar()->hide();
    // PreviewTimerFired stops the timer first, so each start leads to a single preview. Restarting
    // it on every change merges a quick series into one preview 100 ms after the last change.
    previewTimer_ = skinHost_.Loop().CreateTimer();
    previewTimer_->SetInterval(100);
    previewTimer_->SetHandler([this] { PreviewTimerFired(); });
}

TFormEdit::~TFormEdit() {
    // The timer handler and the skin's element callback both capture this form. Stopping the one
    // and releasing the other here keeps them from running while the form's members are being
    // destroyed.
    if (previewTimer_) previewTimer_->Stop();
    qApp->removeEventFilter(this);
    skin_.reset();
}

// ---- common ----------------------------------------------------------------------------------

bool TFormEdit::LoadSkin(const std::string& skinIni) {
    // The old skin goes first, so after a failed load the form has no skin, no visible edits and
    // no placement flags left over from the previous dialog.
    FreeSkin();
    skin_ = TSkin::CreateSkin(
        skinHost_, host_.SkinsFolder(), skinIni, this, nullptr,
        [this](TSkin& s, TSkinButton& e) { OnElement(s, e); }, 0, 0);
    if (!skin_) return false;
    // The hints of the icon-only buttons, in the current language.
    for (const IconHint& h : IconHints())
        if (IconHintApplies(h, skinIni)) skin_->SetHint(h.element, Text(h.text), true, false);
    return true;
}

// Returns the form to its state without a skin. The edits and the colour panel are children of the
// form, not of the skin, so they survive for the next dialog and have to be hidden one by one.
void TFormEdit::FreeSkin() {
    if (previewTimer_) previewTimer_->Stop();
    for (QWidget* w : {static_cast<QWidget*>(nameEdit_), static_cast<QWidget*>(pathEdit_),
                       static_cast<QWidget*>(playTimeEdit_)})
        w->hide();
    for (CenterEdit* edit : channelEdits_) edit->hide();
    hexEdit_->hide();
    hexPlaced_ = false;
    panel_->hide();
    panel_->AxisBar()->hide();
    // The flags describe positions in the skin being released. Left set, they would let ShowPanel
    // show the panel at a place that belongs to another skin.
    panelPlaced_ = barPlaced_ = false;
    skin_.reset();
}

// A rectangle without width or height counts as not given, which is why callers pass {} for the
// default place. The window is then centred on the main window, or on the available screen when
// the main window has no area either.
void TFormEdit::Centre(const WindowRect& rect) {
    if (!skin_) return;
    // The masks of the dialog skins are white outside the window's outline, as every other
    // window's are.
    if (rect.right > rect.left && rect.bottom > rect.top) {
        skin_->PlaceWindow(rect.left, rect.top, rect.right, rect.bottom, false, kWhite);
        return;
    }
    WindowRect main = host_.MainWindowBounds();
    if (main.right <= main.left || main.bottom <= main.top) {
        const QRect screen = skinHost_.AvailableScreen(this);
        // The right and bottom edges are computed from the size because QRect::right() and
        // bottom() lie one pixel inside: a screen at 0 with width 1920 has right() 1919, but the
        // rectangle needs 1920.
        main = {screen.left(), screen.top(), screen.left() + screen.width(),
                screen.top() + screen.height()};
    }
    skin_->PlaceWindow(main.left, main.top, main.right, main.bottom, true, kWhite);
}

void TFormEdit::closeEvent(QCloseEvent* event) {
    // Closed by the window system (Alt+F4): the same as "Cancel". Hidden, the dialog would stop
    // being modal while its loop still ran.
    if (mode_ != Mode::None) {
        // An answer already given stays; a close request arriving after "Ok" does not turn it into
        // a cancel.
        if (result_ == 0) result_ = kDialogOtherButton;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

int TFormEdit::RunModal() {
    // Zero means "no answer yet". Without this reset the answer of the previous dialog would end
    // the new one at once.
    result_ = 0;
    env_.RunModal(*this, [this] { return result_ != 0; });
    if (result_ == 0)
        result_ = kDialogOtherButton;  // the loop ended without an answer: nothing was chosen
    // The environment may be a substitute that does not hide the window, so the form does it
    // itself. The result returned is never 0.
    hide();
    return result_;
}

void TFormEdit::Label(std::u16string_view name, const std::u16string& text, int size,
                      uint32_t colour) {
    if (skin_) skin_->SetTextLayout(name, text, -1, size, colour, 0, false, false, false);
}

void TFormEdit::ButtonCaption(std::u16string_view name, const std::u16string& text) {
    if (skin_)
        skin_->SetTextLayoutColours(name, text,
                                    {.size = 12,
                                     .normal = 0xC0C0C0,
                                     .over = 0xFFFFFF,
                                     .down = 0xFFFFFF,
                                     .disabledColour = 0x323232,
                                     .styleSet = kBold});
}

// Lays a real input widget over a named skin element. If the skin or the element is missing, the
// widget is hidden and a CenterEdit is marked as not placed, which SetUpColourElements uses to
// decide where a channel's number is shown.
void TFormEdit::Place(QWidget* control, std::u16string_view element) {
    CenterEdit* centred = qobject_cast<CenterEdit*>(control);
    if (!skin_ || !PlaceOverElement(*control, *skin_, element)) {
        control->hide();
        if (centred) centred->placed = false;
        return;
    }
    // The widgets are reused from dialog to dialog, and an earlier one may have left this one
    // disabled. A caller that wants it disabled must therefore do so after Place().
    control->setEnabled(true);
    if (centred) centred->placed = true;
}

// Presses the first named button that is visible and usable, by the same event as a click. If
// there is none, a nonzero fallback becomes the dialog's result; a fallback of 0 means that
// nothing happens.
void TFormEdit::PressButton(std::initializer_list<std::u16string_view> names, int fallback) {
    if (!skin_) return;
    for (std::u16string_view name : names) {
        const TSkinButton* e = skin_->FindElement(name);
        if (e && e->visible && e->Usable()) {
            skin_->FireEvent(name);
            return;
        }
    }
    if (fallback != 0) result_ = fallback;
}

void TFormEdit::keyPressEvent(QKeyEvent* event) {
    // The keys every dialog answers, wherever the focus is inside it (the edits pass them on):
    // Escape ends it as its "Cancel" (or "Exit") does, Enter presses "Ok".
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // The keypad modifier was masked out, so Enter on the number pad counts as plain. Auto-repeat
    // is ignored, so a key still held down from opening the dialog does not answer it.
    if (mode_ != Mode::None && skin_ && plain && !event->isAutoRepeat()) {
        switch (event->key()) {
            case Qt::Key_Escape:
                // A skin without either button still lets Escape out of the modal dialog.
                PressButton({u"Cancel", u"Exit"}, 2);
                event->accept();
                return;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // With a fallback of 0, a disabled or hidden "Ok" cannot be bypassed: Enter is
                // swallowed and the dialog stays open.
                PressButton({u"Ok"}, 0);
                event->accept();
                return;
            default:
                break;
        }
    }
    QWidget::keyPressEvent(event);
}

// "Ok", "Cancel" and "Exit" mean the same in each mode, so they are tested before the mode. They
// do no saving or closing; they set result_, which ends the loop in RunModal, and the method that
// opened the dialog does the rest.
void TFormEdit::OnElement(TSkin&, TSkinButton& e) {
    const std::u16string& n = e.name;
    if (n == u"Ok") {
        result_ = kDialogFirstButton;
        return;
    }
    if (n == u"Cancel" || n == u"Exit") {
        result_ = kDialogOtherButton;
        return;
    }
    switch (mode_) {
        case Mode::Colour: {
            bool handled = false;
            ColourElementClicked(e, handled);
            break;
        }
        case Mode::LightSync:
            SyncElementClicked(e);
            break;
        case Mode::ProfileManager:
            ProfileElementClicked(e);
            break;
        case Mode::Text:
            if (n == u"browser") {
                // Cancelling the file dialog leaves the field as it was. A chosen path is cut to
                // the length a profile can hold, and the cut text is also where the next browse
                // starts.
                if (auto file = env_.ChooseOpenFile(this, ProgramFileFilter(), ProgramFileSuffix(),
                                                    fileDialogName_)) {
                    pathEdit_->setText(file->left(static_cast<int>(kProfilePathMaxLength)));
                    fileDialogName_ = pathEdit_->text();
                }
            }
            break;
        case Mode::None:
            break;
    }
}

// ---- colour chooser ----------------------------------------------------------------------------

void TFormEdit::SetUpColourElements() {
    TSkin& s = *skin_;
    // Each channel row is named ("R:", "G:", "B:") and shows its number once: in the edit when it
    // could be placed (the spin box beside it then gives only its arrows), else in the spin box.
    Label(u"Color Preview R Caption", u"R:", 10, kGrey);
    Label(u"Color Preview G Caption", u"G:", 10, kGrey);
    Label(u"Color Preview B Caption", u"B:", 10, kGrey);
    for (int ch = 0; ch < 3; ++ch) {
        // Place() has to run before the spin box is made, because its outcome in the placed flag
        // decides whether the spin box draws the number itself.
        const int v = Channel(request_.colour, ch);
        s.MakeTrackBar(kChannelSliders[ch], 0, 255, v, false, true, false, {}, false);
        Place(channelEdits_[ch], kChannelEditElements[ch]);
        s.MakeSpinBox(kChannelNumbers[ch], 0, 255, v, !channelEdits_[ch]->placed, {});
    }
    hexPlaced_ = PlaceOverElement(*hexEdit_, s, u"rgb_edit");
    if (!hexPlaced_) hexEdit_->hide();
    // This swatch shows the current colour and is not a choice, so it is disabled against clicks.
    s.MakeColourSwatch(u"current color", false);
    s.SetEnabled(u"current color", false);
    PlacePanel();
    for (int i = 0; i < kShownUserColours; ++i) {
        s.MakeColourSwatch(UserCell(i), false);
        // Group 2 keeps the user cells apart from the mode toggles (0), the standard cells (1) and
        // the direction toggles (3).
        if (TSkinButton* cell = s.FindElement(UserCell(i))) cell->group = 2;
    }
}

void TFormEdit::PlacePanel() {
    // Plane and bar are placed independently, and each outcome is remembered so that ShowPanel can
    // later show just what this skin has room for.
    panelPlaced_ = PlaceOverElement(*panel_, *skin_, u"color_select");
    barPlaced_ = PlaceOverElement(*panel_->AxisBar(), *skin_, u"color_select_bar");
    if (const TSkinButton* e = skin_->FindElement(u"color_select"))
        panel_->SetBackdrop(e->backColour);
}

void TFormEdit::ShowPanel(bool enabled) {
    panel_->setEnabled(enabled);
    panel_->AxisBar()->setEnabled(enabled);
    // Enabling is not enough to show a part: one without an element in this skin stays hidden in
    // either case.
    panel_->setVisible(enabled ? panelPlaced_ : false);
    panel_->AxisBar()->setVisible(enabled ? barPlaced_ : false);
}

void TFormEdit::MatchUserCell() {
    if (!skin_) return;
    // The chosen special cell stands for no colour, so its check mark must not move to a slot that
    // happens to hold the same value.
    if (request_.specialCellEnabled && request_.specialCellChosen) return;
    // The checked cell marks the slot that holds the current colour: a colour picked elsewhere
    // unchecks it, so that "AppendToUser" adds the colour rather than overwriting the slot of the
    // colour that was there before. A slot that holds the new colour is checked instead.
    const bool skipNinth = request_.specialCellEnabled != 0;
    // When the ninth cell is the special one, the colour stored in its slot is neither matched nor
    // offered as free.
    const int matching = colours_.FindUserColour(request_.colour, skipNinth);
    const int checked = CheckedUserCell();
    if (checked != matching) {
        if (checked >= 0) skin_->SetChecked(UserCell(checked), false);
        if (matching >= 0) skin_->SetChecked(UserCell(matching), true);
    }
    // Appending is refused in one case: the colour is in no slot and no slot is free. A colour
    // that already has a slot leaves the button enabled.
    skin_->SetEnabled(u"AppendToUser", !(matching < 0 && colours_.FreeUserSlot(skipNinth) < 0));
}

void TFormEdit::HexEdited() {
    if (!skin_ || (mode_ != Mode::Colour && mode_ != Mode::LightSync)) return;
    const QString text = hexEdit_->text();
    if (text.size() != 6) return;  // not a colour yet
    bool ok = false;
    // The box shows red first while the request keeps red in the lowest byte, so the outer bytes
    // change places: "FF8C3C" is read as 0xFF8C3C and stored as 0x3C8CFF.
    const unsigned rgb = text.toUInt(&ok, 16);
    if (!ok) return;
    // RRGGBB as shown → 0x00BBGGRR.
    request_.colour = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    // A typed colour is a free colour.
    request_.customMode = 1;
    // RefreshColour updates the other controls but leaves this box alone, since setText() would
    // move the cursor to the end while the user is typing.
    suppressHex_ = true;
    RefreshColour(true);
    suppressHex_ = false;
    MatchUserCell();
    PreviewColour();
}

// Returns the index of the first checked user cell, or −1 when none is checked or no skin is
// loaded. Callers use the negative value as "no slot".
int TFormEdit::CheckedUserCell() const {
    if (!skin_) return -1;
    for (int i = 0; i < kShownUserColours; ++i)
        if (skin_->IsChecked(UserCell(i))) return i;
    return -1;
}

// Writes request_ into the controls and reads nothing back, so request_ must be complete before
// the call. Pass false when the change came from the colour panel, which then is not set from its
// own report, or when mode, standard cell and colour did not change.
void TFormEdit::RefreshColour(bool withRadioAndPanel) {
    if (!skin_) return;
    TSkin& s = *skin_;
    const uint32_t colour = request_.colour;
    const bool special = request_.specialCellEnabled && request_.specialCellChosen;
    for (int ch = 0; ch < 3; ++ch) {
        const int v = Channel(colour, ch);
        s.SetTrackBarPosition(kChannelSliders[ch], v);
        s.SetSpinValue(kChannelNumbers[ch], v, {});
        // While the flag is set ChannelEdited returns at once, so filling the boxes cannot alter
        // the request halfway through. The text is replaced only when it differs, which keeps the
        // cursor in the box being typed in.
        suppressEdits_ = true;
        if (channelEdits_[ch]->text() != QString::number(v))
            channelEdits_[ch]->setText(QString::number(v));
        suppressEdits_ = false;
    }
    // The channels are put together red first, so the colour 0x3C8CFF gives "FF8C3C". Each channel
    // is at most 255, so there are exactly six digits to copy into the element.
    char hex[16];
    std::snprintf(hex, sizeof hex, "%06X",
                  static_cast<unsigned>(Channel(colour, 0) * 65536 + Channel(colour, 1) * 256 +
                                        Channel(colour, 2)));
    s.SetText(u"rgb_edit", std::u16string(hex, hex + 6));
    // The hex box keeps what is being typed into it until it is a whole colour.
    if (!suppressHex_ && hexEdit_->text().compare(QLatin1String(hex), Qt::CaseInsensitive) != 0)
        hexEdit_->setText(QLatin1String(hex));
    // With the special cell chosen there is no colour to edit, so the hex box, the channel boxes
    // and the panel are disabled and the swatch is shown without a colour.
    hexEdit_->setEnabled(!special);
    s.SetElementColour(u"current color", special ? kNoColour : colour, 255, true);
    for (CenterEdit* edit : channelEdits_) edit->setEnabled(!special);
    panel_->setEnabled(!special);
    panel_->AxisBar()->setEnabled(!special);
    // The sliders and spin boxes need more than the edits do: they work only in free colour mode.
    // Typing a channel or hex value is possible in standard mode too.
    const bool free = request_.customMode == 1 && !special;
    s.SetEnabled({u"red", u"green", u"blue", u"red_caption", u"green_caption", u"blue_caption"},
                 free);
    for (int i = 0; i < kShownUserColours; ++i) {
        // The last cell is drawn empty whenever the request gives it the special meaning, whether
        // or not it is chosen, so the colour stored in that slot is not shown.
        const bool emptyNinth = i == kShownUserColours - 1 && request_.specialCellEnabled;
        s.SetElementColour(UserCell(i), emptyNinth ? kNoColour : colours_.UserColour(i), 255,
                           false);
    }
    if (withRadioAndPanel) {
        panel_->SetColour(colour);
        s.SetChecked(request_.customMode ? u"custom color" : u"standard color", true);
        // The index comes from the caller; a value of 29 or more would read past the end of the
        // name list, so it checks no cell.
        if (request_.standardIndex < kStandardColourCells)
            s.SetChecked(StandardCells()[request_.standardIndex], true);
        for (const auto& cell : StandardCells()) s.SetEnabled(cell, request_.customMode == 0);
    }
    // The light sync dialog shares the colour controls but has no speed, brightness, play time or
    // direction in its request, so these are left alone there.
    if (!syncMark_) {
        s.SetTrackBarPosition(u"Light Speed TrackBar", request_.speed);
        s.SetTrackBarPosition(u"Light Bright TrackBar", request_.brightness);
        s.SetSpinValue(u"Play Time UpDownBox", request_.playTime, {});
        playTimeEdit_->setText(QString::number(request_.playTime));
        // The stored number has opposite meanings in the two layouts. For up/down, 1 checks
        // "Direction Right"; otherwise 0 does. The click handler uses the same mapping in reverse,
        // and the two must be changed together.
        const bool right =
            request_.directionUpDown ? request_.direction == 1 : request_.direction == 0;
        s.SetChecked(right ? u"Direction Right" : u"Direction Left", true);
    }
    s.Repaint();
}

void TFormEdit::SetChannel(int channel, int value) {
    request_.colour = WithChannel(request_.colour, channel, value);
}

// In the light sync dialog the colour goes into the sync block and its display instead of the
// callback. In the colour chooser the callback may be empty, as it is when the dialog is opened
// without ShowColourDialog, and then nothing is sent.
void TFormEdit::PreviewColour() {
    if (syncMark_) {
        sync_.syncColour = request_.colour;
        ShowSyncColours(true);
        return;
    }
    if (preview_) preview_(request_);
}

// Each branch changes request_ first, then refreshes the controls, then previews, so the device is
// sent the state on screen. handled ends as false only for a name that no branch knows.
void TFormEdit::ColourElementClicked(TSkinButton& e, bool& handled) {
    handled = true;
    TSkin& s = *skin_;
    const std::u16string& n = e.name;
    // In standard mode the colour is the chosen cell's: the request carries the index and the
    // colour, for callers that keep either.
    if (n == u"standard color" || n == u"custom color") {
        request_.customMode = n == u"custom color" ? 1 : 0;
        // Going to standard mode replaces the colour with that of the remembered cell, so it is
        // previewed. Going to free mode keeps the colour as the starting point, so there is
        // nothing new to send.
        const bool toStandard =
            request_.customMode == 0 && request_.standardIndex < kStandardColourCells;
        if (toStandard) request_.colour = kStandardColours[request_.standardIndex];
        RefreshColour(true);
        if (toStandard) PreviewColour();
        return;
    }
    const auto& cells = StandardCells();
    for (int i = 0; i < kStandardColourCells; ++i) {
        if (n == cells[i]) {
            request_.standardIndex = static_cast<uint8_t>(i);
            request_.colour = kStandardColours[i];
            RefreshColour(true);
            MatchUserCell();
            PreviewColour();
            return;
        }
    }
    for (int ch = 0; ch < 3; ++ch) {
        if (n == kChannelSliders[ch] || n == kChannelNumbers[ch]) {
            // The two elements of a channel keep their new value in different fields: the slider
            // in position, the spin box in spinValue.
            SetChannel(ch, n == kChannelSliders[ch] ? e.position : e.spinValue);
            RefreshColour(true);
            MatchUserCell();
            PreviewColour();
            return;
        }
    }
    for (int c = 0; c < kShownUserColours; ++c) {
        if (n != UserCell(c)) continue;
        const bool ninthSpecial = request_.specialCellEnabled && c == kShownUserColours - 1;
        // Ctrl and click stores the current colour in the cell instead of taking the cell's
        // colour. The current colour does not change, so there is no preview, and the special
        // ninth cell refuses to be overwritten.
        if (env_.CtrlHeld()) {
            if (ninthSpecial) return;
            // This changes the palette in memory; ShowColourDialog writes the file after "Ok", so
            // cancelling drops it.
            colours_.SetUserColour(c, static_cast<int32_t>(request_.colour));
            if (request_.specialCellEnabled) request_.specialCellChosen = 0;
            s.SetChecked(n, true);
            s.SetEnabled(u"AppendToUser", true);
            RefreshColour(false);
            return;
        }
        // Any ordinary user cell ends the special choice, and the special cell starts it. Without
        // a special cell in the request the field is left alone.
        if (request_.specialCellEnabled) request_.specialCellChosen = ninthSpecial ? 1 : 0;
        s.SetChecked(n, true);
        s.SetEnabled(u"AppendToUser", !ninthSpecial);
        // The special cell holds no colour: the free colour stays what it was.
        if (!ninthSpecial) request_.colour = colours_.UserColour(c);
        RefreshColour(true);
        PreviewColour();
        return;
    }
    if (n == u"AppendToUser") {
        const bool skipNinth = request_.specialCellEnabled != 0;
        // The checked slot is written if there is one, otherwise a free slot is taken and checked.
        // If neither exists, the button is disabled and no stored colour is lost.
        int slot = CheckedUserCell();
        if (slot < 0) {
            slot = colours_.FreeUserSlot(skipNinth);
            if (slot >= 0) s.SetChecked(UserCell(slot), true);
        }
        if (slot >= 0)
            colours_.SetUserColour(slot, static_cast<int32_t>(request_.colour));
        else
            s.SetEnabled(u"AppendToUser", false);
        RefreshColour(false);
        return;
    }
    if (n == u"Light Speed TrackBar") {
        request_.speed = e.position;
        PreviewColour();
    } else if (n == u"Light Bright TrackBar") {
        request_.brightness = e.position;
        PreviewColour();
    } else if (n == u"Play Time UpDownBox") {
        // The spin box was changed by its arrows, so the refresh is needed to bring the number
        // into the edit beside it.
        request_.playTime = e.spinValue;
        RefreshColour(false);
        PreviewColour();
    } else if (n == u"Direction Right" || n == u"Direction Left") {
        const bool right = n == u"Direction Right";
        // For up/down, right stores 1 and left 0; otherwise right stores 0 and left 1, as
        // RefreshColour reads them.
        request_.direction = request_.directionUpDown ? (right ? 1 : 0) : (right ? 0 : 1);
        PreviewColour();
    } else {
        handled = false;
    }
}

void TFormEdit::ChannelEdited(int channel) {
    if (suppressEdits_ || !skin_) return;
    CenterEdit* edit = channelEdits_[channel];
    // The box is rewritten in plain form, so an emptied one shows "0", "007" shows "7" and "300"
    // shows "255".
    const int v = ChannelValue(edit->text());
    if (edit->text() != QString::number(v)) edit->setText(QString::number(v));
    if (skin_->FindElement(kChannelSliders[channel])) {
        // Moved like the slider, and handled as the slider's click.
        skin_->SetTrackBarPosition(kChannelSliders[channel], v);
        SetChannel(channel, v);
        RefreshColour(true);
        MatchUserCell();
        PreviewColour();
        return;
    }
    // A skin without this channel's slider takes all three boxes together. The timer then repeats
    // the preview 100 ms after the last edit.
    for (int ch = 0; ch < 3; ++ch) SetChannel(ch, ChannelValue(channelEdits_[ch]->text()));
    RefreshColour(true);
    MatchUserCell();
    PreviewColour();
    previewTimer_->Stop();
    previewTimer_->Start();
}

// Takes the colour from the channel boxes and sends it. RefreshColour keeps their texts current
// even when the skin has no place for them, so they hold the latest panel colour too. The mode
// test drops a call that comes when no colour is being edited.
void TFormEdit::PreviewTimerFired() {
    previewTimer_->Stop();
    if (mode_ != Mode::Colour && mode_ != Mode::LightSync) return;
    for (int ch = 0; ch < 3; ++ch) SetChannel(ch, ChannelValue(channelEdits_[ch]->text()));
    PreviewColour();
}

// Reports from the panel count only in free colour mode. Otherwise a standard choice would get a
// colour that does not belong to its cell.
void TFormEdit::PanelColourChanged(uint32_t colour) {
    if ((mode_ != Mode::Colour && mode_ != Mode::LightSync) || request_.customMode != 1) return;
    if (request_.specialCellEnabled && request_.specialCellChosen) return;  // panel is disabled
    request_.colour = colour & 0xFFFFFF;
    // The panel already shows this colour; passing true would set it again in the middle of a
    // drag.
    RefreshColour(false);
    MatchUserCell();
    if (syncMark_) sync_.syncColour = request_.colour;
    // Dragging reports many colours in a row. Each restarts the 100 ms, so the device gets the
    // colour at which the pointer rests, while the controls follow at once.
    previewTimer_->Stop();
    previewTimer_->Start();
}

int TFormEdit::ShowColourDialog(const ColourPreview& preview, const std::string& skinIni,
                                ColourRequest& request,
                                const std::filesystem::path& userColourFile) {
    if (mode_ != Mode::None)
        return kDialogOtherButton;  // one dialog at a time: the open one keeps the form
    // Opening fails when the skin cannot be loaded, which the caller sees as a cancel with its
    // request unchanged.
    if (!OpenColourForTour(skinIni, request, userColourFile)) return kDialogOtherButton;
    // The callback is set after opening because OpenColourForTour clears it. The first preview
    // then puts the request's starting state on the device.
    preview_ = preview;
    PreviewColour();
    const int result = RunModal();
    if (result == kDialogFirstButton) {
        // A failed write leaves the old file and is reported; the chosen colour still counts.
        if (!colours_.SaveUserColours(userColourFile) && saveFailed_) saveFailed_();
        // The caller's record changes here and nowhere else, so a cancelled dialog leaves it as it
        // was.
        request = request_;
    } else if (preview_) {
        // The device has been showing the edits, so cancelling sends the opening state once more
        // to undo them.
        preview_(opening_);
    }
    // This clears the user colours, so it has to come after they are saved.
    CloseForTour();
    return result;
}

bool TFormEdit::OpenColourForTour(const std::string& skinIni, const ColourRequest& request,
                                  const std::filesystem::path& userColourFile) {
    // The count is raised before loading and must be lowered exactly once: here when loading
    // fails, otherwise in CloseForTour.
    host_.ModalWindowCount(true);
    preview_ = nullptr;
    // One copy is edited and the other kept as it came, for restoring the device on cancel.
    request_ = opening_ = request;
    colours_.LoadUserColours(userColourFile);
    if (!LoadSkin(skinIni)) {
        colours_.Clear();
        host_.ModalWindowCount(false);
        return false;
    }
    // The mode is set only once the skin is loaded. After a failure it is still None, so the form
    // can be opened again.
    mode_ = Mode::Colour;
    Centre({});
    TSkin& s = *skin_;
    Label(u"Caption Title", Text(kTextColourControl), 18, kWhite);
    s.MakeToggleGroup({u"standard color", u"custom color"}, 0);
    // The two modes say what they are beside their glyphs.
    ButtonCaption(u"standard color", Text(kTextBasicColour));
    ButtonCaption(u"custom color", Text(kTextCustomise));
    for (const auto& cell : StandardCells()) s.MakeToggle(cell, 1, false);
    SetUpColourElements();
    ButtonCaption(u"Ok", Text(kTextOk));
    ButtonCaption(u"Cancel", Text(kTextCancel));
    Label(u"Light Speed Caption", Text(kTextSpeed), 12, kWhite);
    s.MakeTrackBar(u"Light Speed TrackBar", request_.speedMin, request_.speedMax, request_.speed,
                   false, true, false, {}, false);
    // A chosen special cell makes the speed usable even if the request does not enable it.
    const bool special = request_.specialCellEnabled && request_.specialCellChosen;
    s.SetEnabled(u"Light Speed TrackBar", request_.speedEnabled || special);
    Label(u"Light Bright Caption", Text(kTextBrightness), 12, kWhite);
    s.MakeTrackBar(u"Light Bright TrackBar", request_.brightnessMin, request_.brightnessMax,
                   request_.brightness, false, true, false, {}, false);
    s.SetEnabled(u"Light Bright TrackBar", request_.brightnessEnabled != 0);
    // The play time field can hold a number of repeats instead of seconds. The range is the same
    // field either way; only the two labels differ.
    const bool count = request_.playTimeEnabled && request_.playTimeIsCount;
    Label(u"Play Time Caption", Text(count ? kTextPlayFrequency : kTextPlayTime), 12, kWhite);
    Label(u"Play Time Caption1", Text(count ? kTextTimes : kTextSeconds), 12, kWhite);
    s.MakeSpinBox(u"Play Time UpDownBox", request_.playTimeMin, request_.playTimeMax,
                  request_.playTime, true, {});
    Place(playTimeEdit_, u"Play Time Edit");
    s.SetEnabled({u"Play Time UpDownBox", u"Play Time Edit"}, request_.playTimeEnabled != 0);
    // Place() has just enabled the edit, so its state must be set after that call.
    playTimeEdit_->setEnabled(request_.playTimeEnabled != 0);
    Label(u"Direction Caption", Text(kTextDirection), 12, kWhite);
    s.MakeToggleGroup({u"Direction Right", u"Direction Left"}, 3);
    s.SetVisible(u"Direction Area", false);
    if (request_.directionShown && request_.directionUpDown)
        s.SetElementImages(u"Direction Area", host_.SkinsFolder(), "colorEx_choice_UD_normal.bmp",
                           "colorEx_choice_UD_over.bmp", "colorEx_choice_UD_down.bmp", "", false);
    s.SetEnabled({u"Direction Right", u"Direction Left"}, request_.directionShown != 0);
    // Controls the caller did not ask for (none, for a DPI stage colour) are not shown at all:
    // disabled, they would look like settings of the colour that cannot be reached.
    const bool speedShown = request_.speedEnabled || request_.specialCellEnabled;
    // A request with a special cell shows the speed row even when speedEnabled is 0; it then
    // appears disabled unless that cell is chosen.
    s.SetVisible(u"Light Speed Caption", speedShown);
    s.SetVisible(u"Light Speed TrackBar", speedShown);
    for (auto name : {u"Light Bright Caption", u"Light Bright TrackBar"})
        s.SetVisible(name, request_.brightnessEnabled != 0);
    for (auto name :
         {u"Play Time Caption", u"Play Time Caption1", u"Play Time UpDownBox", u"Play Time Edit"})
        s.SetVisible(name, request_.playTimeEnabled != 0);
    // The edit is a widget of its own above the skin, so hiding the element beneath it does not
    // hide the edit.
    if (!request_.playTimeEnabled) playTimeEdit_->hide();
    for (auto name : {u"Direction Caption", u"Direction Right", u"Direction Left"})
        s.SetVisible(name, request_.directionShown != 0);

    const bool skipNinth = request_.specialCellEnabled != 0;
    // The special choice checks the last shown cell without searching. Otherwise the cell holding
    // the colour is checked, or none if the result is negative.
    const int matching =
        special ? kShownUserColours - 1 : colours_.FindUserColour(request_.colour, skipNinth);
    if (matching >= 0) s.SetChecked(UserCell(matching), true);
    s.SetEnabled(u"AppendToUser",
                 !special && !(matching < 0 && colours_.FreeUserSlot(skipNinth) < 0));
    // Comes last because it fills in elements that have to exist by now, and checks the mode and
    // the standard cell.
    RefreshColour(true);
    return true;
}

// Returns true only when "Ok" was pressed and the colour or the special choice differs from what
// came in. In all other cases colour and *extra stay untouched. A null extra means that the ninth
// cell is an ordinary one.
bool TFormEdit::ChooseColour(const ColourPreview& preview, uint32_t& colour, int kind,
                             uint8_t* extra) {
    ColourRequest request;
    request.customMode = 1;
    request.colour = colour;
    request.target = kind;
    if (extra) {
        request.specialCellEnabled = 1;
        request.specialCellChosen = *extra;
    }
    const std::filesystem::path file =
        std::filesystem::u8path(host_.ConfigFolder()) / UserColours::kFileName;
    if (ShowColourDialog(preview, "skin_color_choice.ini", request, file) != kDialogFirstButton)
        return false;
    // "Ok" without a change gives false, so a caller can skip storing it; edited user colours have
    // been saved by then all the same.
    const bool changed = request.colour != colour || (extra && request.specialCellChosen != *extra);
    if (!changed) return false;
    colour = request.colour;
    if (extra) *extra = request.specialCellChosen;
    return true;
}

void TFormEdit::CloseForTour() {
    // The mode is kept for the clean-up below and reset first, so key and timer handlers reached
    // during the teardown already find the dialog closed.
    const Mode mode = mode_;
    mode_ = Mode::None;
    qApp->removeEventFilter(this);
    FreeSkin();
    hide();
    // Each case undoes what opening that mode did, above all the modal window count. With no
    // dialog open nothing is undone, so a second call does not lower the count twice.
    switch (mode) {
        case Mode::Colour:
            colours_.Clear();
            host_.ModalWindowCount(false);
            break;
        case Mode::Text:
            host_.ModalWindowCount(false);
            break;
        case Mode::ProfileManager:
            host_.SetShellHook(true, false);
            host_.ModalWindowCount(false);
            break;
        case Mode::LightSync:
            syncMark_ = false;
            host_.SetShellHook(true, false);
            host_.ModalWindowCount(false);
            break;
        case Mode::None:
            break;
    }
}

// ---- launch and text dialogs -------------------------------------------------------------------

bool TFormEdit::OpenEditForTour(const std::string& skinIni, const std::u16string& fieldText,
                                const std::u16string& secondHint, const std::u16string& prompt,
                                const std::u16string& title) {
    host_.ModalWindowCount(true);
    // A failed load gives back the modal count and leaves mode_ at None, so CloseForTour must not
    // be relied on for it.
    if (!LoadSkin(skinIni)) {
        host_.ModalWindowCount(false);
        return false;
    }
    mode_ = Mode::Text;
    Centre({});
    Label(u"Caption Title", title, 18, kWhite);
    Label(u"Hint Caption", prompt, 14, kWhite);
    // The second hint is a sentence: it wraps onto as many lines as it needs, and its hit area
    // is the text it shows.
    if (skin_)
        skin_->SetTextLayout(u"Hint1 Caption", secondHint, -1, 14, kWhite, 0, false, true, true);
    ButtonCaption(u"Ok", Text(kTextOk));
    ButtonCaption(u"Cancel", Text(kTextCancel));
    // The real edits lie over these two elements; a text left in the skin would show beneath them.
    skin_->SetText(u"Profile name", {});
    skin_->SetText(u"Gaming path to executeable", {});
    // The limits are set before any text so that a longer text is cut to what a profile can store.
    nameEdit_->setMaxLength(static_cast<int>(kProfileNameMaxLength));
    pathEdit_->setMaxLength(static_cast<int>(kProfilePathMaxLength));
    Place(nameEdit_, u"Profile name");
    Place(pathEdit_, u"Gaming path to executeable");
    pathEdit_->setText(QString::fromStdU16String(fieldText));
    // Browsing starts from the text as the field holds it, after any cutting.
    fileDialogName_ = pathEdit_->text();
    return true;
}

// The result says which button ended the dialog; the text is fetched separately through
// ProgramPathText(). A form already in use or a skin that fails to load gives the same answer as a
// cancel.
int TFormEdit::ShowEditDialog(const std::string& skinIni, const std::u16string& name,
                              const std::u16string& fieldText, const std::u16string& secondHint,
                              const std::u16string& prompt, const std::u16string& title) {
    if (mode_ != Mode::None) return kDialogOtherButton;
    if (!OpenEditForTour(skinIni, fieldText, secondHint, prompt, title)) return kDialogOtherButton;
    // Opening fills the path field only, so the name is set here, before the window is shown.
    nameEdit_->setText(QString::fromStdU16String(name));
    nameEdit_->setFocus();
    nameEdit_->selectAll();
    const int result = RunModal();
    CloseForTour();
    return result;
}

// Closing hides the edit but does not clear it, so the text can still be read after ShowEditDialog
// has returned, until the next opening replaces it. It is there after a cancel too, so check the
// result first.
std::u16string TFormEdit::ProgramPathText() const {
    return pathEdit_->text().toStdU16String();
}

}  // namespace kt57::gui
