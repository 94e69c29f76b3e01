/*
 * Connects the macro form to its scroll bars, its assignment page and two sources of keys. Keys
 * from outside the program's windows arrive as evdev codes and go to the form, while those typed
 * into the capture field pass through TranslateKey. Both paths first convert to a set 1 scan code,
 * where 0 means the key has no equivalent and is dropped.
 */
#include "app/AppMacroWindow.h"

#include <QGuiApplication>

#include "device/HostServices.h"
#include "macro/MacroRecorder.h"
#include "macro/ui/Set1ScanCode.h"
#include "support/KeyNames.h"

namespace kt57::gui {

AppMacroWindow::AppMacroWindow(HostServices& host, SkinHost& skinHost, SkinMenus& menus,
                               const std::string& skinsFolder, MacroLibrary& library,
                               const KeyNames& keyNames, platform::EventLoop& loop)
    : scrollBars_(loop) {
    scrollBars_.SetScrollBarImagePath(skinsFolder + "ScrollBar.bmp");
    form_ = std::make_unique<TFormSetup>(host, skinHost, menus, &scrollBars_, skinsFolder, library,
                                         keyNames, loop);
    // The translator holds the key-name table by reference, so the table must outlive this window.
    page_.SetKeyTranslator(
        [&keyNames](const QKeyEvent& event) { return TranslateKey(keyNames, event); });
    for (int mode : {kModeKeyCombination, kModeMouseFire, kModeKeyFire})
        form_->SetModePage(mode, &page_);
}

AppMacroWindow::~AppMacroWindow() {
    // The window closes its mode (and with it the page) before the page goes.
    form_.reset();
}

int AppMacroWindow::ShowMacroManager(int mode, AssignmentEntry* record) {
    if (!record) return kDialogOtherButton;
    return form_->ShowMacroManager(mode, *record);
}

void AppMacroWindow::MacroKeyEvent(uint16_t keyCode, bool down) {
    const Set1ScanCode code = Set1FromEvdev(keyCode);
    if (code.scanCode == 0) return;
    // A release is the same key with kHookFlagReleased added; the flags from the conversion are
    // kept.
    form_->MacroKeyEvent(code.virtualKey, code.scanCode,
                         code.flags | (down ? 0u : kHookFlagReleased));
}

void AppMacroWindow::CloseWindow() {
    if (form_->IsOpen()) form_->Done(kDialogOtherButton);
}

std::optional<std::pair<std::u16string, uint16_t>> AppMacroWindow::TranslateKey(
    const KeyNames& keyNames, const QKeyEvent& event) {
    // Qt's native scan code depends on the platform: a Windows scan code there, otherwise treated
    // as an XKB keycode, so each needs its own conversion.
    const Set1ScanCode code =
        QGuiApplication::platformName() == QStringLiteral("windows")
            ? Set1FromWindowsScanCode(event.nativeScanCode(), event.nativeVirtualKey())
            : Set1FromXkbKeycode(event.nativeScanCode());
    if (code.scanCode == 0) return std::nullopt;
    const KeyEventName key = keyNames.KeyFromEvent(code.virtualKey, code.scanCode, code.flags);
    if (key.code == kNoKey) return std::nullopt;
    return std::pair{key.name, key.code};
}

}  // namespace kt57::gui
