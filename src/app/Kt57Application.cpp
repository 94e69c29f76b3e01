#include "app/Kt57Application.h"

#include <QApplication>

#include <algorithm>
#include <cstdint>

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <optional>

#include "app/AppEditDialog.h"
#include "app/AppFieldStyle.h"
#include "app/AppMacroWindow.h"
#include "app/AppSkinHost.h"
#include "app/AppUpdateWindow.h"
#include "app/GuiHostServices.h"
#include "app/LazyKeyNameService.h"
#include "app/ProfileSwitcher.h"
#include "app/TForm1.h"
#include "app/TFormHint.h"
#include "app/WindowTour.h"
#include "emulator/EmulatedKt57.h"
#include "macro/MacroAssignments.h"
#include "macro/MacroLibrary.h"
#include "mouse/Kt57UsbIdSetting.h"
#include "mouse/MouseStorage.h"
#include "mouse/ProfileFiles.h"
#include "mouse/TClassDeviceKT57Mx.h"
#include "mouse/pages/PageContext.h"
#include "platform/hid/EmulatedHidBus.h"
#include "platform/os/ForegroundWindow.h"
#include "platform/os/Launcher.h"
#include "platform/os/PointerSettings.h"
#include "platform/os/TextTyping.h"
#include "platform/os/fake/FakePointerSettings.h"
#include "platform/qt/QtEventLoop.h"
#include "platform/qt/SingleInstance.h"
#include "skin/SkinMenus.h"
#include "support/ConfigFolder.h"
#include "support/KeyNameService.h"
#include "support/KeyNames.h"
#include "support/LanguageState.h"
#include "support/XkbKeyNameService.h"
#include "update/BuiltInFirmware.h"

#if defined(__linux__)
#include "platform/hid/SystemHidController.h"
#include "support/LanguageTextIds.h"
#endif

#ifndef KT57_VERSION
#error "KT57_VERSION is the project version, given by src/CMakeLists.txt"
#endif

