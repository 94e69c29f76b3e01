#include "cli/DeviceCommands.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliApplication.h"
#include "cli/ProfileCommands.h"
#include "cli/ProfileNumbers.h"
#include "device/DeviceRegistry.h"
#include "platform/hid/HidAccessHint.h"
#include "support/Utf8Path.h"

namespace kt57::cli {

namespace {

// Makes plain ASCII of UTF-16 text, one output character for each 16-bit unit. A unit from 0x80 up
// becomes a question mark, so "é" gives one mark and a surrogate pair gives two. The result is
// therefore valid UTF-8, which the JSON library's dump() needs: by default it throws on invalid
// bytes.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// An empty profile means that --profile was not given. The commands settle that case differently:
// apply asks the profile files for the active one before attaching, while reset stays on the
// profile the mouse has after attaching.
struct DeviceOptions {
    std::optional<int> profile;
    bool force = false;
};

// Parses [--profile N] (and [--force] where allowed); false after a usage message.
bool ParseDeviceOptions(const CliContext& context, const char* command, bool allowForce,
                        DeviceOptions& options) {
    const auto& args = context.args;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value;
        if (arg == "--force" && allowForce) {
            options.force = true;
            continue;
        }
        if (arg == "--profile" && i + 1 < args.size()) {
            value = args[++i];
        } else if (arg.rfind("--profile=", 0) == 0) {
            value = arg.substr(10);
        } else {
            context.err << "kt57ctl " << command << ": unexpected argument \"" << arg
                        << "\"; usage: " << command << " [--profile N]"
                        << (allowForce ? " [--force]" : "") << " (N = 1 … 5).\n";
            return false;
        }
        options.profile = ParseProfileNumber(value);
        if (!options.profile) {
            context.err << "kt57ctl " << command << ": " << ProfileNumberProblem(value) << ".\n";
            return false;
        }
    }
    return true;
}

// Builds the application and attaches the mouse. Returns none after writing why (and sets
// status); the mouse is attached and its firmware supported otherwise.
// `beforeAttach` (when given) runs once the profile files can be read but before the mouse is
// attached; when it returns false (having said why and set status) nothing is attached.
std::unique_ptr<CliApplication> Attach(
    const CliContext& context, const char* command, int& status,
    const std::function<bool(CliApplication&, int& status)>& beforeAttach = nullptr) {
    std::string error;
    auto app = CliApplication::Create(context, error);
    if (!app) {
        context.err << "kt57ctl " << command << ": " << error << ".\n";
        status = kExitDeviceFailed;
        return nullptr;
    }
    if (!app->PrepareDevices(error)) {
        context.err << "kt57ctl " << command << ": " << error << ".\n";
        status = kExitDeviceFailed;
        return nullptr;
    }
    // From here to the end of the command: one read-modify-write of the folder and the mouse.
    std::shared_ptr<void> hold;
    if (!HoldConfigFolder(context, app->ConfigFolder(), command, hold)) {
        status = kExitDeviceFailed;
        return nullptr;
    }
    app->KeepHold(std::move(hold));
    if (beforeAttach && !beforeAttach(*app, status)) return nullptr;
    if (!app->StartDevices(error)) {
        context.err << "kt57ctl " << command << ": " << error << ".\n";
        status = kExitDeviceFailed;
        return nullptr;
    }
    TClassDeviceKT57Mx* mouse = app->Mouse();
    if (mouse == nullptr || !mouse->IsUsable()) {
        context.err << "kt57ctl " << command << ": No KT57 found (USB id "
                    << FormatUsbId(context.options.usbIds.vendorId) << ':'
                    << FormatUsbId(context.options.usbIds.productId)
                    << "): " << platform::HidAccessHint() << '\n';
        status = kExitDeviceFailed;
        return nullptr;
    }
    return app;
}

bool CheckSupported(const CliContext& context, const char* command, const TClassDeviceKT57Mx& mouse,
                    int& status) {
    if (mouse.firmwareSupported) return true;
    context.err << "kt57ctl " << command << ": the KT57's firmware "
                << Narrow(FirmwareVersionText(mouse.firmwareVersion))
                << " is not supported (5.00 … 5.99 are); update it with \"kt57ctl firmware "
                   "update\".\n";
    status = kExitDeviceFailed;
    return false;
}

bool CheckRead(const CliContext& context, const char* command, const TClassDeviceKT57Mx& mouse,
               int& status) {
    if (mouse.LastReadSucceeded()) return true;
    context.err << "kt57ctl " << command
                << ": reading the settings from the KT57 failed (status report or memory "
                   "transfer).\n";
    status = kExitDeviceFailed;
    return false;
}

// Whether everything this run had to save was saved; otherwise says which save failed and sets
// status, so nothing is reported as done that a restart would lose.
bool CheckSaved(const CliContext& context, const char* command, const CliApplication& app,
                int& status) {
    const std::string failure = app.SaveFailure();
    if (failure.empty()) return true;
    context.err << "kt57ctl " << command << ": " << failure << '\n';
    status = kExitDeviceFailed;
    return false;
}

// Before a command that writes `profile` changes anything: what its attachment could not save.
// The attachment takes the mouse's values into the active profile; when that is another profile
// whose file cannot be read, the load's sentence tells it (when the run ends) and the command goes
// on, as it needs only its own profile's file. Any other failed save stops it here.
bool AttachmentSaved(const CliContext& context, const char* command, CliApplication& app,
                     int profile, int& status) {
    if (app.SaveFailure().empty()) return true;
    const int held = app.Mouse()->activeProfile;
    if (held != profile && app.Files().FileLeftAlone(held)) app.ForgetFilesFailure();
    return CheckSaved(context, command, app, status);
}

// A profile whose file a load found damaged (and replaced) or could not read, told as the one
// sentence of a command that needed it: "kt57ctl apply: <what the load met>, so <outcome>.";
// false then, with the status of an invalid input file.
bool ProfileFileIntact(const CliContext& context, const char* command, CliApplication& app,
                       int profile, const std::string& outcome, int& status) {
    const ProfileFileProblem* problem = app.Files().ProblemOf(profile);
    if (problem == nullptr && !app.Files().FileLeftAlone(profile)) return true;
    std::string sentence = problem ? problem->sentence
                                   : "The profile file " +
                                         Utf8FromPath(app.Files().ProfileFilePath(profile)) +
                                         " cannot be read.";
    if (!sentence.empty() && sentence.back() == '.') sentence.pop_back();
    context.err << "kt57ctl " << command << ": " << sentence << ", so " << outcome << ".\n";
    app.MarkProblemTold(profile);
    status = kExitBadInput;
    return false;
}

// A write the mouse class refused before sending anything (a profile without Left Click).
bool CheckNotRefused(const CliContext& context, const char* command,
                     const TClassDeviceKT57Mx& mouse, int& status) {
    if (mouse.LastWriteRefusal().empty()) return true;
    context.err << "kt57ctl " << command << ": " << mouse.LastWriteRefusal() << '\n';
    status = kExitDeviceFailed;
    return false;
}

// Tells, on stderr, that the active profile's file holds edits the mouse does not have.
void NotePendingEdit(const CliContext& context, const TClassDeviceKT57Mx& mouse) {
    if (!mouse.ActiveProfilePending()) return;
    const int p = ProfileNumber(mouse.activeProfile);
    context.err << "kt57ctl: profile " << p
                << " holds edits the KT57 does not have yet (\"kt57ctl apply\" writes them, "
                   "\"kt57ctl profile revert "
                << p << "\" drops them).\n";
}

// The active profile as the attachment left it in memory (adopted from the mouse, or the file's
// record written back to it).
int PrintActiveProfile(CliContext& context, CliApplication& app) {
    const int active = app.Mouse()->activeProfile;
    const ProfileRecord& record = app.Storage().profiles[static_cast<size_t>(active)];
    PrintProfile(context.out, app.Files().ProfileFilePath(active), record, record.ChecksumMatches(),
                 context.options.json, &app.Storage(), active);
    return kExitOk;
}

// While it lives, the blocks a write sends move a progress bar on stderr (drawn only when stderr
// is a terminal); the bar's line is ended before anything else is printed.
class WriteProgressBar {
  public:
    explicit WriteProgressBar(CliApplication& app) : app_(app) {
        CliHostServices& host = app.Host();
        // The lambda refers to the application's host object and not to a local of the
        // constructor, so it stays valid after the constructor returns. The total is known only
        // when blocks are sent, so the first block sets the range: with 40 blocks, call 1 sets 0
        // to 40 and moves to 1. If no block is sent, no bar is started.
        app.Mouse()->SetWriteProgress([&host](int done, int total) {
            if (done == 1) host.SetProgressRange(0, total);
            host.SetProgressPosition(done);
        });
    }
    // The callback is removed first, so no later write can move a bar whose line has ended. The
    // commands put the bar in a block of its own so that this runs before they print a result or
    // an error.
    ~WriteProgressBar() {
        app_.Mouse()->SetWriteProgress(nullptr);
        app_.Host().EndProgressLine();
    }
    // A copy would clear the callback and end the line while the first object is still in use.
    WriteProgressBar(const WriteProgressBar&) = delete;
    WriteProgressBar& operator=(const WriteProgressBar&) = delete;

