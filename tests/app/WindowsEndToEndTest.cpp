// The program's own windows plugged into the utility, driven end to end against the emulated
// mouse on the default skin the build renders.

#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "AppTestSupport.h"
#include "app/AppEditDialog.h"
#include "app/AppMacroWindow.h"
#include "app/AppOptions.h"
#include "app/AppUpdateWindow.h"
#include "app/StatusLine.h"
#include "device/LightSyncData.h"
#include "dialogs/TFormEdit.h"
#include "dialogs/UserColours.h"
#include "emulator/EmulatedKt57.h"
#include "macro/MacroEditor.h"
#include "macro/MacroLibrary.h"
#include "mouse/TClassDeviceKT57Mx.h"
#include "mouse/pages/Kt57Pages.h"
#include "support/LanguageTable.h"
#include "update/ui/TFormUpdate.h"

namespace kt57::gui::test {
namespace {

// The editing dialog's desktop for tests: the modal run calls the test's hook, then pumps until
// the dialog has its answer (a hook that gives none ends the run after a bounded wait).
class ScriptedDialogs : public DialogEnvironment {
  public:
    std::function<void(QWidget&)> onModal;
    void RunModal(QWidget& window, const std::function<bool()>& finished) override {
        window.show();
        if (onModal) onModal(window);
        for (int i = 0; i < 100 && !finished(); ++i) QCoreApplication::processEvents();
    }
    std::optional<QString> ChooseOpenFile(QWidget*, const QString&, const QString&,
                                          const QString&) override {
        return std::nullopt;
    }
    QAction* PopupMenu(QMenu&, QPoint) override { return nullptr; }
    bool CtrlHeld() const override { return false; }
};

class WindowsEndToEndTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        namespace fs = std::filesystem;
        const fs::path rendered = fs::path(KT57_BINARY_DIR) / "bin" / "skins";
        ASSERT_TRUE(fs::exists(rendered / "skin_main.ini"))
            << "the default skin is rendered by the target kt57_skins";
        const fs::path skins = ProgramFolder() + "skins";
        fs::remove_all(skins);
        fs::copy(rendered, skins, fs::copy_options::recursive);
        configure = [this](AppEnvironment& env) {
            env.makeDialogEnvironment = [this](SkinMenus&) {
                auto d = std::make_unique<ScriptedDialogs>();
                dialogs = d.get();
                return d;
            };
        };
    }

    static TClassDeviceKT57Mx& Mouse(AppCopy& copy) {
        return *dynamic_cast<TClassDeviceKT57Mx*>(copy.app->Registry().CurrentDevice());
    }
    // A click in the middle of the element through the skin's mouse input.
    static void Click(TSkin& skin, std::u16string_view name) {
        const TSkinButton* e = skin.FindElement(name);
        ASSERT_NE(e, nullptr) << QString::fromStdU16String(std::u16string(name)).toStdString();
        const int x = (e->bounds.left + e->bounds.right) / 2;
        const int y = (e->bounds.top + e->bounds.bottom) / 2;
        skin.MouseInput(x, y, false);
        skin.MouseInput(x, y, true);
        skin.MouseInput(x, y, false);
    }
    static std::vector<uint8_t> Memory(AppCopy& copy, uint16_t address, size_t length) {
        return copy.app->EmulatedMouse()->ReadMemory(address, length);
    }

    ScriptedDialogs* dialogs = nullptr;
};

TEST_F(WindowsEndToEndTest, TheDpiPagesFieldReachesTheMouseOnApply) {
    AppCopy copy = Launch({});
    ASSERT_TRUE(copy.app->EmulatedMouse());
    copy.Drain();
    ASSERT_EQ(copy.Main().MousePages().size(), 1u);
    Kt57Pages& pages = *copy.Main().MousePages().front();
    copy.Main().ShowPage(1);
    copy.Drain();
    EXPECT_EQ(pages.VisiblePage(), 1);
    // The page sits at "Page Pos" of the main skin.
    const TSkinButton* pos = copy.Skin().FindElement(u"Page Pos");
    ASSERT_TRUE(pos && pages.PageSkin(1) && pages.PageSkin(1)->ImageControl());
    EXPECT_EQ(pages.PageSkin(1)->ImageControl()->pos(), QPoint(pos->bounds.left, pos->bounds.top));

    QLineEdit* field = pages.Dpi().EditField(0);
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->isVisible());
    field->selectAll();
    QTest::keyClicks(field, "1600");
    // Stage 1's DPI code is byte 1 of the first stage at offset 7 of the block at 0x7E00.
    const uint16_t stageCode = kKt57PerformanceAddress + 7 + 1;
    const uint8_t before = Memory(copy, stageCode, 1)[0];
    const uint8_t edited =
        Mouse(copy).Storage().RecordAt(Mouse(copy).shownProfile)->performance.dpiStages[0].code;
    EXPECT_NE(edited, before);
    EXPECT_EQ(Memory(copy, stageCode, 1)[0], before);  // only in the record so far
    copy.Skin().FireEvent(u"Apply");
    copy.Drain();
    EXPECT_TRUE(Mouse(copy).LastWriteSucceeded());
    EXPECT_EQ(Memory(copy, stageCode, 1)[0], edited);
}

