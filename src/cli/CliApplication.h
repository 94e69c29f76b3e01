#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CliContext.h"
#include "cli/CliHostServices.h"
#include "cli/MacroCommands.h"
#include "device/ApplicationContext.h"
#include "device/HeadlessHostServices.h"
#include "mouse/MouseStorage.h"
#include "mouse/ProfileFiles.h"
#include "mouse/TClassDeviceKT57Mx.h"
#include "platform/Log.h"
#include "platform/os/PointerSettings.h"

namespace kt57::cli {

// The application context of one kt57ctl run: the loop, the controller (the hidapi backend, or
// the emulated bus with the emulated KT57 for --emulate), the command-line host and the registry;
// once PrepareDevices ran, also the mouse's profile storage, its files and the macro library;
// once StartDevices ran, the KT57 device object, whose adopted macro and key-combination entries
// are reconciled with that library.
class CliApplication {
  public:
    // None (with a sentence in error) when the controller or the emulated mouse cannot be made.
    static std::unique_ptr<CliApplication> Create(const CliContext& context, std::string& error);
    ~CliApplication();

    ApplicationContext& Context() { return *context_; }
    platform::EventLoop& Loop() { return context_->Loop(); }
    platform::HidController& Controller() { return context_->Controller(); }
    CliHostServices& Host() { return static_cast<CliHostServices&>(context_->Host()); }
    DeviceRegistry& Registry() { return context_->Registry(); }
    // The emulated bus for --emulate, else none.
    platform::EmulatedHidBus* EmulatedBus() { return bus_; }

    // Creates the KT57 device object on the configuration folder and starts the device link, so
    // a mouse that is plugged in is attached as the utility attaches it. False (with a sentence
    // in error) when the configuration folder cannot be used.
    bool StartDevices(std::string& error);
    // The first half of StartDevices: the configuration folder, the storage and the files, so a
    // command can look at the profile files before the attachment adopts the mouse's data.
    bool PrepareDevices(std::string& error);
    // The device object (after StartDevices); none before.
    TClassDeviceKT57Mx* Mouse() const { return mouse_; }
    MouseStorage& Storage() { return *storage_; }
    ProfileFiles& Files() { return *files_; }
    const std::filesystem::path& ConfigFolder() const { return configFolder_; }
    // The configuration folder's macro library (after PrepareDevices). While macro.orb is damaged
    // the mouse gets no reconciler, so the file is left as it is (a warning tells so).
    CliMacroSupport& Macros() { return *macros_; }
    bool MacroLibraryUsable() const { return macrosUsable_; }

    // One sentence on the first save of this run that failed (the mouse's files, or the state
    // file of the emulated mouse as it stands now); empty when everything was saved.
    std::string SaveFailure() const;
    // Drops the profile files' save failure so far, for a caller that found it concerns a file
    // this run leaves alone and tells as such (a file that cannot be read).
    void ForgetFilesFailure() { filesFailure_.clear(); }

    // The damaged or unreadable profile files this run's loads met, in order. A command that
    // tells one of them itself (the profile it needed) marks it told; the others are printed
    // on stderr, a sentence each, when the run ends.
    const std::vector<ProfileFileProblem>& FileProblems() const { return problems_; }
    void MarkProblemTold(int profile);

    // Keeps the hold of the configuration folder (HoldConfigFolder) until the run is done with
    // the folder and the mouse: released last.
    void KeepHold(std::shared_ptr<void> hold) { hold_ = std::move(hold); }

  private:
    class NotificationWindow;

    CliApplication() = default;

    const CliContext* cli_ = nullptr;
    platform::StderrLog log_;
    std::unique_ptr<platform::PointerSettings> pointer_;
    std::unique_ptr<MouseStorage> storage_;
    std::unique_ptr<ProfileFiles> files_;
    std::unique_ptr<CliMacroSupport> macros_;
    bool macrosUsable_ = false;
    std::unique_ptr<NotificationWindow> window_;
    std::filesystem::path configFolder_;
    std::unique_ptr<ApplicationContext> context_;
    platform::EmulatedHidBus* bus_ = nullptr;
    TClassDeviceKT57Mx* mouse_ = nullptr;
    std::string filesFailure_;
    std::vector<ProfileFileProblem> problems_;
    std::vector<bool> told_;
    std::shared_ptr<void> hold_;
    // Destroyed before the context, so the emulated mouse goes before its bus.
    AttachedEmulator emulator_;
};

// The configuration folder of a run (--config-dir, the portable folder, or the user's).
std::optional<std::filesystem::path> CliConfigFolder(const CliContext& context, std::string& error);

}  // namespace kt57::cli
