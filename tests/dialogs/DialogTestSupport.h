/*
 * Shared support for the dialog tests: a real editing window on temporary skins, with everything
 * that would wait for a user answered from preset fields. A test fills env, usually with a script,
 * and calls a dialog function on form; that reaches RunModal, which shows the window and runs the
 * script in place. The script clicks skin elements through Qt events and checks the open dialog.
 * The window is then hidden and the dialog function returns its result.
 */
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../skin/SkinTestSupport.h"
#include "device/HeadlessHostServices.h"
#include "dialogs/DialogEnvironment.h"
#include "dialogs/TFormEdit.h"
#include "skin/SkinMenus.h"

namespace kt57::gui::test {

// Answers the modal loop with a script, the file dialog and popup menus with preset answers.
class ScriptedEnvironment : public DialogEnvironment {
  public:
    void RunModal(QWidget& window, const std::function<bool()>& finished) override {
        window.show();
        // There is no event loop here: the script runs once and control returns even if the dialog
        // has not finished. finished() is asked before hiding, so tests can check it afterwards.
        if (script) script();
        finishedWhenScriptEnded = finished();
        window.hide();
    }
    std::optional<QString> ChooseOpenFile(QWidget*, const QString& filter, const QString& suffix,
                                          const QString&) override {
        ++fileDialogs;
        lastFilter = filter;
        lastSuffix = suffix;
        // Empty by default, which stands for a file dialog closed without a choice.
        return chosenFile;
    }
    QAction* PopupMenu(QMenu& menu, QPoint) override {
        for (QAction* a : menu.actions())
            if (a->data().toInt() == menuTag) return a;
        return nullptr;
    }
    bool CtrlHeld() const override { return ctrl; }

    std::function<void()> script;
    std::optional<QString> chosenFile;
    int menuTag = -1;
    bool ctrl = false;
    bool finishedWhenScriptEnded = false;
    int fileDialogs = 0;
    QString lastFilter, lastSuffix;
};

// Headless host with English-looking texts, a main window rectangle and scripted profile files.
class DialogHost : public HeadlessHostServices {
  public:
    explicit DialogHost(platform::EventLoop& loop) : HeadlessHostServices(loop) {
        // Text 103 becomes "T103", so a caption shows which index it came from.
        SetTextSource([](int i) { return u"T" + Utf8ToUtf16(std::to_string(i)); });
    }
    WindowRect MainWindowBounds() const override { return mainBounds; }
    WindowRect mainBounds{100, 100, 900, 700};
    // Importing fails unless a test installs onImport.
    bool ImportProfile(int profile) override { return onImport ? onImport(profile) : false; }
    // The main window hands the registry's type mask on to the open dialog.
    void SetLightSyncIcons(uint32_t typeMask, bool preview) override {
        HeadlessHostServices::SetLightSyncIcons(typeMask, preview);
        if (onLightSyncIcons) onLightSyncIcons(typeMask, preview);
    }
    std::function<bool(int)> onImport;
    std::function<void(uint32_t, bool)> onLightSyncIcons;
};

// Lays the named elements out in a grid of 60 × 24 cells on a flat skin.
inline void WriteGridSkin(const TempFolder& dir, const std::string& ini,
                          const std::vector<std::string>& names) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < names.size(); ++i) {
        // Ten cells to a row, 4 pixels apart: item 23 lies at 192, 56. A full row ends at 636,
        // within the width of 640, and 14 rows fit into the height of 400.
        const int x = static_cast<int>(i % 10) * 64, y = static_cast<int>(i / 10) * 28;
        lines.push_back(names[i] + ", " + std::to_string(x) + "," + std::to_string(y) + ",60,24");
    }
    WriteFlatSkin(dir, ini, lines, 640, 400);
}

// The editing window on a temporary skins and configuration folder.
class DialogFixture : public ::testing::Test {
  protected:
    DialogFixture() : host(skinHost.loop), menus(), form(host, skinHost, menus, env) {
        host.SetFolders(skins.Path(), config.Path());
    }
    // A real press and release at the element's centre, through Qt's event delivery.
    void Click(std::u16string_view name, Qt::MouseButton button = Qt::LeftButton) {
        TSkin* skin = form.Skin();
        // A failed assertion leaves only Click; the calling script goes on.
        ASSERT_NE(skin, nullptr);
        const TSkinButton* e = skin->FindElement(name);
        ASSERT_NE(e, nullptr) << std::string(name.begin(), name.end());
        QWidget* target = skin->ImageControl();
        const QPointF p(e->bounds.left + e->bounds.Width() / 2,
                        e->bounds.top + e->bounds.Height() / 2);
        QMouseEvent move(QEvent::MouseMove, p, target->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QMouseEvent press(QEvent::MouseButtonPress, p, target->mapToGlobal(p), button, button,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, p, target->mapToGlobal(p), button,
                            Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers at once, so the effect of the click can be checked on the next line
        // of a script.
        QApplication::sendEvent(target, &move);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }
    bool Enabled(std::u16string_view name) { return form.Skin()->IsEnabled(name); }
    bool Checked(std::u16string_view name) { return form.Skin()->IsChecked(name); }

    TestHost skinHost;
    DialogHost host;
    TempFolder skins;
    TempFolder config;
    SkinMenus menus;
    ScriptedEnvironment env;
    // Declared last because it is built from host, skinHost, menus and env, and so it is destroyed
    // before them.
    TFormEdit form;
};

}  // namespace kt57::gui::test
