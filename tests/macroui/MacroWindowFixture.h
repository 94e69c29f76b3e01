/*
 * Builds a scratch world for the macro window and drives the window from inside its own modal run.
 * Generated skins and a library file go into temporary folders, then Open() shows the window,
 * whose modal runner calls the test's `run` in place of an event loop. Inside `run`, the helpers
 * send clicks and keys to the window, and pauses pass on the loop of `skinHost`, so no real time
 * is spent waiting. The menu runner logs what each menu offered and picks the action set in
 * `menuChoice`. A test writes its library and sets `run` before calling Open(), which returns the
 * window's result.
 */
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../skin/SkinTestSupport.h"
#include "device/HeadlessHostServices.h"
#include "macro/MacroLibrary.h"
#include "macro/ui/TFormSetup.h"
#include "skin/SkinMenus.h"
#include "skin/TSkin.h"
#include "support/KeyNameService.h"
#include "support/KeyNames.h"

namespace kt57::gui::test {

// Key steps the macro window tests record and edit: A and B, down and up.
inline constexpr uint16_t kA = 0x0004, kAUp = 0x4004, kB = 0x0005, kBUp = 0x4005;

// The default macro under another name.
inline MacroRecord Named(std::u16string_view name) {
    MacroRecord r = DefaultMacro();
    r.SetName(name);
    return r;
}

// Writes one flat skin with its own state images (several skins share the folder).
inline void WriteNamedSkin(const TempFolder& dir, const std::string& ini,
                           const std::vector<std::string>& lines, int w, int h) {
    // The part before the first dot prefixes the image names: "skin_select_macro.ini" gives
    // "skin_select_macro_Normal.bmp". Without it the skins in the shared folder would overwrite
    // each other's pictures.
    const std::string stem = ini.substr(0, ini.find('.'));
    // Each state is one solid colour, so a single pixel of the drawn picture tells which state an
    // element shows. The hover test reads kDown under a checked radio mark this way.
    const std::pair<const char*, uint32_t> states[] = {{"Normal", kNormal},
                                                       {"Over", kOver},
                                                       {"Down", kDown},
                                                       {"Disable", kDisable},
                                                       {"Hide", kHide}};
    std::string text = "[SCREEN]\n";
    for (const auto& [state, colour] : states) {
        const std::string file = stem + "_" + state + ".bmp";
        WriteFile(dir.File(file), MakeBmp(TestImage::Solid(w, h, colour), BmpForm::Bits24));
        text += std::string(state) + "=" + file + "\n";
    }
    text += "[BUTTONPOS]\n";
    int i = 0;
    // Each line gets its own key (b0, b1, and so on) and holds an element name followed by left,
    // top, width and height.
    for (const auto& l : lines) text += "b" + std::to_string(i++) + "=" + l + "\n";
    WriteText(dir.File(ini), text);
}

// The element names of the macro windows laid out on flat skins.
inline void WriteMacroSkins(const TempFolder& dir, bool withInsertPage = true) {
    // Positions matter to tests that send real mouse events. The list rows are 16 high, the step
    // used to click a row by its number. The four column widths of the step list, 30 + 30 + 30 +
    // 160, add up to its width of 250.
    std::vector<std::string> manager = {
        "Ok, 500,360,40,20",
        "Cancel, 550,360,40,20",
        "Exit, 580,0,18,18",
        "Caption Title, 10,360,200,20",
        "BUTTON_New, 10,10,40,20",
        "BUTTON_Delete, 60,10,40,20",
        "BUTTON_Copy, 110,10,40,20",
        "BUTTON_ExportMacro, 160,10,40,20",
        "BUTTON_ImportMacro, 210,10,40,20",
        "BUTTON_List_MacroName, 10,40,150,160",
        "BUTTON_List_MacroName ItemHeight, 10,40,150,16",
        "Edit_Macro_Name, 10,210,150,20",
        "BUTTON_Start_Record, 200,40,60,20",
        "BUTTON_Record_Start, 270,40,40,20",
        "BUTTON_Record_Stop, 320,40,40,20",
        "Macro_Select, 370,40,80,20",
        "BUTTON_List_key_sequence_ex, 200,70,250,200",
        "BUTTON_List_key_sequence_ex_No, 200,70,30,16",
        "BUTTON_List_key_sequence_ex_Device, 230,70,30,16",
        "BUTTON_List_key_sequence_ex_Action, 260,70,30,16",
        "BUTTON_List_key_sequence_ex_Key, 290,70,160,16",
        "Insert_Delay, 200,280,40,20",
        "Macro_Item_Delete, 250,280,40,20",
        "Macro_Item_Delete_All, 300,280,40,20",
        "Macro_Item_Insert, 350,280,40,20",
        "Macro_Item_Up, 400,280,40,20",
        "Macro_Item_Down, 450,280,40,20",
        "Edit_Times, 470,80,40,20",
        "Edit_Fixed_Delay, 470,110,40,20",
        "BUTTON_Delay_ON_OFF, 520,80,20,20",
        "BUTTON_Delay_ON, 470,140,20,20",
        "BUTTON_Delay_OFF, 500,140,20,20",
        "BUTTON_Delay_ON_FIXED, 530,140,20,20",
        "Record After, 470,170,20,20",
        "Record Before, 500,170,20,20",
        "BUTTON_LoopTimes, 470,200,20,20",
        "BUTTON_LoopTimes_Until_Press, 500,200,20,20",
        "BUTTON_LoopTimes_Until_Release, 530,200,20,20",
        "Caption Delay On, 470,230,30,12",
        "Caption Delay Off, 500,230,30,12",
        "Caption Delay Fixed, 530,230,30,12",
        "Caption Insert Option, 470,60,100,12",
        "Insert Mode Select, 470,246,100,20",
    };
    // This area spans x 460 to 590 and y 70 to 270, so it covers the playback controls listed
    // above. Its 130 by 200 size is that of the two insert skins below; keep the three in step.
    if (withInsertPage) manager.push_back("Page Insert Option, 460,70,130,200");
    WriteNamedSkin(dir, "skin_macro_manager.ini", manager, 600, 400);
    // Several names, such as "Ok" and "BUTTON_Start_Record", also exist on the main skin. A click
    // therefore has to name its skin as well: Click() goes to the main one, ClickPage() to this
    // one.
    WriteNamedSkin(dir, "skin_macro_insert.ini",
                   {"BUTTON_Start_Record, 10,10,60,20", "Insert Mode Select, 10,40,100,20",
                    "BUTTON_Delay_ON, 10,70,20,20", "BUTTON_Delay_OFF, 40,70,20,20",
                    "BUTTON_Delay_ON_FIXED, 70,70,20,20", "BUTTON_Delay_ON_OFF, 100,70,20,20",
                    "Caption Delay On, 10,92,20,8", "Caption Delay Off, 40,92,20,8",
                    "Caption Delay Fixed, 70,92,20,8", "Edit_Fixed_Delay, 10,110,50,20",
                    "Ok, 10,170,50,20", "Cancel, 70,170,50,20"},
                   130, 200);
    WriteNamedSkin(dir, "skin_macro_insert_delay.ini",
                   {"Caption Delay Fixed, 10,40,100,16", "Edit_Fixed_Delay, 10,110,50,20",
                    "Ok, 10,170,50,20", "Cancel, 70,170,50,20"},
                   130, 200);
    WriteNamedSkin(dir, "skin_select_macro.ini",
                   {"Ok, 200,160,40,20", "Cancel, 250,160,40,20", "Caption Title, 10,10,200,20",
                    "Macro Select, 10,40,120,20", "Repeat Times, 10,80,20,20",
                    "Repeat Always, 40,80,20,20", "Repeat Break, 70,80,20,20"},
                   300, 200);
}

// xkb key codes (evdev + 8) of a few keys, as Qt reports them on Linux.
constexpr uint32_t kXkbA = 38;
constexpr uint32_t kXkbB = 56;
constexpr uint32_t kXkbUp = 111;  // an E0-prefixed key

// The macro window over a scratch library and flat skins, on virtual time. Tests put their
// steps into `run`, which is called while the window is open; the window's result comes back
// from Open().
class MacroWindowTest : public ::testing::Test {
  protected:
    // Members are initialised in declaration order, so the loop, the key service and the config
    // folder exist before the objects built on them. The skins are written here, ahead of any
    // window that reads them, and message boxes get the answer 1 without a user.
    MacroWindowTest() : services(skinHost.loop), keyNames(keyService), library(config.Path()) {
        WriteMacroSkins(skins);
        services.SetMessageBoxAnswer(1);
    }

