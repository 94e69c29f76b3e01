#pragma once

#include <QLineEdit>
#include <QPoint>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "macro/ui/MacroWindowModePage.h"

class QAction;
class QMenu;
class QKeyEvent;

namespace kt57::gui {

class CenterEdit;

// The key capture field: it shows a key's name and never takes typed text. Its Tag is the key's
// step word. The macro window normally takes the key presses before they reach it; a key that
// still arrives is handed to the translator, when there is one.
class KeyCaptureField : public QLineEdit {
    Q_OBJECT
  public:
    using Translator =
        std::function<std::optional<std::pair<std::u16string, uint16_t>>(const QKeyEvent&)>;
    explicit KeyCaptureField(QWidget* parent);
    uint16_t tag = 0;
    Translator translator;
    std::function<void(const std::u16string&, uint16_t)> onKey;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
};

// The key combination (mode 0), mouse-button fire (mode 1) and key fire (mode 2) pages of the
// macro window: their elements, fields, the button menu and what OK writes into the record.
class AssignmentModePage : public MacroWindowModePage {
  public:
    // Shows the button menu at a screen point; default: the context's skinned menus.
    using MenuChooser = std::function<QAction*(QMenu&, QPoint)>;
    explicit AssignmentModePage(MenuChooser chooser = {}) : chooser_(std::move(chooser)) {}
    ~AssignmentModePage() override;

    void Open(MacroModePageContext& context) override;
    void ElementClicked(TSkinButton& element) override;
    bool Commit() override;
    bool WantsKeyCapture() const override { return mode_ == 0 || mode_ == 2; }
    QWidget* CaptureField() const override;
    void KeyCaptured(const std::u16string& name, uint16_t stepWord) override;
    void Close() override;

    // Keys that reach the capture field itself (no frame took them first).
    void SetKeyTranslator(KeyCaptureField::Translator translator);

    // ---- state, for tests and the tour
    CenterEdit* SpeedEdit() const { return speed_; }
    CenterEdit* CountEdit() const { return count_; }
    KeyCaptureField* KeyField() const { return key_; }
    int ButtonTag() const { return buttonTag_; }

  private:
    void LoadKey(uint16_t word);
    std::u16string Text(int index) const;
    std::u16string ButtonText() const;
    void PlaceKeyField(std::u16string_view element);
    void SetModifierBoxes(bool enabled);

    MenuChooser chooser_;
    KeyCaptureField::Translator translator_;
    MacroModePageContext* context_ = nullptr;
    int mode_ = -1;
    KeyCaptureField* key_ = nullptr;
    CenterEdit* speed_ = nullptr;
    CenterEdit* count_ = nullptr;
    int buttonTag_ = 0;
};

}  // namespace kt57::gui