  private:
    CliApplication& app_;
};

}  // namespace

int RunInfo(CliContext& context) {
    if (!context.args.empty()) {
        context.err << "kt57ctl info: takes no arguments.\n";
        return kExitUsage;
    }
    int status = kExitOk;
    auto app = Attach(context, "info", status);
    if (!app) return status;
    TClassDeviceKT57Mx& mouse = *app->Mouse();
    const MouseStorage& storage = app->Storage();
    const bool readOk = mouse.firmwareSupported && mouse.LastReadSucceeded();
    if (!CheckSaved(context, "info", *app, status)) return status;
    if (context.options.json) {
        nlohmann::json table = nlohmann::json::array();
        for (int32_t v : storage.mouseDpiTable) table.push_back(v);
        nlohmann::json doc{{"path", mouse.hidDevice->Path()},
                           {"firmwareVersion", mouse.firmwareVersion},
                           {"firmware", Narrow(FirmwareVersionText(mouse.firmwareVersion))},
                           {"supported", static_cast<bool>(mouse.firmwareSupported)},
                           {"product", Narrow(mouse.productName)},
                           {"stageCount", storage.stageCount},
                           {"dpiStepCount", storage.dpiStepCount},
                           {"maxDpi", storage.dpiStepCount * 100},
                           {"dpiTable", table},
                           {"dpiTableValid", storage.mouseDpiTableValid},
                           {"hardwareError", static_cast<bool>(mouse.hardwareError)},
                           {"activeProfile", ProfileNumber(mouse.activeProfile)}};
        // What the mouse did not answer is not known: null, not the values nothing was read into.
        if (!readOk)
            for (const char* key : {"stageCount", "dpiStepCount", "maxDpi", "dpiTable",
                                    "dpiTableValid", "hardwareError", "activeProfile"})
                doc[key] = nullptr;
        context.out << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    } else {
        auto line = [&](const char* label, const std::string& value) {
            std::string padded(label);
            padded.resize(16, ' ');
            context.out << padded << value << '\n';
        };
        line("Path", mouse.hidDevice->Path());
        line("Product", Narrow(mouse.productName));
        line("Firmware", Narrow(FirmwareVersionText(mouse.firmwareVersion)) +
                             (mouse.firmwareSupported ? " (supported)" : " (not supported)"));
        // Only what the mouse answered: a failed read is told below, with no made-up values.
        if (readOk) {
            line("DPI stages", std::to_string(storage.stageCount));
            line("DPI steps", std::to_string(storage.dpiStepCount) + " (up to " +
                                  std::to_string(storage.dpiStepCount * 100) + " DPI)");
            std::string table;
            for (size_t i = 0; i < storage.mouseDpiTable.size(); ++i)
                table += (i ? ", " : "") + std::to_string(storage.mouseDpiTable[i]);
            line("DPI table", storage.mouseDpiTableValid ? table : "(not reported)");
            line("Hardware error", mouse.hardwareError ? "yes" : "no");
            line("Active profile", std::to_string(ProfileNumber(mouse.activeProfile)));
        }
    }
    if (!CheckSupported(context, "info", mouse, status)) return status;
    if (!readOk && !CheckRead(context, "info", mouse, status)) return status;
    NotePendingEdit(context, mouse);
    return kExitOk;
}