    // Kept apart from Open() so that a test can prepare the window first, for instance by
    // attaching a mode page.
    void MakeWindow() {
        window = std::make_unique<TFormSetup>(services, skinHost, menus, nullptr, skins.Path(),
                                              library, keyNames, skinHost.loop);
        window->SetMenuRunner([this](QMenu* menu, QPoint) -> QAction* {
            // An entry is added before the actions are looked at, so a menu with nothing visible
            // still counts as shown.
            shownMenus.emplace_back();
            for (QAction* a : menu->actions()) {
                if (a->isVisible()) shownMenus.back().push_back(a->data().toInt());
            }
            // A hidden action can't be chosen even if its number matches. With no match the null
            // result stands for a menu closed without a choice.
            for (QAction* a : menu->actions()) {
                if (a->isVisible() && a->data().toInt() == menuChoice) return a;
            }
            return nullptr;
        });
        window->SetModalRunner([this](TFormSetup& w) {
            // Focus lookups through QApplication depend on an active window, and no desktop is
            // there to activate this one.
            QApplication::setActiveWindow(&w);
            // With `run` unset the runner returns at once. If `run` ends while the window is still
            // open, Open() yields 2, the same as Cancel; OK yields 1.
            if (run) run(w);
        });
    }

    // The window is created on first use and kept, so a test can open it repeatedly with different
    // records and a new `run` each time. `record` goes in as the starting macro and carries the
    // result back.
    int Open(int mode, MacroRecord& record) {
        if (!window) MakeWindow();
        return window->ShowMacroManager(MacroWindowSkin(mode), mode, record);
    }

