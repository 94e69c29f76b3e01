/*
 * Carries the device layer's calls over to one owned TSkin, converting UTF-8 element names to
 * UTF-16 on the way. Pages that exclude each other are found through a group number kept as a Qt
 * property on their image controls, so Show can hide the siblings without the views knowing one
 * another.
 */
#include "app/TSkinView.h"

#include <QFileInfo>
#include <QWidget>

namespace kt57::gui {

// The skin must not be null: the body already dereferences it.
TSkinView::TSkinView(std::unique_ptr<TSkin> skin, int pageGroup)
    : skin_(std::move(skin)), pageGroup_(pageGroup) {
    // Marks the image control so Show() can find its siblings of the same group.
    if (SkinImageControl* image = skin_->ImageControl())
        image->setProperty("kt57PageGroup", pageGroup_);
}

TSkinView::~TSkinView() = default;

std::u16string TSkinView::Name(const std::string& element) {
    return QString::fromStdString(element).toStdU16String();
}

void TSkinView::SetElementText(const std::string& element, const std::u16string& text) {
    skin_->SetText(Name(element), text);
}

// Replaces size and colours only; caption, alignment, style flags, wrapping and rectangle are read
// back from the element and passed on unchanged. An unknown element is ignored.
void TSkinView::SetElementTextStyle(const std::string& element, const ElementTextStyle& style) {
    TSkinButton* e = skin_->FindElement(Name(element));
    if (!e) return;
    const uint8_t styleSet = e->textStyles[kStyleNormal].styleSet;
    skin_->SetTextLayoutColours(e->name, e->caption, e->alignment, style.fontSize, style.textColour,
                                style.highlightColour, style.highlightColour2, style.textColour,
                                styleSet, !e->enabled, e->wordWrap, e->fitText, e->textRect);
}

void TSkinView::SetElementTextColour(const std::string& element, uint32_t colour) {
    skin_->SetTextColour(Name(element), colour, true);
}

void TSkinView::SetElementEnabled(const std::string& element, bool enabled) {
    skin_->SetEnabled(Name(element), enabled);
}

// Splits the path for LoadPicture: "skins/a/b.bmp" becomes "skins/a/" and "b.bmp", a bare "b.bmp"
// becomes "./" and "b.bmp".
void TSkinView::SetElementPicture(const std::string& element, const std::string& file) {
    const QFileInfo info(QString::fromStdString(file));
    skin_->LoadPicture(Name(element), info.path().toStdString() + "/",
                       info.fileName().toStdString());
}

void TSkinView::Show() {
    SkinImageControl* image = skin_->ImageControl();
    if (!image) return;
    // With the default group -1 no sibling is hidden.
    if (pageGroup_ >= 0 && image->parentWidget()) {
        for (QObject* child : image->parentWidget()->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            // A missing property reads as 0, so without the isValid test showing a page of group 0
            // would also hide unmarked widgets.
            if (w && w != image && w->property("kt57PageGroup").toInt() == pageGroup_ &&
                w->property("kt57PageGroup").isValid())
                w->hide();
        }
    }
    skin_->Repaint(true);
    image->show();
    image->raise();
}

void TSkinView::ResetPointerState() {
    skin_->ResetMouse();
}

void TSkinView::SetFont(const std::u16string& fontName, int charset) {
    skin_->SetFont(QString::fromStdU16String(fontName), charset, true);
}

// The pointer is borrowed and lives no longer than the view; a null view gives null as well.
TSkin* SkinOf(SkinView* view) {
    auto* own = dynamic_cast<TSkinView*>(view);
    return own ? &own->Skin() : nullptr;
}

}  // namespace kt57::gui
