#include "app/TFormHint.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

#include <span>

#include "device/HostServices.h"
#include "support/LanguageTable.h"

namespace kt57::gui {

TFormHint::TFormHint(SkinHost& skinHost, HostServices& host, std::string skinsFolder,
                     QWidget* mainWindow)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Dialog),
      skinHost_(skinHost),
      host_(host),
      skinsFolder_(std::move(skinsFolder)),
      mainWindow_(mainWindow) {
    // The same window serves every later box, so closing it must not delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowModality(Qt::ApplicationModal);
}

TFormHint::~TFormHint() = default;

bool TFormHint::Build(const std::string& skinIni, const std::u16string& text,
                      const std::u16string& caption, const std::u16string& secondLine) {
    // The previous skin goes first, so that two skins are never attached to this window at once.
    skin_.reset();
    skin_ = TSkin::CreateSkin(
        skinHost_, skinsFolder_, skinIni, this, nullptr,
        [this](TSkin& s, TSkinButton& e) { OnElement(s, e); }, 0, 0);
    if (!skin_) return false;
    const QRect r = mainWindow_ ? mainWindow_->geometry() : QRect();
    // QRect::right() is the last pixel inside, hence the + 1: a main window at x 100, 800 wide,
    // gives 899 and passes 900. Without a main window the null rectangle passes 0, 0, 0, 0.
    skin_->PlaceWindow(r.left(), r.top(), r.right() + 1, r.bottom() + 1, true, 0xFFFFFF);
    const std::u16string title = caption.empty() ? host_.LanguageText(kTextWarningTitle) : caption;
    skin_->SetTextLayout(u"Caption Title", title, 0, 18, 0xFFFFFF, kBold, false, false, false);
    skin_->SetTextLayout(u"Caption Message", text, 0, 14, 0xFFFFFF, kBold, false, true, false);
    skin_->SetTextLayout(u"Caption Message1", secondLine, 0, 12, 0xFFFFFF, kBold, false, true,
                         false);
    const TextLayout button{.size = 14,
                            .normal = 0xC0C0C0,
                            .over = 0xFFFFFF,
                            .down = 0xFFFFFF,
                            .disabledColour = 0x323232,
                            .styleSet = kBold};
    skin_->SetTextLayoutColours(u"Ok", host_.LanguageText(okText_), button);
    skin_->SetTextLayoutColours(u"Cancel", host_.LanguageText(cancelText_), button);
    for (const IconHint& h : IconHints())
        if (IconHintApplies(h, skinIni))
            skin_->SetHint(h.element, host_.LanguageText(h.text), true, false);
    skin_->Redraw({}, false);
    return true;
}

int TFormHint::ShowMessageBox(const std::string& skinIni, const std::u16string& text,
                              const std::u16string& caption, const std::u16string& secondLine) {
    return Run(skinIni, text, caption, secondLine);
}

int TFormHint::AskSaveOrDiscard(const std::u16string& text, const std::u16string& caption,
                                const std::u16string& secondLine) {
    if (open_) return kAnswerBack;
    okText_ = kTextSave;
    cancelText_ = kTextDiscard;
    cancelResult_ = kAnswerDiscard;
    // Neither key writes nor drops: Enter goes back as Escape does.
    enterGoesBack_ = true;
    const int result = Run("skin_message.ini", text, caption, secondLine);
    enterGoesBack_ = false;
    okText_ = kTextOk;
    cancelText_ = kTextCancel;
    cancelResult_ = kDialogOtherButton;
    return result;
}

int TFormHint::AskIrreversible(const std::string& skinIni, const std::u16string& text,
                               const std::u16string& caption, const std::u16string& secondLine) {
    if (open_) return kDialogOtherButton;
    enterCancels_ = true;
    const int result = Run(skinIni, text, caption, secondLine);
    enterCancels_ = false;
    return result;
}

