/*
 * Installs the GNOME Shell extension for the current user: it checks the arguments, finds the
 * target folder, asks unless --yes was given, and installs. Wrong arguments return kExitUsage,
 * every later failure kExitDeviceFailed with a sentence on err; only the success text goes to out.
 * On systems other than Linux a correct command is refused.
 */
#include "cli/DesktopCommands.h"

#include <iostream>
#include <string>

#if defined(__linux__)
#include "platform/os/wayland/GnomeShellExtension.h"
#endif

namespace kt57::cli {

int RunDesktopCommand(CliContext& context) {
    static const char* kUsage = "kt57ctl: usage: desktop install-gnome-extension [--yes]\n";
    const auto& args = context.args;
    // The empty test must come first, as args[0] is read right after it.
    if (args.empty() || args[0] != "install-gnome-extension" || args.size() > 2 ||
        (args.size() == 2 && args[1] != "--yes")) {
        context.err << kUsage;
        return kExitUsage;
    }
#if defined(__linux__)
    const std::string folder = platform::UserGnomeShellExtensionsFolder();
    if (folder.empty()) {
        context.err << "kt57ctl: desktop: there is no home folder to install the extension into.\n";
        return kExitDeviceFailed;
    }
    const std::string target = folder + "/" + platform::kGnomeShellExtensionUuid;
    // After the check above, a second argument can only be --yes, so the count alone decides
    // whether to ask.
    if (args.size() < 2) {
        context.err
            << "Install the GNOME Shell extension that tells the KT57 utility which program "
               "is in front (it sends the window's process id to the utility, nothing else) "
               "into "
            << target << "? [y/N] ";
        context.err.flush();
        std::string line;
        const bool answered = context.in != nullptr && std::getline(*context.in, line);
        // No answer and a blank line both end as npos, which the next test takes as no.
        const size_t first = answered ? line.find_first_not_of(" \t") : std::string::npos;
        if (first == std::string::npos || (line[first] != 'y' && line[first] != 'Y')) {
            context.err << (answered ? "" : "no (no answer on the input)\n")
                        << "kt57ctl: desktop: the extension was not installed (answer yes, or give "
                           "--yes).\n";
            // Declining is a failure status too, so kExitOk means that the extension was
            // installed.
            return kExitDeviceFailed;
        }
    }
    // Receives the reason for a failure; the message below adds the period.
    std::string why;
    if (!platform::InstallGnomeShellExtension(folder, why,
                                              platform::InstalledGnomeShellVersion())) {
        context.err << "kt57ctl: desktop: " << why << ".\n";
        return kExitDeviceFailed;
    }
    context.out << "Installed the GNOME Shell extension into " << target << ".\n"
                << "Turn it on with \"gnome-extensions enable "
                << platform::kGnomeShellExtensionUuid << "\" after logging in again.\n";
    return kExitOk;
#else
    context.err << "kt57ctl: desktop: GNOME Shell extensions exist on Linux only.\n";
    return kExitDeviceFailed;
#endif
}

}  // namespace kt57::cli
