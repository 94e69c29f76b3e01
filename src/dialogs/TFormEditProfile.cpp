// The profile manager mode of TFormEdit.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "dialogs/TFormEdit.h"
#include "support/LanguageTextIds.h"

namespace kt57::gui {

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

std::u16string ProfileElement(int p) {
    return u"Profile" + std::u16string(1, static_cast<char16_t>(u'1' + p));
}

}  // namespace

bool TFormEdit::OpenProfileManagerForTour(const std::string& skinIni,
                                          const ProfileManagerData& block,
                                          ProfileManagerHost& manager, const WindowRect& rect) {
    host_.ModalWindowCount(true);
    // Automatic profile switching pauses while the names and paths are being edited.
    host_.SetShellHook(false, false);
    profileCopy_ = block;
    if (!ProfileManagerData::ValidProfile(profileCopy_.selectedProfile))
        profileCopy_.selectedProfile = 0;
    profileHost_ = &manager;
    if (!LoadSkin(skinIni)) {
        host_.SetShellHook(true, false);
        host_.ModalWindowCount(false);
        return false;
    }
    mode_ = Mode::ProfileManager;
    // At the given rectangle, or centred over the main window when it is empty.
    Centre(rect);
    TSkin& s = *skin_;
    Label(u"Caption Title", Text(kTextProfileManagement), 18, kWhite);
    Label(u"Caption Profile List", Text(kTextProfileList), 12, kWhite);
    Label(u"Caption Profile Item", Text(kTextProfileItem), 12, kWhite);
    Label(u"Caption Profile Name", Text(kTextProfileName), 12, kWhite);
    Label(u"Caption Hint Profile Name", Text(kTextProfileName), 12, kWhite);
    // Programs here have no ".EXE": the caption names what the browse dialog offers.
    Label(u"Caption Profile Path", Text(ProgramsAreExe() ? kTextProgramPath : kTextProgramPathHere),
          12, kWhite);
    ButtonCaption(u"Ok", Text(kTextOk));
    ButtonCaption(u"Cancel", Text(kTextCancel));
    // "Exit" is the small close button of the title band: its glyph is all it shows.
    ButtonCaption(u"Profile Apply", Text(kTextApply));
    s.SetText(u"Profile name", {});
    s.SetText(u"Gaming path to executeable", {});
    for (int p = 0; p < kManagedProfiles; ++p) {
        const std::u16string element = ProfileElement(p);
        s.MakeToggle(element, 0, false);
        s.SetText(element, profileCopy_.Name(p));
        s.Link(element, element + u"_1", true, true, false);
        s.SetText(element + u"_1",
                  Text(kTextProfile) + std::u16string(1, static_cast<char16_t>(u'1' + p)));
    }
    s.SetChecked(ProfileElement(profileCopy_.selectedProfile), true);
    nameEdit_->setMaxLength(static_cast<int>(kProfileNameMaxLength));
    pathEdit_->setMaxLength(static_cast<int>(kProfilePathMaxLength));
    Place(nameEdit_, u"Profile name");
    Place(pathEdit_, u"Gaming path to executeable");
    ShowProfile(-1, true, true);
    return true;
}

int TFormEdit::ShowProfileManager(const std::string& skinIni, ProfileManagerData& block,
                                  const WindowRect& rect, ProfileManagerHost& manager) {
    if (mode_ != Mode::None) return kDialogOtherButton;  // one dialog at a time
    profileCaller_ = &block;
    if (!OpenProfileManagerForTour(skinIni, block, manager, rect)) {
        profileCaller_ = nullptr;
        return kDialogOtherButton;
    }
    qApp->installEventFilter(this);
    nameEdit_->setFocus();
    nameEdit_->selectAll();
    const int result = RunModal();
    qApp->removeEventFilter(this);
    if (result == kDialogFirstButton) block = profileCopy_;
    CloseForTour();
    profileCaller_ = nullptr;
    profileHost_ = nullptr;
    return result;
}

void TFormEdit::ShowProfile(int profile, bool name, bool path) {
    if (profile < 0) profile = profileCopy_.selectedProfile;
    if (!ProfileManagerData::ValidProfile(profile)) return;
    if (name) nameEdit_->setText(QString::fromStdU16String(profileCopy_.Name(profile)));
    if (path) {
        pathEdit_->setText(QString::fromStdU16String(profileCopy_.Path(profile)));
        fileDialogName_ = pathEdit_->text();
    }
    if (skin_) skin_->SetText(ProfileElement(profile), nameEdit_->text().toStdU16String());
}