TEST_F(WindowsEndToEndTest, AMacroMadeInTheManagerReachesTheButtonImageOnApply) {
    AppCopy copy = Launch({});
    copy.Drain();
    auto* macro = dynamic_cast<AppMacroWindow*>(copy.app->MacroWindow());
    ASSERT_TRUE(macro);
    std::vector<uint16_t> words;
    macro->Form().SetModalRunner([&](TFormSetup& w) {
        MacroEditor& editor = w.Editor();
        ASSERT_GE(editor.NewMacroFromName(u"Greeting"), 0);
        for (uint16_t key : {uint16_t{0x000B}, uint16_t{0x000C}})  // H, I
            for (bool down : {true, false})
                if (auto step = StepForEvent(MacroEvent::Key(key, down), editor.Keys()))
                    editor.Steps().Append(*step);
        ASSERT_TRUE(w.Skin());
        w.ClickElement(*w.Skin(), u"Ok");
    });
    QAction* item = copy.Main().AssignmentAction("MacroManagement");
    ASSERT_TRUE(item);
    const int entry = 2;  // button 0 keeps its Left Click, as the assignment page insists
    ASSERT_TRUE(copy.Host().HandleAssignmentMenuItem(item->data().toInt(), entry, nullptr));
    AssignmentEntry* assigned = Mouse(copy).GetAssignmentEntry(entry);
    ASSERT_TRUE(assigned);
    EXPECT_EQ(assigned->assignment.Kind(), kKindMacro);
    EXPECT_EQ(assigned->name.Text(), u"Greeting");
    // The library kept it too, in the configuration folder.
    EXPECT_GE(copy.app->Macros().FindMacroByName(u"Greeting"), 0);

    copy.Skin().FireEvent(u"Apply");
    copy.Drain();
    ASSERT_TRUE(Mouse(copy).LastWriteSucceeded());
    const AssignmentCode& code = assigned->assignment;
    const auto* first = reinterpret_cast<const uint8_t*>(&code);
    std::vector<uint8_t> wanted(first, first + 4 + 2 * code.eventCount);
    wanted[1] = 0;  // the mouse keeps no function number
    const std::vector<uint8_t> image = Memory(copy, kKt57ButtonImageAddress, 8 * 512);
    EXPECT_NE(std::search(image.begin(), image.end(), wanted.begin(), wanted.end()), image.end())
        << "the macro's code is not in the mouse's button image";
}

