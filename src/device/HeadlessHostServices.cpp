/*
 * Stands in for a user interface when there is no window: requests are counted or recorded, and
 * the questions asked of it get fixed or preset answers. Texts and folders come from what was set
 * beforehand, and timers from the event loop, which must outlive this object.
 */
#include "device/HeadlessHostServices.h"

#include <string>

namespace kt57 {

HeadlessHostServices::HeadlessHostServices(platform::EventLoop& loop) : loop_(loop) {}

void HeadlessHostServices::SetFolders(std::string skinsFolder, std::string configFolder) {
    skinsFolder_ = std::move(skinsFolder);
    configFolder_ = std::move(configFolder);
}

// A negative index, as PageCaptionText gives for a missing page, never reaches the text source.
// Without a source, index 12 gives "[12]".
std::u16string HeadlessHostServices::LanguageText(int index) const {
    if (index < 0) return u"[???]";
    if (textSource_) return textSource_(index);
    const std::string digits = "[" + std::to_string(index) + "]";
    return std::u16string(digits.begin(), digits.end());
}

void HeadlessHostServices::CloseWindows(bool all) {
    if (all)
        ++counters_.closeWindows;
    else
        ++counters_.closeSecondary;
}

// Locks nest: two calls with false need two with true. Surplus unlocks are ignored.
void HeadlessHostServices::EnableUserInterface(bool on) {
    if (!on)
        ++uiLocks_;
    else if (uiLocks_ > 0)
        --uiLocks_;
}

void HeadlessHostServices::SetShellHook(bool active, bool remember) {
    // With remember the wish is stored; later activations follow the stored wish.
    if (remember) {
        shellHookRemembered_ = true;
        shellHookWanted_ = active;
    }
    // After SetShellHook(false, true), a plain SetShellHook(true, false) still leaves the hook
    // off.
    const bool on = active && (!shellHookRemembered_ || shellHookWanted_);
    if (on)
        ++counters_.shellHookOn;
    else
        ++counters_.shellHookOff;
    shellHookActive_ = on;
}

std::unique_ptr<platform::Timer> HeadlessHostServices::CreateTimer(uint32_t intervalMs,
                                                                   bool enabled,
                                                                   std::function<void()> handler) {
    auto timer = loop_.CreateTimer();
    timer->SetInterval(intervalMs);
    timer->SetHandler(std::move(handler));
    // Enabled last, so the timer starts with its interval and handler in place.
    timer->SetEnabled(enabled);
    return timer;
}

int HeadlessHostServices::ShowMessageBox(const std::string&, const std::u16string& text,
                                         const std::u16string&, int) {
    ++counters_.messageBoxes;
    messageBoxTexts_.push_back(text);
    // Any preset answer except the first button counts as the other one.
    return messageBoxAnswer_ == kDialogFirstButton ? kDialogFirstButton : kDialogOtherButton;
}

void HeadlessHostServices::SetLightSyncIcons(uint32_t typeMask, bool) {
    ++counters_.lightSyncIcons;
    lightSyncIconMask_ = typeMask;
}

bool HeadlessHostServices::RecountUpdates() {
    // There is no update window to count for; the call is noted and reports that it did nothing.
    ++counters_.recountUpdates;
    return false;
}

}  // namespace kt57
