/*
 * Renders pictures of the macro manager and the macro selection without user input, on a library
 * in a temporary folder. One window is opened three times, and each time a modal runner stands in
 * for the event loop: it grabs the window, may change the model or open the insert page, and ends
 * the dialog. The first opening also creates the example macro that the later two show, so their
 * order matters.
 */
#include <QTemporaryDir>

#include "device/HostServices.h"
#include "macro/ui/MacroListView.h"
#include "macro/ui/TFormSetup.h"

namespace kt57::gui {

namespace {

// A few steps that show every picture of the step list: keys, a delay and a mouse click.
void FillExampleMacro(MacroEditor& editor) {
    MacroStepList& steps = editor.Steps();
    steps.Clear();
    const uint16_t keys[] = {0x0004, 0x0005};  // A, B
    for (uint16_t key : keys) {
        // Each key gives down, 85, up, 40: four steps when its events convert, so the two keys
        // give eight and the click below two more.
        for (bool down : {true, false}) {
            if (auto step = StepForEvent(MacroEvent::Key(key, down), editor.Keys())) {
                steps.Append(*step);
            }
            steps.Append(MacroStepList::DelayStep(down ? 85 : 40));
        }
    }
    for (bool down : {true, false}) {
        if (auto step = StepForEvent(MacroEvent::Mouse(kMacroButtonLeft, down), editor.Keys())) {
            steps.Append(*step);
        }
    }
    steps.SelectOnly(2);
    editor.Commit();
}

}  // namespace

std::vector<std::pair<std::string, QImage>> RenderMacroWindowForTour(
    HostServices& host, SkinHost& skinHost, SkinMenus& menus, SkinScrollBars* scrollBars,
    const std::string& skinsFolder, const KeyNames& keyNames, platform::EventLoop& loop) {
    std::vector<std::pair<std::string, QImage>> images;
    QTemporaryDir scratch;
    if (!scratch.isValid()) return images;
    MacroLibrary library(scratch.path().toStdString());
    library.Load();
    TFormSetup window(host, skinHost, menus, scrollBars, skinsFolder, library, keyNames, loop);

    MacroRecord record = DefaultMacro();
    window.SetModalRunner([&](TFormSetup& w) {
        images.emplace_back("skin_macro_manager", w.RenderWindow());
        MacroEditor& editor = w.Editor();
        const int index = editor.NewMacroFromName(u"Macro 1");
        if (index >= 0) FillExampleMacro(editor);
        w.Done(kDialogOtherButton);
    });
    window.ShowMacroManager(MacroWindowSkin(kModeMacroManager), kModeMacroManager, record);
    // The next opening loads the library again, so the example has to be written to the folder
    // first.
    library.Save();

    record = DefaultMacro();
    // The name is what the window finds the library's macro by.
    record.SetName(u"Macro 1");
    window.SetModalRunner([&](TFormSetup& w) {
        images.emplace_back("skin_macro_manager-recorded", w.RenderWindow());
        w.ShowInsertPage(2);
        // A window whose insert page did not load stays at variant 0 and gives no picture.
        if (w.InsertVariant() != 0) {
            images.emplace_back("skin_macro_manager-insert", w.RenderWindow());
        }
        w.Done(kDialogOtherButton);
    });
    window.ShowMacroManager(MacroWindowSkin(kModeMacroManager), kModeMacroManager, record);

    record = DefaultMacro();
    record.SetName(u"Macro 1");
    window.SetModalRunner([&](TFormSetup& w) {
        images.emplace_back("skin_select_macro", w.RenderWindow());
        w.Done(kDialogOtherButton);
    });
    window.ShowMacroManager(MacroWindowSkin(kModeMacroSelect), kModeMacroSelect, record);
    return images;
}

}  // namespace kt57::gui