int RunRead(CliContext& context) {
    if (!context.args.empty()) {
        context.err << "kt57ctl read: takes no arguments.\n";
        return kExitUsage;
    }
    int status = kExitOk;
    auto app = Attach(context, "read", status);
    if (!app) return status;
    if (!CheckSupported(context, "read", *app->Mouse(), status) ||
        !CheckRead(context, "read", *app->Mouse(), status) ||
        !CheckSaved(context, "read", *app, status))
        return status;
    NotePendingEdit(context, *app->Mouse());
    return PrintActiveProfile(context, *app);
}

int RunApply(CliContext& context) {
    DeviceOptions options;
    if (!ParseDeviceOptions(context, "apply", true, options)) return kExitUsage;
    int status = kExitOk;
    // What is applied is the profile as its file held it when the command started (edited by
    // "profile set", say): read before the attachment, which may take the mouse's values into
    // the active profile. A file that is damaged or cannot be read sends nothing.
    int profile = 0;
    std::unique_ptr<ProfileRecord> edited;
    auto app = Attach(context, "apply", status, [&](CliApplication& a, int& failed) {
        profile = options.profile ? *options.profile : a.Files().ReadActiveProfile();
        a.Files().LoadProfileFiles(profile);
        if (!ProfileFileIntact(context, "apply", a, profile,
                               "nothing was written to the KT57; check the profile and apply "
                               "it again",
                               failed))
            return false;
        edited = std::make_unique<ProfileRecord>(a.Storage().profiles[size_t(profile)]);
        return true;
    });
    if (!app) return status;
    TClassDeviceKT57Mx& mouse = *app->Mouse();
    if (!CheckSupported(context, "apply", mouse, status) ||
        !AttachmentSaved(context, "apply", *app, profile, status))
        return status;
    app->Storage().profiles[static_cast<size_t>(profile)] = *edited;
    app->Files().TakeRecord(profile);
    mouse.SelectProfile(profile);
    mouse.appliedProfile = mouse.shownProfile;
    {
        WriteProgressBar bar(*app);
        // After a failed read the copies may not be what the mouse holds: then everything is
        // sent.
        mouse.WriteToMouse(true, options.force || !mouse.LastReadSucceeded());
    }
    if (!CheckNotRefused(context, "apply", mouse, status)) return status;
    if (!mouse.LastWriteSucceeded()) {
        context.err << "kt57ctl apply: writing profile " << ProfileNumber(mouse.shownProfile)
                    << " to the KT57 failed.\n";
        return kExitDeviceFailed;
    }
    if (!CheckSaved(context, "apply", *app, status)) return status;
    if (context.options.json)
        context.out << nlohmann::json{{"done", "applied"},
                                      {"profile", ProfileNumber(mouse.shownProfile)}}
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                    << '\n';
    else
        context.out << "applied: profile " << ProfileNumber(mouse.shownProfile)
                    << " is the active profile\n";
    return kExitOk;
}

