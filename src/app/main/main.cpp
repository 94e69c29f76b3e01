// kt57: the configuration utility. Everything but main() is the kt57_app library.
#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#if defined(KT57_HAVE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif
#if defined(KT57_HAVE_QTDBUS)
#include <QDBusConnection>
#endif

#include "app/AppOptions.h"
#include "app/Kt57Application.h"
#include "skin/SkinImagePrefetch.h"
#if defined(__linux__)
#include "platform/os/wayland/WaylandSession.h"
#endif
#include "cli/main/Utf8CommandLine.h"

int main(int argc, char** argv) {
    kt57::UseUtf8ForNarrowFileNames();
    // UTF-8 on every system (on Windows from the wide command line).
    std::vector<std::string> args = kt57::Utf8Arguments(argc, argv);
    kt57::gui::AppOptions options = kt57::gui::ParseAppOptions(args);
    if (!options.unknownOptions.empty()) {
        std::fprintf(stderr, "kt57: unknown option \"%s\"; \"kt57 --help\" lists the options.\n",
                     options.unknownOptions.front().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(kt57::gui::AppUsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("kt57 %s\n", KT57_VERSION);
        return 0;
    }
    // The screenshot tour runs on the emulated mouse, so it shows the same thing everywhere.
    if (!options.screenshotTour.empty()) options.emulate = true;

    kt57::gui::AppEnvironment environment;
    // Before Qt starts: the skins of the first windows decode meanwhile.
    environment.imagePrefetch = kt57::gui::Kt57Application::StartImagePrefetch({});

#if defined(KT57_HAVE_FONTCONFIG)
    // Reading the font configuration takes some milliseconds, and Qt would do it when the first
    // font is used; on a helper thread it happens while Qt connects to the display.
    std::thread fontConfiguration([] { FcInit(); });
#endif
#if defined(__linux__)
    // In a Wayland session the windows go through XWayland (see the README).
    kt57::platform::ChooseQtPlatformForSession();
#endif
    // The window class (X11) and app id (Wayland) are the desktop entry's name: set before the
    // first window exists, which is when the platform reads them.
    QCoreApplication::setApplicationName(QString::fromUtf8(kt57::gui::kApplicationId));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(kt57::gui::kApplicationId));
    QApplication app(argc, argv);
    // Now the screen's scale is known: at 2 the prefetch turns to the @2x images.
    if (environment.imagePrefetch) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        environment.imagePrefetch->UseScale(
            kt57::gui::SkinImagePrefetch::ScaleForRatio(screen ? screen->devicePixelRatio() : 1.0));
    }
#if defined(KT57_HAVE_FONTCONFIG)
    fontConfiguration.join();  // normally long done: Qt's own start takes longer
#endif
#if defined(KT57_HAVE_QTDBUS)
    // The accessibility bridge (screen readers) connects to the session bus when the first widget
    // reports to it, and waits for the connection; asked for here, it is there by then.
    std::thread sessionBus([] { QDBusConnection::sessionBus(); });
    struct Joiner {
        std::thread& thread;
        ~Joiner() { thread.join(); }
    } joinSessionBus{sessionBus};
#endif
    // A tray program: hiding the last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    environment.quiet = !options.screenshotTour.empty();
    kt57::gui::Kt57Application kt57app(std::move(options), std::move(environment));
    if (!kt57app.Start()) return kt57app.ExitCode();
    kt57app.SetExitHandler([] { QCoreApplication::quit(); });
    kt57app.FinishStartup();
    if (!kt57app.Options().screenshotTour.empty())
        return kt57app.RunScreenshotTour(QString::fromStdString(kt57app.Options().screenshotTour));
    if (kt57app.ExitRequested()) return 0;
    if (kt57app.Trace().On()) {
        // The first pass of the loop maps the window (the benchmark's "shown").
        QTimer::singleShot(0, [&kt57app] { kt57app.Trace().Mark("first loop pass"); });
    }
    return app.exec();
}
