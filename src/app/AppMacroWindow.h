#pragma once

#include <QKeyEvent>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/AppWindows.h"
#include "dialogs/AssignmentModePage.h"
#include "macro/ui/MacroListView.h"
#include "macro/ui/TFormSetup.h"
#include "skin/SkinScrollBars.h"

namespace kt57::gui {

// The macro window of the utility: one TFormSetup for the whole run, with the assignment page
// of the editing dialogs serving its modes 0 … 2 (key combination, mouse-button fire, key fire).
class AppMacroWindow : public MacroManagerWindow {
  public:
    AppMacroWindow(HostServices& host, SkinHost& skinHost, SkinMenus& menus,
                   const std::string& skinsFolder, MacroLibrary& library, const KeyNames& keyNames,
                   platform::EventLoop& loop);
    ~AppMacroWindow() override;

    int ShowMacroManager(int mode, AssignmentEntry* record) override;
    // keyCode is a Linux evdev key code (KEY_*), the form a key arrives in from outside the
    // program's own windows.
    void MacroKeyEvent(uint16_t keyCode, bool down) override;
    void CloseWindow() override;

    TFormSetup& Form() { return *form_; }
    AssignmentModePage& ModePage() { return page_; }

    // A key that reached the capture field: its name and key code by the key-name table, or
    // none for a key the table does not know.
    static std::optional<std::pair<std::u16string, uint16_t>> TranslateKey(const KeyNames& keyNames,
                                                                           const QKeyEvent& event);

  private:
    SkinScrollBars scrollBars_;
    AssignmentModePage page_;
    std::unique_ptr<TFormSetup> form_;
};

}  // namespace kt57::gui