void TFormEdit::CommitField(QLineEdit* edit) {
    const int p = profileCopy_.selectedProfile;
    if (edit == nameEdit_) {
        profileCopy_.SetName(p, edit->text().toStdU16String());
        ShowProfile(-1, true, false);
    } else if (edit == pathEdit_) {
        profileCopy_.SetPath(p, edit->text().toStdU16String());
        ShowProfile(-1, false, true);
    }
}

bool TFormEdit::FieldEdited(const QLineEdit* edit) const {
    const int p = profileCopy_.selectedProfile;
    if (!ProfileManagerData::ValidProfile(p)) return false;
    const std::u16string text = edit->text().toStdU16String();
    if (edit == nameEdit_) return text != profileCopy_.Name(p);
    if (edit == pathEdit_) return text != profileCopy_.Path(p);
    return false;
}

void TFormEdit::RevertField(QLineEdit* edit) {
    if (edit == nameEdit_) ShowProfile(-1, true, false);
    if (edit == pathEdit_) ShowProfile(-1, false, true);
}

bool TFormEdit::eventFilter(QObject* watched, QEvent* event) {
    if (mode_ != Mode::ProfileManager) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress && (watched == nameEdit_ || watched == pathEdit_)) {
        auto* key = static_cast<QKeyEvent*>(event);
        QLineEdit* edit = static_cast<QLineEdit*>(watched);
        // Enter stores the field's text and Escape restores the stored one; they belong to the
        // field, so neither ends the dialog, not even when the text was already stored (a second
        // Enter to be sure must not close the manager as its OK or Cancel would).
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter || key->key() == Qt::Key_Escape) {
            if (FieldEdited(edit)) {
                if (enter)
                    CommitField(edit);
                else
                    RevertField(edit);
            }
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonPress && skinHost_.IsForeground(this)) {
        // A press anywhere outside a field ends the editing in it: left keeps the text (as
        // Enter), right discards it (as Escape). The press itself then goes on as usual.
        auto* mouse = static_cast<QMouseEvent*>(event);
        for (QLineEdit* edit : {nameEdit_, pathEdit_}) {
            if (!edit->isVisible() || watched == edit) continue;
            if (mouse->button() == Qt::LeftButton) CommitField(edit);
            if (mouse->button() == Qt::RightButton) RevertField(edit);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFormEdit::ProfileElementClicked(TSkinButton& e) {
    const std::u16string& n = e.name;
    for (int p = 0; p < kManagedProfiles; ++p) {
        if (n == ProfileElement(p)) {
            profileCopy_.selectedProfile = p;
            ShowProfile(-1, true, true);
            return;
        }
    }
    const int selected = profileCopy_.selectedProfile;
    if (n == u"browser") {
        if (auto file = env_.ChooseOpenFile(this, ProgramFileFilter(), ProgramFileSuffix(),
                                            fileDialogName_)) {
            pathEdit_->setText(file->left(static_cast<int>(kProfilePathMaxLength)));
            CommitField(pathEdit_);
        }
    } else if (n == u"Profile Apply") {
        if (profileCaller_ && profileHost_) {
            *profileCaller_ = profileCopy_;
            profileHost_->OpenProfileManager(1, *profileCaller_);
        }
    } else if (n == u"Import") {
        // Only a completed import refills the dialog: after a cancelled one the names typed so
        // far stay as they are instead of being replaced by the device's.
        if (host_.ImportProfile(selected) && profileCaller_ && profileHost_) {
            profileHost_->OpenProfileManager(-1, *profileCaller_);
            profileCaller_->selectedProfile = selected;
            profileCopy_ = *profileCaller_;
            for (int p = 0; p < kManagedProfiles; ++p)
                skin_->SetText(ProfileElement(p), profileCopy_.Name(p));
            ShowProfile(-1, true, true);
            profileHost_->OpenProfileManager(1, *profileCaller_);
        }
    } else if (n == u"Export") {
        host_.ExportProfile(selected);
    }
}

}  // namespace kt57::gui
