#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "device/HostServices.h"
#include "skin/SkinHost.h"
#include "skin/TSkin.h"
#include "support/LanguageTextIds.h"

class QEventLoop;

namespace kt57 {
class HostServices;
}

namespace kt57::gui {

// The skinned message box: one modal box at a time on "skin_message.ini" (a question with "Ok"
// and "Cancel") or "skin_message_hint.ini" (a notice with "Ok"). Borderless, white is its
// transparent colour, centred over the main window.
class TFormHint : public QWidget {
    Q_OBJECT
  public:
    TFormHint(SkinHost& skinHost, HostServices& host, std::string skinsFolder, QWidget* mainWindow);
    ~TFormHint() override;

    // 1 when "Ok" closed the box, 2 for "Cancel", "Exit", a box closed by the window system or a
    // skin that does not load (then nothing is shown).
    int ShowMessageBox(const std::string& skinIni, const std::u16string& text,
                       const std::u16string& caption, const std::u16string& secondLine = {});

    // The question about unsaved edits on "skin_message.ini": "Ok" (shown as SAVE) answers
    // kAnswerSave, "Cancel" (shown as DISCARD) kAnswerDiscard; "Exit", Escape, Enter, a box closed
    // by the window system or a skin that does not load answer kAnswerBack.
    static constexpr int kAnswerSave = 1;
    static constexpr int kAnswerBack = 2;
    static constexpr int kAnswerDiscard = 3;
    int AskSaveOrDiscard(const std::u16string& text, const std::u16string& caption,
                         const std::u16string& secondLine);
    // The question about a profile another program changed while it has edits here, on
    // "skin_message.ini": "Ok" (shown as KEEP MINE) answers kAnswerKeep, "Cancel" (TAKE THEIRS)
    // kAnswerTake; every other way out keeps ours, as kAnswerBack.
    static constexpr int kAnswerKeep = 1;
    static constexpr int kAnswerTake = 3;
    int AskKeepOrTake(const std::u16string& text, const std::u16string& caption,
                      const std::u16string& secondLine);

    // A question whose "Ok" cannot be undone (a factory reset): Enter answers "Cancel" instead
    // of "Ok", so the key a user presses to get past a box never confirms it.
    int AskIrreversible(const std::string& skinIni, const std::u16string& text,
                        const std::u16string& caption, const std::u16string& secondLine);

    // Runs once the box is shown and filled, before it waits for an answer (tests and the
    // screenshot tour answer or photograph it here).
    void SetShownHook(std::function<void(TFormHint&)> hook) { shownHook_ = std::move(hook); }
    TSkin* Skin() const { return skin_.get(); }
    bool IsOpen() const { return open_; }
    // Closes an open box as "Cancel" would.
    void CloseBox() { Finish(2); }

    // The box rendered with a sample text, for the screenshot tour.
    QImage RenderSample(const std::string& skinIni, const std::u16string& text,
                        const std::u16string& caption, const std::u16string& secondLine);

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape answers as "Cancel" (or "Exit") would, Enter as "Ok".
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void OnElement(TSkin& skin, TSkinButton& e);
    bool Build(const std::string& skinIni, const std::u16string& text,
               const std::u16string& caption, const std::u16string& secondLine);
    int Run(const std::string& skinIni, const std::u16string& text, const std::u16string& caption,
            const std::u16string& secondLine);
    void Finish(int result);

    SkinHost& skinHost_;
    HostServices& host_;
    std::string skinsFolder_;
    QWidget* mainWindow_;
    std::unique_ptr<TSkin> skin_;
    std::function<void(TFormHint&)> shownHook_;
    QEventLoop* waitLoop_ = nullptr;
    bool open_ = false;
    bool done_ = false;
    int result_ = kDialogOtherButton;
    // Texts of "Ok" and "Cancel", and what "Cancel" answers (the save question discards).
    int okText_ = kTextOk;
    int cancelText_ = kTextCancel;
    int cancelResult_ = kDialogOtherButton;
    bool enterCancels_ = false;  // Enter presses "Cancel" (AskIrreversible)
    // Enter answers as Escape does instead of pressing "Ok" (a question whose "Ok" writes).
    bool enterGoesBack_ = false;
};

}  // namespace kt57::gui
