#include "dialogs/EditDialogTour.h"
#include "support/LanguageTextIds.h"

#include <filesystem>

namespace kt57::gui {

namespace {

// Declines everything the tour never reaches (Apply and Import are not clicked).
class TourProfileHost : public ProfileManagerHost {
  public:
    int OpenProfileManager(int, ProfileManagerData& block) override {
        return block.selectedProfile;
    }
};

void Grab(TFormEdit& form, const std::string& name,
          std::vector<std::pair<std::string, QImage>>& out) {
    form.show();
    out.emplace_back(name, form.grab().toImage());
    form.CloseForTour();
}

}  // namespace

std::vector<std::pair<std::string, QImage>> RenderEditDialogsForTour(TFormEdit& form,
                                                                     HostServices& host) {
    std::vector<std::pair<std::string, QImage>> images;
    const auto colourFile = std::filesystem::u8path(host.ConfigFolder()) / UserColours::kFileName;

    ColourRequest colour;
    colour.customMode = 1;
    colour.colour = 0x3C8CFF;
    if (form.OpenColourForTour("skin_color_choice.ini", colour, colourFile))
        Grab(form, "skin_color_choice", images);

    // The extended chooser, as a lighting effect with speed, play time and an up/down direction
    // would open it.
    ColourRequest effect = colour;
    effect.speedEnabled = 1;
    effect.speedMin = 1;
    effect.speedMax = 5;
    effect.speed = 3;
    effect.directionShown = 1;
    effect.directionUpDown = 1;
    effect.playTimeEnabled = 1;
    effect.playTimeMin = 1;
    effect.playTimeMax = 60;
    effect.playTime = 10;
    if (form.OpenColourForTour("skin_colorEx_choice.ini", effect, colourFile))
        Grab(form, "skin_colorEx_choice", images);

    ProfileManagerData profiles;
    const char16_t* names[kManagedProfiles] = {u"Office", u"Shooter", u"Racing", u"Strategy",
                                               u"Spare"};
    for (int p = 0; p < kManagedProfiles; ++p) profiles.SetName(p, names[p]);
    profiles.SetPath(1, u"/opt/games/shooter/shooter.exe");
    profiles.selectedProfile = 1;
    TourProfileHost profileHost;
    if (form.OpenProfileManagerForTour("skin_profile_manager.ini", profiles, profileHost))
        Grab(form, "skin_profile_manager", images);

    // Both dialogs carry the same hint under the field; the launch dialog's hint is also pictured
    // on its own, at the element's place in the window.
    const std::u16string hint = host.LanguageText(kTextSetupRequired);
    if (form.OpenEditForTour("skin_lanuch_program.ini", u"/usr/bin/calculator", hint,
                             host.LanguageText(kTextEnterProgram),
                             host.LanguageText(kTextMenuLaunchProgram))) {
        const TSkinButton* hintElement =
            form.Skin() ? form.Skin()->FindElement(u"Hint1 Caption") : nullptr;
        const QRect hintArea = hintElement ? form.Skin()->ViewRect(hintElement->bounds) : QRect();
        Grab(form, "skin_lanuch_program", images);
        if (!hintArea.isEmpty()) {
            // The window's picture has the screen's scale; the element's place is in window pixels.
            const QImage& whole = images.back().second;
            const qreal k = whole.devicePixelRatio();
            const QRect area(hintArea.topLeft() * k, hintArea.size() * k);
            images.emplace_back("skin_lanuch_program-hint", whole.copy(area));
        }
    }
    if (form.OpenEditForTour("skin_send_string.ini", u"gg wp", hint,
                             host.LanguageText(kTextEnterString),
                             host.LanguageText(kTextMenuAssignString)))
        Grab(form, "skin_send_string", images);

    LightSyncBlock sync = DefaultLightSyncBlock();
    sync.deviceTypes = 0x3;
    if (form.OpenLightSyncForTour("skin_synchronize.ini", sync))
        Grab(form, "skin_synchronize", images);
    return images;
}

}  // namespace kt57::gui
