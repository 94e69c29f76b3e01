#include <QTest>

#include "DialogTestSupport.h"
#include "TestDevices.h"
#include "device/TClassDevice.h"
#include "dialogs/ProfileManagerFlow.h"
#include "mouse/ProfileRecord.h"

namespace kt57::gui::test {
namespace {

// A device with five profile records of its own.
class ProfileDevice : public TClassDevice {
  public:
    ProfileDevice(platform::EventLoop& loop, HostServices& host)
        : TClassDevice(loop, host, Describe(), 1, 2), records_(kProfileCount) {
        // The zeroed record has an empty programPath, which the tests rely on for an empty path
        // field. The names run from "Name1" for index 0; adding p to the character '1' works as
        // long as the number has one digit.
        for (int p = 0; p < kProfileCount; ++p) {
            records_[p] = std::make_unique<ProfileRecord>();
            std::memset(records_[p].get(), 0, sizeof(ProfileRecord));
            records_[p]->profileName.SetText(u"Name" + std::u16string(1, u'1' + p));
        }
    }
    // A negative index stands for the shown profile, and an index from kProfileCount upwards
    // yields null. The record stays owned by the device.
    ProfileRecord* GetProfileRecord(int profile, char16_t** path) override {
        if (path) *path = nullptr;
        if (profile < 0) profile = shownProfile;
        return profile < kProfileCount ? records_[profile].get() : nullptr;
    }
    void DeleteOwnFiles() override {}

    // Static because the base constructor needs the descriptor before this object exists.
    static DeviceDescriptor Describe() {
        DeviceDescriptor d = kt57::test::TestDeviceDescriptor();
        d.displayName = u"Test";
        d.pictureFile.clear();
        d.lightingTypeBits = 1;
        d.profileFileExtension = ".pro";
        d.profileFileFilterName = u"Profile";
        d.lowestSupportedFirmware = 0;
        d.highestSupportedFirmware = 0xFFFF;
        d.firmwareFilePattern.clear();
        d.firmwareNamePrefix.clear();
        return d;
    }

