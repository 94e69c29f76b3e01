/*
 * Builds, runs and tears down what a command needs to reach the mouse. Create chooses the loop and
 * either the emulated bus or the system controller, then hands both to the ApplicationContext.
 * PrepareDevices opens the folder, its profile files and the macro library before a device object
 * exists, and StartDevices adds that object and lets the loop deliver pending messages. Handlers
 * set in PrepareDevices collect save failures and file problems meanwhile; the destructor passes
 * on what no command has told and then releases the parts in dependency order.
 */
#include "cli/CliApplication.h"

#include "device/DeviceRegistry.h"
#include "platform/QueuedEventLoop.h"
#include "platform/os/fake/FakePointerSettings.h"
#include "support/ConfigFolder.h"
#include "support/Utf16Field.h"
#include "support/Utf8Path.h"
#include "update/BuiltInFirmware.h"

namespace kt57::cli {

// There is no main window in a command-line run: what the mouse asks the host to do (start a
// program, type a text) is only told on stderr.
class CliApplication::NotificationWindow : public MainWindowHandler {
  public:
    NotificationWindow(CliApplication& app, std::ostream& err) : app_(app), err_(err) {}

    void RebuildPageTabs() override {}
    void EnableTray() override {}
    void UpdateTrayIconState() override {}
    void ShowOnFirstConnection() override {}
    void RestartLightingTick() override {}
    void RefreshUpdateTool() override {}
    void OnWindowMessage(const WindowMessage& message) override {
        // Messages that do not decode to a device notification, or that name a device the registry
        // does not have, are dropped silently.
        const auto note = app_.Registry().DecodeDeviceNotification(message);
        if (!note) return;
        TClassDevice* device = app_.Registry().DeviceAt(note->deviceIndex);
        if (device == nullptr) return;
        const char16_t* units =
            note->text ? device->TextOfEntry(note->entry, nullptr, device->activeProfile)
                       : device->LaunchPathOfEntry(note->entry, nullptr, device->activeProfile);
        std::u16string text;
        // The source is a zero-terminated buffer that may be null; the cap of kPathUnits ends the
        // copy even when no terminator turns up.
        for (; units != nullptr && *units != 0 && text.size() < kPathUnits; ++units) text += *units;
        err_ << "kt57ctl: the mouse asks to " << (note->text ? "type the text" : "start") << " \""
             << Utf16ToUtf8(text) << "\" (entry " << note->entry
             << "); a command-line run does not do that.\n";
    }

