#include "dialogs/AssignmentModePage.h"

#include <QAction>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>

#include "device/HostServices.h"
#include "dialogs/TFormEdit.h"
#include "macro/MacroRecord.h"
#include "mouse/AssignmentEditing.h"
#include "skin/PlaceOverElement.h"
#include "skin/SkinMenus.h"
#include "skin/TSkin.h"
#include "support/KeyNames.h"
#include "support/LanguageTextIds.h"

namespace kt57::gui {

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int kKeyFieldMargin = 6;  // pixels between the key field and its box's sides
const std::u16string kModifierBoxes[4] = {u"Ctrl", u"Shift", u"Alt", u"Win+"};
// Parallel to kModifierBoxes and to the record's modifierFlags: index 2 is "Alt", 0x0400 and flag
// 2, so the orders must change together.
constexpr uint16_t kModifierWords[4] = {0x0100, 0x0200, 0x0400, 0x0800};
// Indexed by buttonTag_, as is kButtonTexts: 0 left, 1 right, 2 middle.
constexpr uint16_t kButtonBits[3] = {kMacroButtonLeft, kMacroButtonRight, kMacroButtonMiddle};
constexpr int kButtonTexts[3] = {kTextLbClick, kTextRbClick, kTextMbClick};

// Digits → minimum … maximum; an empty or non-numeric text gives the minimum.
int Clamped(const QString& text, int minimum, int maximum) {
    // toInt also reports failure for a number too large for int, so that gives the minimum as
    // well. With 1 to 255, "300" gives 255 and "" gives 1.
    bool ok = false;
    int v = text.toInt(&ok);
    if (!ok || v < minimum) v = minimum;
    return v > maximum ? maximum : v;
}

void ClampEdit(QLineEdit* edit, int minimum, int maximum) {
    const QString value = QString::number(Clamped(edit->text(), minimum, maximum));
    // Text is replaced only when it differs, which leaves the cursor alone during normal typing.
    // "007" becomes "7".
    if (edit->text() != value) edit->setText(value);
}

}  // namespace