int RunReset(CliContext& context) {
    DeviceOptions options;
    if (!ParseDeviceOptions(context, "reset", false, options)) return kExitUsage;
    int status = kExitOk;
    int profile = 0;
    auto app = Attach(context, "reset", status, [&](CliApplication& a, int& failed) {
        profile = options.profile ? *options.profile : a.Files().ReadActiveProfile();
        // Loaded so that its file is saved with the factory values, and so that a file that
        // cannot be read is not replaced.
        a.Files().LoadProfileFiles(profile);
        return !a.Files().FileLeftAlone(profile) ||
               ProfileFileIntact(
                   context, "reset", a, profile,
                   "profile " + std::to_string(ProfileNumber(profile)) + " was not reset", failed);
    });
    if (!app) return status;
    TClassDeviceKT57Mx& mouse = *app->Mouse();
    if (!CheckSupported(context, "reset", mouse, status) ||
        !AttachmentSaved(context, "reset", *app, profile, status))
        return status;
    mouse.SelectProfile(profile);
    {
        WriteProgressBar bar(*app);
        mouse.ResetToFactory();
    }
    if (!CheckNotRefused(context, "reset", mouse, status)) return status;
    if (!mouse.LastWriteSucceeded()) {
        context.err << "kt57ctl reset: writing the factory profile "
                    << ProfileNumber(mouse.shownProfile) << " to the KT57 failed.\n";
        return kExitDeviceFailed;
    }
    if (!CheckSaved(context, "reset", *app, status)) return status;
    if (context.options.json)
        context.out << nlohmann::json{{"done", "reset"},
                                      {"profile", ProfileNumber(mouse.shownProfile)}}
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                    << '\n';
    else
        context.out << "reset: profile " << ProfileNumber(mouse.shownProfile)
                    << " has its factory values and is the active profile\n";
    return kExitOk;
}

