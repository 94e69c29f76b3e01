/*
 * Turns a kt57ctl command line into one command run and an exit status. Global options are parsed
 * up to the first word that is not one; that word is looked up in the table of Commands(), and the
 * function found there runs on a CliContext with the options, the streams, the remaining words and
 * the hooks. The same table feeds the usage text, the help of a single command and their JSON
 * forms, so a new row shows up in all of them. The hooks supply the event loop, the HID
 * controller, the emulated mouse and the folder lock, so a caller can pass in others.
 */
#include "cli/Kt57Ctl.h"

#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "cli/CliApplication.h"
#include "cli/DesktopCommands.h"
#include "cli/DeviceCommands.h"
#include "cli/DevicesCommand.h"
#include "cli/FirmwareCommands.h"
#include "cli/FunctionsCommand.h"
#include "cli/MacroCommands.h"
#include "cli/MonitorCommand.h"
#include "cli/ProfileCommands.h"
#include "cli/TextColumns.h"
#include "emulator/EmulatedKt57.h"
#include "emulator/EmulatorInitCommand.h"
#include "mouse/Kt57UsbIdSetting.h"
#include "mouse/ProfileFiles.h"
#include "platform/Log.h"
#include "platform/QueuedEventLoop.h"
#include "support/ConfigFolder.h"
#include "support/EmulationOptions.h"
#include "support/Utf8Path.h"

#if defined(__linux__)
#include "platform/hid/linux/LinuxHidController.h"
#elif defined(_WIN32)
#include "platform/hid/windows/WindowsHidController.h"
#endif

#ifndef KT57_VERSION
// Used when the build defines no version; a definition from outside must be a string literal too,
// or at least something that can be streamed and put into JSON.
#define KT57_VERSION "0"
#endif

namespace kt57::cli {

namespace {

// Declared ahead because RunHelp calls them, while their definitions come after the command table,
// which itself names RunHelp.
void PrintUsage(std::ostream& out, bool json);
void PrintCommandHelp(std::ostream& out, const CliCommand& command, bool json);

// `help` lists the commands; `help COMMAND` tells one of them.
int RunHelp(CliContext& context) {
    if (context.args.size() > 1) {
        context.err << "kt57ctl help: takes at most one command, as in \"kt57ctl help profile\".\n";
        return kExitUsage;
    }
    // Without a word the whole usage text goes to out with success; RunKt57Ctl prints the same
    // text to err as a usage error when no command is given.
    if (context.args.empty()) {
        PrintUsage(context.out, context.options.json);
        return kExitOk;
    }
    const CliCommand* command = FindCommand(context.args[0]);
    if (command == nullptr) {
        context.err << "kt57ctl help: there is no command \"" << ValidUtf8(context.args[0])
                    << "\"; \"kt57ctl help\" lists them.\n";
        return kExitUsage;
    }
    PrintCommandHelp(context.out, *command, context.options.json);
    return kExitOk;
}

// A search that may start only at position 0 either matches there or fails, so the rest of the
// string is not scanned. An empty prefix matches any string.
bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

#if defined(__linux__) || defined(_WIN32)
#if defined(__linux__)
using SystemController = platform::LinuxHidController;
#else
using SystemController = platform::WindowsHidController;
#endif
// The system's HID backend together with the log it reports to, so both live exactly as long.
class OwningSystemController : public platform::HidController {
  public:
    explicit OwningSystemController(platform::EventLoop& loop) : controller_(loop, log_) {}
    void SetDeviceChangeHandler(DeviceChangeHandler h) override {
        controller_.SetDeviceChangeHandler(std::move(h));
    }
    void SetDeviceDataHandler(DeviceDataHandler h) override {
        controller_.SetDeviceDataHandler(std::move(h));
    }
    void Enumerate() override { controller_.Enumerate(); }
    std::vector<platform::HidDevice*> Devices() const override { return controller_.Devices(); }
    // The device handed out belongs to the inner controller, and CheckIn passes it back to that
    // same one.
    platform::HidDevice* CheckOutByCallback(const MatchCallback& match) override {
        return controller_.CheckOutByCallback(match);
    }
    void CheckIn(platform::HidDevice* device) override { controller_.CheckIn(device); }

