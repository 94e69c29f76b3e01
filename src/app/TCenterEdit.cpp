#include "app/TCenterEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace kt57::gui {

TCenterEdit::TCenterEdit(QWidget* parent, bool numeric) : QLineEdit(parent), numeric_(numeric) {
    setAlignment(Qt::AlignCenter);
    setFrame(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

void TCenterEdit::keyPressEvent(QKeyEvent* event) {
    if (numeric_) {
        const QString text = event->text();
        // Printable text other than digits is dropped; editing and navigation keys pass.
        const bool printable = !text.isEmpty() && text.at(0).isPrint();
        if (printable && !(text.size() == 1 && text.at(0) >= '0' && text.at(0) <= '9')) {
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TCenterEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // No select-all on entry: the caret stays where the click put it.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        deselect();
}

}  // namespace kt57::gui