int RevertProfile(const CliContext& context, int profile) {
    int status = kExitOk;
    auto app = Attach(context, "profile revert", status, [&](CliApplication& a, int& failed) {
        const int active = a.Files().ReadActiveProfile();
        if (profile != active) {
            context.err << "kt57ctl profile revert: the KT57 holds profile "
                        << ProfileNumber(active) << ", not " << ProfileNumber(profile)
                        << "; only the profile it holds can take its values.\n";
            failed = kExitUsage;
            return false;
        }
        // Dropped first: once it is, the attachment takes the mouse's values into the file,
        // and a run stopped in between leaves a file that the next attachment replaces.
        if (!a.Files().ClearPendingEdit(profile)) {
            context.err << "kt57ctl profile revert: " << a.SaveFailure() << '\n';
            failed = kExitDeviceFailed;
            return false;
        }
        return true;
    });
    if (!app) return status;
    TClassDeviceKT57Mx& mouse = *app->Mouse();
    if (!CheckSupported(context, "profile revert", mouse, status) ||
        !CheckRead(context, "profile revert", mouse, status) ||
        !CheckSaved(context, "profile revert", *app, status))
        return status;
    const std::filesystem::path file = app->Files().ProfileFilePath(profile);
    if (context.options.json)
        context.out << nlohmann::json{{"done", "reverted"},
                                      {"profile", ProfileNumber(profile)},
                                      {"file", Utf8FromPath(file)}}
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                    << '\n';
    else
        context.out << "reverted: profile " << ProfileNumber(profile)
                    << " holds the KT57's values, " << Utf8FromPath(file) << '\n';
    return kExitOk;
}

EditOnMouse WriteEditedProfile(const CliContext& context, int profile, std::string& problem) {
    std::string error;
    auto app = CliApplication::Create(context, error);
    if (!app || !app->StartDevices(error)) return EditOnMouse::kNoMouse;
    TClassDeviceKT57Mx* mouse = app->Mouse();
    if (mouse == nullptr || mouse->connectionCount == 0) return EditOnMouse::kNoMouse;
    // Found, then lost before it had the edit (unplugged in the middle of the attachment).
    if (!mouse->IsUsable()) {
        problem = "the KT57 went away while it was read";
        return EditOnMouse::kFailed;
    }
    if (!mouse->firmwareSupported || !mouse->LastReadSucceeded()) {
        problem = !mouse->firmwareSupported ? "the KT57's firmware is not supported"
                                            : "reading the settings from the KT57 failed";
        return EditOnMouse::kFailed;
    }
    // The attachment found the edit pending and left it; the profile it loaded is the edit.
    mouse->SelectProfile(profile);
    {
        WriteProgressBar bar(*app);
        mouse->WriteToMouse(true, false);
    }
    if (!mouse->LastWriteRefusal().empty()) {
        problem = mouse->LastWriteRefusal();
        return EditOnMouse::kFailed;
    }
    if (!mouse->LastWriteSucceeded()) {
        problem = "writing it to the KT57 failed";
        return EditOnMouse::kFailed;
    }
    if (const std::string failure = app->SaveFailure(); !failure.empty()) {
        problem = failure;
        return EditOnMouse::kFailed;
    }
    return EditOnMouse::kWritten;
}

}  // namespace kt57::cli