  private:
    CliApplication& app_;
    std::ostream& err_;
};

std::optional<std::filesystem::path> CliConfigFolder(const CliContext& context,
                                                     std::string& error) {
    return ResolveConfigFolder(PathFromUtf8(context.options.configDir),
                               FolderEnvironment::FromProcess(PathFromUtf8(context.executableDir)),
                               &error);
}

std::unique_ptr<CliApplication> CliApplication::Create(const CliContext& context,
                                                       std::string& error) {
    // Static, so the reference below has an object to bind to when the context brings no hooks;
    // its empty members select the defaults.
    static const CliHooks kNoHooks;
    const CliHooks& hooks = context.hooks ? *context.hooks : kNoHooks;
    const CliOptions& options = context.options;

    std::unique_ptr<platform::EventLoop> loop =
        hooks.makeLoop ? hooks.makeLoop() : std::make_unique<platform::HeadlessEventLoop>();

    // The constructor is private, so std::make_unique cannot be used here.
    std::unique_ptr<CliApplication> app(new CliApplication());
    // Only the address is kept: the context must outlive the application, whose destructor still
    // writes to its streams.
    app->cli_ = &context;
    std::unique_ptr<platform::HidController> controller;
    if (options.emulate) {
        if (!hooks.attachEmulator) {
            error = "the emulated KT57 is not available in this build";
            return nullptr;
        }
        // The bus refers to the loop object itself, which stays at the same address when its
        // unique_ptr is moved into the context below.
        auto bus = std::make_unique<platform::EmulatedHidBus>(*loop);
        // Success travels through its own flag because an attachment that keeps nothing alive is a
        // valid result.
        bool ok = true;
        app->emulator_ = hooks.attachEmulator(*bus, *loop, options, ok, error);
        if (!ok) {
            if (error.empty()) error = "the emulated KT57 could not be started";
            return nullptr;
        }
        // Taken before the move: ownership passes to the controller and then to the context, and
        // bus_ merely observes.
        app->bus_ = bus.get();
        controller = std::move(bus);
        // An emulated mouse must not change the real desktop's pointer settings.
        app->pointer_ = std::make_unique<platform::FakePointerSettings>();
    } else {
        if (!hooks.makeSystemController) {
            error = "no HID backend is available in this build";
            return nullptr;
        }
        controller = hooks.makeSystemController(*loop, error);
        if (!controller) {
            if (error.empty()) error = "the HID devices could not be listed";
            return nullptr;
        }
#if defined(__linux__) || defined(_WIN32)
        // On other systems pointer_ stays null, and the device object is given that null pointer.
        app->pointer_ = platform::CreateSystemPointerSettings(app->log_);
#endif
    }
    app->context_ = std::make_unique<ApplicationContext>(
        std::move(loop), std::move(controller),
        [&context](platform::EventLoop& l, platform::HidController& c) {
            auto host = std::make_unique<CliHostServices>(l, context.err, context.errIsTerminal,
                                                          context.in);
            host->SetHidController(&c);
            return host;
        });
    return app;
}

bool CliApplication::PrepareDevices(std::string& error) {
    // files_ doubles as the mark that preparation is done, so a command may call this first and
    // StartDevices can call it again without replacing the storage.
    if (files_) return true;
    const auto folder = CliConfigFolder(*cli_, error);
    if (!folder) {
        error = "the configuration folder cannot be used: " + error;
        return false;
    }
    configFolder_ = *folder;
    Host().SetFolders("", Utf8FromPath(configFolder_) + "/");
    storage_ = std::make_unique<MouseStorage>();
    files_ = std::make_unique<ProfileFiles>(*storage_, configFolder_);
    // Just the first failure is kept, since later ones often follow from it; after
    // ForgetFilesFailure the next one is recorded again.
    files_->SetSaveFailureHandler([this](const std::string& sentence) {
        if (filesFailure_.empty()) filesFailure_ = sentence;
    });
    // told_ runs parallel to problems_, so both must grow together.
    files_->SetFileProblemHandler([this](const ProfileFileProblem& problem) {
        problems_.push_back(problem);
        told_.push_back(false);
    });
    macros_ = std::make_unique<CliMacroSupport>(configFolder_);
    // Reconciling reloads the library and would replace a damaged file by an empty library; a
    // command-line run leaves the user's file alone instead.
    MacroLibrary& library = macros_->Library();
    library.Load(false);
    macrosUsable_ = library.LoadState() != MacroLibraryFileState::kDamaged &&
                    library.LoadState() != MacroLibraryFileState::kUnreadable;
    if (!macrosUsable_)
        cli_->err << "kt57ctl: " << library.LoadProblem()
                  << " Macros read from the mouse stay unnamed and the file is left unchanged.\n";
    window_ = std::make_unique<NotificationWindow>(*this, cli_->err);
    Registry().SetMainWindow(window_.get());
    return true;
}

bool CliApplication::StartDevices(std::string& error) {
    if (!PrepareDevices(error)) return false;

    // Copied so that the factory holds the ids by value.
    const Kt57UsbIds ids = cli_->options.usbIds;
    const DeviceFactory factory = [this, ids](platform::EventLoop& loop, HostServices& host) {
        auto mouse = std::make_unique<TClassDeviceKT57Mx>(
            loop, host,
            TClassDeviceKT57Mx::Services{*storage_, *files_, pointer_.get(),
                                         &Kt57BuiltInFirmware()},
            ids);
        // Set before the device link starts, so the first attachment already reconciles.
        if (macrosUsable_) mouse->SetMacroReconciler(&macros_->Assignments());
        return mouse;
    };
    if (!context_->Start({factory})) {
        error = "the KT57 device object could not be created";
        return false;
    }
    // Devices plugged into an emulated bus announce themselves through the loop.
    Loop().ProcessMessages();
    // The cast relies on the single factory passed to Start, which makes this very type at index
    // 0.
    mouse_ = static_cast<TClassDeviceKT57Mx*>(Registry().DeviceAt(0));
    return true;
}

std::string CliApplication::SaveFailure() const {
    // A failed profile save outranks the emulated mouse's, which is asked for afresh at each call.
    if (!filesFailure_.empty()) return filesFailure_;
    std::string emulated = emulator_.saveProblem ? emulator_.saveProblem() : std::string();
    if (emulated.empty()) return {};
    // Fits the reason into the sentence below: "Disk full." loses its period and becomes "disk
    // full", as 'D' (68) plus 32 is 'd' (100).
    if (emulated.back() == '.') emulated.pop_back();
    if (emulated[0] >= 'A' && emulated[0] <= 'Z') emulated[0] = static_cast<char>(emulated[0] + 32);
    // Its memory would come back from the old file at the next start.
    return "The emulated KT57's state was not saved: " + emulated + ".";
}

void CliApplication::MarkProblemTold(int profile) {
    // Goes through the whole list, as one profile can have met more than one problem.
    for (size_t i = 0; i < problems_.size(); ++i)
        if (problems_[i].profile == profile) told_[i] = true;
}

CliApplication::~CliApplication() {
    // Must come before emulator_ is cleared, because SaveFailure asks it for its state. A failure
    // the run has already stored is not overwritten.
    if (cli_ && cli_->saveFailure && cli_->saveFailure->empty()) *cli_->saveFailure = SaveFailure();
    // A file left alone that a save then skipped is told by that save's failure.
    const std::string failure = SaveFailure();
    for (size_t i = 0; cli_ && i < problems_.size(); ++i) {
        const ProfileFileProblem& problem = problems_[i];
        if (told_[i] ||
            (problem.leftAlone && failure.find(Utf8FromPath(problem.file)) != std::string::npos))
            continue;
        cli_->err << "kt57ctl: " << problem.sentence << "\n";
    }
    // The emulated mouse's keep-alive goes first, then the context (registry, host, bus, loop),
    // then what the device object used.
    emulator_ = AttachedEmulator();
    // The device object uses the storage, the files, the macro assignments and the pointer
    // settings, so it has to be gone before they are.
    context_.reset();
    window_.reset();
    macros_.reset();
    files_.reset();
    storage_.reset();
    pointer_.reset();
    // Explicit because the members' reverse declaration order would release the hold before the
    // context, while the folder and the mouse could still be in use.
    hold_.reset();
}

}  // namespace kt57::cli
