/*
 * Translates the device layer's calls, which use UTF-8 element names and file paths, into calls on
 * one owned TSkin. Views that share a parent widget and a non-negative group act as pages of one
 * set: the constructor tags the image control, and Show() uses the tags to hide the siblings.
 * SkinOf() goes the other way, from a device-layer view back to the TSkin behind it.
 */
#include "app/MainSkinView.h"

#include "app/PageShowNotifier.h"
#include "mouse/pages/PageSkinView.h"
#include "update/ui/TSkinView.h"

#include <QFileInfo>
#include <QWidget>

namespace kt57::gui {

// The skin must not be null, since it is used at once. A skin without an image control gets no
// tag, and Show() then does nothing for it.
MainSkinView::MainSkinView(std::unique_ptr<TSkin> skin, int pageGroup)
    : skin_(std::move(skin)), pageGroup_(pageGroup) {
    // Marks the image control so Show() can find its siblings of the same group.
    if (SkinImageControl* image = skin_->ImageControl())
        image->setProperty("kt57PageGroup", pageGroup_);
}

MainSkinView::~MainSkinView() = default;

std::u16string MainSkinView::Name(const std::string& element) {
    return QString::fromStdString(element).toStdU16String();
}

void MainSkinView::SetElementText(const std::string& element, const std::u16string& text) {
    skin_->SetText(Name(element), text);
}

void MainSkinView::SetElementTextStyle(const std::string& element, const ElementTextStyle& style) {
    TSkinButton* e = skin_->FindElement(Name(element));
    if (!e) return;
    // The style carries only a font size and colours, so the style set, caption, alignment,
    // wrapping and rectangle are read from the element and passed back unchanged.
    const uint8_t styleSet = e->textStyles[kStyleNormal].styleSet;
    skin_->SetTextLayoutColours(e->name, e->caption, e->alignment, style.fontSize, style.textColour,
                                style.highlightColour, style.highlightColour2, style.textColour,
                                styleSet, !e->enabled, e->wordWrap, e->fitText, e->textRect);
}

void MainSkinView::SetElementTextColour(const std::string& element, uint32_t colour) {
    skin_->SetTextColour(Name(element), colour, true);
}

void MainSkinView::SetElementEnabled(const std::string& element, bool enabled) {
    skin_->SetEnabled(Name(element), enabled);
}

void MainSkinView::SetElementPicture(const std::string& element, const std::string& file) {
    // The skin takes folder and file name separately: "skins/a/b.png" becomes "skins/a/" and
    // "b.png", and a bare "b.png" becomes "./" and "b.png".
    const QFileInfo info(QString::fromStdString(file));
    skin_->LoadPicture(Name(element), info.path().toStdString() + "/",
                       info.fileName().toStdString());
}

void MainSkinView::Show() {
    SkinImageControl* image = skin_->ImageControl();
    if (!image) return;
    if (pageGroup_ >= 0 && image->parentWidget()) {
        for (QObject* child : image->parentWidget()->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            // A widget without the tag yields 0 from toInt(), which would match group 0, so
            // isValid() keeps untagged widgets visible.
            if (w && w != image && w->property("kt57PageGroup").toInt() == pageGroup_ &&
                w->property("kt57PageGroup").isValid())
                w->hide();
        }
    }
    // Repainted before it is shown, and raised last so that it lies above its siblings.
    skin_->Repaint(true);
    image->show();
    image->raise();
}

void MainSkinView::ResetPointerState() {
    skin_->ResetMouse();
}

void MainSkinView::SetFont(const std::u16string& fontName, int charset) {
    skin_->SetFont(QString::fromStdU16String(fontName), charset, true);
}

void MainSkinView::SetPercentageRange(const std::string& element, int minimum, int maximum,
                                      int value) {
    skin_->SetPercentageRange(Name(element), minimum, maximum, value);
}

void MainSkinView::SetPercentageValue(const std::string& element, int value) {
    skin_->SetPercentageValue(Name(element), value);
}

// On false, for an unknown element or one that is not a percentage display, maximum keeps the
// caller's value.
bool MainSkinView::PercentageMaximum(const std::string& element, int& maximum) const {
    const TSkinButton* e = skin_->FindElement(Name(element));
    if (!e || e->kind != kPercentage) return false;
    maximum = e->percentMax;
    return true;
}

TSkin* SkinOf(SkinView* view) {
    // A notifying wrapper is replaced by its inner view first, because the casts below look for
    // the concrete view. A null view fails every cast and gives null.
    if (auto* notifying = dynamic_cast<NotifyingPageSkin*>(view)) view = &notifying->Inner();
    if (auto* own = dynamic_cast<MainSkinView*>(view)) return &own->Skin();
    if (auto* page = dynamic_cast<PageSkinView*>(view)) return &page->Skin();
    if (auto* update = dynamic_cast<TSkinView*>(view)) return &update->Skin();
    return nullptr;
}

}  // namespace kt57::gui
