/*
 * Passes a firmware update's state text and progress on to the named elements of the skin last
 * set. Texts need just a SkinView, while progress calls go through a cast that gives null both for
 * a plain SkinView and for no skin, so one test covers both cases.
 */
#include "update/ui/UpdateProgressRouting.h"

#include "device/HostServices.h"
#include "skin/ProgressSkinView.h"

namespace kt57::gui {

namespace {

ProgressSkinView* Progress(SkinView* skin) {
    return dynamic_cast<ProgressSkinView*>(skin);
}

}  // namespace

void UpdateProgressRouting::SetUpdateSkin(SkinView* skin, const std::string& stateElement,
                                          const std::string& progressElement) {
    skin_ = skin;
    // Without a skin the names are emptied as well, so no element name outlives the skin it
    // belongs to.
    stateElement_ = skin ? stateElement : std::string();
    progressElement_ = skin ? progressElement : std::string();
}

void UpdateProgressRouting::ClearUpdateSkin() {
    SetUpdateSkin(nullptr, {}, {});
}

void UpdateProgressRouting::SetProgressRange(int minimum, int maximum) {
    if (ProgressSkinView* p = Progress(skin_))
        p->SetPercentageRange(progressElement_, minimum, maximum, minimum);
}

void UpdateProgressRouting::SetProgressPosition(int position) {
    if (ProgressSkinView* p = Progress(skin_)) p->SetPercentageValue(progressElement_, position);
}

void UpdateProgressRouting::FillProgress() {
    ProgressSkinView* p = Progress(skin_);
    int maximum = 0;
    // The position moves only when the skin reports a maximum, so the initial 0 stays unused
    // otherwise.
    if (p != nullptr && p->PercentageMaximum(progressElement_, maximum))
        p->SetPercentageValue(progressElement_, maximum);
}

void UpdateProgressRouting::ShowUpdateStatus(int languageIndex) {
    if (skin_ != nullptr) ShowUpdateStatusText(host_.LanguageText(languageIndex));
}

void UpdateProgressRouting::ShowUpdateStatusText(const std::u16string& text) {
    if (skin_ != nullptr) skin_->SetElementText(stateElement_, text);
}

}  // namespace kt57::gui
