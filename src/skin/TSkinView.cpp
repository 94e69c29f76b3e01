/*
 * Drives one skin, borrowed or owned, through calls that take UTF-8 element names and converts
 * these for the TSkin operations. Options given at construction decide where picture files are
 * looked for and whether a callback replaces the built-in way of showing. Views of one page group
 * need no list of each other: the constructor marks the image control with the group number, and
 * Show() hides the siblings that carry the same one.
 */
#include "skin/TSkinView.h"

#include <QFileInfo>
#include <QString>
#include <QVariant>

#include "skin/SkinConvert.h"
#include "support/Utf16Field.h"

namespace kt57::gui {

namespace {

constexpr const char* kPageGroupProperty = "kt57PageGroup";

}  // namespace

// The skin is held by reference and must outlive a view that does not own it.
TSkinView::TSkinView(TSkin& skin, Options options) : skin_(skin), options_(std::move(options)) {
    // Marks the image control so Show() can find its siblings of the same group.
    if (options_.pageGroup >= 0)
        if (SkinImageControl* image = skin_.ImageControl())
            image->setProperty(kPageGroupProperty, options_.pageGroup);
}

TSkinView::TSkinView(std::unique_ptr<TSkin> skin, Options options)
    : TSkinView(*skin, std::move(options)) {
    // Taken over after the delegated constructor has used *skin, so skin must not be null.
    owned_ = std::move(skin);
}

TSkinView::~TSkinView() {
    // Runs before the members are destroyed, so an owned skin still exists during the callback.
    if (options_.onDestroy) options_.onDestroy();
}

void TSkinView::AddShownHandler(std::function<void()> handler) {
    // Show() calls the handlers unchecked, and calling an empty std::function throws.
    if (handler) shown_.push_back(std::move(handler));
}

std::u16string TSkinView::Name(const std::string& element) {
    return Utf8ToUtf16(element);
}

void TSkinView::SetElementText(const std::string& element, const std::u16string& text) {
    skin_.SetText(Name(element), text);
}

void TSkinView::SetElementTextStyle(const std::string& element, const ElementTextStyle& style) {
    const std::u16string name = Name(element);
    const TSkinButton* e = skin_.FindElement(name);
    if (e == nullptr) return;
    // The call sets a whole layout, so what the style does not cover is read back from the
    // element. With no disabledColour given, disabled text gets the normal colour.
    skin_.SetTextLayoutColours(name, e->caption,
                               {.alignment = e->alignment,
                                .size = style.fontSize,
                                .normal = style.textColour,
                                .over = style.highlightColour,
                                .down = style.highlightColour2,
                                .styleSet = e->textStyles[kStyleNormal].styleSet,
                                .disabled = !e->enabled,
                                .wordWrap = e->wordWrap,
                                .fitText = e->fitText});
}

void TSkinView::SetElementTextColour(const std::string& element, uint32_t colour) {
    skin_.SetTextColour(Name(element), colour, true);
}

void TSkinView::SetElementEnabled(const std::string& element, bool enabled) {
    skin_.SetEnabled(Name(element), enabled);
}

void TSkinView::SetElementPicture(const std::string& element, const std::string& file) {
    const std::u16string name = Name(element);
    switch (options_.pictures) {
        case Pictures::kPath: {
            // Splits "a/b/c.png" into "a/b/" and "c.png"; a bare file name gets the folder "./".
            const QFileInfo info(QString::fromStdString(file));
            skin_.LoadPicture(name, info.path().toStdString() + "/", info.fileName().toStdString());
            break;
        }
        case Pictures::kFolder:
            skin_.LoadPicture(name, options_.pictureFolder, file);
            break;
        case Pictures::kSkinFolder: {
            const TSkinButton* e = skin_.FindElement(name);
            if (!e) return;
            // Converts the element once, since MakePicture would replace its picture area again.
            // The other two modes do not convert, and LoadPicture ignores elements of other kinds.
            if (e->kind != kPicture) skin_.MakePicture(name, {});
            skin_.LoadPicture(name, skin_.Definition().givenFolder, file);
            break;
        }
    }
}

void TSkinView::Show() {
    if (options_.onShow) {
        options_.onShow();
    } else if (SkinImageControl* image = skin_.ImageControl()) {
        if (options_.pageGroup >= 0 && image->parentWidget()) {
            for (QObject* child : image->parentWidget()->children()) {
                auto* w = qobject_cast<QWidget*>(child);
                const QVariant group = w ? w->property(kPageGroupProperty) : QVariant();
                // An unset property gives an invalid QVariant whose toInt() is 0, so without
                // isValid() unmarked widgets would be hidden for group 0.
                if (w && w != image && group.isValid() && group.toInt() == options_.pageGroup)
                    w->hide();
            }
        }
        skin_.Repaint(true);
        image->show();
        image->raise();
    }
    // Runs after onShow as well, and even when there is no image control.
    for (const auto& handler : shown_) handler();
}

void TSkinView::ResetPointerState() {
    skin_.ResetMouse();
}

void TSkinView::SetFont(const std::u16string& fontName, int charset) {
    skin_.SetFont(ToQString(fontName), charset, true);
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
    // maximum is left untouched on false.
    if (e == nullptr || e->kind != kPercentage) return false;
    maximum = e->percentMax;
    return true;
}

TSkin* SkinOf(SkinView* view) {
    // dynamic_cast gives null for a null view as well as for one of another type.
    auto* own = dynamic_cast<TSkinView*>(view);
    return own ? &own->Skin() : nullptr;
}

}  // namespace kt57::gui