    // A library file with macros of the given names and steps (key codes pressed and released).
    void WriteLibrary(const std::vector<std::pair<std::u16string, std::vector<uint16_t>>>& macros) {
        // A separate library object writes the file; the fixture's own `library` is not touched
        // here.
        MacroLibrary lib(config.Path());
        lib.Load();
        for (const auto& [name, keys] : macros) {
            const int index = lib.NewMacro(name);
            MacroRecord& m = lib.CurrentMacro();
            // The index doubles as the step count: {kB, kBUp} fills events 0 and 1 and leaves 2.
            // Being 8 bits wide, it allows at most 255 steps per macro.
            uint8_t count = 0;
            for (uint16_t key : keys) m.assignment.SetEvent(count++, key);
            m.assignment.eventCount = count;
            lib.StoreCurrentMacro(index);
        }
        // A fatal assertion leaves just this helper, not the calling test, and needs a void return
        // type.
        ASSERT_TRUE(lib.Save());
    }

    // Goes straight to the element by name, with no coordinates or hit testing involved;
    // ClickInPlace() covers that route.
    void Click(std::u16string_view name) { window->ClickElement(*window->Skin(), name); }
    // Mouse events as the platform delivers them to a skin's picture, in its coordinates: a
    // click is a press and a release with no pointer motion before, between or after them.
    static void SendMouse(TSkin& skin, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QWidget* image = skin.ImageControl();
        // Qt reports no causing button for a move. `buttons` is the state after the event, hence
        // Qt::NoButton for a release.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), QPointF(image->mapToGlobal(at)), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(image, &event);
    }
    static QPoint Centre(TSkin& skin, std::u16string_view name) {
        const TSkinButton* e = skin.FindElement(name);
        // A function returning a value can't use a fatal assertion, so a missing element is
        // recorded as a failure and the point (0, 0) is returned.
        EXPECT_NE(e, nullptr);
        if (!e) return {};
        // For "Macro_Item_Up" with bounds 400 to 440 and 280 to 300 this gives (420, 290).
        return {(e->bounds.left + e->bounds.right) / 2, (e->bounds.top + e->bounds.bottom) / 2};
    }
    static void ClickInPlace(TSkin& skin, std::u16string_view name) {
        const QPoint at = Centre(skin, name);
        SendMouse(skin, QEvent::MouseButtonPress, at, Qt::LeftButton);
        SendMouse(skin, QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    void ClickPage(std::u16string_view name) {
        window->ClickElement(*window->InsertRecordSkin(), name);
    }
    bool Enabled(TSkin* skin, std::u16string_view name) { return skin->IsEnabled(name); }

    // A key press and release as the platform delivers them to the focused widget.
    // The native scan code is the xkb key code (evdev + 8), as on X11 and Wayland.
    void Key(QWidget* target, uint32_t xkb, Qt::Key key, const QString& text, bool down,
             bool autoRepeat = false) {
        // The native virtual key and modifiers are 0, so the scan code and the Qt key are what
        // identify the key to the receiver.
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier, xkb, 0,
                        0, text, autoRepeat);
        QApplication::sendEvent(target, &event);
    }
    // The key is held for 100 ms and followed by another 100 ms. One call records three words:
    // press, 0xC064, release. A second call adds four, because the trailing pause becomes a step
    // once the next key arrives, which makes seven.
    void Type(QWidget* target, uint32_t xkb, Qt::Key key, const QString& text) {
        Key(target, xkb, key, text, true);
        skinHost.loop.PassTime(100);
        Key(target, xkb, key, text, false);
        skinHost.loop.PassTime(100);
    }
    QWidget* Focused() const {
        QWidget* f = QApplication::focusWidget();
        // Qt may have no focus widget, for example when the lists are disabled. The window then
        // takes the event, so the target isn't null once a window exists.
        return f ? f : window.get();
    }

    std::vector<uint16_t> Words() const { return window->Editor().Steps().Words(); }

    TempFolder skins;
    TempFolder config;
    TestHost skinHost;
    HeadlessHostServices services;
    BuiltInKeyNameService keyService;
    KeyNames keyNames;
    MacroLibrary library;
    SkinMenus menus;
    // Declared after the objects its constructor receives, so it is destroyed before them.
    std::unique_ptr<TFormSetup> window;
    std::function<void(TFormSetup&)> run;
    int menuChoice = -1;
    std::vector<std::vector<int>> shownMenus;
};

}  // namespace kt57::gui::test
