#include "macro/ui/MacroLibraryController.h"

#include <QApplication>
#include <QFileDialog>
#include <QPainter>

#include <utility>

#include "device/HostServices.h"
#include "macro/MacroEditor.h"
#include "macro/MacroExchangeFile.h"
#include "macro/MacroLibrary.h"
#include "macro/ui/MacroListView.h"
#include "macro/ui/MacroWindowControls.h"
#include "skin/FileStartFolder.h"
#include "skin/SkinConvert.h"
#include "skin/TSkin.h"
#include "support/LanguageTextIds.h"

namespace kt57::gui {

namespace {

// The kind of file the macro exchange dialogs remember their folder for.
constexpr const char* kMacroFileKind = "macro";

void StartIn(QFileDialog& dialog, const FileStartFolder* folders) {
    if (!folders) return;
    const std::string folder = folders->StartFolder(kMacroFileKind);
    if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder));
}

}  // namespace

MacroLibraryController::MacroLibraryController(HostServices& host, MacroLibrary& library,
                                               MacroEditor& editor, QWidget& form,
                                               std::function<void()> refresh)
    : host_(host), library_(library), editor_(editor), form_(form), refresh_(std::move(refresh)) {}

void MacroLibraryController::CreateList(TSkin& s, const QPalette& palette) {
    list_ = new MacroListView(&form_);
    list_->setPalette(palette);
    PlaceOn(list_, s, u"BUTTON_List_MacroName");
    const TSkinButton* itemHeight = s.FindElement(u"BUTTON_List_MacroName ItemHeight");
    list_->SetRowHeight(itemHeight ? s.ViewRect(itemHeight->bounds).height()
                                   : s.Scale().ToView(16));
    list_->SetBackground(SkinBackground(s, u"BUTTON_List_MacroName"));
    list_->SetCallbacks({
        [this](QPainter& p, int row, const QRect& r) { DrawRow(p, row, r); },
        [this](int row) { return row == library_.Selected(); },
        [this](int row) { return row == library_.Selected() && list_->hasFocus(); },
        [this](int row, Qt::MouseButton button, Qt::KeyboardModifiers) {
            if (button == Qt::LeftButton && library_.IsValidIndex(row)) SelectMacro(row);
        },
        [this](int row) {
            if (!library_.IsValidIndex(row)) return;
            SelectMacro(row);
            nameListTag_ = row;
            StartRenaming();
        },
        {},
        [this](int key, Qt::KeyboardModifiers) { return Key(key); },
    });
}

void MacroLibraryController::CreateNameEdit(TSkin& s) {
    nameEdit_ = new QLineEdit(&form_);
    nameEdit_->setMaxLength(static_cast<int>(kMacroNameMaxLength));
    nameEdit_->setContextMenuPolicy(Qt::NoContextMenu);
    nameEdit_->installEventFilter(&form_);
    QObject::connect(nameEdit_, &QLineEdit::textChanged, &form_, [this] { CheckName(); });
    QObject::connect(nameEdit_, &QLineEdit::textEdited, &form_, [this] {
        if (!renaming_) {
            renaming_ = true;
            nameListTag_ = library_.Selected();
        }
    });
    nameFieldPlaced_ = s.FindElement(u"Edit_Macro_Name") != nullptr;
    if (nameFieldPlaced_) {
        PlaceOn(nameEdit_, s, u"Edit_Macro_Name");
    } else {
        nameEdit_->hide();
    }
}

void MacroLibraryController::Sync() {
    if (!list_) return;
    int top = list_->TopRow();
    const int selected = library_.Selected();
    const int rows = list_->VisibleRows();
    if (selected >= 0 && selected < top) top = selected;
    if (selected >= top + rows) top = selected - rows + 1;
    list_->Sync(library_.Count(), top);
}

void MacroLibraryController::ShowName(const std::u16string& name) {
    if (nameEdit_ && !renaming_) nameEdit_->setText(ToQString(name));
}

void MacroLibraryController::CheckName() {
    if (!nameEdit_) return;
    const int found = library_.FindMacroByName(FromQString(nameEdit_->text()));
    nameTaken_ = found >= 0 && found != library_.Selected();
    // The field keeps the program's own field colours (dark, as every field of the window); a
    // name another macro has turns magenta.
    QPalette p = QApplication::palette(nameEdit_);
    if (nameTaken_) p.setColor(QPalette::Text, QColor(255, 0, 255));
    nameEdit_->setPalette(p);
}

void MacroLibraryController::EnableNameField(bool enabled) {
    if (nameEdit_) nameEdit_->setEnabled(enabled);
}

void MacroLibraryController::EnableList(bool enabled) {
    if (list_) list_->setEnabled(enabled);
}

// ---------------------------------------------------------------------------------------------
// Library edits

void MacroLibraryController::SelectMacro(int index) {
    editor_.SelectMacro(index);
    refresh_();
}

void MacroLibraryController::MacroChosen(int index) {
    if (!library_.IsValidIndex(index)) return;
    renaming_ = false;
    SelectMacro(index);
}

void MacroLibraryController::NewMacroClicked() {
    nameListTag_ = library_.Selected();
    const int index = editor_.NewMacroFromName(nameEdit_ ? FromQString(nameEdit_->text()) : u"");
    if (index < 0) return;
    refresh_();
    StartRenaming();
}