int TFormHint::AskKeepOrTake(const std::u16string& text, const std::u16string& caption,
                             const std::u16string& secondLine) {
    if (open_) return kAnswerBack;
    okText_ = kTextKeepMine;
    cancelText_ = kTextTakeTheirs;
    cancelResult_ = kAnswerTake;
    const int result = Run("skin_message.ini", text, caption, secondLine);
    okText_ = kTextOk;
    cancelText_ = kTextCancel;
    cancelResult_ = kDialogOtherButton;
    return result;
}

int TFormHint::Run(const std::string& skinIni, const std::u16string& text,
                   const std::u16string& caption, const std::u16string& secondLine) {
    // A box asked for while one is open answers "Cancel" rather than replacing the open one's
    // skin under its feet.
    if (open_) return kDialogOtherButton;
    host_.ModalWindowCount(true);
    int result = 2;
    if (Build(skinIni, text, caption, secondLine)) {
        open_ = true;
        done_ = false;
        result_ = kDialogOtherButton;
        show();
        raise();
        activateWindow();
        // Hidden while it had the focus (the box before, answered with a key while no other
        // window of the program was shown), the box gets the focus back without a new focus
        // event: Qt's focus window is the box, yet no widget is active, and its skin would take
        // no clicks. The widgets are told what the focus window says.
        if (QWindow* handle = windowHandle();
            handle && QGuiApplication::focusWindow() == handle && !isActiveWindow())
            QApplication::setActiveWindow(this);
        if (shownHook_) shownHook_(*this);
        if (!done_) {
            QEventLoop wait;
            waitLoop_ = &wait;
            while (!done_) wait.exec();
            waitLoop_ = nullptr;
        }
        hide();
        open_ = false;
        result = result_;
    }
    skin_.reset();
    host_.ModalWindowCount(false);
    return result;
}

void TFormHint::Finish(int result) {
    // The first answer stands: a close request arriving after "Ok" does not turn 1 into 2.
    if (!open_ || done_) return;
    result_ = result;
    done_ = true;
    if (waitLoop_) waitLoop_->quit();
}

void TFormHint::OnElement(TSkin&, TSkinButton& e) {
    if (e.name == u"Ok")
        Finish(1);
    else if (e.name == u"Cancel")
        Finish(cancelResult_);
    else if (e.name == u"Exit")
        Finish(2);
}

void TFormHint::closeEvent(QCloseEvent* event) {
    // Closed by the window system: the same as "Cancel".
    Finish(2);
    // Run hides the window once its loop has ended, so Qt must not close it by itself.
    event->ignore();
}

void TFormHint::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool escape = key == Qt::Key_Escape;
    if (!open_ || !skin_ || !plain || !(escape || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // Escape never discards: in the save question it goes back through "Exit".
    static constexpr std::u16string_view kClosers[] = {u"Cancel", u"Exit"};
    static constexpr std::u16string_view kDefaults[] = {u"Ok"};
    std::span<const std::u16string_view> names = kDefaults;
    if (enterCancels_) names = kClosers;
    if (escape || enterGoesBack_)
        names = std::span<const std::u16string_view>(kClosers).subspan(
            cancelResult_ == kDialogOtherButton ? 0 : 1);
    for (std::u16string_view name : names) {
        if (skin_->IsEnabled(name)) {
            skin_->FireEvent(name);
            return;
        }
    }
    // A box without a usable button for the key: Escape still closes it as the window system
    // would (a notice is closed either way).
    if (escape || enterGoesBack_) Finish(2);
}

QImage TFormHint::RenderSample(const std::string& skinIni, const std::u16string& text,
                               const std::u16string& caption, const std::u16string& secondLine) {
    // Refused while a box is open, since Build would replace the skin that box is using.
    if (open_ || !Build(skinIni, text, caption, secondLine)) return {};
    QImage image = grab().toImage();
    skin_.reset();
    return image;
}

}  // namespace kt57::gui