    std::u16string Name(int p) { return records_[p]->profileName.Text(); }
    std::u16string Path(int p) { return records_[p]->programPath.Text(); }
    std::vector<std::unique_ptr<ProfileRecord>> records_;
};

class ProfileManagerTest : public DialogFixture {
  protected:
    ProfileManagerTest()
        : device(skinHost.loop, host),
          flow(
              host, form, [this](int p) { refreshed.push_back(p); }, [this] { return &device; }) {
        std::vector<std::string> names = {"Caption Title", "Caption Profile Path",
                                          "Profile name",  "Gaming path to executeable",
                                          "browser",       "Ok",
                                          "Cancel",        "Exit",
                                          "Profile Apply", "Import",
                                          "Export"};
        for (int p = 1; p <= 5; ++p) {
            names.push_back("Profile" + std::to_string(p));
            names.push_back("Profile" + std::to_string(p) + "_1");
        }
        WriteGridSkin(skins, "skin_profile_manager.ini", names);
    }
    void Type(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    ProfileDevice device;
    ProfileManagerFlow flow;
    std::vector<int> refreshed;
};

TEST_F(ProfileManagerTest, ClickingAnotherProfileStoresTheTypedName) {
    env.script = [&] {
        EXPECT_EQ(form.NameEdit()->text(), "Name1");
        // The shell hook is off while the dialog is open; the cancel test below checks that it is
        // active again afterwards.
        EXPECT_FALSE(host.ShellHookActive());
        Type(form.NameEdit(), "Shooter");
        // No Enter was pressed: leaving the profile is itself enough to store the typed name, and
        // the caption of its button follows.
        Click(u"Profile3");
        EXPECT_EQ(form.NameEdit()->text(), "Name3");
        EXPECT_EQ(form.Skin()->FindElement(u"Profile1")->caption, u"Shooter");
        Click(u"Ok");
    };
    EXPECT_EQ(flow.OpenProfileManager(0, WindowRect{}), 2);
    EXPECT_EQ(device.Name(0), u"Shooter");
    EXPECT_EQ(device.shownProfile, 2);
    // One refresh, for the profile finally selected; merely clicking through the dialog causes
    // none.
    EXPECT_EQ(refreshed, std::vector<int>{2});
    EXPECT_FALSE(host.ModalWindowOpen());
}

TEST_F(ProfileManagerTest, EscapeAndRightClickRestoreTheStoredText) {
    env.script = [&] {
        Type(form.NameEdit(), "Typo");
        QTest::keyClick(form.NameEdit(), Qt::Key_Escape);
        EXPECT_EQ(form.NameEdit()->text(), "Name1");
        Type(form.PathEdit(), "/games/x.exe");
        // The right click lands on the caption, not on the edit, and still drops the pending path.
        // The stored path was empty, so the field becomes empty again.
        Click(u"Caption Title", Qt::RightButton);
        EXPECT_EQ(form.PathEdit()->text(), "");
        Type(form.PathEdit(), "/games/y.exe");
        // Return stores the path in the dialog's state; Ok then carries it to the device.
        QTest::keyClick(form.PathEdit(), Qt::Key_Return);
        Click(u"Ok");
    };
    EXPECT_EQ(flow.OpenProfileManager(0, WindowRect{}), 0);
    EXPECT_EQ(device.Name(0), u"Name1");
    EXPECT_EQ(device.Path(0), u"/games/y.exe");
    // The program table the profile switching matches against follows the path.
    EXPECT_EQ(std::u16string(device.profilePrograms[0].data()), u"/games/y.exe");
}

TEST_F(ProfileManagerTest, CancelAfterApplyKeepsWhatWasApplied) {
    env.script = [&] {
        Click(u"Profile2");
        Type(form.NameEdit(), "Racing");
        QTest::keyClick(form.NameEdit(), Qt::Key_Return);
        // Writes to the device at once, as the next check shows while the dialog is still open.
        Click(u"Profile Apply");
        EXPECT_EQ(device.Name(1), u"Racing");
        // Stored in the dialog but not applied, so Cancel drops it and "Racing" remains.
        Type(form.NameEdit(), "Later");
        QTest::keyClick(form.NameEdit(), Qt::Key_Return);
        Click(u"Cancel");
    };
    // The result is -1 even though Apply has already changed the device and its shown profile.
    EXPECT_EQ(flow.OpenProfileManager(0, WindowRect{}), -1);
    EXPECT_EQ(device.Name(1), u"Racing");
    EXPECT_EQ(device.shownProfile, 1);
    EXPECT_TRUE(host.ShellHookActive());
}

TEST_F(ProfileManagerTest, ImportShowsTheImportedProfileAtOnce) {
    // Stands in for the host's import by writing straight into the device's record. Returning true
    // reports success, after which the dialog has to read the record again to show the new texts.
    host.onImport = [&](int p) {
        device.records_[p]->profileName.SetText(u"Imported");
        device.records_[p]->programPath.SetText(u"/games/imported.exe");
        return true;
    };
    env.script = [&] {
        Click(u"Profile4");
        Click(u"Import");
        EXPECT_EQ(form.NameEdit()->text(), "Imported");
        EXPECT_EQ(form.PathEdit()->text(), "/games/imported.exe");
        EXPECT_EQ(form.Skin()->FindElement(u"Profile4")->caption, u"Imported");
        Click(u"Cancel");
    };
    flow.OpenProfileManager(0, WindowRect{});
    EXPECT_EQ(device.shownProfile, 3);  // the import applied it
}

TEST_F(ProfileManagerTest, BrowserStoresTheChosenProgramAsIfEntered) {
    // Longer than a path may be: the 600 characters are cut to 520 in the edit, and the same 520
    // reach the record.
    env.chosenFile = QString(600, 'p');
    env.script = [&] {
        Click(u"browser");
        EXPECT_EQ(form.PathEdit()->text().size(), 520);
        // Ok follows without Enter, so the browser button must have stored the path itself.
        Click(u"Ok");
    };
    flow.OpenProfileManager(0, WindowRect{});
    EXPECT_EQ(device.Path(0).size(), 520u);
    EXPECT_EQ(env.lastFilter, ProgramFileFilter());
    EXPECT_EQ(env.lastSuffix, ProgramFileSuffix());
}

TEST_F(ProfileManagerTest, OpensBesideTheMainWindowsElementAndStaysOnTheScreen) {
    // Only the element line counts: the dialog is placed from the main skin's layout.
    WriteText(skins.File("skin_main.ini"),
              "[SCREEN]\nNormal=main.bmp\nOffsetX=5\n[BUTTONPOS]\n"
              "a=Language, 0,0,10,10\nb=Profile Management, 20,378,340,32\n");
    struct Case {
        WindowRect main;
        QPoint expected;
    } cases[] = {
        {{100, 100, 900, 700}, {100 + 365, 100}},
        {{1200, 300, 2000, 900}, {1600 - 640, 300}},  // kept inside the 1600-pixel screen
    };
    for (const Case& c : cases) {
        host.mainBounds = c.main;
        QPoint at;
        env.script = [&] {
            at = form.pos();
            Click(u"Cancel");
        };
        EXPECT_EQ(flow.OpenProfileManager(0, WindowRect{}), -1);
        EXPECT_EQ(at, c.expected);
    }
    // Without the element the dialog is centred over the main window.
    WriteText(skins.File("skin_main.ini"), "[SCREEN]\nNormal=main.bmp\n[BUTTONPOS]\n");
    // The window measures 800 by 600 and the dialog 640 by 400, so the centred position is (180,
    // 200).
    host.mainBounds = {100, 100, 900, 700};
    QPoint at;
    env.script = [&] {
        at = form.pos();
        Click(u"Cancel");
    };
    flow.OpenProfileManager(0, WindowRect{});
    EXPECT_EQ(at, QPoint(100 + (800 - 640) / 2, 100 + (600 - 400) / 2));
}

TEST_F(ProfileManagerTest, CloseButtonShowsNoCaptionAndThePathNamesThisSystemsPrograms) {
    env.script = [&] {
        EXPECT_EQ(form.Skin()->FindElement(u"Cancel")->caption, u"T82");
        // The path's caption names the programs of this system: "*.EXE" only where they are.
        EXPECT_EQ(form.Skin()->FindElement(u"Caption Profile Path")->caption,
                  ProgramsAreExe() ? u"T202" : u"T337");
        EXPECT_EQ(form.Skin()->FindElement(u"Exit")->caption, u"");
        Click(u"Exit");
    };
    EXPECT_EQ(flow.OpenProfileManager(0, WindowRect{}), -1);
}

// Enter and Escape belong to the field that has the focus: they store or drop an edit, and a
// second one on the unchanged field does nothing, rather than ending the manager as its OK or
// Cancel. Outside the fields they still answer the dialog.
TEST_F(ProfileManagerTest, EnterAndEscapeInAFieldNeverEndTheManager) {
    struct Case {
        Qt::Key key;
        QWidget* (*focus)(TFormEdit&);  // where the keys go
        bool thenOk;                    // "Ok" is clicked after the keys
        bool ends;                      // the keys alone end the dialog
        int result;                     // of the flow: the selected profile, −1 when cancelled
        std::u16string name;            // profile 1's name afterwards
    };
    auto name = [](TFormEdit& f) -> QWidget* { return f.NameEdit(); };
    auto path = [](TFormEdit& f) -> QWidget* { return f.PathEdit(); };
    auto dialog = [](TFormEdit& f) -> QWidget* { return &f; };
    const Case cases[] = {
        {Qt::Key_Return, name, false, false, -1, u"Name1"},
        {Qt::Key_Return, name, true, false, 0, u"Edited"},
        {Qt::Key_Escape, name, false, false, -1, u"Name1"},
        {Qt::Key_Escape, name, true, false, 0, u"Name1"},
        {Qt::Key_Return, path, false, false, -1, u"Name1"},
        {Qt::Key_Escape, path, false, false, -1, u"Name1"},
        {Qt::Key_Return, dialog, false, true, 0, u"Name1"},
        {Qt::Key_Escape, dialog, false, true, -1, u"Name1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + (c.thenOk ? " then OK" : ""));
        device.records_[0]->profileName.SetText(u"Name1");
        env.script = [&] {
            QWidget* target = c.focus(form);
            if (target == form.NameEdit()) {
                Type(form.NameEdit(), "Edited");
                QTest::keyClick(target, c.key);
                // The first key acted on the field only.
                EXPECT_EQ(form.NameEdit()->text(), c.key == Qt::Key_Return ? "Edited" : "Name1");
            }
            QTest::keyClick(target, c.key);
            QTest::keyClick(target, c.key);
            if (c.thenOk) Click(u"Ok");
        };
        EXPECT_EQ(flow.OpenProfileManager(0, WindowRect{}), c.result);
        if (!c.thenOk) {
            EXPECT_EQ(env.finishedWhenScriptEnded, c.ends);
        }
        EXPECT_EQ(device.Name(0), c.name);
    }
}

class TextDialogTest : public DialogFixture {
  protected:
    void SetUp() override {
        WriteGridSkin(skins, "skin_lanuch_program.ini",
                      {"Caption Title", "Hint Caption", "Hint1 Caption", "Profile name",
                       "Gaming path to executeable", "browser", "Ok", "Cancel", "Exit"});
    }
};

// The path picked with the browser button must survive Ok without Enter, and ProgramPathText must
// still return it after the dialog has closed.
TEST_F(TextDialogTest, LaunchDialogReturnsTheChosenPathWithoutEnter) {
    env.chosenFile = QStringLiteral("/opt/game/run.exe");
    env.script = [&] {
        EXPECT_EQ(form.PathEdit()->text(), "/old.exe");
        EXPECT_EQ(form.Skin()->FindElement(u"Caption Title")->caption, u"Launch");
        Click(u"browser");
        Click(u"Ok");
    };
    EXPECT_EQ(form.ShowEditDialog("skin_lanuch_program.ini", {}, u"/old.exe", u"hint", u"prompt",
                                  u"Launch"),
              1);
    EXPECT_EQ(form.ProgramPathText(), u"/opt/game/run.exe");
    EXPECT_FALSE(host.ModalWindowOpen());
    // A missing skin gives 2, the same as a cancelled dialog.
    EXPECT_EQ(form.ShowEditDialog("missing.ini", {}, {}, {}, {}, {}), 2);
}

}  // namespace
}  // namespace kt57::gui::test