  private:
    // Must stay declared before controller_, whose constructor is given it: members are built in
    // this order and destroyed in reverse, so the log is there before the controller and outlasts
    // it.
    platform::StderrLog log_;
    SystemController controller_;
};
#endif

int RunEmulator(CliContext& context) {
    // The test for no words comes first, so args[0] exists when it is compared, and begin() + 1
    // below is within the vector.
    if (context.args.empty() || context.args[0] != "init") {
        context.err << "kt57ctl: usage: emulator init STATE [--firmware 0x0499] [--stages 6|8|10] "
                       "[--dpi-steps N] [--dpi-table A,B,...]\n";
        return kExitUsage;
    }
    const std::vector<std::string> rest(context.args.begin() + 1, context.args.end());
    // The USB numbers are already settled at this point: RunKt57Ctl took them from --usb-id or the
    // settings file before it started the command.
    return RunEmulatorInit(rest, context.out, context.err, context.options.usbIds.vendorId,
                           context.options.usbIds.productId);
}

// Without --usb-id the numbers come from the mouse's settings file, when it names them.
void TakeUsbIdSetting(CliOptions& options, const std::string& executableDir) {
    std::string error;
    const auto folder =
        ResolveConfigFolder(PathFromUtf8(options.configDir),
                            FolderEnvironment::FromProcess(PathFromUtf8(executableDir)), &error);
    // Without a usable folder the numbers stay as they are and the error text is dropped, because
    // this also runs ahead of commands such as help and functions that can do without a folder.
    if (!folder) return;
    options.usbIds = ReadKt57UsbIdSetting(*folder / kMouseSettingsFileName, options.usbIds);
}

// `profile import` reconciles the imported macro entries with the configuration folder's macro
// library; the other profile commands do not touch it.
int RunProfile(CliContext& context) {
    const auto& args = context.args;
    // The three words are import, N and FILE. Any other shape goes on without macro support, and
    // RunProfileCommand deals with it.
    if (args.size() != 3 || args[0] != "import") return RunProfileCommand(context, args);
    std::string error;
    const auto folder = CliConfigFolder(context, error);
    // The profile command reports an unusable folder itself.
    if (!folder) return RunProfileCommand(context, args);
    CliMacroSupport macros(*folder);
    MacroLibrary& library = macros.Library();
    // Relinking reloads the library and would replace a damaged file by an empty one.
    library.Load(false);
    // Refusing here, ahead of RunProfileCommand, means that no part of the profile has been taken
    // over yet when the message says so.
    if (library.LoadState() == MacroLibraryFileState::kDamaged ||
        library.LoadState() == MacroLibraryFileState::kUnreadable) {
        context.err << "kt57ctl profile: " << library.LoadProblem()
                    << " So the profile's macros cannot be reconciled with it; nothing was "
                       "imported.\n";
        return kExitBadInput;
    }
    // The pointer is taken from macros, a local object, so it must not be kept beyond this call.
    return RunProfileCommand(context, args, &macros.Assignments());
}

// Makes a fresh emulated mouse, loads its state, opens its log and plugs it in last, so it is set
// up before it appears on the bus. On failure ok stays false, error holds the reason without its
// full stop, and an empty AttachedEmulator comes back. The type must fit the attachEmulator hook,
// which is set to this function.
AttachedEmulator AttachEmulatedKt57(platform::EmulatedHidBus& bus, platform::EventLoop& loop,
                                    const CliOptions& options, bool& ok, std::string& error) {
    ok = false;
    std::shared_ptr<EmulatedKt57> mouse =
        EmulatedKt57::Fresh(loop, bus, options.usbIds.vendorId, options.usbIds.productId);
    // The emulator's messages are whole sentences; the commands end the sentence themselves.
    auto failed = [&error] {
        // Calling back() on an empty string is undefined, so emptiness is tested first. "Cannot
        // open it." becomes "Cannot open it".
        if (!error.empty() && error.back() == '.') error.pop_back();
        return AttachedEmulator{};
    };
    // An empty path means the option was not given, and the step is skipped; the same holds for
    // the log below.
    if (!options.emulatorState.empty() && !mouse->OpenState(options.emulatorState, error))
        return failed();
    if (!options.emulatorLog.empty() && !mouse->SetLogFile(options.emulatorLog, error))
        return failed();
    if (!mouse->Plug()) {
        error = "the emulated KT57 could not be plugged in";
        return {};
    }
    // Set only once the mouse is plugged in, so every earlier return reports failure.
    ok = true;
    AttachedEmulator attached(mouse);
    // Holds the mouse weakly, so that a copy of this callback does not keep it alive. Once the
    // mouse is gone the answer is an empty string.
    attached.saveProblem = [weak = std::weak_ptr<EmulatedKt57>(mouse)] {
        const std::shared_ptr<EmulatedKt57> alive = weak.lock();
        return alive ? alive->LastSaveError() : std::string();
    };
    return attached;
}

}  // namespace

// The one table behind dispatch and help. It is built on the first call and lives until the
// program ends, so references and pointers into it stay valid. A row holds name, synopsis,
// description, function, details and example. The texts may be empty but not null, since the help
// code looks at their first character. A description has no full stop, because CommandHelpText
// adds it, and details bring their own line end.
const std::vector<CliCommand>& Commands() {
    static const std::vector<CliCommand> kCommands = {
        {"devices", "", "KT57 interfaces found: path, USB ids, firmware version text, supported",
         RunDevices,
         "Lists every HID interface that passes the KT57's match rule; finding none is no "
         "failure.\n",
         "kt57ctl devices"},
        {"monitor", "[--count N]",
         "print arrivals and removals of KT57 interfaces until stopped (or N of them)", RunMonitor,
         "  --count N   stop after N arrivals and removals (N = 1 or more)\n"
         "With --json every event is one JSON document on a line of its own.\n",
         "kt57ctl monitor --count 2"},
        {"info", "", "attach; firmware version, stage count, DPI steps, DPI table, hardware error",
         RunInfo, "Attaches to the mouse as the utility does and tells what it reported.\n",
         "kt57ctl info"},
        {"read", "", "attach as the utility does and print the active profile", RunRead,
         "Prints the profile the KT57 holds, as \"profile show\" prints a file, with the profile\n"
         "number (1 … 5) it is.\n",
         "kt57ctl --json read"},
        {"apply", "[--profile N] [--force]",
         "write profile N (default: the active one) to the mouse as the active profile", RunApply,
         "  --profile N  the profile to write, 1 … 5 as in the window (default: the active one)\n"
         "  --force      send every block of the profile, also those the KT57 already holds as\n"
         "               they are (normally only the blocks that differ are sent)\n",
         "kt57ctl apply --profile 2"},
        {"reset", "[--profile N]", "factory values for profile N, written to the mouse", RunReset,
         "  --profile N  the profile to reset, 1 … 5 (default: the active one); it becomes the\n"
         "               active profile\n",
         "kt57ctl reset --profile 3"},
        {"profile", "show|factory|export|import|set|revert ...",
         "decode, write, export, import or edit profile files; drop a pending edit", RunProfile,
         "  profile show FILE                    decode a profile file\n"
         "  profile factory N --out FILE         write profile N's factory values to FILE\n"
         "  profile export N --out FILE          copy profile N to FILE\n"
         "  profile import N FILE                take FILE as profile N (its macros are\n"
         "                                       reconciled with macro.orb)\n"
         "  profile set N [--no-apply] KEY=VALUE ...\n"
         "                                       edit profile N; the profile the KT57 holds is\n"
         "                                       written to it at once unless --no-apply\n"
         "  profile revert N                     drop a pending edit of the profile the KT57\n"
         "                                       holds: its file takes the mouse's values\n"
         "N is the profile, 1 … 5 as in the window (PROFILE1 … PROFILE5, Default1.KT57Mx …).\n"
         "Settings of profile set:\n"
         "  name=TEXT (at most 20 characters)     report-rate=1000|500|250|125\n"
         "  dpi-stage=S                           dpi.S=100 … 24600 (DPI)\n"
         "  dpi.S.colour=#rrggbb                  dpi.S.enabled=0|1      (S = stage 1 … 10)\n"
         "  light.on=0|1                          light.multi=0|1\n"
         "  light.effect=Breathe|All light|DPI (Breathe)|DPI|Marquee|Streamer\n"
         "  light.colour=#rrggbb                  light.speed=0 … 3\n"
         "  light.brightness=0 … 2                combo-key=0|1\n"
         "  cursor-speed=1 … 20                   acceleration=0|1\n"
         "  double-click=200 … 900 (ms)           program=PATH\n"
         "  button.B=FUNCTION                     button.B.fn=FUNCTION (the FN layer)\n"
         "B is the button, 1 … 8 as the window labels them. FUNCTION is a function's name\n"
         "(\"Volume +\"), off, key:KEYS, shortcut:KEYS, fire-key:KEY[,SPEED[,COUNT]],\n"
         "fire-button:BUTTON[,SPEED[,COUNT]], macro:NAME, text:TEXT or launch:PATH;\n"
         "\"kt57ctl functions\" lists them all.\n",
         "kt57ctl profile set 1 dpi.1=800 button.4=key:Ctrl+C button.5=macro:Reload"},
        {"macro", "list [--names] | show NAME | export NAME --out FILE | import FILE | delete NAME",
         "list, show, export, import or delete the macros of macro.orb",
         [](CliContext& c) { return RunMacroCommand(c, c.args); },
         "  macro list [--names]         the macros: name, steps, repetition (--names: only the\n"
         "                               names, one a line)\n"
         "  macro show NAME              one macro's steps\n"
         "  macro export NAME --out FILE write the macro to a .macro exchange file\n"
         "  macro import FILE            add a .macro file to the library (a name in use gets\n"
         "                               #1, #2 … as in the macro window)\n"
         "  macro delete NAME            remove a macro from the library\n",
         "kt57ctl macro export Reload --out Reload.macro"},
        {"functions", "[--keys | --names]",
         "the functions a button takes, and (--keys) the key names", RunFunctions,
         "Lists the functions button.B= of \"profile set\" takes: the assignment menu's functions\n"
         "by name and the written forms of the others.\n"
         "  --keys   list the key names key:, shortcut: and fire-key: take instead\n"
         "  --names  only what button.B= takes by name, one a line (the names and the forms'\n"
         "           keywords)\n"
         "With --json the document holds functions, forms and keys.\n",
         "kt57ctl functions --keys"},
        {"firmware", "check FILE.hex | update [FILE.hex | --built-in] [--yes]",
         "check a firmware file or update the mouse",
         [](CliContext& c) { return RunFirmwareCommand(c, c.args); },
         "  firmware check FILE.hex      check a firmware file: its name, records and sum\n"
         "  firmware update [FILE.hex | --built-in] [--yes]\n"
         "                               update the KT57 (default: the image built into the\n"
         "                               program); --yes answers the question before it\n",
         "kt57ctl firmware update --built-in --yes"},
        {"emulator", "init STATE [--firmware V] [--stages N] [--dpi-steps N] [--dpi-table ...]",
         "write the state file of a fresh emulated KT57", RunEmulator,
         "  --firmware V      the firmware version (default 0x0500)\n"
         "  --stages N        DPI stages: 6, 8 or 10\n"
         "  --dpi-steps N     the DPI steps the mouse offers\n"
         "  --dpi-table A,B,… the mouse's own DPI table\n"
         "Use the state with --emulate=STATE.\n",
         "kt57ctl emulator init state.json --stages 8"},
        {"desktop", "install-gnome-extension [--yes]",
         "install the GNOME Shell extension that reports the program in front", RunDesktopCommand,
         "  --yes   install without asking\n", "kt57ctl desktop install-gnome-extension"},
        {"help", "[COMMAND]", "show this text, or what COMMAND does", RunHelp,
         "\"kt57ctl COMMAND --help\" tells the same.\n", "kt57ctl help profile"},
    };
    return kCommands;
}

// Compares the whole name, case included, so "Profile" or "prof" is not found and gives a null
// pointer. A pointer that is returned leads into the static table, and the caller does not own it.
const CliCommand* FindCommand(const std::string& name) {
    for (const CliCommand& command : Commands())
        if (name == command.name) return &command;
    return nullptr;
}

// Puts the help together from the parts of a table row and leaves out those that are empty, along
// with their blanks and headings.
std::string CommandHelpText(const CliCommand& command) {
    std::string text = std::string("Usage: kt57ctl [OPTIONS] ") + command.name;
    // The blank belongs to the synopsis: devices, which has none, gives "Usage: kt57ctl [OPTIONS]
    // devices" with nothing trailing.
    if (*command.synopsis) text += std::string(" ") + command.synopsis;
    text += "\n\n" + std::string(command.description) + ".\n";
    if (*command.details) text += std::string("\n") + command.details;
    if (*command.example) text += std::string("\nExample:\n  ") + command.example + "\n";
    text += "\n\"kt57ctl help\" lists the options and the other commands.\n";
    return text;
}

namespace {

// The JSON form carries the finished usage text and the commands as a list. Details are left out
// of that list; PrintCommandHelp gives them for one command.
void PrintUsage(std::ostream& out, bool json) {
    if (!json) {
        out << UsageText();
        return;
    }
    nlohmann::ordered_json commands = nlohmann::ordered_json::array();
    for (const CliCommand& command : Commands())
        commands.push_back({{"name", command.name},
                            {"synopsis", command.synopsis},
                            {"description", command.description},
                            {"example", command.example}});
    out << nlohmann::ordered_json{{"usage", UsageText()}, {"commands", commands}}.dump(
               2, ' ', false, nlohmann::json::error_handler_t::replace)
        << '\n';
}

// In JSON the finished text stands under "help" beside the parts it is made of, so a reader can
// show it as it is or lay out the parts itself.
void PrintCommandHelp(std::ostream& out, const CliCommand& command, bool json) {
    if (!json) {
        out << CommandHelpText(command);
        return;
    }
    out << nlohmann::ordered_json{{"name", command.name},
                                  {"synopsis", command.synopsis},
                                  {"description", command.description},
                                  {"details", command.details},
                                  {"example", command.example},
                                  {"help", CommandHelpText(command)}}
               .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
        << '\n';
}

}  // namespace

// Built from the command table on each call, so the list of commands follows the table. The exit
// statuses at the end are written out by hand and have to be kept in step with the kExit
// constants.
std::string UsageText() {
    std::ostringstream text;
    text << "Usage: kt57ctl [--config-dir DIR] [--emulate[=STATE]] [--emulator-log FILE]\n"
            "               [--usb-id VVVV:PPPP] [--json] COMMAND ...\n"
            "\n"
            "Commands:\n";
    for (const CliCommand& command : Commands()) {
        std::string head = std::string(command.name);
        if (*command.synopsis) head += std::string(" ") + command.synopsis;
        text << "  " << head;
        // A long synopsis puts the description on a line of its own.
        size_t column = head.size();
        // Descriptions start 26 columns in: 2 blanks, 22 for the head, 2 more. "monitor [--count
        // N]" is 19 long and gets 3 blanks of padding; "apply [--profile N] [--force]" is 29 long,
        // so the line breaks and padding starts again from 0. The length is counted in bytes,
        // which equals columns only while the shorter heads are plain ASCII.
        if (column >= 22) {
            text << "\n  ";
            column = 0;
        }
        for (size_t i = column; i < 22; ++i) text << ' ';
        text << "  " << command.description << '\n';
    }
    // The default USB numbers are formatted from the constants, so this text changes with them.
    text << "\n"
            "Options:\n"
            "  --config-dir DIR        use DIR as the configuration folder\n"
            "  --emulate[=STATE]       use an emulated KT57 instead of the hardware; STATE is a\n"
            "                          JSON file the emulated mouse is loaded from and saved to\n"
            "  --emulator-log FILE     append one line per HID transfer of the emulated mouse\n"
            "  --usb-id VVVV:PPPP      the mouse's USB vendor and product numbers in hexadecimal\n"
            "                          (default "
         << FormatUsbId(kKt57DefaultVendorId) << ':' << FormatUsbId(kKt57DefaultProductId)
         << ")\n"
            "  --json                  print one JSON document instead of text\n"
            "  --help                  show this text (\"kt57ctl COMMAND --help\" or\n"
            "                          \"kt57ctl help COMMAND\": what COMMAND does, with an "
            "example)\n"
            "  --version               show the version\n"
            "\n"
            "Profiles are numbered 1 … 5 and buttons 1 … 8, as in the window.\n"
            "Exit status: 0 success, 1 failure (the mouse, a transfer, a file or macro that is\n"
            "not there or cannot be written), 2 usage error, 3 an input file is invalid.\n";
    return text.str();
}

// Makes the function that takes the folder lock for a command. The options are copied into it, but
// notices is kept by reference, so that stream must outlive the function returned. A null result
// means the lock was not obtained and error tells why.
decltype(CliHooks::holdConfigFolder) ConfigFolderLockHold(LockWaitOptions options,
                                                          std::ostream& notices) {
    return [options, &notices](const std::filesystem::path& folder, const std::string& command,
                               std::string& error) -> std::shared_ptr<void> {
        auto lock = std::make_shared<ConfigFolderLock>(folder, "kt57ctl");
        const auto notice = [&](const LockHolder&, const std::string& sentence) {
            // Flushed so that the sentence is seen at once, even on a buffered stream, and not
            // only when more output follows.
            notices << "kt57ctl " << command << ": " << sentence << "\n" << std::flush;
        };
        // Handed out as shared_ptr<void>, so the caller needs no knowledge of the lock's type; the
        // right destructor still runs when the last copy is dropped. The caller therefore has to
        // keep the pointer for as long as it needs the folder.
        if (lock->Acquire(options, notice, &error)) return lock;
        // The caller ends the sentence.
        while (!error.empty() && error.back() == '.') error.pop_back();
        return nullptr;
    };
}

// Built once, on the first call, and kept until the program ends, so the address RunKt57Ctl puts
// into the context stays valid.
const CliHooks& DefaultCliHooks() {
    static const CliHooks kHooks = [] {
        CliHooks hooks;
        hooks.makeLoop = [] { return std::make_unique<platform::HeadlessEventLoop>(); };
#if defined(__linux__) || defined(_WIN32)
        // Set on Linux and Windows only; elsewhere the hook keeps the value a new CliHooks gives
        // it. The error parameter has no name because this function reports no problem through it.
        hooks.makeSystemController = [](platform::EventLoop& loop, std::string&) {
            return std::make_unique<OwningSystemController>(loop);
        };
#endif
        hooks.attachEmulator = AttachEmulatedKt57;
        // Lock notices go to the standard error of the process, whatever err stream RunKt57Ctl was
        // given; a caller that wants them elsewhere passes its own hooks.
        hooks.holdConfigFolder = ConfigFolderLockHold(LockWaitOptions{}, std::cerr);
        return hooks;
    }();
    return kHooks;
}

// Returns the index of the command word, args.size() when there is none, or -1 after a problem has
// been written to err. For {"--json", "info"} the result is 1. Options behind the command word are
// not looked at here; they reach the command among its own words.
int ParseGlobalOptions(const std::vector<std::string>& args, CliOptions& options,
                       std::ostream& err) {
    size_t i = 0;
    // Takes the value of an option given as "--name=VALUE" or "--name VALUE".
    auto value = [&](const std::string& arg, const char* name, std::string& out) -> int {
        // The equals sign is part of the comparison, so "--usb-id=1234:5678" gives the text from
        // position 9 on, "1234:5678".
        const std::string withEq = std::string(name) + "=";
        if (StartsWith(arg, withEq.c_str())) {
            out = arg.substr(withEq.size());
        } else if (i + 1 < args.size()) {
            // Moves i onto the value, and the loop's own step then passes it. The word is taken
            // whatever it looks like, even if it begins with dashes.
            out = args[++i];
        } else {
            err << "kt57ctl: " << name << " needs a value.\n";
            return -1;
        }
        // Catches "--usb-id=" with nothing behind it as well as an empty word given as the value.
        if (out.empty()) {
            err << "kt57ctl: " << name << " needs a value.\n";
            return -1;
        }
        return 1;
    };
    std::string problem;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A bare "--" ends the options and the word after it is the command. As the last word it
        // gives args.size(), which the caller treats as no command.
        if (arg == "--") return static_cast<int>(i + 1);
        // A word with a single dash also counts as the command word, since only two dashes mark a
        // global option.
        if (!StartsWith(arg, "--")) return static_cast<int>(i);
        if (arg == "--json") {
            options.json = true;
        } else if (const OptionTaken shared = TakeEmulationOption(args, i, options, problem);
                   shared != OptionTaken::No) {
            // Any answer but No means the word was one of the shared emulation options. A problem
            // stops the parse, and otherwise the loop goes on to the next word.
            if (shared == OptionTaken::Problem) {
                err << "kt57ctl: " << problem << ".\n";
                return -1;
            }
        } else if (arg == "--usb-id" || StartsWith(arg, "--usb-id=")) {
            std::string text;
            // The message has already been written by value(), so nothing is added here.
            if (value(arg, "--usb-id", text) < 0) return -1;
            const auto ids = ParseKt57UsbIds(text);
            if (!ids) {
                err << "kt57ctl: --usb-id wants VVVV:PPPP in hexadecimal, not \"" << text
                    << "\".\n";
                return -1;
            }
            options.usbIds = *ids;
            // Tells RunKt57Ctl not to let the settings file replace these numbers, even when they
            // equal the defaults.
            options.usbIdGiven = true;
        } else if (arg == "--help" || arg == "--version") {
            // Parsing stops at this word, so --json takes effect on the help or version output
            // only when it stands before it.
            return static_cast<int>(i);  // handled like a command word
        } else {
            err << "kt57ctl: unknown option \"" << arg << "\".\n";
            return -1;
        }
    }
    return static_cast<int>(i);
}

