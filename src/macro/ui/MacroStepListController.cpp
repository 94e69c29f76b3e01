/*
 * Puts an editable list of macro steps on the skin and turns mouse, keyboard, menu and button
 * input into changes of the editor's steps. The list keeps no steps itself: its callbacks read the
 * editor at each paint or click, so a change shows once the refreshLists hook has run. Clicks and
 * navigation keys set the selection and the anchor from which a Shift range grows. Deleting and
 * inserting first ask the editor, through UpdateStepEditing, whether they are possible now. A
 * delay is edited in a separate field laid over its row, and that edit must be closed through
 * FinishDelayEdit before the list can be used again.
 */
#include "macro/ui/MacroStepListController.h"

#include <QAction>
#include <QCursor>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <memory>
#include <utility>

#include "device/HostServices.h"
#include "macro/MacroEditor.h"
#include "macro/MacroRecorder.h"
#include "macro/ui/MacroListView.h"
#include "macro/ui/MacroWindowControls.h"
#include "skin/SkinConvert.h"
#include "skin/SkinMenus.h"
#include "skin/TSkin.h"
#include "support/LanguageTextIds.h"

namespace kt57::gui {

namespace {

// Tags of the step menu.
enum StepMenuItem {
    // The values do double duty: each is stored as its action's data and is also the index into
    // the captions array in RightClick, so the order here and there must stay the same.
    kStartRecordBefore = 0,
    kStartRecordAfter,
    kInsertDelayBefore,
    kInsertDelayAfter,
    kEditDelay,
    kDeleteSteps,
};

}  // namespace

// The folder and file name are joined as they are, so skinsFolder must end with its separator. A
// picture that can't be loaded stays a null image, which DrawRow leaves out.
MacroStepListController::MacroStepListController(HostServices& host, SkinMenus& menus,
                                                 MacroEditor& editor, MacroRecorder& recorder,
                                                 QWidget& form, const std::string& skinsFolder,
                                                 Hooks hooks)
    : host_(host),
      menus_(menus),
      editor_(editor),
      recorder_(recorder),
      hooks_(std::move(hooks)),
      form_(form) {
    for (size_t i = 0; i < kStepPictureFiles.size(); ++i) {
        pictures_[i] = QImage(QString::fromStdString(skinsFolder + kStepPictureFiles[i]));
    }
}

void MacroStepListController::CreateList(TSkin& s, const QPalette& palette) {
    list_ = new MacroListView(&form_);
    list_->setPalette(palette);
    PlaceOn(list_, s, u"BUTTON_List_key_sequence_ex");
    if (const TSkinButton* list = s.FindElement(u"BUTTON_List_key_sequence_ex")) {
        // Kept in window coordinates because the delay field is a child of the window, not of the
        // list.
        listRect_ = s.ViewRect(list->bounds);
        viewScale_ = s.Scale().Factor();
    }
    const char16_t* columnNames[4] = {
        u"BUTTON_List_key_sequence_ex_No", u"BUTTON_List_key_sequence_ex_Device",
        u"BUTTON_List_key_sequence_ex_Action", u"BUTTON_List_key_sequence_ex_Key"};
    for (size_t i = 0; i < 4; ++i) {
        if (const TSkinButton* c = s.FindElement(columnNames[i])) {
            const QRect column = s.ViewRect(c->bounds);
            // Columns are stored relative to the list's left edge, since rows are painted in the
            // list's own coordinates: a list at 100 with a column at 130 gives a left of 30. A
            // column the skin lacks gets width 0.
            columns_[i] = {column.left() - listRect_.left(), column.width()};
        } else {
            columns_[i] = {};
        }
    }
    const TSkinButton* keyColumn = s.FindElement(columnNames[3]);
    // The key column's height sets the row height; without that column it is 16 skin units, scaled
    // like the rest of the window.
    list_->SetRowHeight(keyColumn ? s.ViewRect(keyColumn->bounds).height() : s.Scale().ToView(16));
    list_->SetBackground(SkinBackground(s, u"BUTTON_List_key_sequence_ex"));
    // The callbacks hold this, so the controller must live as long as the list can still paint or
    // take input.
    list_->SetCallbacks({
        [this](QPainter& p, int row, const QRect& r) { DrawRow(p, row, r); },
        [this](int row) { return editor_.Steps().IsSelected(row); },
        [this](int row) { return row == editor_.Steps().Focused() && list_->hasFocus(); },
        [this](int row, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
            Pressed(row, button, mods);
        },
        [this](int row) { DoubleClicked(row); },
        [this](int top) { editor_.Steps().SetTopRow(top); },
        [this](int key, Qt::KeyboardModifiers mods) { return Key(key, mods); },
    });
}

// The field starts hidden and is reused for each edit; EditDelayInPlace fills, places and shows
// it.
void MacroStepListController::CreateDelayEditor() {
    delayEditor_ = new QLineEdit(&form_);
    delayEditor_->setContextMenuPolicy(Qt::NoContextMenu);
    delayEditor_->setFrame(false);
    delayEditor_->hide();
    delayEditor_->installEventFilter(&form_);
}

void MacroStepListController::Sync() {
    if (!list_) return;
    MacroStepList& steps = editor_.Steps();
    steps.SetVisibleRows(list_->VisibleRows());
    list_->Sync(steps.Count(), steps.TopRow());
}

void MacroStepListController::UpdateVisibleRows() {
    if (list_) editor_.Steps().SetVisibleRows(list_->VisibleRows());
}

// An open delay edit outweighs an idle window, so a general update of the controls can't wake the
// list beneath the field.
void MacroStepListController::SetEnabled(bool idle) {
    if (list_) list_->setEnabled(idle && !editor_.Steps().IsEditingDelay());
}

void MacroStepListController::Focus() {
    if (list_) list_->setFocus(Qt::OtherFocusReason);
}

bool MacroStepListController::IsEditingDelay() const {
    return editor_.Steps().IsEditingDelay();
}

void MacroStepListController::Pressed(int row, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    MacroStepList& steps = editor_.Steps();
    if (button == Qt::RightButton) {
        RightClick(row, QCursor::pos());
        return;
    }
    // A left press takes over the text of an open edit, whereas a right press, in RightClick,
    // drops it.
    if (steps.IsEditingDelay()) FinishDelayEdit(true);
    if (steps.IsValid(row)) {
        if (mods & Qt::ShiftModifier) {
            SelectRange(row);
        } else {
            if (mods & Qt::ControlModifier) {
                steps.SetSelected(row, !steps.IsSelected(row));
                steps.SetFocused(row);
            } else {
                steps.SelectOnly(row);
            }
            // Plain and Ctrl clicks move the anchor; a Shift click keeps it, so that the next
            // Shift click grows or shrinks the same range.
            anchor_ = row;
        }
    }
    steps.AfterLeftClick();
    // Read after AfterLeftClick so that it records the focus as the click finally left it;
    // SelectRange compares against it.
    anchorFocus_ = steps.Focused();
    hooks_.refreshLists();
    hooks_.updateEnabling();
}

void MacroStepListController::SelectRange(int row) {
    MacroStepList& steps = editor_.Steps();
    // The old anchor counts only while it is still selected and the focus is where the last
    // selection left it. Example: a click on row 2 and Shift on row 5 select 2 to 5; Shift on row
    // 0 then selects 0 to 2. Had something else moved the focus to row 7 in between, the range
    // would run from 0 to 7.
    int anchor =
        steps.IsSelected(anchor_) && anchorFocus_ == steps.Focused() ? anchor_ : steps.Focused();
    // With no valid focus either, the range is just the row itself.
    if (!steps.IsValid(anchor)) anchor = row;
    steps.ClearSelection();
    for (int i = std::min(anchor, row); i <= std::max(anchor, row); ++i) steps.SetSelected(i, true);
    steps.SetFocused(row);
    anchor_ = anchor;
    anchorFocus_ = row;
}

bool MacroStepListController::Key(int key, Qt::KeyboardModifiers mods) {
    MacroStepList& steps = editor_.Steps();
    // Returning false hands the key back to the scroll area's own handling.
    if (!list_ || recorder_.IsRecording() || steps.IsEditingDelay()) return false;
    if (key == Qt::Key_Delete) {
        // As the step menu's "Delete": the same rule decides whether it is offered.
        const StepEditingState state =
            editor_.UpdateStepEditing(recorder_.IsRecording(), InsertPageOffered());
        if (state.editingPossible && state.deleteSteps) {
            editor_.DeleteSelectedSteps();
            steps.SetVisibleRows(list_->VisibleRows());
            steps.ScrollIntoView(steps.Focused());
            anchor_ = anchorFocus_ = steps.Focused();
            hooks_.refreshLists();
            hooks_.updateEnabling();
        }
        // Delete counts as taken even when nothing may be deleted, so the scroll area never sees
        // it.
        return true;
    }
    steps.SetVisibleRows(list_->VisibleRows());
    // A negative target means the key doesn't navigate. The page size is brought up to date just
    // before because the target depends on it.
    const int target = NavigationTarget(key, steps.Focused(), steps.Count(), steps.VisibleRows());
    if (target < 0) return false;
    if (mods & Qt::ShiftModifier) {
        SelectRange(target);
    } else {
        steps.SelectOnly(target);
        anchor_ = anchorFocus_ = target;
    }
    steps.ScrollIntoView(target);
    hooks_.refreshLists();
    hooks_.updateEnabling();
    return true;
}

void MacroStepListController::DoubleClicked(int row) {
    const MacroStepList& steps = editor_.Steps();
    if (steps.IsValid(row) && steps.At(row).IsDelay()) {
        editor_.Steps().SelectOnly(row);
        EditDelayInPlace(row);
    }
}

void MacroStepListController::RightClick(int row, QPoint globalPos) {
    MacroStepList& steps = editor_.Steps();
    if (steps.IsEditingDelay()) FinishDelayEdit(false);
    steps.RightClick(row);
    if (list_) list_->setFocus(Qt::MouseFocusReason);
    hooks_.refreshLists();
    hooks_.updateEnabling();
    // Asked only after the click has been applied to the selection, since the menu's entries must
    // fit the steps now selected.
    const StepEditingState state =
        editor_.UpdateStepEditing(recorder_.IsRecording(), InsertPageOffered());
    if (!state.editingPossible) return;

    // The window is the menu's parent, but the pointer deletes it on return; the chosen action
    // must not be used beyond this function.
    std::unique_ptr<QMenu> menu(menus_.CreatePopupMenu(&form_));
    const std::pair<int, bool> items[] = {
        {kStartRecordBefore, state.startRecord}, {kStartRecordAfter, state.startRecord},
        {kInsertDelayBefore, state.insertDelay}, {kInsertDelayAfter, state.insertDelay},
        {kEditDelay, state.editDelay},           {kDeleteSteps, state.deleteSteps},
    };
    const int captions[] = {kTextRecordBefore,     kTextRecordAfter, kTextInsertDelayBefore,
                            kTextInsertDelayAfter, kTextEditDelay,   kTextDeleteSteps};
    // Entries that don't apply are added but hidden, so the menu always holds the same six
    // actions.
    for (const auto& [tag, visible] : items) {
        QAction* a = menu->addAction(ToQString(MenuCaption(host_.LanguageText(captions[tag]))));
        a->setData(tag);
        a->setVisible(visible);
    }
    QAction* chosen = hooks_.runMenu(menu.get(), globalPos);
    // A hidden action is treated as no choice, whatever the hook returns.
    if (!chosen || !chosen->isVisible()) return;
    switch (chosen->data().toInt()) {
        case kStartRecordBefore:
        case kStartRecordAfter: {
            // The state is taken before the toggle because the hook needs to tell a start from a
            // stop.
            const bool was = recorder_.IsRecording();
            recorder_.ToggleFromStepMenu(chosen->data().toInt() == kStartRecordAfter);
            hooks_.recordingChanged(was);
            return;  // recording: the list is not committed until it stops
        }
        case kInsertDelayBefore:
        case kInsertDelayAfter:
            InsertDelayClicked(chosen->data().toInt() == kInsertDelayAfter);
            // Leaves before the shared ending below: the new delay is now open in the field, and
            // its edit ends through FinishDelayEdit.
            return;
        case kEditDelay:
            EditDelayInPlace(steps.FirstSelected());
            break;
        case kDeleteSteps:
            editor_.DeleteSelectedSteps();
            break;
    }
    steps.ReduceSelectionToFocus();
    editor_.Commit();
    hooks_.refreshLists();
    hooks_.updateEnabling();
}

void MacroStepListController::InsertDelayClicked(bool after) {
    const StepEditingState state =
        editor_.UpdateStepEditing(recorder_.IsRecording(), InsertPageOffered());
    // The rule is checked here too, since the skin's button arrives without passing through the
    // menu.
    if (!state.insertDelay) return;
    const int index = editor_.InsertDelay(after);
    if (index < 0) return;
    editor_.Steps().ReduceSelectionToFocus();
    hooks_.refreshLists();
    EditDelayInPlace(index);
}

// Does nothing unless the index names a delay and both controls exist. The order matters: the row
// is scrolled into view and the list refreshed before its rectangle is read, or the field would be
// placed over the row's old position.
void MacroStepListController::EditDelayInPlace(int index) {
    MacroStepList& steps = editor_.Steps();
    if (!delayEditor_ || !list_ || !steps.IsValid(index) || !steps.At(index).IsDelay()) return;
    steps.BeginDelayEdit(index);
    steps.ScrollIntoView(index);
    hooks_.refreshLists();
    const QRect row = list_->RowRect(index);
    const QPoint topLeft = list_->viewport()->mapTo(&form_, row.topLeft());
    const int height = QFontMetrics(delayEditor_->font()).height() + 2;
    const int left = listRect_.left() + columns_[3].left;
    const int right = topLeft.x() + row.width();
    // The field is centred on the row's height: a 20 pixel row and a 16 pixel field give an offset
    // of 2. Its width runs from the key column to the row's end and is at least 1.
    delayEditor_->setGeometry(left, topLeft.y() + (row.height() - height) / 2,
                              std::max(1, right - left), height);
    delayEditor_->setText(ToQString(steps.At(index).text));
    delayEditor_->show();
    delayEditor_->raise();
    // Disabled before the field takes the focus, because Qt moves the focus away from a widget
    // that is being disabled.
    list_->setEnabled(false);
    delayEditor_->setFocus(Qt::OtherFocusReason);
    delayEditor_->selectAll();
}

void MacroStepListController::FinishDelayEdit(bool accept) {
    // Makes a second call harmless. Hiding the field below costs it the focus, which the window
    // answers by ending the edit again; by then the editor has already closed it.
    if (!editor_.Steps().IsEditingDelay()) return;
    const std::u16string text = delayEditor_ ? FromQString(delayEditor_->text()) : std::u16string();
    editor_.FinishDelayEdit(text, accept);
    if (delayEditor_) delayEditor_->hide();
    if (list_) list_->setEnabled(true);
    hooks_.refreshLists();
    hooks_.updateEnabling();
}

void MacroStepListController::DeleteStepsClicked() {
    if (!editor_.UpdateStepEditing(recorder_.IsRecording(), InsertPageOffered()).deleteSteps) {
        return;
    }
    editor_.DeleteSelectedSteps();
    hooks_.refreshLists();
}

void MacroStepListController::DeleteAllClicked() {
    if (!editor_.UpdateStepEditing(recorder_.IsRecording(), InsertPageOffered()).deleteAll) {
        return;
    }
    // Any answer but the first button, closing the box included, keeps the steps.
    if (host_.ShowMessageBox("skin_message.ini", host_.LanguageText(kTextDeleteContentQuestion),
                             u"", 2) != kDialogFirstButton)
        return;
    editor_.DeleteAllSteps();
    hooks_.refreshLists();
}

void MacroStepListController::MoveStepsClicked(int direction) {
    if (list_) editor_.Steps().SetVisibleRows(list_->VisibleRows());
    editor_.MoveSteps(direction);
    hooks_.refreshLists();
}

void MacroStepListController::DrawRow(QPainter& p, int row, const QRect& r) {
    const MacroStepList& steps = editor_.Steps();
    // The view's row count is a copy from the last Sync, so a paint may ask for a row the steps no
    // longer have.
    if (!steps.IsValid(row)) return;
    const MacroStep& step = steps.At(row);
    const QFontMetrics fm = p.fontMetrics();
    auto column = [&](int i) {
        return QRect(columns_[i].left, r.top(), columns_[i].width, r.height());
    };

    const QRect no = column(0);
    p.drawText(no, Qt::AlignCenter | Qt::TextSingleLine,
               fm.elidedText(QString::number(row + 1), Qt::ElideRight, no.width()));
    // Indexes into kStepPictureFiles: 0 to 2 are devices, 3 to 5 actions. A key press gives 0 and
    // 4, the keyboard and the down picture; an unknown kind keeps -1 and gets no pictures.
    int device = -1, action = -1;
    switch (step.Kind()) {
        case kStepKeyDown:
            device = 0;
            action = 4;
            break;
        case kStepKeyUp:
            device = 0;
            action = 5;
            break;
        case kStepDelay:
            device = 1;
            action = 3;
            break;
        case kStepMouseDown:
            device = 2;
            action = 4;
            break;
        case kStepMouseUp:
            device = 2;
            action = 5;
            break;
        default:
            break;
    }
    auto picture = [&](int index, const QRect& c) {
        if (index < 0) return;
        const QImage& img = pictures_[static_cast<size_t>(index)];
        if (img.isNull()) return;
        // As small as the rest of a window drawn smaller.
        const QSize size = (QSizeF(img.size()) * viewScale_).toSize();
        // A picture larger than its cell is left out rather than cut, which also covers columns of
        // width 0.
        if (c.width() < size.width() || c.height() < size.height()) return;
        const QRect to(c.left() + (c.width() - size.width()) / 2,
                       c.top() + (c.height() - size.height()) / 2, size.width(), size.height());
        // At full size the picture is copied pixel for pixel; smoothing is used only when it is
        // scaled, and save and restore keep that hint from later drawing.
        if (size == img.size()) {
            p.drawImage(to.topLeft(), img);
            return;
        }
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(to, img);
        p.restore();
    };
    picture(device, column(1));
    picture(action, column(2));
    QRect key = column(3);
    // setLeft keeps the right edge, so the 4 pixel inset narrows the cell instead of shifting it;
    // the text is then shortened to that smaller width.
    key.setLeft(key.left() + 4);
    key = key.intersected(r);
    p.save();
    p.setClipRect(key);
    p.drawText(key, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fm.elidedText(ToQString(step.text), Qt::ElideRight, key.width()));
    p.restore();
}

}  // namespace kt57::gui