TEST_F(WindowsEndToEndTest, TheProfileManagerRenamesAProfileAndSavesItsFile) {
    AppCopy copy = Launch({});
    copy.Drain();
    ASSERT_TRUE(dialogs);
    auto* edit = dynamic_cast<AppEditDialog*>(copy.app->EditDialog());
    ASSERT_TRUE(edit);
    bool opened = false;
    dialogs->onModal = [&](QWidget&) {
        TFormEdit& form = edit->Form();
        opened = form.CurrentMode() == TFormEdit::Mode::ProfileManager;
        ASSERT_TRUE(form.NameEdit() && form.Skin());
        form.NameEdit()->setText("Office");
        QTest::keyClick(form.NameEdit(), Qt::Key_Return);
        form.Skin()->FireEvent(u"Ok");
    };
    copy.Skin().FireEvent(u"Profile Management");
    EXPECT_TRUE(opened);
    const int shown = Mouse(copy).shownProfile;
    EXPECT_EQ(Mouse(copy).GetProfileRecord(shown)->profileName.Text(), u"Office");
    // The profile file holds the new name (UTF-16LE).
    std::ifstream file(ConfigFolder() + "Default" + std::to_string(shown + 1) + ".KT57Mx",
                       std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    const std::string name("O\0f\0f\0i\0c\0e\0", 12);
    EXPECT_NE(bytes.find(name), std::string::npos);

    // Cancel changes nothing.
    dialogs->onModal = [&](QWidget&) {
        edit->Form().NameEdit()->setText("Other");
        edit->Form().Skin()->FireEvent(u"Cancel");
    };
    copy.Skin().FireEvent(u"Profile Management");
    EXPECT_EQ(Mouse(copy).GetProfileRecord(shown)->profileName.Text(), u"Office");
}

TEST_F(WindowsEndToEndTest, UpdateToolUpdatesAnOldMouseFromTheBuiltInImage) {
    AppCopy copy = LaunchOnOldFirmware();
    ASSERT_FALSE(HasFailure());
    TClassDevice& mouse = Mouse(copy);
    ASSERT_TRUE(mouse.updateAvailable);
    EXPECT_EQ(copy.Main().UpdateCount(), 1);
    auto* update = dynamic_cast<AppUpdateWindow*>(copy.app->Updates());
    ASSERT_TRUE(update);
    TFormUpdate& form = update->Form();

    bool listShown = false;
    int progressSeen = 0;
    copy.loop->PostDelayed(1, [&] {
        listShown = form.IsListView();
        ASSERT_TRUE(form.ListSkin());
        if (mouse.updateDeselected) Click(*form.ListSkin(), u"DeviceSel1");
        EXPECT_TRUE(form.ListSkin()->IsEnabled(u"Update"));
        Click(*form.ListSkin(), u"Update");  // runs the whole update
        if (const TSkinButton* bar = form.FirmwareSkin()->FindElement(u"ProgressBar"))
            progressSeen = bar->percentValue;
        copy.loop->Post([&] { Click(*form.FirmwareSkin(), u"Close"); });
    });
    copy.loop->PostDelayed(600000, [&] {
        ADD_FAILURE() << "the update window was still open";
        form.CloseWindow();
    });
    copy.Skin().FireEvent(u"Update Tool");
    EXPECT_TRUE(listShown);
    EXPECT_FALSE(form.IsUpdateWindowVisible());
    EXPECT_EQ(update->Updater().LastOutcome(), DownloadOutcome::Succeeded)
        << update->Updater().LastError();
    EXPECT_EQ(copy.app->EmulatedMouse()->FirmwareVersion(), mouse.builtInFirmwareVersion);
    EXPECT_GT(progressSeen, 0);
    copy.Drain();
    EXPECT_EQ(copy.Main().UpdateCount(), 0);
    // The main window took its lock back.
    EXPECT_TRUE(copy.Main().IsUserInterfaceEnabled());
}

TEST_F(WindowsEndToEndTest, UpdateToolWithoutOffersOpensTheFirmwareViewForALocalFile) {
    AppCopy copy = Launch({});
    copy.Drain();
    auto* update = dynamic_cast<AppUpdateWindow*>(copy.app->Updates());
    ASSERT_TRUE(update);
    ASSERT_EQ(copy.Main().UpdateCount(), 0);
    TFormUpdate& form = update->Form();
    bool firmwareView = false, browse = false;
    copy.loop->PostDelayed(1, [&] {
        firmwareView = !form.IsListView() && form.IsUpdateWindowVisible();
        browse = form.FirmwareSkin() && form.FirmwareSkin()->IsEnabled(u"Borwse");
        // The whole program closing ends the window too.
        copy.Host().CloseWindows(true);
    });
    copy.Skin().FireEvent(u"Update Tool");
    EXPECT_TRUE(firmwareView);
    EXPECT_TRUE(browse);
    EXPECT_FALSE(form.IsUpdateWindowVisible());
}

// A setting file that cannot be written says so on the main window's status line in red; the
// same action with a writable file says nothing.
TEST_F(WindowsEndToEndTest, ASettingFileThatCannotBeWrittenIsReportedOnTheStatusLine) {
    namespace fs = std::filesystem;
    AppCopy copy = Launch({});
    copy.Drain();
    auto* edit = dynamic_cast<AppEditDialog*>(copy.app->EditDialog());
    ASSERT_TRUE(edit && dialogs);
    dialogs->onModal = [edit](QWidget&) { edit->Form().Skin()->FireEvent(u"Ok"); };
    struct Case {
        const char* file;
        std::function<void()> act;
    };
    int language = kLanguageEnglish;
    const Case cases[] = {
        {"config_main.ini",
         [&] {
             // Another language each time: choosing the current one stores nothing.
             language = language == kLanguageSimplifiedChinese ? kLanguageTraditionalChinese
                                                               : kLanguageSimplifiedChinese;
             copy.Main().SetLanguage(language);
         }},
        {UserColours::kFileName, [&] { edit->ShowColourDialog(); }},
        {LightSyncFile::kFileName,
         [&] { edit->ShowLightSyncDialog("skin_synchronize.ini", nullptr); }},
    };
    const TSkinButton& line = *copy.Skin().FindElement(u"Status Line");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = fs::path(ConfigFolder()) / c.file;
        for (bool blocked : {false, true}) {
            // A folder where the file goes makes every write of it fail.
            fs::remove_all(file);
            if (blocked) fs::create_directories(file / "in-the-way");
            copy.Main().Status().Clear();
            c.act();
            copy.Drain();
            if (blocked) {
                EXPECT_EQ(line.caption, copy.Host().LanguageText(kTextSettingNotSaved));
                EXPECT_EQ(line.textStyles[kStyleNormal].colour, StatusLine::kFailureColour);
            } else {
                EXPECT_EQ(line.caption, u"");
                EXPECT_TRUE(fs::is_regular_file(file));
            }
        }
        fs::remove_all(file);
    }
}