void MacroLibraryController::DeleteMacroClicked() {
    if (!library_.HasSelection()) return;
    if (host_.ShowMessageBox("skin_message.ini", host_.LanguageText(kTextDeleteMacroQuestion), u"",
                             2) != kDialogFirstButton)
        return;
    library_.DeleteMacro(library_.Selected());
    SelectMacro(library_.Selected());
}

void MacroLibraryController::CopyMacroClicked() {
    if (!library_.HasSelection()) return;
    nameListTag_ = library_.Selected();
    if (editor_.CopyMacro() < 0) return;
    refresh_();
    StartRenaming();
}

std::optional<std::filesystem::path> MacroLibraryController::ChooseFile(
    bool save, const std::filesystem::path& suggested) {
    if (fileChooser_) return fileChooser_(save, suggested);
    std::optional<std::filesystem::path> path;
    QFileDialog dialog(&form_);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!save) {
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::ReadOnly, true);
    }
    dialog.setNameFilter(QStringLiteral("Macro (*.macro)"));
    dialog.setDefaultSuffix(QStringLiteral("macro"));
    StartIn(dialog, startFolders_);
    if (save) dialog.selectFile(QString::fromStdString(suggested.string()));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        path = dialog.selectedFiles().front().toStdString();
        if (startFolders_) startFolders_->Remember(kMacroFileKind, path->string());
    }
    return path;
}

void MacroLibraryController::ExportClicked(TSkin& skin) {
    const MacroRecord& m = library_.CurrentMacro();
    if (library_.Count() == 0 || !library_.HasSelection() || editor_.Steps().Empty() ||
        m.Name().empty()) {
        return;
    }
    const std::filesystem::path suggested(ToQString(m.Name()).toStdString() + kMacroFileExtension);
    std::optional<std::filesystem::path> path = ChooseFile(true, suggested);
    if (!path) return;
    if (path->extension().empty()) path->replace_extension(kMacroFileExtension);
    ExportMacro(library_, editor_.Steps().Count(), *path);
    skin.ResetMouse();
}

void MacroLibraryController::ImportClicked(TSkin& skin) {
    if (library_.Count() >= kMacroLibraryCapacity) return;
    const std::optional<std::filesystem::path> path = ChooseFile(false, {});
    skin.ResetMouse();
    if (!path) return;
    const int index = ImportMacro(library_, *path);
    if (index >= 0) SelectMacro(index);
}

// ---------------------------------------------------------------------------------------------
// Renaming

void MacroLibraryController::StartRenaming() {
    if (!nameEdit_) return;
    renaming_ = true;
    nameEdit_->setText(ToQString(library_.CurrentMacro().Name()));
    CheckName();
    if (!nameFieldPlaced_) {
        const int row = library_.Selected();
        QRect r = list_->RowRect(row);
        r.moveTopLeft(list_->viewport()->mapTo(&form_, r.topLeft()));
        nameEdit_->setGeometry(r);
        nameEdit_->setFont(list_->font());
        nameEdit_->show();
        nameEdit_->raise();
    }
    nameEdit_->setFocus(Qt::OtherFocusReason);
    nameEdit_->selectAll();
}

void MacroLibraryController::NameEnter() {
    renaming_ = false;
    const std::u16string text = FromQString(nameEdit_->text());
    const int selected = library_.Selected();
    const int owner = library_.FindMacroByName(text);
    const int firstUnnamed = library_.FirstUnnamedMacro();
    if (owner < 0) {
        if (!text.empty() && library_.HasSelection()) library_.RenameMacro(selected, text);
    } else if (text.empty() && firstUnnamed >= 0) {
        if (selected >= 0 && library_.NameAt(selected).empty()) library_.NameUnnamedMacros(false);
        editor_.SelectMacro(firstUnnamed);
    } else if (owner != selected) {
        int target = owner;
        if (selected >= 0 && selected == firstUnnamed) {
            library_.DeleteMacro(selected);
            if (target > selected) --target;
        }
        editor_.SelectMacro(target);
    }
    HideInPlaceNameEditor();
    refresh_();
}

void MacroLibraryController::NameEscape() {
    renaming_ = false;
    const int selected = library_.Selected();
    int back = nameListTag_;
    if (selected >= 0 && selected == library_.FirstUnnamedMacro()) {
        library_.DeleteMacro(selected);
        if (back > selected) --back;
    }
    editor_.SelectMacro(library_.IsValidIndex(back) ? back : library_.Selected());
    HideInPlaceNameEditor();
    refresh_();
}

void MacroLibraryController::HideInPlaceNameEditor() {
    if (nameEdit_ && !nameFieldPlaced_) nameEdit_->hide();
}

// ---------------------------------------------------------------------------------------------
// The list

bool MacroLibraryController::Key(int key) {
    if (!list_) return false;
    // The name list selects one macro at a time: a key selects and loads its line as a click
    // does (Sync keeps the selected line in view).
    const int target =
        NavigationTarget(key, library_.Selected(), library_.Count(), list_->VisibleRows());
    if (target < 0) return false;
    if (target != library_.Selected()) SelectMacro(target);
    return true;
}

void MacroLibraryController::DrawRow(QPainter& p, int row, const QRect& r) {
    const QString name = ToQString(library_.NameAt(row));
    const QRect text = r.adjusted(4, 0, 0, 0);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(name, Qt::ElideRight, text.width()));
}

}  // namespace kt57::gui