namespace kt57::gui {

namespace {

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

Kt57Application::Kt57Application(AppOptions options, AppEnvironment environment)
    : options_(std::move(options)), env_(std::move(environment)) {}

Kt57Application::~Kt57Application() {
    exitRetry_.reset();  // before the loop it runs on
    // What is torn down below reports to no one.
    if (files_) files_->SetSaveFailureHandler(nullptr);
    if (files_) files_->SetFileProblemHandler(nullptr);
    if (emulated_) emulated_->SetSaveFailureHandler(nullptr);
    if (main_) main_->Shutdown();
    // Windows before the devices they show, devices before the context, the instance lock last.
    update_.reset();
    edit_.reset();
    hint_.reset();
    macro_.reset();
    if (context_) {
        context_->Registry().FreeDeviceSkins();
        context_->Registry().DestroyDevices();
        Host().SetMainWindow(nullptr);
        Host().SetWindows(nullptr, nullptr, nullptr, nullptr);
    }
    main_.reset();
    switcher_.reset();
    env_.watcher.reset();
    // The emulated mouse leaves its bus before the bus (the context's controller) goes.
    emulated_.reset();
    context_.reset();
    instance_.reset();
}

GuiHostServices& Kt57Application::Host() const {
    return static_cast<GuiHostServices&>(context_->Host());
}

void Kt57Application::Pump(uint32_t ms, const std::function<bool()>& done) {
    // Waits on the loop's clock while the loop and Qt keep running; the loop's wait sleeps until
    // something happens or the time is up. done() tests something outside this process (another
    // copy's lock), which sends no event: it is looked at every few milliseconds.
    constexpr uint32_t kPollMs = 5;
    platform::EventLoop& loop = *loopForWait_;
    const uint32_t start = loop.TickCount();
    for (;;) {
        QCoreApplication::processEvents();
        if (done && done()) return;
        const uint32_t waited = loop.TickCount() - start;
        if (waited >= ms) return;
        loop.WaitForMessages(done ? std::min(kPollMs, ms - waited) : ms - waited);
    }
}

std::unique_ptr<SkinImagePrefetch> Kt57Application::StartImagePrefetch(
    const std::string& programFolder) {
    const std::string program =
        WithSlash(programFolder.empty() ? ExecutableFolder().string() : programFolder);
    const std::string skins =
        WithSlash(ResolveSkinsFolder(FolderEnvironment::FromProcess(program)).string());
    // In the order start-up needs them: the Normal images, then the main window's states, then
    // those of the page the mouse opens on (assignment) and of the DPI page (its status report
    // pastes the stage areas into them).
    // The Normal images are read at 1x at every scale (UseScale adds their @2x versions).
    std::vector<SkinImagePrefetch::Request> paths;
    for (std::string& p : SkinImagePrefetch::StateImagesOf(skins, "skin_main.ini", true))
        paths.push_back({std::move(p), true});
    for (const char* page : kKt57PageSkinFiles) {
        for (std::string& p : SkinImagePrefetch::StateImagesOf(skins, page, true))
            paths.push_back({std::move(p), true});
    }
    for (const char* ini :
         {"skin_main.ini", kKt57PageSkinFiles[kAssignmentPage], kKt57PageSkinFiles[kDpiPage]}) {
        for (std::string& p : SkinImagePrefetch::StateImagesOf(skins, ini))
            paths.push_back({std::move(p), false});
    }
    return std::make_unique<SkinImagePrefetch>(std::move(paths));
}

bool Kt57Application::Start() {
    if (env_.programFolder.empty()) env_.programFolder = ExecutableFolder().string();
    env_.programFolder = WithSlash(env_.programFolder);
    std::unique_ptr<platform::EventLoop> loop =
        env_.makeLoop ? env_.makeLoop() : std::make_unique<QtEventLoop>();
    loopForWait_ = loop.get();
    ownLoop_ = std::move(loop);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) ApplyAppStyle(*app);
    trace_.Mark("style and loop");
    // An option without its value is left out of this run, but said.
    if (!env_.quiet)
        for (const std::string& problem : options_.problems) log_.Write("kt57: " + problem);
    if (!CheckSingleInstance()) return false;
    trace_.Mark("single-instance check");
    if (!StartupInitialisation()) {
        exitCode_ = 1;
        return false;
    }
    return true;
}

bool Kt57Application::CheckSingleInstance() {
    instance_ =
        std::make_unique<SingleInstance>(QString::fromUtf8(kSemaphoreName), env_.runtimeFolder);
    QString error;
    if (instance_->Claim(&error)) {
        // "Destroy" with no copy running: nothing to do, and nothing is shown.
        if (options_.destroy) {
            instance_.reset();
            return false;
        }
        instance_->SetMessageHandler([this](uint32_t m, uint64_t w, int64_t l) {
            if (main_) main_->OnInstanceMessage(m, w, l);
        });
        instance_->SetHolderNote({});
        return true;
    }
    if (!instance_->IsHeldElsewhere()) {
        // The lock cannot be made at all (no runtime folder, a file of another user).
        // Said even where no box is shown (the screenshot tour): this start ends here.
        if (!error.isEmpty()) log_.Write("kt57: " + error.toStdString());
        exitCode_ = 1;
        instance_.reset();
        return false;
    }
    const int64_t check = static_cast<int64_t>(kMessageCheckWord);
    if (options_.destroy) {
        const uint64_t word = options_.UninstallRequested() ? kWordUninstall : kWordPlain;
        // The process named in the lock file, when it is a kt57 of this user (never this
        // process): only that one is waited for, and only that one may be ended the hard way.
        const std::optional<ProcessIdentity> holder = OurKt57Process(instance_->HolderProcessId());
        if (instance_->Send(kMsgInstanceExit, word, check)) {
            // The running copy gives the lock up before it has finished shutting down: it has
            // ended when the process is gone too.
            const auto ended = [this, &holder] {
                return !instance_->IsHeldElsewhere() && (!holder || ProcessEnded(*holder));
            };
            // A copy with unsaved edits asks its user first (its note says "asking"): no bound
            // runs while the question is open, and a user who keeps the program running
            // ("kept", seen only after "asking": an older answer counts for nothing) is obeyed.
            bool asked = false;
            for (;;) {
                Pump(kDestroyWaitMs, [this, &ended, asked] {
                    return ended() || instance_->HolderNote() == (asked ? "kept" : "asking");
                });
                if (ended()) break;
                const QByteArray note = instance_->HolderNote();
                if (note == "asking") {
                    asked = true;
                    Pump(UINT32_MAX,
                         [this, &ended] { return ended() || instance_->HolderNote() != "asking"; });
                    if (ended() || instance_->HolderNote() != "kept") continue;
                }
                if (asked && instance_->HolderNote() == "kept") {
                    if (!env_.quiet)
                        log_.Write(
                            "kt57: the running copy keeps running: it has changes that are not "
                            "saved (its user went back to them, or saving them failed)");
                    exitCode_ = 1;
                    break;
                }
                // It did not end in time: that very process is ended, not one that took its id
                // meanwhile.
                if (holder && !ProcessEnded(*holder)) EndProcess(*holder);
                break;
            }
        }
    } else if (instance_->Send(kMsgInstanceShow, kWordPlain, check)) {
        Pump(kShowRequestPauseMs, nullptr);
    }
    instance_.reset();
    return false;
}

bool Kt57Application::MakeContext(std::string& error) {
    auto loop = std::move(ownLoop_);
    std::unique_ptr<platform::HidController> controller;
    if (options_.emulate) {
        auto bus = std::make_unique<platform::EmulatedHidBus>(*loop);
        const Kt57UsbIds ids =
            ReadKt57UsbIdSetting(std::filesystem::u8path(configFolder_) / kMouseSettingsFileName);
        emulated_ = EmulatedKt57::Fresh(*loop, *bus, ids.vendorId, ids.productId);
        if (!options_.emulatorState.empty() && !emulated_->OpenState(options_.emulatorState, error))
            return false;
        if (!options_.emulatorLog.empty() && !emulated_->SetLogFile(options_.emulatorLog, error))
            return false;
        if (!emulated_->Plug()) {
            error = "the emulated KT57 could not be plugged in";
            return false;
        }
        bus_ = bus.get();
        controller = std::move(bus);
    } else if (env_.makeSystemController) {
        controller = env_.makeSystemController(*loop, log_);
    } else {
#if defined(__linux__)
        controller = platform::CreateSystemHidController(*loop, log_);
#endif
    }
    if (!controller) {
        error = "no HID backend is available";
        return false;
    }
    LanguageState* language = language_.get();
    context_ = std::make_unique<ApplicationContext>(
        std::move(loop), std::move(controller),
        [language](platform::EventLoop& l, platform::HidController& c) {
            return std::make_unique<GuiHostServices>(l, c, *language);
        });
    loopForWait_ = &context_->Loop();
    return true;
}

bool Kt57Application::StartupInitialisation() {
    const FolderEnvironment folders = FolderEnvironment::FromProcess(env_.programFolder);
    std::string why;
    const auto config = ResolveConfigFolder(options_.configDir, folders, &why);
    if (!config) {
        // Said even where no box is shown (the screenshot tour): this start ends here.
        log_.Write("kt57: " + why);
        return false;
    }
    configFolder_ = WithSlash(config->string());
    skinsFolder_ = WithSlash(ResolveSkinsFolder(folders).string());

    language_ = std::make_unique<LanguageState>();
    std::string error;
    if (!MakeContext(error)) {
        log_.Write("kt57: " + error);
        return false;
    }
    trace_.Mark("context and HID backend");
    platform::EventLoop& loop = context_->Loop();
    GuiHostServices& host = Host();
    host.SetFolders(skinsFolder_, configFolder_);
    host.SetCommandLineModes(options_.demo, options_.beta);
    host.SetQuietPlainMessages(env_.quiet);

    language_->ReadLanguageSetting(std::filesystem::u8path(configFolder_));
    language_->ChooseLanguageTable();

    if (!env_.watcher) env_.watcher = platform::CreateSystemForegroundWindowWatcher(loop, log_);
    if (!env_.launcher) {
        env_.launcher = platform::CreateSystemLauncher(log_);
    }
    if (!env_.typing) env_.typing = platform::CreateSystemTextTyping(log_);
    if (!env_.pointer) {
        // An emulated mouse must not change the real desktop's pointer.
        if (options_.emulate) env_.pointer = std::make_unique<platform::FakePointerSettings>();
#if defined(__linux__)
        else
            env_.pointer = platform::CreateSystemPointerSettings(log_);
#endif
    }

    trace_.Mark("language and desktop services");
    storage_ = std::make_unique<MouseStorage>();
    files_ = std::make_unique<ProfileFiles>(*storage_, std::filesystem::u8path(configFolder_));
    files_->SetSaveFailureHandler([this](const std::string& sentence) { SaveFailed(sentence); });
    // A damaged profile file (kept aside as DefaultN.KT57Mx.damaged) or one that cannot be read
    // (left alone) is told, whoever loaded it.
    files_->SetFileProblemHandler([this](const ProfileFileProblem& problem) {
        if (!env_.quiet) log_.Write("kt57: " + problem.sentence);
        // The box names the files only: they are in the configuration folder.
        const bool kept = !problem.keptAs.empty();
        std::u16string text =
            Host().LanguageText(kept ? kTextProfileFileDamaged : kTextProfileFileUnreadable);
        for (const std::filesystem::path& name :
             {problem.file.filename(), problem.keptAs.filename()}) {
            const size_t at = text.find(u"%s");
            if (at == std::u16string::npos) break;
            text.replace(at, 2, name.u16string());
        }
        Host().ReportFileProblem(text);
    });
    if (emulated_) {
        // What the emulated mouse holds comes back from its state file at the next start.
        emulated_->SetSaveFailureHandler([this](const std::string& error) {
            SaveFailed("The emulated KT57's state was not saved: " + error);
        });
    }
    macroLibrary_ = std::make_unique<MacroLibrary>(std::filesystem::u8path(configFolder_));
    macroLibrary_->Load();
    trace_.Mark("macro library");
    // The layout's names (libxkbcommon on Linux, the built-in table otherwise), made when the
    // first key is named.
    keyNameService_ =
        std::make_unique<LazyKeyNameService>([this] { return CreateSystemKeyNameService(&log_); });
    trace_.Mark("key names");
    keyNames_ = std::make_unique<KeyNames>(*keyNameService_);
    macroAssignments_ = std::make_unique<MacroAssignments>(
        *macroLibrary_, *keyNames_, [this](int i) { return language_->LanguageText(i); });
    host.SetMacroAssignments(macroAssignments_.get());
    switcher_ = std::make_unique<ProfileSwitcher>(context_->Registry(), env_.watcher.get(),
                                                  static_cast<int64_t>(::getpid()));
    host.SetProfileSwitcher(switcher_.get());

    const Kt57UsbIds ids =
        ReadKt57UsbIdSetting(std::filesystem::u8path(configFolder_) / kMouseSettingsFileName);
    TClassDeviceKT57Mx::Services services{*storage_, *files_, env_.pointer.get(),
                                          &Kt57BuiltInFirmware()};
    MacroReconciler* reconciler = macroAssignments_.get();
    std::vector<DeviceFactory> factories = {
        [services, ids, reconciler](platform::EventLoop& l,
                                    HostServices& h) -> std::unique_ptr<TClassDevice> {
            auto mouse = std::make_unique<TClassDeviceKT57Mx>(l, h, services, ids);
            // Set before the first attachment, so macros read from the mouse get their names.
            mouse->SetMacroReconciler(reconciler);
            return mouse;
        }};
    if (!env_.deviceFactories.empty()) factories = env_.deviceFactories;
    if (!context_->Registry().CreateDevices(factories)) {
        host.ShowPlainMessage("CreateClassDevice...Fail!!");
        return false;
    }

    trace_.Mark("devices");
    // The windows, in their order.
    skinHost_ = env_.makeSkinHost ? env_.makeSkinHost(loop)
                                  : std::make_unique<AppSkinHost>(loop, kMessageCheckWord);
    skinHost_->SetImagePrefetch(env_.imagePrefetch.get());
    menus_ = std::make_unique<SkinMenus>();
    menus_->SetupMenuSkin(MenuSkinColours{}, 100, "", "", 100, "");
    MainWindowServices ms{loop,
                          context_->Registry(),
                          host,
                          *language_,
                          *menus_,
                          *skinHost_,
                          skinsFolder_,
                          configFolder_,
                          env_.programFolder,
                          switcher_.get(),
                          env_.launcher.get(),
                          env_.typing.get(),
                          nullptr};
    main_ = std::make_unique<TForm1>(ms);
    if (trace_.On()) main_->SetStartupTrace(&trace_);
    main_->setWindowTitle(QString());
    host.SetMainWindow(main_.get());
    context_->Registry().SetMainWindow(main_.get());
    context_->Registry().SetProgramVersion(QString::fromUtf8(KT57_VERSION).toStdU16String());
    trace_.Mark("main window object");
    main_->BuildLanguageMenu();
    trace_.Mark("language menu");
    main_->LoadIcons();
    main_->SetShowOnFirstConnection(!options_.hide);
    main_->SetStartedHidden(options_.hide);
    main_->SetExitHandler([this] { OnExit(); });
    // A second copy's "Destroy" waits while the user is asked whether this copy may end.
    main_->SetExitQuestionNote([this](const char* note) {
        if (instance_) instance_->SetHolderNote(note);
    });

    trace_.Mark("icons");
    if (env_.makeMacroWindow)
        macro_ = env_.makeMacroWindow(*this);
    else {
        auto window = std::make_unique<AppMacroWindow>(host, *skinHost_, *menus_, skinsFolder_,
                                                       *macroLibrary_, *keyNames_, loop);
        // Every file dialog of the program starts where the last one of its kind ended.
        window->Form().SetStartFolders(&main_->StartFolders());
        // macro.orb is written under the folder's lock; nothing is asked while the macro window
        // is open.
        window->Form().SetSaveStep([this](const std::function<void()>& save) {
            return main_->RunFolderStep(save, TForm1::StepKind::kReloads);
        });
        macro_ = std::move(window);
    }
    if (!macro_) macro_ = std::make_unique<DecliningMacroManager>();
    trace_.Mark("macro window");
    hint_ = std::make_unique<TFormHint>(*skinHost_, host, skinsFolder_, main_.get());
    if (env_.makeEditDialog) {
        edit_ = env_.makeEditDialog(*this);
    } else {
        auto edit = std::make_unique<AppEditDialog>(
            host, *skinHost_, *menus_,
            env_.makeDialogEnvironment ? env_.makeDialogEnvironment(*menus_) : nullptr,
            configFolder_, [this](int) { AfterProfileManager(); });
        // A missing or damaged file is replaced by the defaults; a failed write of those
        // leaves the defaults in memory for this run.
        edit->LoadLightSync();
        edit->SetSaveFailedHandler([this] { main_->ShowSettingNotSaved(); });
        edit_ = std::move(edit);
    }
    if (!edit_) edit_ = std::make_unique<DecliningEditDialog>();
    trace_.Mark("message box and editing dialog");
    if (env_.makeUpdateWindow)
        update_ = env_.makeUpdateWindow(*this);
    else {
        auto window = std::make_unique<AppUpdateWindow>(host, *skinHost_, skinsFolder_, loop);
        // The unlock blocks come from the mouse's settings file, as kt57ctl reads them.
        window->Updater().UseUnlockBlockSetting(files_->SettingsFilePath());
        window->Form().SetStartFolders(&main_->StartFolders());
        update_ = std::move(window);
    }
    if (!update_) update_ = std::make_unique<DecliningUpdateWindow>(&host);
    main_->SetWindows(macro_.get(), hint_.get(), edit_.get(), update_.get());
    host.SetWindows(macro_.get(), hint_.get(), edit_.get(), update_.get());

    trace_.Mark("update window");
    QApplication::setApplicationDisplayName(QString());
    main_->CreateTray();
    trace_.Mark("tray");
    if (!main_->BuildMainWindow()) {
        // Said on standard error (the desktop's log), even where no box is shown (the
        // screenshot tour): what did not load, and where.
        log_.Write("kt57: the window cannot be built: " + main_->BuildFailure());
        host.ShowPlainMessage("Application Init Fail!!");
        return false;
    }
    trace_.Mark("main window skins");
    // A second start finds this copy through the instance socket, not by the title.
    main_->setWindowTitle(QString::fromUtf8(kMainWindowTitle));
    main_->SetWindowCreated();
    return true;
}

void Kt57Application::FinishStartup() {
    if (!main_) return;
    main_->FinishStartup();
    Host().StartupFinished();
    // Started from a terminal, the user reads it there too; "Hide" at login says nothing.
    if (!options_.hide && main_->WindowCreated() && !Registry().IsAnyDeviceListed(false))
        log_.Write(
#if defined(__linux__)
            "kt57: No KT57 found. Plug the mouse in; if it is plugged in, install the udev rule "
            "70-kt57.rules and plug it in again. To try the program without it: kt57 --emulate"
#else
            "kt57: No KT57 found. Plug the mouse in. To try the program without it: kt57 --emulate"
#endif
        );
    if (env_.imagePrefetch) {
        // Whatever start-up did not need is not kept.
        env_.imagePrefetch->Finish();
        if (trace_.On())
            std::fprintf(stderr, "kt57 startup: %d skin images came decoded ahead\n",
                         env_.imagePrefetch->Handed());
    }
    trace_.Mark("post-start step");
}

void Kt57Application::SaveFailed(const std::string& sentence) {
    if (!env_.quiet) log_.Write("kt57: " + sentence);
    Host().ReportSaveFailure();
}

void Kt57Application::AfterProfileManager() {
    // Names, paths or the selected profile changed: the profile files keep them, the pages and
    // the profile menu show them.
    if (auto* mouse = dynamic_cast<TClassDeviceKT57Mx*>(context_->Registry().CurrentDevice())) {
        // All five files are written: what other programs wrote into profiles not edited here
        // is loaded first, so that it is written back as it is.
        const auto save = [mouse] { mouse->Files().SaveProfileFiles(-1); };
        if (main_)
            main_->RunFolderStep(save);
        else
            save();
        if (Kt57PageView* pages = mouse->PageView()) pages->RedrawPages();
    }
    if (main_) main_->RefreshProfileMenu();
}

bool Kt57Application::HandlersRunning() const {
    return (skinHost_ && skinHost_->EventNesting().Active()) ||
           (context_ && Host().ModalWindowOpen());
}

void Kt57Application::OnExit() {
    if (exitRequested_) return;
    // An exit asked for from inside a modal window's loop or an element's handler (a second
    // copy's "Destroy", the tray's "Exit" while a dialog runs) would free the pages and windows
    // under the code that runs them. The windows end as their Cancel would; the shutdown
    // follows once everything on the stack has returned. A modal count that never comes down
    // (no handler running) holds the exit up for a few seconds at most.
    constexpr uint32_t kExitRetryMs = 20;
    constexpr uint32_t kModalCountWaitMs = 5000;
    if (context_ && HandlersRunning()) {
        platform::EventLoop& loop = Loop();
        const bool handlerOnStack = skinHost_ && skinHost_->EventNesting().Active();
        if (!exitRetry_) {
            exitAskedAt_ = loop.TickCount();
            exitRetry_ = loop.CreateTimer();
            exitRetry_->SetInterval(kExitRetryMs);
            exitRetry_->SetHandler([this] {
                exitRetry_->Stop();
                OnExit();
            });
        }
        if (handlerOnStack || loop.TickCount() - exitAskedAt_ < kModalCountWaitMs) {
            if (main_) main_->CloseWindows(false);
            exitRetry_->Start();
            return;
        }
    }
    if (exitRetry_) exitRetry_->Stop();
    exitRequested_ = true;
    if (main_) main_->Shutdown();
    // The lock goes once the devices are done, so a waiting second copy sees the end.
    if (context_) context_->Registry().DestroyDevices();
    if (instance_) instance_->Release();
    if (exitHandler_) exitHandler_();
}

int Kt57Application::RunScreenshotTour(const QString& folder) {
    if (!main_) return 1;
    ScreenshotTour tour;
    TForm1* main = main_.get();
    tour.Add([this, main] {
        std::vector<TourShot> shots;
        for (int page = 0; page < 4; ++page) {
            main->ShowPage(page);
            Loop().ProcessMessages();
            shots.emplace_back(QString("skin_main-%1").arg(page + 1), main->Render());
        }
        return shots;
    });
    TFormHint* hint = hint_.get();
    tour.Add([this, hint] {
        std::vector<TourShot> shots;
        GuiHostServices& h = Host();
        QImage question =
            hint->RenderSample("skin_message.ini", h.LanguageText(kTextResetQuestion),
                               h.LanguageText(kTextDefault), h.LanguageText(kTextResetAdvice));
        QImage notice = hint->RenderSample("skin_message_hint.ini",
                                           h.LanguageText(kTextKeepOneClick), u"", u"");
        if (!question.isNull()) shots.emplace_back("skin_message", question);
        if (!notice.isNull()) shots.emplace_back("skin_message_hint", notice);
        return shots;
    });
    AddWindowsToTour(*this, tour);
    if (env_.addToTour) env_.addToTour(*this, tour);
    QString error;
    const auto written = tour.Run(folder, &error);
    if (written.empty()) {
        log_.Write(("kt57: " + error).toStdString());
        return 1;
    }
    return 0;
}

}  // namespace kt57::gui
