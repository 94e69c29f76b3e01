/*
 * Serves the editing dialogs from one shared form and turns its results into what the callers get
 * back. For the profile manager a second object, the flow, either runs the whole dialog or takes
 * over a block that the form has just edited. The program's lighting data is held in memory here:
 * it starts from defaults, LoadLightSync fills it from the file, and a confirmed edit replaces it,
 * saves it and broadcasts it, in that order.
 */
#include "app/AppEditDialog.h"

#include "device/TClassDevice.h"
#include "dialogs/UserColours.h"
#include "mouse/ProfileRecord.h"
#include "support/LanguageTextIds.h"

namespace kt57::gui {

AppEditDialog::AppEditDialog(HostServices& host, SkinHost& skinHost, SkinMenus& menus,
                             std::unique_ptr<DialogEnvironment> environment,
                             const std::string& configFolder, std::function<void(int)> refresh)
    : host_(host),
      environment_(environment ? std::move(environment)
                               : std::make_unique<QtDialogEnvironment>(menus)),
      lightSyncFile_(std::filesystem::u8path(configFolder)),
      lightSync_(DefaultLightSyncBlock()) {
    // The form is built on the environment and the flow on the form, so this order is fixed.
    // Members are declared in the same order, so destruction takes the flow first, then the form,
    // then the environment.
    form_ = std::make_unique<TFormEdit>(host, skinHost, menus, *environment_);
    flow_ = std::make_unique<ProfileManagerFlow>(host, *form_, std::move(refresh));
}

AppEditDialog::~AppEditDialog() = default;

bool AppEditDialog::LoadLightSync(std::string* error) {
    return lightSyncFile_.LoadLightSync(lightSync_, error);
}

// The assignment entry is neither read nor changed, so the caller has to fetch the typed text
// itself. Mode 2, for example, returns kDialogOtherButton without opening anything.
int AppEditDialog::ShowEditDialog(int mode, AssignmentEntry*) {
    if (mode != 0 && mode != 1) return kDialogOtherButton;
    const bool launch = mode == 0;
    return ShowTextDialog(launch ? "skin_lanuch_program.ini" : "skin_send_string.ini", u"", u"",
                          host_.LanguageText(kTextSetupRequired),
                          host_.LanguageText(launch ? kTextEnterProgram : kTextEnterString),
                          host_.LanguageText(launch ? kTextEnterProgram : kTextEnterString));
}

int AppEditDialog::ShowTextDialog(const std::string& skinIni, const std::u16string& name,
                                  const std::u16string& field, const std::u16string& secondHint,
                                  const std::u16string& prompt, const std::u16string& title) {
    return form_->ShowEditDialog(skinIni, name, field, secondHint, prompt, title);
}

std::u16string AppEditDialog::ProgramPathText() const {
    return form_->ProgramPathText();
}

int AppEditDialog::OpenProfileManager() {
    return flow_->OpenProfileManager(0, WindowRect{});
}

int AppEditDialog::ShowProfileManager(int profile) {
    TClassDevice* device = host_.CurrentDevice();
    // A missing device or a profile out of range gives the same −1 as a cancelled dialog, so
    // callers cannot tell these cases apart.
    if (!device || !ProfileManagerData::ValidProfile(profile)) return -1;
    // The dialog opens on the asked profile; names and paths are the device's.
    ProfileManagerData block;
    block.selectedProfile = profile;
    for (int p = 0; p < kManagedProfiles; ++p) {
        // A profile without a record keeps the name and path that the fresh block started with.
        if (ProfileRecord* record = device->GetProfileRecord(p)) {
            block.SetName(p, record->profileName.Text());
            block.SetPath(p, record->programPath.Text());
        }
    }
    if (form_->ShowProfileManager("skin_profile_manager.ini", block, WindowRect{}, *flow_) !=
        kDialogFirstButton)
        return -1;
    return flow_->OpenProfileManager(1, block);
}

int AppEditDialog::ShowLightSyncDialog(const std::string& skinIni, LightSyncBlock* block) {
    // A caller's own block is edited directly; it is neither saved nor broadcast here, and the
    // program's lighting data stays as it was.
    if (block) return form_->ShowLightSyncDialog(skinIni, *block);
    // The dialog edits a working copy; the file image changes only on OK.
    LightSyncBlock working = lightSync_;
    const int result = form_->ShowLightSyncDialog(skinIni, working);
    if (result == kDialogFirstButton) {
        lightSync_ = working;
        // A failed write leaves the old file and is reported; the devices still get the
        // confirmed effect.
        if (!lightSyncFile_.SaveLightSync(lightSync_) && saveFailed_) saveFailed_();
        host_.BroadcastLightSync(&lightSync_, 1, 0, -1);
    }
    return result;
}

void AppEditDialog::SetSaveFailedHandler(std::function<void()> handler) {
    // The handler is copied here and moved only in the next statement; swapping the two would
    // store a moved-from function.
    saveFailed_ = handler;
    form_->SetSaveFailedHandler(std::move(handler));
}

int AppEditDialog::ShowColourDialog() {
    ColourRequest request;
    request.customMode = 1;
    return form_->ShowColourDialog(
        nullptr, "skin_color_choice.ini", request,
        std::filesystem::u8path(host_.ConfigFolder()) / UserColours::kFileName);
}

bool AppEditDialog::ChooseColour(uint32_t& colour, int kind, uint8_t* extra) {
    // The mouse previews nothing for a colour request (its lighting hook takes lighting
    // blocks), so the chooser runs without a device preview.
    return form_->ChooseColour(nullptr, colour, kind, extra);
}

void AppEditDialog::SetLightSyncIcons(uint32_t typeMask, bool preview) {
    form_->SetLightSyncIcons(typeMask, preview);
}

// Does nothing when no mode is open or the form has no skin.
void AppEditDialog::CloseWindow() {
    // An open mode ends as its "Cancel" does.
    if (form_->CurrentMode() != TFormEdit::Mode::None && form_->Skin())
        form_->Skin()->FireEvent(u"Cancel");
}

}  // namespace kt57::gui
