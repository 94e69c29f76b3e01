#pragma once

#include <QLineEdit>

namespace kt57::gui {

// The edit field placed over skin elements: text centred, no frame, no context menu, no
// select-all when it gets the focus. The numeric form takes only the digits 0 … 9 besides the
// editing keys.
class TCenterEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit TCenterEdit(QWidget* parent = nullptr, bool numeric = false);
    bool IsNumeric() const { return numeric_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    bool numeric_;
};

}  // namespace kt57::gui
