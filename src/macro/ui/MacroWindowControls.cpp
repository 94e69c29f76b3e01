/*
 * Puts text, hints and Qt controls on skin elements for the macro window, and reads numbers and
 * flags back from them. A number field is made by MakeNumberEdit, laid on its element by PlaceOn
 * and tied to a callback by ClampWhileTyping, with ClampedNumber deciding the value.
 * ShowDelayGroup and SetRecordFlagsFromDelayGroup are the two directions between recording flags
 * and the delay buttons. The functions keep no state of their own between calls.
 */
#include "macro/ui/MacroWindowControls.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <algorithm>

#include "device/HostServices.h"
#include "macro/MacroRecord.h"
#include "skin/PlaceOverElement.h"
#include "skin/TSkin.h"
#include "support/LanguageTable.h"

namespace kt57::gui {

void AttachIconHints(TSkin* skin, std::string_view ini, HostServices& host) {
    if (!skin) return;
    for (const IconHint& h : IconHints())
        if (IconHintApplies(h, ini))
            skin->SetHint(h.element, host.LanguageText(h.text), true, false);
}

void PlaceOn(QWidget* control, const TSkin& skin, std::u16string_view element) {
    ElementPlacement how;
    how.font = ElementPlacement::Font::kSkin;
    if (control) PlaceOverElement(*control, skin, element, how);
}

void SetMacroCaption(TSkin& skin, std::u16string_view element, const std::u16string& text, int size,
                     int alignment) {
    TSkinButton* e = skin.FindElement(element);
    if (!e) return;
    skin.SetTextLayoutColours(element, text,
                              {.alignment = alignment,
                               .size = size,
                               .normal = 0xC0C0C0,
                               .over = 0xFFFFFF,
                               .down = 0xFFFFFF,
                               .disabledColour = 0x808080,
                               .styleSet = kBold});
}

int ClampedNumber(const QString& text, int minimum, int maximum) {
    bool ok = false;
    // toInt also fails on a number too large for int, so 99999999999 gives the minimum and not the
    // maximum.
    const int value = text.trimmed().toInt(&ok);
    if (!ok) return minimum;
    return std::clamp(value, minimum, maximum);
}

QLineEdit* MakeNumberEdit(QWidget* parent, int maxLength) {
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(maxLength);
    edit->setAlignment(Qt::AlignCenter);
    edit->setFrame(false);
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->hide();
    return edit;
}

void ClampWhileTyping(QLineEdit* edit, int minimum, int maximum, const bool& filling,
                      std::function<void(int)> onValue) {
    // filling is captured by reference and read at each change, so the caller's bool must outlive
    // the field. With edit as the context object, the connection ends when the field is deleted.
    QObject::connect(
        edit, &QLineEdit::textChanged, edit,
        [edit, minimum, maximum, &filling, onValue = std::move(onValue)](const QString& text) {
            if (filling) return;
            const int value = ClampedNumber(text, minimum, maximum);
            const QString clamped = QString::number(value);
            // The corrected text comes back here once more, as a valid value.
            if (clamped != text) {
                // With limits 1 and 255, 300 becomes 255: setText re-enters this handler, the text
                // now matches, and that inner call reports 255. Returning here keeps the value
                // from being reported twice.
                edit->setText(clamped);
                return;
            }
            if (onValue) onValue(value);
        });
}

int NavigationTarget(int key, int focus, int count, int visibleRows) {
    if (count <= 0) return -1;
    // With 10 visible rows a page is 9; with 0 or 1 it is still 1, so the page keys can move the
    // focus.
    const int page = std::max(1, visibleRows - 1);
    const bool none = focus < 0 || focus >= count;
    int target = 0;
    switch (key) {
        case Qt::Key_Up:
            target = none ? 0 : focus - 1;
            break;
        case Qt::Key_Down:
            target = none ? 0 : focus + 1;
            break;
        case Qt::Key_PageUp:
            target = none ? 0 : focus - page;
            break;
        case Qt::Key_PageDown:
            target = none ? 0 : focus + page;
            break;
        case Qt::Key_Home:
            target = 0;
            break;
        case Qt::Key_End:
            target = count - 1;
            break;
        default:
            return -1;
    }
    return std::clamp(target, 0, count - 1);
}

QImage SkinBackground(TSkin& skin, std::u16string_view element) {
    const TSkinButton* e = skin.FindElement(element);
    if (!e) return {};
    const SkinBitmap& pic = skin.WindowPicture();
    // This only wraps the skin's pixels; copy() below makes the part independent of the picture.
    const QImage whole(pic.Data(), pic.Width(), pic.Height(), pic.Stride(), QImage::Format_BGR888);
    // With k = 2 and a window factor of 1.5, an element 100 wide is cut out 200 pixels wide and,
    // at a ratio of 1.33, drawn 150 wide.
    const int k = skin.ImageScale();
    QImage part = whole
                      .copy(e->bounds.left * k, e->bounds.top * k, e->bounds.Width() * k,
                            e->bounds.Height() * k)
                      .convertToFormat(QImage::Format_RGB32);
    // Drawn at the window's size on screen, smaller when the window is.
    part.setDevicePixelRatio(k / skin.Scale().Factor());
    return part;
}

void ShowDelayGroup(TSkin& skin, uint8_t flags) {
    const bool delays = flags & kRecordDelays;
    const bool fixed = flags & kRecordFixedDelay;
    // The fixed bit may be set while delays are off; the group then shows off.
    skin.SetChecked(!delays ? u"BUTTON_Delay_OFF"
                    : fixed ? u"BUTTON_Delay_ON_FIXED"
                            : u"BUTTON_Delay_ON",
                    true);
    skin.SetChecked(u"BUTTON_Delay_ON_OFF", delays);
}

void SetRecordFlagsFromDelayGroup(uint8_t& flags, std::u16string_view element) {
    // Both bits are cleared first, so BUTTON_Delay_OFF needs no line of its own.
    flags = static_cast<uint8_t>(flags & ~(kRecordDelays | kRecordFixedDelay));
    if (element == u"BUTTON_Delay_ON") flags |= kRecordDelays;
    if (element == u"BUTTON_Delay_ON_FIXED") flags |= kRecordDelays | kRecordFixedDelay;
}

}  // namespace kt57::gui