KeyCaptureField::KeyCaptureField(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignCenter);
    setFrame(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

void KeyCaptureField::keyPressEvent(QKeyEvent* event) {
    // The keystroke is the key being chosen, never text for the field.
    event->accept();
    // The event is already accepted, so without a translator the key is swallowed and does not
    // travel on to the parent widget.
    if (!translator) return;
    if (auto key = translator(*event); key && onKey) onKey(key->first, key->second);
}

void KeyCaptureField::keyReleaseEvent(QKeyEvent* event) {
    event->accept();
}

void KeyCaptureField::inputMethodEvent(QInputMethodEvent* event) {
    event->accept();
}

AssignmentModePage::~AssignmentModePage() {
    Close();
}

std::u16string AssignmentModePage::Text(int index) const {
    return context_ ? context_->host.LanguageText(index) : std::u16string();
}

std::u16string AssignmentModePage::ButtonText() const {
    return Text(kButtonTexts[buttonTag_]);
}

// The translator is kept in the page as well, because each Open builds a new capture field and
// copies it from there.
void AssignmentModePage::SetKeyTranslator(KeyCaptureField::Translator translator) {
    translator_ = std::move(translator);
    if (key_) key_->translator = translator_;
}

QWidget* AssignmentModePage::CaptureField() const {
    return key_;
}

void AssignmentModePage::KeyCaptured(const std::u16string& name, uint16_t stepWord) {
    if (!key_) return;
    key_->setText(QString::fromStdU16String(name));
    // The tag is what Commit stores; the text is for display only.
    key_->tag = stepWord;
}

void AssignmentModePage::LoadKey(uint16_t word) {
    const std::u16string name = context_->keyNames.KeyNameFromCode(MacroEvent{word}.KeyCode()).name;
    key_->setText(QString::fromStdU16String(name));
    // A word with no key name counts as no key: tag 0 makes Commit refuse it in mode 2, and in
    // mode 0 unless a modifier is checked.
    key_->tag = name.empty() ? 0 : word;
}

void AssignmentModePage::PlaceKeyField(std::u16string_view element) {
    // The field has no border of its own: it sits inside the box the skin draws for the element,
    // one line high and clear of the box's edges, in the box's colours, so the box shows where
    // the key goes.
    if (!PlaceOverElement(*key_, context_->skin, element, ElementPlacement::Blended(true))) return;
    key_->setGeometry(key_->geometry().adjusted(kKeyFieldMargin, 0, -kKeyFieldMargin, 0));
}

void AssignmentModePage::SetModifierBoxes(bool enabled) {
    TSkin& skin = context_->skin;
    for (int i = 0; i < 4; ++i) {
        skin.SetEnabled(kModifierBoxes[i], enabled);
        // Disabled boxes show as unchecked, but the flags in the record stay, so switching "None"
        // off brings the earlier choice back.
        skin.SetChecked(kModifierBoxes[i], enabled && context_->macro.modifierFlags[i] != 0);
    }
}

void AssignmentModePage::Open(MacroModePageContext& context) {
    Close();
    context_ = &context;
    mode_ = context.mode;
    TSkin& skin = context.skin;
    const MacroRecord& macro = context.macro;
    const AssignmentCode& code = macro.assignment;
    auto label = [&](std::u16string_view name, int index) {
        skin.SetTextLayout(name, Text(index), -1, 12, kWhite, 0, false, true, false);
    };
    if (mode_ == 0 || mode_ == 2) {
        key_ = new KeyCaptureField(&context.form);
        key_->translator = translator_;
        key_->onKey = [this](const std::u16string& name, uint16_t word) {
            KeyCaptured(name, word);
        };
    }
    if (mode_ == 0) {
        skin.MakeToggle(u"None", -1, false);
        skin.SetText(u"None", Text(kTextNone));
        for (int i = 0; i < 4; ++i) {
            skin.MakeToggle(kModifierBoxes[i], -1, false);
            skin.SetText(kModifierBoxes[i], i == 3 ? u"Win" : kModifierBoxes[i]);
        }
        label(u"Caption Single Key", kTextSingleKey);
        skin.SetText(u"Single Key", {});
        PlaceKeyField(u"Single Key");
        LoadKey(code.eventCount >= 5 ? code.Event(4) : 0);
        skin.SetChecked(u"None", macro.noModifier != 0);
        SetModifierBoxes(macro.noModifier == 0);
        return;
    }
    if (mode_ != 1 && mode_ != 2) return;
    label(u"Button Caption", kTextButton);
    label(u"Speed Caption", kTextFireSpeed);
    label(u"Times Caption", kTextFireFrequency);
    label(u"Speed Hint Caption", kTextFireSpeedRange);
    label(u"Times Hint Caption", kTextFireCountRange);
    speed_ = new CenterEdit(&context.form, 3);
    count_ = new CenterEdit(&context.form, 3);
    QObject::connect(speed_, &QLineEdit::textEdited, speed_, [this] { ClampEdit(speed_, 1, 255); });
    QObject::connect(count_, &QLineEdit::textEdited, count_, [this] { ClampEdit(count_, 0, 255); });
    PlaceOverElement(*speed_, skin, u"speed");
    PlaceOverElement(*count_, skin, u"times");
    const uint16_t first = code.eventCount > 0 ? code.Event(0) : 0;
    speed_->setText(QString::number(code.eventCount > 1 ? code.Event(1) & 0xFF : 0));
    ClampEdit(speed_, 1, 255);  // a record without events starts at the minimum speed
    count_->setText(QString::number(code.eventCount > 0 ? code.repeatCount : 0));
    if (mode_ == 1) {
        const int bits = first & 0xFF;
        buttonTag_ = (code.eventCount > 0 && (bits & kMacroButtonRight))    ? 1
                     : (code.eventCount > 0 && (bits & kMacroButtonMiddle)) ? 2
                                                                            : 0;
        skin.SetText(u"btn", ButtonText());
    } else {
        skin.SetText(u"btn", {});
        PlaceKeyField(u"btn");
        LoadKey(first);
    }
}

void AssignmentModePage::ElementClicked(TSkinButton& element) {
    if (!context_) return;
    const std::u16string& n = element.name;
    MacroRecord& macro = context_->macro;
    TSkin& skin = context_->skin;
    if (mode_ == 0) {
        if (n == u"None") {
            macro.noModifier = element.checked ? 1 : 0;
            SetModifierBoxes(!element.checked);
            return;
        }
        for (int i = 0; i < 4; ++i)
            if (n == kModifierBoxes[i]) macro.modifierFlags[i] = element.checked ? 1 : 0;
        return;
    }
    if (mode_ == 1 && n == u"btn") {
        QMenu* menu = context_->menus.CreatePopupMenu(&context_->form);
        for (int tag = 0; tag < 3; ++tag)
            menu->addAction(QString::fromStdU16String(Text(kButtonTexts[tag])).replace('&', "&&"))
                ->setData(tag);
        const QPoint below =
            context_->form.mapToGlobal(skin.ViewRect(element.bounds).bottomLeft() + QPoint(0, 1));
        QAction* chosen = chooser_ ? chooser_(*menu, below) : context_->menus.Popup(menu, below);
        if (chosen) {
            buttonTag_ = chosen->data().toInt();
            skin.SetText(u"btn", ButtonText());
        }
        delete menu;
    }
}

bool AssignmentModePage::Commit() {
    if (!context_) return false;
    MacroRecord& macro = context_->macro;
    AssignmentCode& code = macro.assignment;
    if (mode_ == 0) {
        const bool none = context_->skin.IsChecked(u"None");
        bool anyModifier = false;
        for (int i = 0; i < 4 && !none; ++i)
            anyModifier = anyModifier || context_->skin.IsChecked(kModifierBoxes[i]);
        if (key_->tag == 0 && !anyModifier) return false;
        for (int i = 0; i < 4; ++i) {
            const bool on = !none && context_->skin.IsChecked(kModifierBoxes[i]);
            code.SetEvent(i, on ? kModifierWords[i] : 0);
            if (!none) macro.modifierFlags[i] = on ? 1 : 0;
        }
        macro.noModifier = none ? 1 : 0;
        code.SetEvent(4, key_->tag);
        code.eventCount = 5;
        code.repeatCount = 0;
        return true;
    }
    if (mode_ != 1 && mode_ != 2) return false;
    const int speed = Clamped(speed_->text(), 1, 255);
    const int count = Clamped(count_->text(), 0, 255);
    uint16_t press = 0;
    if (mode_ == 1) {
        press = MacroEvent::Mouse(kButtonBits[buttonTag_], true).word;
    } else {
        if (key_->tag == 0) return false;
        press = key_->tag;
    }
    SetFireEvents(code, press, speed, count);
    return true;
}

void AssignmentModePage::Close() {
    // The fields are children of the form, so Close has to run while the form still exists;
    // otherwise they would be deleted twice. Clearing the pointers makes a repeated Close
    // harmless.
    delete key_;
    delete speed_;
    delete count_;
    key_ = nullptr;
    speed_ = nullptr;
    count_ = nullptr;
    context_ = nullptr;
    mode_ = -1;
    buttonTag_ = 0;
}

}  // namespace kt57::gui