// A colour chooser opened from the DPI page, with a hook that runs inside its modal run.
class DialogOnStackTest : public WindowsEndToEndTest {
  protected:
    void OpenChooser(AppCopy& copy, std::function<void(TFormEdit&)> inside) {
        auto* edit = dynamic_cast<AppEditDialog*>(copy.app->EditDialog());
        ASSERT_TRUE(edit && dialogs);
        ASSERT_EQ(copy.Main().MousePages().size(), 1u);
        Kt57Pages& pages = *copy.Main().MousePages().front();
        copy.Main().ShowPage(1);
        copy.Drain();
        ASSERT_TRUE(pages.PageSkin(1));
        runs = 0;
        dialogs->onModal = [&, edit, inside](QWidget&) {
            ++runs;
            ASSERT_EQ(edit->Form().CurrentMode(), TFormEdit::Mode::Colour);
            inside(edit->Form());
        };
        pages.PageSkin(1)->FireEvent(u"DPI1 Color");
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(edit->Form().CurrentMode(), TFormEdit::Mode::None);
        EXPECT_FALSE(edit->Form().isVisible());
    }
    int runs = 0;
};

TEST_F(DialogOnStackTest, AnExitAskedForInsideADialogWaitsUntilEverythingHasReturned) {
    AppCopy copy = Launch({});
    copy.Drain();
    bool shutDownInside = true;
    size_t pagesInside = 0;
    OpenChooser(copy, [&](TFormEdit&) {
        // A second copy's "kt57 Destroy" arrives while the DPI page's handler and the chooser's
        // loop are on the stack.
        EXPECT_TRUE(copy.Main().OnInstanceMessage(kMsgInstanceExit, kWordPlain, kMessageCheckWord));
        shutDownInside = copy.app->ExitRequested() || copy.Exited();
        pagesInside = copy.Main().MousePages().size();
    });
    EXPECT_FALSE(shutDownInside) << "the shutdown ran under the dialog";
    EXPECT_EQ(pagesInside, 1u);
    // Once everything has returned, the shutdown follows on its own.
    auto& loop = static_cast<platform::VirtualEventLoop&>(*copy.loop);
    for (int i = 0; i < 20 && !copy.Exited(); ++i) {
        loop.Advance(50);
        copy.Drain();
    }
    EXPECT_TRUE(copy.app->ExitRequested());
    EXPECT_TRUE(copy.Exited());
    EXPECT_TRUE(copy.Main().MousePages().empty());
}

TEST_F(DialogOnStackTest, ADialogKeepsTheFormWhileItRunsAndEndsWhenClosedByTheWindowSystem) {
    AppCopy copy = Launch({});
    copy.Drain();
    OpenChooser(copy, [&](TFormEdit& form) {
        // A click that reached the main window: the profile manager does not open on the form
        // the chooser is using.
        copy.Skin().FireEvent(u"Profile Management");
        EXPECT_EQ(form.CurrentMode(), TFormEdit::Mode::Colour);
        EXPECT_TRUE(form.Skin() && form.Skin()->FindElement(u"standard color"));
        // Alt+F4: the chooser ends as its Cancel does, and stays up (modal) until its loop
        // has ended.
        form.close();
        EXPECT_TRUE(form.isVisible());
    });
    EXPECT_FALSE(copy.Host().ModalWindowOpen());
    // The form is free again: the profile manager opens now.
    bool opened = false;
    dialogs->onModal = [&](QWidget&) {
        auto* edit = dynamic_cast<AppEditDialog*>(copy.app->EditDialog());
        opened = edit->Form().CurrentMode() == TFormEdit::Mode::ProfileManager;
        edit->Form().Skin()->FireEvent(u"Cancel");
    };
    copy.Skin().FireEvent(u"Profile Management");
    EXPECT_TRUE(opened);
}

}  // namespace
}  // namespace kt57::gui::test
