#include "app/WindowTour.h"

#include <QCoreApplication>

#include <string>
#include <utility>
#include <vector>

#include "app/AppEditDialog.h"
#include "app/AppMacroWindow.h"
#include "app/AppSkinHost.h"
#include "app/AppUpdateWindow.h"
#include "app/GuiHostServices.h"
#include "app/Kt57Application.h"
#include "app/TForm1.h"
#include "dialogs/EditDialogTour.h"
#include "macro/MacroRecord.h"
#include "mouse/pages/Kt57Pages.h"
#include "skin/SkinHintWindow.h"
#include "skin/SkinScrollBars.h"
#include "support/KeyNames.h"

namespace kt57::gui {

namespace {

std::vector<TourShot> Shots(std::vector<std::pair<std::string, QImage>> images) {
    std::vector<TourShot> shots;
    for (auto& [name, image] : images)
        if (!image.isNull()) shots.emplace_back(QString::fromStdString(name), std::move(image));
    return shots;
}

std::string Stem(std::string ini) {
    const size_t dot = ini.rfind('.');
    if (dot != std::string::npos) ini.resize(dot);
    return ini;
}

// Example records of the macro window's assignment modes: Ctrl+Shift+A, a right-button fire at
// 30 ms ten times, an F5 fire at 50 ms until release.
MacroRecord ExampleRecord(int mode) {
    MacroRecord record{};
    AssignmentCode& code = record.assignment;
    switch (mode) {
        case kModeKeyCombination:
            record.modifierFlags[0] = 1;
            record.modifierFlags[1] = 1;
            code.SetEvent(0, 0x0100);
            code.SetEvent(1, 0x0200);
            code.SetEvent(4, 0x0004);  // A
            code.eventCount = 5;
            break;
        case kModeMouseFire:
            code.SetEvent(0, 0x2002);
            code.SetEvent(1, 0xC000 | 30);
            code.SetEvent(2, 0x6002);
            code.SetEvent(3, 0xC000 | 30);
            code.eventCount = 4;
            code.repeatCount = 10;
            break;
        default:
            code.SetEvent(0, 0x003E);  // F5
            code.SetEvent(1, 0xC000 | 50);
            code.SetEvent(2, 0x403E);
            code.SetEvent(3, 0xC000 | 50);
            code.eventCount = 4;
            break;
    }
    return record;
}

}  // namespace

void AddWindowsToTour(Kt57Application& app, ScreenshotTour& tour) {
    TForm1* main = app.MainWindow();
    if (!main) return;
    GuiHostServices& host = app.Host();

    // The pages appear only inside the main window (skin_main-1 … skin_main-4), never alone.

    // The macro manager and the macro selection on a scratch library.
    tour.Add([&app, &host] {
        SkinScrollBars bars(app.Loop());
        bars.SetScrollBarImagePath(app.SkinsFolder() + "ScrollBar.bmp");
        return Shots(RenderMacroWindowForTour(host, app.SkinHostOf(), app.Menus(), &bars,
                                              app.SkinsFolder(), app.KeyNameTable(), app.Loop()));
    });

    // The assignment modes through the macro window's own frame and page.
    if (auto* macro = dynamic_cast<AppMacroWindow*>(app.MacroWindow())) {
        tour.Add([macro] {
            std::vector<TourShot> shots;
            TFormSetup& form = macro->Form();
            for (int mode : {kModeKeyCombination, kModeMouseFire, kModeKeyFire}) {
                MacroRecord record = ExampleRecord(mode);
                const std::string skin = MacroWindowSkin(mode);
                form.SetModalRunner([&shots, &skin](TFormSetup& w) {
                    QCoreApplication::processEvents();
                    shots.emplace_back(QString::fromStdString(Stem(skin)), w.RenderWindow());
                    w.Done(kDialogOtherButton);
                });
                form.ShowMacroManager(skin, mode, record);
            }
            form.SetModalRunner({});
            return shots;
        });
    }

    if (auto* edit = dynamic_cast<AppEditDialog*>(app.EditDialog())) {
        tour.Add([edit, &host] { return Shots(RenderEditDialogsForTour(edit->Form(), host)); });
    }

    if (auto* update = dynamic_cast<AppUpdateWindow*>(app.Updates())) {
        tour.Add(
            [update, &host] { return Shots(update->Form().RenderForTour(host.CurrentDevice())); });
    }

    // The update tool's balloon hint, whole: "Version update" with the list of updates below
    // it. When nothing is offered the current mouse stands in for the list, as on the update
    // window's own picture.
    tour.Add([&app, &host, main] {
        std::vector<TourShot> shots;
        TSkin* skin = main->MainSkin();
        const TSkinButton* tool = skin ? skin->FindElement(u"Update Tool") : nullptr;
        if (!tool) return shots;
        std::u16string text = tool->hintText;
        auto* update = dynamic_cast<AppUpdateWindow*>(app.Updates());
        if (main->UpdateCount() <= 0 && update && host.CurrentDevice()) {
            const std::u16string item = update->Form().UpdateItemText(host.CurrentDevice());
            if (!item.empty()) text += u"\n\n" + item;
        }
        SkinHintWindow& hint = app.SkinHostOf().HintWindow();
        hint.ActivateHint(main, skin->ViewRect(tool->bounds).topLeft(),
                          QString::fromStdU16String(text), BalloonHint::Placement::RightUp);
        shots.emplace_back(QStringLiteral("hint_update_tool"), hint.grab().toImage());
        hint.CancelHint();
        return shots;
    });
}

}  // namespace kt57::gui
