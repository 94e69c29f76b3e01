/*
 * Turns the argument list into an AppOptions record and supplies the text that documents it. Each
 * argument is offered first to the shared emulation parser, then compared with the program's own
 * words and options, and last checked against Qt's option names before it counts as unknown.
 * Parsing doesn't stop at a bad argument: missing values and unknown options are collected in the
 * record, so the caller sees them together and decides what to do.
 */
#include "app/AppOptions.h"

namespace kt57::gui {

namespace {
// A string shorter than the prefix compares unequal, so no length check is needed before the call.
bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The options QApplication takes itself, which it also accepts with two dashes.
bool IsQtOption(const std::string& arg) {
    // Names are kept without dashes and must match in full; an option missing here is reported as
    // unknown when given with two dashes.
    static const char* const kQtOptions[] = {"platform",
                                             "platformpluginpath",
                                             "platformtheme",
                                             "plugin",
                                             "qwindowgeometry",
                                             "qwindowicon",
                                             "qwindowtitle",
                                             "reverse",
                                             "session",
                                             "display",
                                             "geometry",
                                             "style",
                                             "stylesheet",
                                             "widgetcount",
                                             "qmljsdebugger",
                                             "name",
                                             "title",
                                             "visual",
                                             "ncols",
                                             "cmap",
                                             "nograb",
                                             "dograb",
                                             "sync",
                                             "fn",
                                             "font",
                                             "bg",
                                             "background",
                                             "fg",
                                             "foreground",
                                             "btn",
                                             "button",
                                             "im",
                                             "inputstyle",
                                             "noxim"};
    // The argument must already start with two dashes, since substr(2) throws on a string shorter
    // than that. The name ends before any '=': in "--style=fusion" it is at index 7, so 7 - 2 = 5
    // characters are kept, giving "style".
    const std::string name =
        arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2);
    for (const char* option : kQtOptions)
        if (name == option) return true;
    return false;
}
}  // namespace

std::string AppUsageText() {
    return "Usage: kt57 [Hide] [Demo] [Beta] [Destroy [DestroyDelete]] [OPTIONS]\n"
           "\n"
           "The configuration utility of the Valtrix KT57: it lives in the notification area and\n"
           "opens its window when the mouse is first found or on demand. A second copy asks the\n"
           "running one to show its window.\n"
           "\n"
           "Words:\n"
           "  Hide                 start in the notification area, the window hidden\n"
           "  Demo, Beta           the demonstration and test modes\n"
           "  Destroy              end the running copy\n"
           "  DestroyDelete        with Destroy: also delete the configuration files\n"
           "\n"
           "Options:\n"
           "  --config-dir DIR     use DIR as the configuration folder\n"
           "  --emulate[=STATE]    use an emulated KT57 (STATE: its JSON state file)\n"
           "  --emulator-log FILE  append one line per HID transfer of the emulated mouse\n"
           "  --screenshot-tour DIR  write a picture of every window into DIR and end\n"
           "  --help               show this text\n"
           "  --version            show the version\n"
           "\n"
           "kt57ctl does the same work from the command line (\"kt57ctl help\").\n";
}

AppOptions ParseAppOptions(const std::vector<std::string>& args) {
    AppOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the value after '=' or, failing that, the whole next argument, even one that
        // starts with dashes. Advancing i there keeps the loop from reading the value again as a
        // word of its own. With "--name=" the value is empty, which is recorded as a problem.
        auto value = [&](const std::string& name, std::string& out) {
            if (StartsWith(a, name + "=")) {
                out = a.substr(name.size() + 1);
            } else if (i + 1 < args.size()) {
                out = args[++i];
            }
            if (out.empty()) o.problems.push_back(name + " needs a value");
        };
        std::string problem;
        const OptionTaken shared = TakeEmulationOption(args, i, o, problem);
        if (shared == OptionTaken::Problem) o.problems.push_back(problem);
        // A result other than No means the argument has been dealt with; without this skip a
        // shared option would fall through to the unknown-option test.
        if (shared != OptionTaken::No) continue;
        if (a == "Destroy") {
            o.destroy = true;
        } else if (a == "DestroyDelete") {
            // Recorded independently of "Destroy", so the two words may come in either order;
            // UninstallRequested() requires both.
            o.destroyDelete = true;
        } else if (a == "Hide") {
            o.hide = true;
        } else if (a == "Demo") {
            o.demo = true;
        } else if (a == "Beta") {
            o.beta = true;
        } else if (a == "--screenshot-tour" || StartsWith(a, "--screenshot-tour=")) {
            // The '=' in the test above matters: "--screenshot-tourist" doesn't match and ends up
            // among the unknown options.
            value("--screenshot-tour", o.screenshotTour);
        } else if (a == "--help") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (StartsWith(a, "--") && a.size() > 2 && !IsQtOption(a)) {
            // A bare "--", single-dash arguments and unmatched plain words are dropped silently.
            // The prefix test has to precede IsQtOption, which relies on the two dashes.
            o.unknownOptions.push_back(a);
        }
    }
    return o;
}

}  // namespace kt57::gui
