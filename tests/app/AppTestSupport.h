/*
 * Builds a complete running copy of the utility inside a test process, on generated flat-colour
 * skins, fake desktop services and by default an emulated mouse under virtual time. AppFixture
 * writes the program folder in SetUp; Launch then fills an AppEnvironment, lets the test adjust
 * it, constructs the application and runs its start-up. The AppCopy it returns pairs the
 * application with plain pointers to the loop and the fakes, so a test can drive one side and
 * observe the other. Copies launched in one test share the fixture's folders, and with them the
 * profile files and the instance folder.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../skin/SkinTestSupport.h"
#include "TempFolder.h"
#include "TestDevices.h"
#include "app/AppSkinHost.h"
#include "app/GuiHostServices.h"
#include "app/Kt57Application.h"
#include "app/TForm1.h"
#include "app/TFormHint.h"
#include "device/TClassDevice.h"
#include "emulator/EmulatedKt57.h"
#include "platform/QueuedEventLoop.h"
#include "platform/os/fake/FakeForegroundWindow.h"
#include "platform/os/fake/FakeLauncher.h"
#include "platform/os/fake/FakePointerSettings.h"
#include "platform/os/fake/FakeTextTyping.h"
#include "platform/qt/QtEventLoop.h"
#include "platform/qt/SingleInstance.h"

namespace kt57::gui::test {

using kt57::gui::test::MakeBmp;

// A skin host whose window is always in front (the offscreen platform never activates one).
class FrontSkinHost : public AppSkinHost {
  public:
    using AppSkinHost::AppSkinHost;
    bool IsForeground(const QWidget*) const override { return true; }
    // Keeps the real mouse button of the machine running the tests from influencing the skin code.
    bool PrimaryButtonDown() const override { return false; }
    // A fixed screen area makes window placement independent of the test machine; the 600 by 400
    // main skin fits well inside it.
    QRect AvailableScreen(const QWidget*) const override { return QRect(0, 0, 1600, 1000); }
};

// A program folder with a small skin of every window the utility opens: the main window with all
// of its elements, the message boxes and the mouse's four pages, flat colours only.
inline void WriteAppSkins(const std::string& skins) {
    // The path is made by plain concatenation, so skins must end with a slash. Creating the
    // subfolder also creates skins itself, which has to exist before the pictures and ini files
    // below are written.
    QDir().mkpath(QString::fromStdString(skins + "KT57Mx"));
    // Writes one picture for each of the five states, pairing names and colours by index. The file
    // names must stay the same as those in the [SCREEN] section written by the ini lambda, and
    // each folder that holds ini files gets a set of its own.
    auto images = [](const std::string& folder, int w, int h) {
        const char* names[] = {"n.bmp", "o.bmp", "d.bmp", "x.bmp", "h.bmp"};
        const uint32_t colours[] = {kNormal, kOver, kDown, kDisable, kHide};
        for (int i = 0; i < 5; ++i)
            WriteFile(folder + names[i],
                      MakeBmp(TestImage::Solid(w, h, colours[i]), BmpForm::Bits24));
    };
    auto ini = [](const std::string& path, const std::vector<std::string>& elements) {
        std::string text =
            "[SCREEN]\nNormal=n.bmp\nOver=o.bmp\nDown=d.bmp\nDisable=x.bmp\nHide=h.bmp\n[BUTTONPOS]"
            "\n";
        int i = 0;
        // The keys are only running numbers; the element's name is the first field of the value.
        // The first main window entry becomes "b0=Min, 2,2,44,36".
        for (const auto& e : elements) text += "b" + std::to_string(i++) + "=" + e + "\n";
        WriteText(path, text);
    };
    images(skins, 600, 400);
    const char* mainElements[] = {"Min",
                                  "Exit",
                                  "Ok",
                                  "Apply",
                                  "Cancel",
                                  "Help",
                                  "Web",
                                  "Language",
                                  "Prev Device Page",
                                  "Next Device Page",
                                  "Profile Select",
                                  "Profile Management",
                                  "Update Tool",
                                  "Update Button",
                                  "Device Select Popup",
                                  "RESET DEFAULT",
                                  "Reset",
                                  "Import",
                                  "Export",
                                  "Light Sync",
                                  "Page1",
                                  "Page2",
                                  "Page3",
                                  "Page4",
                                  "Device Caption1",
                                  "Device Caption",
                                  "Page Caption",
                                  "SW/FW Version",
                                  "SW Version",
                                  "HW Version",
                                  "Device Image",
                                  "Not Support Caption",
                                  "Update FW State Caption",
                                  "Update FW ProgressBar",
                                  "Status Line"};
    std::vector<std::string> lines;
    int k = 0;
    for (const char* e : mainElements) {
        // Lays the elements out in a grid of four columns, with cells of 48 by 40 around boxes of
        // 44 by 36, so no two overlap. "Help" has k = 5 and lands at 50,42; "Status Line" has k =
        // 34 and lands at 98,322, ending at 358 within the 400 pixel high picture. The rightmost
        // column ends at x = 190, clear of the page area that starts at 200. Adding elements
        // beyond 40 would run off the bottom.
        const int x = 2 + (k % 4) * 48, y = 2 + (k / 4) * 40;
        lines.push_back(std::string(e) + ", " + std::to_string(x) + "," + std::to_string(y) +
                        ",44,36");
        ++k;
    }
    // The page area has the same 300 by 200 size as the page pictures written below; change both
    // together.
    lines.push_back("Page Pos, 200,100,300,200");
    ini(skins + "skin_main.ini", lines);
    ini(skins + "skin_message.ini", {"Caption Title, 5,5,200,20", "Caption Message, 5,30,200,20",
                                     "Caption Message1, 5,55,200,20", "Ok, 5,80,60,20",
                                     "Cancel, 70,80,60,20", "Exit, 180,0,20,20"});
    ini(skins + "skin_message_hint.ini",
        {"Caption Title, 5,5,200,20", "Caption Message, 5,30,200,20",
         "Caption Message1, 5,55,200,20", "Ok, 5,80,60,20", "Exit, 180,0,20,20"});
    images(skins + "KT57Mx/", 300, 200);
    for (const char* page :
         {"skin_performance.ini", "skin_dpi.ini", "skin_backlight.ini", "skin_assignment.ini"})
        ini(skins + "KT57Mx/" + page, {"Page Caption, 5,5,100,20"});
    // The update button's pictures are 44 by 36, the size of a main window element in the grid
    // above.
    for (const char* b : {"Main_UpdateToolButton_normal.bmp", "Main_UpdateToolButton_over.bmp",
                          "Main_UpdateToolButton_down.bmp", "Main_UpdateToolButton-1_normal.bmp",
                          "Main_UpdateToolButton-1_over.bmp", "Main_UpdateToolButton-1_down.bmp"})
        WriteFile(skins + b, MakeBmp(TestImage::Solid(44, 36, kOver), BmpForm::Bits24));
}

// A device class of another kind: virtual (no HID identity), with its own page count, offers and
// name, so the main window's rules can be seen apart from the mouse's.
class TestDevice : public TClassDevice {
  public:
    // What a test can vary about the device. The defaults give two pages, mouse functions and no
    // part in lighting sync.
    struct Shape {
        int pages = 2;
        bool lightSync = false;
        bool mouseFunctions = true;
        std::u16string name = u"Test Device";
    };
    // Describe is static because it runs while the base class is still being constructed, before
    // any member of TestDevice exists.
    TestDevice(platform::EventLoop& loop, HostServices& host, const Shape& shape)
        : TClassDevice(loop, host, Describe(shape), -1, -1) {}
    // There is no hardware to talk to, so being attached is all it takes to count as initialised.
    void Attached() override { initialised = true; }
    void DeleteOwnFiles() override {}

  private:
    static DeviceDescriptor Describe(const Shape& shape) {
        DeviceDescriptor d = kt57::test::TestDeviceDescriptor();
        d.displayName = shape.name;
        d.pictureFile = "none.bmp";
        d.lightingTypeBits = 4;
        d.takesPartInLightingSync = shape.lightSync;
        d.offersMouseFunctions = shape.mouseFunctions;
        d.pageTable.clear();
        // Gives each page its own pair of consecutive numbers: with two pages the table is {89,
        // 87} and {90, 88}. A shape with zero pages leaves the table empty.
        for (int i = 0; i < shape.pages; ++i) d.pageTable.push_back({89 + i, 87 + i});
        d.profileFileFilterName = u"Test";
        // The range spans every 16-bit version, so no firmware version falls outside it.
        d.lowestSupportedFirmware = 0;
        d.highestSupportedFirmware = 0xFFFF;
        d.firmwareFilePattern.clear();
        d.firmwareNamePrefix.clear();
        return d;
    }
};

// The shape is captured by value, so the factory may outlive the caller's variable, and each call
// builds a new device from the same shape.
inline DeviceFactory MakeTestDevice(TestDevice::Shape shape) {
    return [shape](platform::EventLoop& l, HostServices& h) -> std::unique_ptr<TClassDevice> {
        return std::make_unique<TestDevice>(l, h, shape);
    };
}

// One copy of the utility in this process: its own program folder (skins, a portable config
// folder), an instance folder shared by the copies of one test, the emulated mouse, fake desktop
// services, and virtual time unless the test asks for the real clock.
struct AppCopy {
    std::unique_ptr<Kt57Application> app;
    // This pointer and the fakes below do not own anything: the objects were handed over to the
    // application with its environment, so use them only while app is alive.
    platform::EventLoop* loop = nullptr;
    platform::FakeForegroundWindowWatcher* watcher = nullptr;
    platform::FakeLauncher* launcher = nullptr;
    platform::FakeTextTyping* typing = nullptr;
    // Held through a shared pointer because the exit handler keeps its own reference. The flag
    // therefore stays valid and shared even when the AppCopy is moved.
    std::shared_ptr<bool> exited = std::make_shared<bool>(false);
    bool Exited() const { return *exited; }

    // Main and Skin dereference without a check, so call them only on a copy whose main window,
    // and for Skin also its skin, exists.
    TForm1& Main() const { return *app->MainWindow(); }
    TSkin& Skin() const { return *app->MainWindow()->MainSkin(); }
    GuiHostServices& Host() const { return app->Host(); }
    // Alternates between the application's loop and Qt's event queue, since a handler run by one
    // may post work to the other. Five rounds let short chains settle, and the fixed count ends
    // even if events keep producing new ones.
    void Drain() {
        for (int i = 0; i < 5; ++i) {
            loop->ProcessMessages();
            QCoreApplication::processEvents();
        }
    }
};

class AppFixture : public ::testing::Test {
  protected:
    std::string ProgramFolder() const { return dir_.path().toStdString() + "/prog/"; }
    // The single-instance socket's folder: short, whatever the temporary folder is.
    QString RuntimeFolder() const { return QString::fromStdString(runtime_.path().string()); }
    std::string ConfigFolder() const { return ProgramFolder() + "config/"; }

    void SetUp() override {
        QDir().mkpath(RuntimeFolder());
        QDir().mkpath(QString::fromStdString(ConfigFolder()));
        WriteAppSkins(ProgramFolder() + "skins/");
    }

    // Makes a copy and runs its start-up; with finish also the post-start step.
    AppCopy Launch(std::vector<std::string> args, bool finish = true, bool realTime = false,
                   std::vector<DeviceFactory> devices = {}) {
        AppCopy copy;
        AppOptions options = ParseAppOptions(args);
        // Without device factories the emulated mouse is switched on, whatever the arguments say.
        // A test that passes factories gets it only if its arguments ask for it.
        if (devices.empty()) options.emulate = true;
        AppEnvironment env;
        env.quiet = true;
        env.programFolder = ProgramFolder();
        env.runtimeFolder = RuntimeFolder();
        // The loop is created by the application through the factory, so its address is reported
        // back through this pointer. It refers to the local copy, which means the factory has to
        // run before Launch returns.
        platform::EventLoop** loopOut = &copy.loop;
        env.makeLoop = [realTime, loopOut]() -> std::unique_ptr<platform::EventLoop> {
            std::unique_ptr<platform::EventLoop> l;
            if (realTime)
                l = std::make_unique<QtEventLoop>();
            else
                l = std::make_unique<platform::VirtualEventLoop>();
            *loopOut = l.get();
            return l;
        };
        env.makeSkinHost = [](platform::EventLoop& l) {
            return std::make_unique<FrontSkinHost>(l, kMessageCheckWord);
        };
        auto watcher = std::make_unique<platform::FakeForegroundWindowWatcher>();
        auto launcher = std::make_unique<platform::FakeLauncher>();
        auto typing = std::make_unique<platform::FakeTextTyping>();
        // The plain pointers must be taken before the moves below, which leave the unique pointers
        // empty.
        copy.watcher = watcher.get();
        copy.launcher = launcher.get();
        copy.typing = typing.get();
        env.watcher = std::move(watcher);
        env.launcher = std::move(launcher);
        env.typing = std::move(typing);
        env.pointer = std::make_unique<platform::FakePointerSettings>();
        env.deviceFactories = std::move(devices);
        // Runs last, so a test can override anything set above. Replacing the watcher, launcher or
        // typing fake here destroys the one that the copy's pointer refers to.
        if (configure) configure(env);
        copy.app = std::make_unique<Kt57Application>(std::move(options), std::move(env));
        // When Start returns false the copy is still returned, but without an exit handler and
        // without the post-start step, so Exited stays false.
        if (copy.app->Start()) {
            copy.app->SetExitHandler([exited = copy.exited] { *exited = true; });
            if (finish) copy.app->FinishStartup();
        }
        return copy;
    }

    // A started copy on an emulated mouse that runs an older firmware than the built-in image
    // (the version is part of the USB identity, so the mouse is plugged in again with it).
    AppCopy LaunchOnOldFirmware(uint16_t version = 0x0499) {
        // Stops before the post-start step so that the mouse already reports the old version when
        // FinishStartup runs. Launch gets no factories here, which is what provides the emulated
        // mouse.
        AppCopy copy = Launch({}, /*finish=*/false);
        if (EmulatedKt57* mouse = copy.app->EmulatedMouse()) {
            mouse->Unplug();
            mouse->SetFirmwareVersion(version);
            EXPECT_TRUE(mouse->Plug());
        } else {
            // Records the failure without leaving the function, so the caller still receives a
            // copy.
            ADD_FAILURE() << "the copy has no emulated mouse";
        }
        copy.app->FinishStartup();
        copy.Drain();
        return copy;
    }

    // Fixture members outlive the test body, so copies held in local variables there are destroyed
    // before this folder is deleted.
    QTemporaryDir dir_;
    ::kt57::test::SocketFolder runtime_{"kt57-run-"};
    // Changes to the environment of the next Launch (a test's dialogs, windows).
    std::function<void(AppEnvironment&)> configure;
};

}  // namespace kt57::gui::test