// Runs one command line and returns its exit status. Help and version are answered first, before
// the settings file is read, so they work whatever state the configuration folder is in. Options
// that do not fit together are refused before a command starts.
int RunKt57Ctl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const CliHooks& hooks, const CliTerminal& terminal) {
    CliOptions options;
    const int at = ParseGlobalOptions(args, options, err);
    if (at < 0) {
        err << "Try \"kt57ctl help\".\n";
        return kExitUsage;
    }
    // No command is a usage error, so the text goes to err, and as plain text even with --json.
    if (static_cast<size_t>(at) >= args.size()) {
        err << UsageText();
        return kExitUsage;
    }
    const std::string& word = args[static_cast<size_t>(at)];
    if (word == "--help") {
        PrintUsage(out, options.json);
        return kExitOk;
    }
    if (word == "--version") {
        // An indent of -1 makes the dump a single line, unlike the help documents with their
        // indent of 2.
        if (options.json)
            out << nlohmann::ordered_json{{"program", "kt57ctl"}, {"version", KT57_VERSION}}.dump(
                       -1, ' ', false, nlohmann::json::error_handler_t::replace)
                << '\n';
        else
            out << "kt57ctl " << KT57_VERSION << '\n';
        return kExitOk;
    }
    // COMMAND --help (anywhere among its words) is `help COMMAND`.
    if (const CliCommand* command = FindCommand(word)) {
        // Only a whole word counts, so "name=--help" is left alone, while "profile set --help"
        // prints the help of profile and runs nothing. Words behind "--" belong to the command.
        for (size_t i = static_cast<size_t>(at) + 1; i < args.size(); ++i) {
            if (args[i] == "--") break;
            if (args[i] == "--help" || args[i] == "-h") {
                PrintCommandHelp(out, *command, options.json);
                return kExitOk;
            }
        }
    }
    // Checked after parsing is complete, so --emulator-log may stand before or after --emulate.
    if (!options.emulate && !options.emulatorLog.empty()) {
        err << "kt57ctl: --emulator-log needs --emulate.\n";
        return kExitUsage;
    }
    const std::string executableDir = Utf8FromPath(ExecutableFolder());
    // Has to wait until the options are complete, because --config-dir decides which settings file
    // is read, and has to come before the command, which finds the numbers in its context.
    if (!options.usbIdGiven) TakeUsbIdSetting(options, executableDir);
    for (const CliCommand& command : Commands()) {
        if (word != command.name) continue;
        // Commands report a failed save through the pointer to this string in the context; empty
        // means there was none. It is declared before the context so that it outlives it.
        std::string saveFailure;
        // The values are given by position and must keep the order CliContext expects. The words
        // start one past the command: "profile show FILE" leaves {"show", "FILE"}, and a command
        // without words gets an empty vector.
        CliContext context{options,
                           out,
                           err,
                           executableDir,
                           std::vector<std::string>(args.begin() + at + 1, args.end()),
                           &hooks,
                           terminal.in,
                           terminal.errIsTerminal,
                           &saveFailure};
        const int status = command.run(context);
        // A command that went on after a failed save did not do what it said.
        if (status == kExitOk && !saveFailure.empty()) {
            err << "kt57ctl " << word << ": " << saveFailure << '\n';
            return kExitDeviceFailed;
        }
        return status;
    }
    err << "kt57ctl: unknown command \"" << ValidUtf8(word) << "\"; \"kt57ctl help\" lists them.\n";
    return kExitUsage;
}

// Entry for a real process: drops the program name in argv[0], connects the terminal and uses the
// default hooks. The other overload takes these as parameters and touches no terminal itself.
int RunKt57Ctl(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    // The terminal test asks about the standard error descriptor, which says something about err
    // only when err is std::cerr. For any other stream, such as a string stream, errIsTerminal is
    // false.
    CliTerminal terminal;
    terminal.in = &std::cin;
#if defined(_WIN32)
    terminal.errIsTerminal = &err == &std::cerr && _isatty(_fileno(stderr)) != 0;
#else
    terminal.errIsTerminal = &err == &std::cerr && isatty(STDERR_FILENO) != 0;
#endif
    return RunKt57Ctl(args, out, err, DefaultCliHooks(), terminal);
}

}  // namespace kt57::cli
