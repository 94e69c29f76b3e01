/*
 * Adapts calls that name skin elements by UTF-8 strings to one skin, which looks elements up by
 * UTF-16 names. Setters convert the name and pass the values on, while the text style and the
 * percentage maximum first need a lookup of the element itself. Showing the view is left to a
 * callback given at construction.
 */
#include "update/ui/TSkinView.h"

#include <QString>

#include "support/Utf16Field.h"

namespace kt57::gui {

namespace {

// Element names are ASCII in every skin file; the skin looks them up as UTF-16.
std::u16string Name(const std::string& element) {
    return Utf8ToUtf16(element);
}

}  // namespace

TSkinView::TSkinView(TSkin& skin, std::string skinsFolder, std::function<void()> onShow)
    : skin_(skin), skinsFolder_(std::move(skinsFolder)), onShow_(std::move(onShow)) {}

void TSkinView::SetElementText(const std::string& element, const std::u16string& text) {
    skin_.SetText(Name(element), text);
}

void TSkinView::SetElementTextStyle(const std::string& element, const ElementTextStyle& style) {
    const std::u16string name = Name(element);
    const TSkinButton* e = skin_.FindElement(name);
    if (e == nullptr) return;
    // The skin takes the whole text layout in one call, so caption, alignment, style set, wrapping
    // and fitting are read from the element and handed back; leaving one out would reset it. The
    // enabled state goes in inverted.
    skin_.SetTextLayoutColours(name, e->caption, e->alignment, style.fontSize, style.textColour,
                               style.highlightColour, style.highlightColour2,
                               e->textStyles[kStyleNormal].styleSet, !e->enabled, e->wordWrap,
                               e->fitText);
}

void TSkinView::SetElementTextColour(const std::string& element, uint32_t colour) {
    skin_.SetTextColour(Name(element), colour, true);
}

void TSkinView::SetElementEnabled(const std::string& element, bool enabled) {
    skin_.SetEnabled(Name(element), enabled);
}

void TSkinView::SetElementPicture(const std::string& element, const std::string& file) {
    skin_.LoadPicture(Name(element), skinsFolder_, file);
}

void TSkinView::Show() {
    // An empty callback is allowed and makes this a no-op; calling an empty std::function would
    // throw.
    if (onShow_) onShow_();
}

void TSkinView::ResetPointerState() {
    skin_.ResetMouse();
}

void TSkinView::SetFont(const std::u16string& fontName, int charset) {
    skin_.SetFont(QString::fromStdU16String(fontName), charset, true);
}

void TSkinView::SetPercentageRange(const std::string& element, int minimum, int maximum,
                                   int value) {
    skin_.SetPercentageRange(Name(element), minimum, maximum, value);
}

void TSkinView::SetPercentageValue(const std::string& element, int value) {
    skin_.SetPercentageValue(Name(element), value);
}

bool TSkinView::PercentageMaximum(const std::string& element, int& maximum) const {
    const TSkinButton* e = skin_.FindElement(Name(element));
    // On false, maximum keeps the caller's value; an element of kind kPercentage with percentMax
    // 200 yields true and 200.
    if (e == nullptr || e->kind != kPercentage) return false;
    maximum = e->percentMax;
    return true;
}

}  // namespace kt57::gui
