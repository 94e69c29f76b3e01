/*
 * Turns the argument list into option flags in one pass, offering each argument first to the
 * shared emulation options and then to the program's own words.
 */
#include "app/AppOptions.h"

namespace kt57::gui {

namespace {
bool StartsWith(const std::string& s, const std::string& prefix) {
    // The compared length is clamped to the string, so an argument shorter than the prefix simply
    // does not match.
    return s.compare(0, prefix.size(), prefix) == 0;
}
}  // namespace

AppOptions ParseAppOptions(const std::vector<std::string>& args) {
    AppOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const std::string& name, std::string& out) {
            if (StartsWith(a, name + "=")) {
                out = a.substr(name.size() + 1);
            } else if (i + 1 < args.size()) {
                // Advancing i consumes the value, so in "--screenshot-tour Demo" the second word
                // names the folder and does not switch on demo.
                out = args[++i];
            }
            if (out.empty()) o.problems.push_back(name + " needs a value");
        };
        std::string problem;
        const OptionTaken shared = TakeEmulationOption(args, i, o, problem);
        if (shared == OptionTaken::Problem) o.problems.push_back(problem);
        if (shared != OptionTaken::No) continue;
        if (a == "Destroy") {
            o.destroy = true;
        } else if (a == "DestroyDelete") {
            o.destroyDelete = true;
        } else if (a == "Hide") {
            o.hide = true;
        } else if (a == "Demo") {
            o.demo = true;
        } else if (a == "Beta") {
            o.beta = true;
        } else if (a == "--screenshot-tour" || StartsWith(a, "--screenshot-tour=")) {
            value("--screenshot-tour", o.screenshotTour);
        }
    }
    return o;
}

}  // namespace kt57::gui
