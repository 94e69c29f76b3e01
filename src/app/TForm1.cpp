#include "app/TForm1.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSessionManager>
#include <QShowEvent>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>

#include "app/AppOptions.h"
#include "app/AppSkinHost.h"
#include "app/AppWindows.h"
#include "app/ConfigFolderGate.h"
#include "app/DialogParents.h"
#include "app/PageShowNotifier.h"
#include "app/ProfileSwitcher.h"
#include "app/StartupTrace.h"
#include "app/StatusLine.h"
#include "app/TFormHint.h"
#include "device/TClassDevice.h"
#include "mouse/AssignmentEditing.h"
#include "mouse/AssignmentMenu.h"
#include "mouse/ProfileFileWatch.h"
#include "mouse/TClassDeviceKT57Mx.h"
#include "mouse/UnsavedEdits.h"
#include "mouse/pages/Kt57Pages.h"
#include "platform/os/Launcher.h"
#include "platform/os/TextTyping.h"
#include "skin/FileStartFolder.h"
#include "skin/SkinConvert.h"
#include "skin/SkinDefinition.h"
#include "skin/TSkinView.h"
#include "support/Autostart.h"
#include "support/LanguageState.h"
#include "support/LanguageTable.h"

#ifndef KT57_VERSION
#error "KT57_VERSION is the project version, given by src/CMakeLists.txt"
#endif

#if defined(__linux__) && QT_CONFIG(xcb) && __has_include(<X11/Xlib.h>)
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#define KT57_X11_DESKTOPS 1
#endif

namespace kt57::gui {

namespace {

#ifdef KT57_X11_DESKTOPS
// Asks the X11 window manager to put a shown top-level window onto the virtual desktop the user
// is on and to activate it (EWMH: _NET_WM_DESKTOP, _NET_ACTIVE_WINDOW), as a pager would: the
// user asked for the window by starting the program again. libX11 is loaded when first needed;
// nothing happens without it, off X11 or with a window manager that keeps no desktops.
void BringToTheUsersDesktop(QWidget& window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display || !window.windowHandle()) return;
    struct Api {
        decltype(&::XInternAtom) internAtom = nullptr;
        decltype(&::XGetWindowProperty) getProperty = nullptr;
        decltype(&::XSendEvent) sendEvent = nullptr;
        decltype(&::XFree) free = nullptr;
        decltype(&::XFlush) flush = nullptr;
        decltype(&::XDefaultRootWindow) root = nullptr;
    };
    static const Api api = [] {
        Api a;
        void* library = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!library) return a;
        a.internAtom = reinterpret_cast<decltype(a.internAtom)>(::dlsym(library, "XInternAtom"));
        a.getProperty =
            reinterpret_cast<decltype(a.getProperty)>(::dlsym(library, "XGetWindowProperty"));
        a.sendEvent = reinterpret_cast<decltype(a.sendEvent)>(::dlsym(library, "XSendEvent"));
        a.free = reinterpret_cast<decltype(a.free)>(::dlsym(library, "XFree"));
        a.flush = reinterpret_cast<decltype(a.flush)>(::dlsym(library, "XFlush"));
        a.root = reinterpret_cast<decltype(a.root)>(::dlsym(library, "XDefaultRootWindow"));
        return a;
    }();
    if (!api.internAtom || !api.getProperty || !api.sendEvent || !api.free || !api.flush ||
        !api.root)
        return;
    const ::Window root = api.root(display);
    const ::Window id = static_cast<::Window>(window.winId());
    // A CARDINAL property of one value; none when it is not there.
    const auto cardinal = [&](::Window w, const char* name) -> std::optional<long> {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom atom = api.internAtom(display, name, False);
        std::optional<long> value;
        if (api.getProperty(display, w, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                            &after, &data) == Success &&
            data && type == XA_CARDINAL && format == 32 && count == 1)
            value = *reinterpret_cast<long*>(data);
        if (data) api.free(data);
        return value;
    };
    const auto ask = [&](const char* message, long l0, long l1) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = id;
        e.xclient.message_type = api.internAtom(display, message, False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = l0;
        e.xclient.data.l[1] = l1;
        api.sendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    };
    const std::optional<long> current = cardinal(root, "_NET_CURRENT_DESKTOP");
    const std::optional<long> on = cardinal(id, "_NET_WM_DESKTOP");
    // 0xFFFFFFFF: shown on every desktop already.
    if (current && on && *on != *current && *on != 0xFFFFFFFFL) ask("_NET_WM_DESKTOP", *current, 2);
    ask("_NET_ACTIVE_WINDOW", 2, CurrentTime);
    api.flush(display);
}
#endif

constexpr uint32_t kTickMs = 10000;
// OnTick falls back to this interval when the moment is bad; it stays in force until
// RestartLightingTick sets kTickMs again.
constexpr uint32_t kTickRetryMs = 1000;
constexpr int kPageGroup = 0;

// Import and export pass the same kind, so they share one remembered start folder.
constexpr const char* kProfileFileKind = "profile";
// A write that takes longer shows its progress.
constexpr uint32_t kProgressAfterMs = 300;
// The bar is made by StyleElements and shared: the firmware update uses it, and a long write
// started by the user borrows it.
constexpr const char16_t* kProgressElement = u"Update FW ProgressBar";

// The page skins of a device, each a skin of its own drawn on the main window at "Page Pos".
// This factory has no page logic; the pages of a device class bring their own.
class MainPageSkinFactory : public PageSkinFactory {
  public:
    MainPageSkinFactory(SkinHost& host, QWidget* form) : host_(host), form_(form) {}
    // Must run before CreatePageSkin, which places a new skin at the origin held at that moment;
    // BuildMainWindow sets it before its loop over the devices.
    void SetOrigin(int left, int top) {
        left_ = left;
        top_ = top;
    }
    std::unique_ptr<SkinView> CreatePageSkin(int, const std::string& skinsFolder,
                                             const std::string& iniName, SkinView*) override {
        // The ini name may hold backslashes as separators; they become slashes, so that "a\b.ini"
        // is opened as "a/b.ini".
        std::string ini = iniName;
        std::replace(ini.begin(), ini.end(), '\\', '/');
        auto skin =
            TSkin::CreateSkin(host_, skinsFolder, ini, form_, nullptr, nullptr, left_, top_);
        if (!skin) return nullptr;
        // All page skins lie at the same origin on the form, so each starts hidden; otherwise the
        // last one made would cover the others.
        if (skin->ImageControl()) skin->ImageControl()->hide();
        TSkinView::Options view;
        view.pageGroup = kPageGroup;
        return std::make_unique<TSkinView>(std::move(skin), std::move(view));
    }

  private:
    // Host and form are borrowed and must outlive the factory; the form is the window that owns
    // it.
    SkinHost& host_;
    QWidget* form_;
    int left_ = 0;
    int top_ = 0;
};

// Text styles of the main window's elements: size, four colours, bold, alignment.
struct ElementStyle {
    const char16_t* name;
    int size;
    // Colours are 0x00BBGGRR: 0xFBB720, the accent, is blue 0xFB, green 0xB7 and red 0x20, and
    // 0x00FFFF is yellow.
    uint32_t normal, over, down, disabled;
    bool bold;
    // Passed on to the skin as it stands; -1 is left aligned, as in the status line.
    int alignment;
    bool caption;  // never reacts to the mouse
};

// A row whose element the skin lacks is skipped by StyleElements. Caption rows repeat one colour
// four times. "Update Tool" does so too but is no caption, because it must take clicks.
constexpr ElementStyle kStyles[] = {
    {u"Language", 11, 0xC0C0C0, 0xFFFFFF, 0xFBB720, 0xC0C0C0, true, 0, false},
    {u"Page1", 14, 0xC0C0C0, 0xFFFFFF, 0xFFFFFF, 0x323232, true, 0, false},
    {u"Page2", 14, 0xC0C0C0, 0xFFFFFF, 0xFFFFFF, 0x323232, true, 0, false},
    {u"Page3", 14, 0xC0C0C0, 0xFFFFFF, 0xFFFFFF, 0x323232, true, 0, false},
    {u"Page4", 14, 0xC0C0C0, 0xFFFFFF, 0xFFFFFF, 0x323232, true, 0, false},
    {u"Profile Select", 14, 0xC0C0C0, 0xFFFFFF, 0xFFFFFF, 0x323232, true, 0, false},
    {u"Profile Management", 14, 0x808080, 0xC0C0C0, 0xFBB720, 0x323232, true, 0, false},
    {u"Device Caption1", 10, 0x808080, 0x808080, 0x808080, 0x808080, true, 0, true},
    {u"Device Caption", 10, 0x808080, 0x808080, 0x808080, 0x808080, true, 1, true},
    {u"Page Caption", 10, 0x808080, 0x808080, 0x808080, 0x808080, true, -1, true},
    {u"Device Select Popup", 14, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x808080, true, 0, false},
    {u"SW/FW Version", 10, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, true, -1, true},
    {u"SW Version", 10, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, true, 0, true},
    {u"HW Version", 10, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, true, 0, true},
    {u"Not Support Caption", 14, 0x00FFFF, 0x00FFFF, 0x00FFFF, 0x00FFFF, true, 0, true},
    {u"Ok", 14, 0xC0C0C0, 0xFFFFFF, 0xFFFFFF, 0x323232, true, 0, false},
    {u"Apply", 14, 0xC0C0C0, 0xFFFFFF, 0xFFFFFF, 0x323232, true, 0, false},
    {u"Cancel", 14, 0xC0C0C0, 0xFFFFFF, 0xFFFFFF, 0x323232, true, 0, false},
    {u"Reset", 14, 0xC0C0C0, 0xFFFFFF, 0xFFFFFF, 0x323232, true, 0, false},
    {u"RESET DEFAULT", 14, 0xC0C0C0, 0xFFFFFF, 0xFFFFFF, 0x323232, true, 0, false},
    {u"Import", 11, 0xC0C0C0, 0xFFFFFF, 0xFFFFFF, 0x323232, true, 0, false},
    {u"Export", 11, 0xC0C0C0, 0xFFFFFF, 0xFFFFFF, 0x323232, true, 0, false},
    {u"Update Tool", 7, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, false, 0, false},
    {u"Update Button", 11, 0x00FFFF, 0xC0C0C0, 0xFFFFFF, 0x323232, true, 0, false},
    {u"Light Sync", 14, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x323232, true, 0, false},
    {u"Web", 11, 0x808080, 0xC0C0C0, 0xFBB720, 0x808080, true, 0, false},
};

// The position in this table is the page number. RebuildPageTabs gives the tab elements these
// names back, so clicks, checks and the toggle group depend on the same spelling.
constexpr const char16_t* kPageTabs[4] = {u"Page1", u"Page2", u"Page3", u"Page4"};

}  // namespace

TForm1::TForm1(MainWindowServices services)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Window), s_(std::move(services)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Under native Wayland the dialogs open over this window, not as windows of their own.
    qApp->installEventFilter(new DialogParents(*this, DialogParents::PlatformIsWayland()));
    menuChooser_ = [this](QMenu* menu, QPoint pos) { return s_.menus.Popup(menu, pos); };
    tickTimer_ = s_.loop.CreateTimer();
    status_ = std::make_unique<StatusLine>(s_.loop);
    status_->SetClearedHandler([this] {
        if (!writeProgressShown_ || userWrite_) return;
        writeProgressShown_ = false;
        if (TSkin* skin = MainSkin()) skin->SetPercentageRange(kProgressElement, 0, 100, 0);
    });
    startFolders_ = std::make_unique<FileStartFolder>(
        s_.configFolder,
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString(),
        QDir::homePath().toStdString());
    gate_ = std::make_unique<ConfigFolderGate>(s_.loop, std::filesystem::u8path(s_.configFolder));
    gate_->SetWaitingHandler([this](const std::string& sentence) {
        status_->Show(QString::fromStdString(sentence).toStdU16String(), false);
        // The window keeps drawing, but starts nothing else meanwhile.
        if (!waitLockedUi_) {
            waitLockedUi_ = true;
            s_.host.EnableUserInterface(false);
        }
    });
    gate_->SetWaitEndedHandler([this] {
        if (!waitLockedUi_) return;
        waitLockedUi_ = false;
        s_.host.EnableUserInterface(true);
    });
    gate_->SetGaveUpHandler([this](const std::string& sentence) {
        const std::u16string text = QString::fromStdString(sentence).toStdU16String();
        status_->Show(text, true);
        if (hint_) hint_->ShowMessageBox("skin_message_hint.ini", text, u"");
    });
    watch_ = std::make_unique<ProfileFileWatch>(s_.registry);
    watch_->SetAsker([this](int profile) {
        if (!hint_) return ProfileFileWatch::Choice::kKeepOurs;
        const int answer = hint_->AskKeepOrTake(s_.host.LanguageText(kTextChangedElsewhere),
                                                s_.registry.ProfileMenuText(profile),
                                                s_.host.LanguageText(kTextChangedElsewhereChoices));
        return answer == TFormHint::kAnswerTake ? ProfileFileWatch::Choice::kTakeTheirs
                                                : ProfileFileWatch::Choice::kKeepOurs;
    });
    watch_->SetTakenHandler([this] {
        for (int i = 0; i < s_.registry.DeviceCount(); ++i)
            if (auto* mouse = dynamic_cast<TClassDeviceKT57Mx*>(s_.registry.DeviceAt(i)))
                if (Kt57PageView* pages = mouse->PageView()) pages->RedrawPages();
        RefreshProfileMenu();
    });
    watchTimer_ = s_.loop.CreateTimer();
    watchTimer_->SetInterval(kWatchMs);
    watchTimer_->SetHandler([this] { WatchFolder(); });
    tickTimer_->SetInterval(kTickMs);
    tickTimer_->SetHandler([this] { OnTick(); });
    if (!s_.pageFactory) {
        ownPageFactory_ = std::make_unique<MainPageSkinFactory>(s_.skinHost, this);
        s_.pageFactory = ownPageFactory_.get();
    }
    languageMenu_ = s_.menus.CreatePopupMenu(this);
    profileMenu_ = s_.menus.CreatePopupMenu(this);
    BuildAssignmentMenu();
#ifndef QT_NO_SESSIONMANAGER
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The desktop session ends, and the program with it: edits would be lost. Asked where
        // the desktop lets a program ask; going back asks the desktop not to end the session.
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            if (!HasUnsavedEdits()) return;
            const bool go = SessionMayEnd(manager.allowsInteraction());
            manager.release();
            if (!go) manager.cancel();
        });
    }
#endif
}

// Does nothing more when Shutdown has already run. Otherwise it must run here, in the body, while
// the members that Shutdown uses still exist.
TForm1::~TForm1() {
    Shutdown();
}

// Each pointer may be null and is tested where it is used. Without the hint window nothing can be
// asked: MayLeaveEdits lets every action go on, and ShowQuestion answers with the other button.
void TForm1::SetWindows(MacroManagerWindow* macro, TFormHint* hint, EditDialogWindow* edit,
                        UpdateWindow* update) {
    macro_ = macro;
    hint_ = hint;
    edit_ = edit;
    update_ = update;
}

void TForm1::Trace(const char* step) {
    if (trace_) trace_->Mark(step);
}

// The registry owns the main skin, so the pointer is fetched anew for each use instead of being
// kept. Callers test it for null, since several of them can run before BuildMainWindow.
TSkin* TForm1::MainSkin() const {
    return SkinOf(s_.registry.MainSkin());
}

// ---- start-up ---------------------------------------------------------------------------------

void TForm1::BuildLanguageMenu() {
    languageMenu_->clear();
    // Fetched once, because PrepareTables asks for font names one at a time through the function
    // below, which compares them without regard to case.
    const QStringList families = QFontDatabase::families();
    s_.language.PrepareTables([&families](std::u16string_view name) {
        return families.contains(QString::fromStdU16String(std::u16string(name)),
                                 Qt::CaseInsensitive);
    });
    for (int i = 0; i < kLanguageTableCount; ++i) {
        const LanguageTable& table = s_.language.Table(i);
        QAction* a = languageMenu_->addAction(
            ToQString(MenuCaption(std::u16string(table.entries[kLanguageEntryOwnName]))));
        // The tag is the table's language index, which the "Language" action hands to SetLanguage.
        a->setData(table.languageIndex);
    }
}

void TForm1::LoadIcons() {
    // File names are appended to the folder directly, so it must end in a slash. That is why one
    // is added below: cleanPath turns "/x/skins/.." into "/x", and the icon is then looked for as
    // "/x/Icon.ico".
    QString folder = QString::fromStdString(s_.programFolder);
    // An installed copy keeps the icons in its data folder, beside the skins folder.
    if (!QFileInfo::exists(folder + "Icon.ico") && !s_.skinsFolder.empty())
        folder = QDir::cleanPath(QString::fromStdString(s_.skinsFolder) + "/..") + '/';
    // When the file is missing the icon stays null, and SetTrayState then shows the normal icon in
    // the unplugged state too.
    if (QFileInfo::exists(folder + "IconUnplug.ico"))
        unpluggedIcon_ = QIcon(folder + "IconUnplug.ico");
    if (QFileInfo::exists(folder + "Icon.ico")) {
        normalIcon_ = QIcon(folder + "Icon.ico");
        if (!normalIcon_.isNull()) QApplication::setWindowIcon(normalIcon_);
    }
}

void TForm1::CreateTray() {
    trayMenu_ = s_.menus.CreatePopupMenu(this);
    configAction_ = trayMenu_->addAction(QStringLiteral("Config"));
    trayMenu_->setDefaultAction(configAction_);
    trayMenu_->addSeparator();
    // "Start with the desktop": the state is the autostart entries themselves, read each time
    // the menu opens, since the user or the desktop's settings may change them meanwhile.
    autostartAction_ = trayMenu_->addAction(QStringLiteral("Start with the desktop"));
    autostartAction_->setCheckable(true);
    connect(trayMenu_, &QMenu::aboutToShow, this, [this] {
        autostartAction_->setChecked(IsAutostartEnabled(AutostartPlaces::FromProcess()));
    });
    connect(autostartAction_, &QAction::triggered, this, [this](bool on) {
        std::string error;
        if (!SetAutostartEnabled(AutostartPlaces::FromProcess(), on,
                                 QCoreApplication::applicationFilePath().toStdString(), &error)) {
            qWarning("kt57: %s", error.c_str());
        }
        autostartAction_->setChecked(IsAutostartEnabled(AutostartPlaces::FromProcess()));
    });
    exitAction_ = trayMenu_->addAction(QStringLiteral("Exit"));
    checkUpdateSeparator_ = trayMenu_->addSeparator();
    checkUpdateAction_ = trayMenu_->addAction(QStringLiteral("Check Update"));
    // The menu shows "Config", a separator and "Exit"; "Check Update" stays hidden.
    checkUpdateAction_->setVisible(false);
    checkUpdateSeparator_->setVisible(false);
    checkUpdateAction_->setEnabled(false);
    connect(configAction_, &QAction::triggered, this, [this] { ShowMainWindow(true, false); });
    connect(exitAction_, &QAction::triggered, this, [this] {
        // A hidden window keeps its edits too: an exit would drop them.
        if (MayLeaveEdits()) RequestExit();
    });
    connect(checkUpdateAction_, &QAction::triggered, this, [this] {
        if (update_ && !update_->IsUpdateWindowVisible()) update_->RecountUpdates();
    });

    tray_ = new QSystemTrayIcon(this);
    tray_->setToolTip(QString::fromUtf8(kApplicationTitle));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r != QSystemTrayIcon::DoubleClick) return;
        if (configAction_->isEnabled())
            ShowMainWindow(true, false);
        else if (startupComplete_)
            TellNoMouse(false);
    });
    SetTrayState(0);
    if (TrayAvailable()) tray_->show();
}

bool TForm1::TrayAvailable() const {
    return trayAvailable_ ? trayAvailable_() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TForm1::TellNoMouse(bool atStart) {
    if (!startupComplete_ || shutDown_ || s_.registry.IsAnyDeviceListed(false)) return;
    const std::u16string title = s_.host.LanguageText(kTextNoMouseTitle);
    const std::u16string message = s_.host.LanguageText(kTextNoMouseMessage);
#if defined(__linux__)
    const std::u16string what = s_.host.LanguageText(kTextNoMouseAccess);
#else
    const std::u16string what = s_.host.LanguageText(kTextNoMouseTryWithout);
#endif
    if (atStart && tray_ && TrayAvailable()) {
        // Said once; the icon (the unplugged one) stays where the user can find it.
        if (noMouseBalloonShown_) return;
        noMouseBalloonShown_ = true;
        const QString text = ToQString(message) + "\n" + ToQString(what);
        balloons_.push_back(ToQString(title) + "\n" + text);
        tray_->showMessage(ToQString(title), text, QSystemTrayIcon::Information, 15000);
        return;
    }
    if (!hint_) return;
    if (noMouseNoticeOpen_) {
        // Asked for again (a second start): the open notice comes to the front.
        hint_->raise();
        hint_->activateWindow();
        return;
    }
    if (hint_->IsOpen()) return;
    noMouseNoticeOpen_ = true;
    noMouseNoticeClosedByArrival_ = false;
    hint_->ShowMessageBox("skin_message_hint.ini", message, title, what);
    noMouseNoticeOpen_ = false;
    // The mouse came while the notice was open: what the user waited for is shown.
    if (noMouseNoticeClosedByArrival_ && !isVisible()) ShowMainWindow(true, false);
}

bool TForm1::BuildMainWindow() {
    deviceMenu_ = s_.menus.CreatePopupMenu(this);
    if (!deviceMenu_) return false;
    s_.registry.FreeDeviceSkins();
    pages_.clear();
    auto skin = TSkin::CreateSkin(
        s_.skinHost, s_.skinsFolder, "skin_main.ini", this, nullptr,
        [this](TSkin& sk, TSkinButton& e) { OnMainElement(sk, e); }, 0, 0);
    if (!skin) {
        buildFailure_ = SkinLoadProblem(s_.skinsFolder, "skin_main.ini");
        if (buildFailure_.empty())
            buildFailure_ =
                "the main window's skin " + s_.skinsFolder + "skin_main.ini was not made";
        return false;
    }
    Trace("main skin");
    TSkin* main = skin.get();
    s_.registry.SetMainSkin(std::make_unique<TSkinView>(std::move(skin), TSkinView::Options{}));
    const QRect desk = s_.skinHost.AvailableScreen(this);
    main->PlaceWindow(desk.left(), desk.top(), desk.right() + 1, desk.bottom() + 1, true, 0xFFFFFF);

    // The pages load the profile files: under the lock, after which the files are known as
    // ours. Start-up goes on when another program keeps the lock (nothing is asked of the user
    // before the window exists).
    const bool locked = gate_->Enter(ConfigFolderGate::kUserBound, /*tell=*/false);
    struct StepEnd {
        TForm1& form;
        bool locked;
        ~StepEnd() {
            form.watch_->AdoptFiles(false);
            if (locked) form.gate_->Leave();
        }
    } stepEnd{*this, locked};
    if (TSkinButton* pos = main->FindElement(u"Page Pos")) {
        const int left = pos->bounds.left;
        const int top = pos->bounds.top;
        main->SetVisible(u"Page Pos", false);
        if (ownPageFactory_)
            static_cast<MainPageSkinFactory*>(ownPageFactory_.get())->SetOrigin(left, top);
        for (int i = 0; i < s_.registry.DeviceCount(); ++i) {
            TClassDevice* device = s_.registry.DeviceAt(i);
            if (!device) continue;
            s_.loop.ProcessMessages();
            PageSkinFactory* factory = s_.pageFactory;
            // The mouse's pages carry their logic; they draw on this window at "Page Pos".
            if (auto* mouse = dynamic_cast<TClassDeviceKT57Mx*>(device);
                mouse && !mouse->PageView()) {
                auto pages = std::make_unique<Kt57Pages>(*mouse, s_.host, *this, s_.skinHost, this);
                pages->SetPagePosition(left, top);
                factory = pages.get();
                pages_.push_back(std::move(pages));
            }
            // Every page the device shows, on its own or through a tab, checks its tab.
            PageShowNotifier notifier(*factory, *device, [this](const TClassDevice& d, int page) {
                OnPageShown(d, page);
            });
            if (device->CreatePageSkins(s_.skinsFolder, s_.registry.MainSkin(), &notifier) == 0) {
                // The mouse's page skins are known by name: the one that does not load is told.
                if (dynamic_cast<TClassDeviceKT57Mx*>(device))
                    for (const char* page : kKt57PageSkinFiles)
                        if (buildFailure_.empty())
                            buildFailure_ = SkinLoadProblem(s_.skinsFolder, page);
                if (buildFailure_.empty())
                    buildFailure_ = "the page skins of " +
                                    QString::fromStdU16String(device->DisplayName()).toStdString() +
                                    " in " + s_.skinsFolder + " were not made";
                return false;
            }
            Trace("page skins of a device");
        }
    }
    StyleElements();
    status_->SetSkin(main);
    for (int i = 0; i < s_.registry.DeviceCount(); ++i)
        if (auto* mouse = dynamic_cast<TClassDeviceKT57Mx*>(s_.registry.DeviceAt(i)))
            mouse->SetWriteProgress([this](int done, int total) { OnWriteProgress(done, total); });
    profileMenu_->clear();
    for (int p = 0; p < kProfileCount; ++p) {
        QAction* a =
            profileMenu_->addAction(ToQString(MenuCaption(s_.registry.ProfileMenuText(p))));
        a->setData(p);
    }
    return true;
}

void TForm1::StyleElements() {
    TSkin* skin = MainSkin();
    if (!skin) return;
    for (const ElementStyle& st : kStyles) {
        TSkinButton* e = skin->FindElement(st.name);
        if (!e) continue;
        skin->SetTextLayoutColours(st.name, e->caption,
                                   {.alignment = st.alignment,
                                    .size = st.size,
                                    .normal = st.normal,
                                    .over = st.over,
                                    .down = st.down,
                                    .disabledColour = st.disabled,
                                    .styleSet = static_cast<uint8_t>(st.bold ? kBold : 0),
                                    .disabled = st.caption,
                                    .wordWrap = e->wordWrap,
                                    .fitText = e->fitText});
    }
    skin->SetEnabled(u"Update Button", false);
    skin->MakePicture(u"Device Image", u"");
    skin->MakeToggleGroup({u"Page1", u"Page2", u"Page3", u"Page4"}, 0);
    for (int i = 0; i < 4; ++i)
        pageTabElements_[static_cast<size_t>(i)] = skin->FindElement(kPageTabs[i]);
    skin->SetVisible({u"Page1", u"Page2", u"Page3", u"Page4"}, false);
    skin->MakePercentage(u"Update FW ProgressBar", 0, 100, 0, 0, false, false);
    // There is no help and no website to open: their buttons would do nothing.
    skin->SetVisible({u"Help", u"Web"}, false);
}

void TForm1::FinishStartup() {
    if (s_.loop.IsTerminating() || !windowCreated_) return;
    ApplyLanguageFont();
    ApplyLanguageTexts();
    Trace("language font and texts");
    if (tray_) tray_->setContextMenu(trayMenu_);
    startupComplete_ = true;
    s_.registry.SetStartupComplete(true);
    s_.registry.ConnectController();
    if (platform::HidController* c = s_.host.HidController()) {
        // Attachments read the mouse and the profile files: each device change is a step.
        c->SetDeviceChangeHandler([this] { DeviceChange(); });
        deviceHandlerInstalled_ = true;
        c->Enumerate();
    }
    Trace("enumeration");
    DeviceChange();
    Trace("devices attached");
    watching_ = true;
    watchTimer_->Start();
    if (checkUpdateAction_) checkUpdateAction_->setEnabled(true);
    if (tray_) tray_->setVisible(TrayAvailable());
    tickTimer_->SetInterval(kTickMs);
    tickTimer_->Start();
    if (update_) update_->RecountUpdates();
    // A user's start that finds no mouse is never mute, nor invisible where there is no tray.
    // Once start-up has returned: the notice box waits for its answer.
    if (!startedHidden_ && !s_.registry.IsAnyDeviceListed(false))
        QTimer::singleShot(0, this, [this] { TellNoMouse(true); });
}

void TForm1::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    tickTimer_->Stop();
    watchTimer_->Stop();
    if (deviceHandlerInstalled_) {
        // Device changes after the window go to the registry itself again.
        deviceHandlerInstalled_ = false;
        if (platform::HidController* c = s_.host.HidController())
            c->SetDeviceChangeHandler(
                [&registry = s_.registry] { registry.HidCtrlDeviceChange(); });
    }
    status_->SetSkin(nullptr);
    for (int i = 0; i < s_.registry.DeviceCount(); ++i)
        if (auto* mouse = dynamic_cast<TClassDeviceKT57Mx*>(s_.registry.DeviceAt(i)))
            mouse->SetWriteProgress(nullptr);
    if (s_.switcher) s_.switcher->SetShellHook(false, true);
    s_.host.SetKeyboardHook(false);
    // Page skins draw on this window: they go before it.
    s_.registry.FreeDeviceSkins();
    // The pages detach from their mice here, while the mice still exist.
    pages_.clear();
    if (uninstallRequested_) s_.registry.DeleteDeviceFiles();
    s_.registry.SetMainWindow(nullptr);
    if (tray_) tray_->hide();
}

void TForm1::RequestExit() {
    // Must be set before close(), since closeEvent reads it to tell leaving the program from
    // hiding to the tray.
    exitFlag_ = 1;
    close();
}

bool TForm1::OnInstanceMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
    if (lParam != static_cast<int64_t>(kMessageCheckWord)) return false;
    if (message == kMsgInstanceExit && (wParam == kWordPlain || wParam == kWordUninstall)) {
        const bool uninstall = wParam == kWordUninstall;
        if (!hint_ || !HasUnsavedEdits()) {
            if (uninstall) uninstallRequested_ = true;
            RequestExit();
            return true;
        }
        // The question runs its own loop: not inside the handler of the message's connection.
        if (exitQuestionNote_) exitQuestionNote_("asking");
        QTimer::singleShot(0, this, [this, uninstall] { ExitOnRequest(uninstall); });
        return true;
    }
    if (message == kMsgInstanceShow && wParam == kWordPlain) {
        if (!startupComplete_ || !windowCreated_) return true;
        if (s_.registry.IsAnyDeviceListed(false))
            ShowMainWindow(true, false);
        else  // the notice waits for its answer: not inside the connection's handler
            QTimer::singleShot(0, this, [this] { TellNoMouse(false); });
        return true;
    }
    return false;
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (watching_ && !shutDown_ && !watchTimer_->IsRunning()) watchTimer_->Start();
}

void TForm1::ExitOnRequest(bool uninstall) {
    // A request that comes while the question of an earlier one is open waits for its answer.
    if (shutDown_ || exitFlag_ != 0 || exitQuestionOpen_) return;
    exitQuestionOpen_ = true;
    const bool go = MayLeaveEdits();
    exitQuestionOpen_ = false;
    if (!go) {
        if (exitQuestionNote_) exitQuestionNote_("kept");
        return;
    }
    if (exitQuestionNote_) exitQuestionNote_("");
    if (uninstall) uninstallRequested_ = true;
    RequestExit();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Closed by the close button, "Cancel", the window system (Alt+F4, a task bar): the window
    // only goes to the tray, so nothing is asked.
    s_.host.SetKeyboardHook(false);
    CloseWindows(false);
    // Neither a hide nor an exit reads the profile files again: the edits of a hidden window stay
    // in memory until the next "Apply" (or "Reset"), as the other profiles' edits do. Both only
    // stop the devices' timers and end the preview, so the mouse shows what it holds. Neither
    // waits for nor stops at another program's lock.
    const auto leave = [this] {
        for (int i = 0; i < s_.registry.DeviceCount(); ++i)
            if (TClassDevice* d = s_.registry.DeviceAt(i)) d->Leave(true);
    };
    if (!RunFolderStep(leave, StepKind::kReloads, /*background=*/true)) leave();
    if (exitFlag_ == 0) {
        // Closing only hides the window to the tray; the program keeps running.
        hide();
        event->ignore();
        return;
    }
    event->accept();
    hide();
    if (exitHandler_) exitHandler_();
}

// ---- tray and showing ---------------------------------------------------------------------------

void TForm1::SetTrayState(int state) {
    if (state < 0) state = s_.registry.IsAnyDeviceListed(false) ? 1 : 0;
    const bool normal = state > 0 || unpluggedIcon_.isNull();
    trayNormal_ = state > 0;
    if (tray_) {
        const QIcon& icon = normal ? normalIcon_ : unpluggedIcon_;
        // Missing icon files leave the application's own icon.
        tray_->setIcon(icon.isNull() ? QApplication::windowIcon() : icon);
    }
    if (configAction_) configAction_->setEnabled(state > 0);
    if (state == 0) hide();
    if (state > 0 && noMouseNoticeOpen_ && hint_) {
        noMouseNoticeClosedByArrival_ = true;
        hint_->CloseBox();
    }
}

void TForm1::ShowOnFirstConnection() {
    // The wish counts for the first connection only. Later calls pass false, which refreshes the
    // devices but leaves a hidden window hidden.
    ShowMainWindow(showOnFirstConnection_, false);
    showOnFirstConnection_ = false;
}

void TForm1::ShowMainWindow(bool show, bool force) {
    if (!startupComplete_ || showing_ || !configAction_ || !configAction_->isEnabled()) return;
    showing_ = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{showing_};

    Trace("show requested");
    if (!show) show = isVisible();
    s_.registry.RefreshSkins();
    if (!s_.registry.IsAnyDeviceListed(false)) return;
    bool visibleAfterSelect = false;
    bool selected = false;
    if (force || !isVisible()) {
        if (!show && isVisible()) hide();
        const bool reloaded = RunFolderStep(
            [this, show] {
                for (int i = 0; i < s_.registry.DeviceCount(); ++i)
                    if (TClassDevice* d = s_.registry.DeviceAt(i)) d->ReloadSettings(show);
            },
            StepKind::kReloads);
        if (!reloaded) return;
        if (!s_.registry.SelectDevice(s_.registry.CurrentDeviceIndex(), true)) {
            s_.registry.SelectNextDevice();
        } else {
            selected = true;
            visibleAfterSelect = isVisible();
        }
    }
    Trace("settings reloaded, device selected");
    if (show) {
        if (TSkin* skin = MainSkin()) skin->Repaint(true);
        showNormal();
        Trace("main window shown");
        raise();
        activateWindow();
#ifdef KT57_X11_DESKTOPS
        // A window left on another virtual desktop comes to the one the user is on.
        if (QGuiApplication::platformName() == QLatin1String("xcb")) BringToTheUsersDesktop(*this);
#endif
        SyncActivation();
        if (!(selected && visibleAfterSelect)) {
            for (int round = 0; round < 100 && !s_.skinHost.IsForeground(this); ++round) {
                // Rounds of 10 ms: the loop sleeps until an event or the round's end, then the
                // foreground is looked at again.
                const uint32_t start = s_.loop.TickCount();
                for (;;) {
                    QCoreApplication::processEvents();
                    const uint32_t waited = s_.loop.TickCount() - start;
                    if (waited >= 10 || s_.skinHost.IsForeground(this)) break;
                    s_.loop.WaitForMessages(10 - waited);
                }
                if (!s_.registry.IsAnyDeviceListed(false)) return;
                SyncActivation();
            }
        }
        s_.registry.SelectDevice(s_.registry.CurrentDeviceIndex(), false);
    }
    s_.registry.SendTickReport(-1);
}

void TForm1::SyncActivation() {
    // Hidden while it still had the focus (a question box closing as the window went to the
    // tray), the window may get the focus back without a new focus event: Qt's focus window is
    // this window, yet no widget is active, and the skin, which follows the active window, would
    // take no input. The widgets are told what the focus window already says.
    QWindow* handle = windowHandle();
    if (handle && isVisible() && QGuiApplication::focusWindow() == handle && !isActiveWindow())
        QApplication::setActiveWindow(this);
}

// ---- pages, tabs, profiles ---------------------------------------------------------------------

void TForm1::ShowPage(int index) {
    // Edit fields lie over the elements of a page and would stay above the next one.
    HideEditControls(this);
    TClassDevice* device = s_.registry.CurrentDevice();
    // A negative index means the page the device is on: the requested page if there is one, else
    // the current one. SetLanguage uses this to renew the caption. Without a device the index
    // stays negative and the test below ends the call.
    if (index < 0 && device)
        index = device->requestedPage >= 0 ? device->requestedPage : device->currentPage;
    TSkin* skin = MainSkin();
    if (!skin || index < 0 || index > 3 || !device) return;
    device->SelectPage(index);
    if (!skin->IsChecked(kPageTabs[index])) skin->SetChecked(kPageTabs[index], true);
    skin->SetText(u"Page Caption", s_.host.LanguageText(s_.registry.PageCaptionText(index)));
}

void TForm1::OnPageShown(const TClassDevice& device, int page) {
    // Called for the pages of every device, also while BuildMainWindow makes them; only the
    // current device may move the tabs and the caption.
    if (&device != s_.registry.CurrentDevice() || page < 0 || page > 3) return;
    TSkin* skin = MainSkin();
    if (!skin) return;
    // A tab that is hidden for this device is renamed and so not found: nothing is checked.
    if (!skin->IsChecked(kPageTabs[page])) skin->SetChecked(kPageTabs[page], true);
    skin->SetText(u"Page Caption", s_.host.LanguageText(s_.registry.PageCaptionText(page)));
}

// Must run when the current device changes, since the number of tabs depends on it. It works on
// the kept element pointers because names change here.
void TForm1::RebuildPageTabs() {
    TSkin* skin = MainSkin();
    TClassDevice* device = s_.registry.CurrentDevice();
    if (!skin || !device) return;
    // Lighting sync takes one tab of its own: three pages and sync give 4 tabs, while four pages
    // and sync give 5 and are cut to the 4 that exist.
    int n = device->PageTable() + (device->TakesPartInLightingSync() ? 1 : 0);
    n = std::min(n, 4);
    // Hidden under the names they have at this moment, so this must come before the renaming; an
    // element found under no name would keep its old visibility.
    for (TSkinButton* e : pageTabElements_)
        if (e) skin->SetVisible(e->name, false);
    for (int i = 0; i < 4; ++i) {
        TSkinButton* e = pageTabElements_[static_cast<size_t>(i)];
        if (!e) continue;
        if (i < n) {
            // The name goes back first, because SetVisible finds the element by it.
            e->name = kPageTabs[i];
            skin->SetVisible(e->name, true);
        } else {
            // Renamed, so a lookup by the tab's own name (clicks, checks) no longer finds it.
            e->name = u"[Orb-Remove-Page-" + QString::number(i).toStdU16String() + u"]";
        }
        // Passes the element itself, so that a renamed tab gets its text too.
        skin->SetText(*e, s_.host.LanguageText(s_.registry.PageTabText(i)));
    }
    skin->Redraw({}, false);
}

void TForm1::RefreshProfileMenu() {
    TClassDevice* device = s_.registry.CurrentDevice();
    // Without a device this is -1: no entry becomes the default, and the text for -1 is asked of
    // the registry. The default entry is what marks the shown profile in the menu.
    const int shown = device ? device->shownProfile : -1;
    QAction* defaultAction = nullptr;
    const auto actions = profileMenu_->actions();
    for (int j = 0; j < actions.size(); ++j) {
        actions[j]->setText(ToQString(MenuCaption(s_.registry.ProfileMenuText(j))));
        if (j == shown) defaultAction = actions[j];
    }
    profileMenu_->setDefaultAction(defaultAction);
    if (TSkin* skin = MainSkin())
        skin->SetText(u"Profile Select", s_.registry.ProfileMenuText(shown));
}

// ---- update tool and progress
// --------------------------------------------------------------------

void TForm1::SetUpdateCount(int count) {
    // Stored before the skin is looked for, so that the number is kept when there is no skin yet.
    // UpdateToolState runs last, because it builds the hint and the enabling from this number.
    updateCount_ = count;
    TSkin* skin = MainSkin();
    if (!skin) return;
    if (count <= 0) {
        skin->SetElementImages(u"Update Tool", s_.skinsFolder, "Main_UpdateToolButton_normal.bmp",
                               "Main_UpdateToolButton_over.bmp", "Main_UpdateToolButton_down.bmp",
                               "", false);
        skin->SetText(u"Update Tool", u"");
    } else {
        skin->SetElementImages(u"Update Tool", s_.skinsFolder, "Main_UpdateToolButton-1_normal.bmp",
                               "Main_UpdateToolButton-1_over.bmp",
                               "Main_UpdateToolButton-1_down.bmp", "", false);
        skin->SetText(u"Update Tool", QString::number(count).toStdU16String());
        skin->SetEnabled(u"Update Tool", true);
    }
    UpdateToolState();
}

void TForm1::UpdateToolState() {
    TSkin* skin = MainSkin();
    if (!skin) return;
    std::u16string hint = s_.host.LanguageText(kTextVersionUpdate);
    if (updateCount_ > 0) hint += u"\n" + s_.host.UpdateListText(-1);
    skin->SetHint(u"Update Tool", hint, true, false);
    skin->SetText(u"Update Button", s_.host.LanguageText(kTextUpdate));
    TClassDevice* device = s_.registry.CurrentDevice();
    const bool usable = device && device->IsUsable();
    // Offers make the tool useful even without a device; a usable device does so without offers,
    // for an update from a local file. The button below needs both a usable device and an update
    // for that device.
    skin->SetEnabled(u"Update Tool", updateCount_ > 0 || usable);
    skin->SetEnabled(u"Update Button", device && device->updateAvailable && usable);
}

// ---- the element handler
// -------------------------------------------------------------------------

void TForm1::ShowStatus(int text, bool failure) {
    status_->Show(s_.host.LanguageText(text), failure);
}

void TForm1::ShowSettingNotSaved() {
    ShowStatus(kTextSettingNotSaved, true);
}

// Brackets a write that the user started and waits for. OnWriteProgress shows progress only
// between this and EndUserWrite, and counts its delay from the time taken here.
void TForm1::BeginUserWrite() {
    userWrite_ = true;
    userWriteStart_ = s_.loop.TickCount();
}

// The bar is left as it stands; the status line's cleared handler empties it when the answer goes.
// Callers therefore show an answer after this call.
void TForm1::EndUserWrite() {
    userWrite_ = false;
}

void TForm1::OnWriteProgress(int done, int total) {
    // Writes nobody waits for (a profile switched by the foreground program) show nothing; the
    // firmware update has the bar to itself.
    if (!userWrite_ || total <= 0 || s_.host.IsFirmwareUpdateRunning()) return;
    TSkin* skin = MainSkin();
    if (!skin) return;
    if (!writeProgressShown_) {
        // Short writes would only make the bar flicker. With a write begun at tick 5000, a report
        // at 5200 shows nothing and one at 5300 makes the bar appear, already at its current
        // value.
        if (s_.loop.TickCount() - userWriteStart_ < kProgressAfterMs) return;
        writeProgressShown_ = true;
        skin->SetPercentageRange(kProgressElement, 0, total, done);
    } else {
        skin->SetPercentageValue(kProgressElement, done);
    }
}

bool TForm1::ApplyAllDevices() {
    DeviceRegistry& reg = s_.registry;
    bool written = true;
    // The save writes all five profile files: what other programs wrote into profiles not
    // edited here is loaded first, so that it is written back as it is.
    const bool ran = RunFolderStep([&] {
        BeginUserWrite();
        for (int i = 0; i < reg.DeviceCount(); ++i) {
            TClassDevice* d = reg.DeviceAt(i);
            if (!d) continue;
            d->ApplySelectedProfile(true);
            // Only the mice say how their write went; one that could not be written to
            // (unplugged) has failed as well.
            if (auto* mouse = dynamic_cast<TClassDeviceKT57Mx*>(d))
                written = written && mouse->LastWriteSucceeded();
        }
        EndUserWrite();
        if (written) NoteMouseKnown();
    });
    if (!ran) return false;
    ShowStatus(written ? kTextSaved : kTextWriteFailed, !written);
    return written;
}

bool TForm1::SessionMayEnd(bool mayAsk) {
    // Where the desktop lets no program ask, nothing is written on the user's behalf.
    return !mayAsk || MayLeaveEdits();
}

bool TForm1::HasUnsavedEdits() const {
    for (int i = 0; i < s_.registry.DeviceCount(); ++i)
        if (TClassDevice* d = s_.registry.DeviceAt(i); d && DeviceHasUnsavedEdits(*d)) return true;
    return false;
}

bool TForm1::MayLeaveEdits() {
    if (!hint_ || !HasUnsavedEdits()) return true;
    const int answer = hint_->AskSaveOrDiscard(s_.host.LanguageText(kTextUnsavedMessage),
                                               s_.host.LanguageText(kTextUnsavedTitle),
                                               s_.host.LanguageText(kTextUnsavedChoices));
    if (answer == TFormHint::kAnswerSave) {
        const bool written = ApplyAllDevices();
        s_.registry.SendTickReport(-1);
        return written;
    }
    return answer == TFormHint::kAnswerDiscard;
}

int TForm1::ShowQuestion(const std::string& skinIni, int text, int caption, int secondLine) {
    if (!hint_) return kDialogOtherButton;
    // The one question asked here resets a profile to factory settings: Enter never confirms it.
    return hint_->AskIrreversible(skinIni, s_.host.LanguageText(text),
                                  s_.host.LanguageText(caption), s_.host.LanguageText(secondLine));
}

// What a click on each of the main window's own elements does; the page tabs show their page.
std::span<const TForm1::ElementAction> TForm1::ElementActions() {
    using F = TForm1;
    static const ElementAction kActions[] = {
        {u"Min", [](F& f, TSkin&, const std::u16string&, TClassDevice*) { f.showMinimized(); }},
        {u"Exit", &F::LeaveWindow},
        {u"Cancel", &F::LeaveWindow},
        {u"Apply", &F::ApplyFromElement},
        {u"Ok", &F::ApplyFromElement},
        {u"Language",
         [](F& f, TSkin& skin, const std::u16string& name, TClassDevice*) {
             const int tag = f.PopupSkinnedMenu(f.languageMenu_, &skin, name);
             f.s_.registry.RefreshSkins();
             if (tag >= 0) f.SetLanguage(tag);
         }},
        {u"Prev Device Page", [](F& f, TSkin&, const std::u16string&,
                                 TClassDevice*) { f.s_.registry.SelectPreviousDevice(); }},
        {u"Next Device Page", [](F& f, TSkin&, const std::u16string&,
                                 TClassDevice*) { f.s_.registry.SelectNextDevice(); }},
        {u"Profile Select",
         [](F& f, TSkin& skin, const std::u16string& name, TClassDevice* device) {
             // The profile that is left keeps its edits in memory until the next "Apply".
             const int tag = f.PopupSkinnedMenu(f.profileMenu_, &skin, name);
             if (tag >= 0 && device) {
                 device->SelectProfile(tag);
                 f.RefreshProfileMenu();
             }
         }},
        {u"Profile Management",
         [](F& f, TSkin&, const std::u16string&, TClassDevice*) {
             f.s_.host.OpenProfileManager();
             f.RefreshProfileMenu();
         }},
        {u"Update Tool",
         [](F& f, TSkin&, const std::u16string&, TClassDevice* device) {
             // Without offers the update window still opens on its firmware view, for an update
             // from a local file.
             if (f.updateCount_ > 0 ||
                 (device && device->IsUsable() && device->SupportsFirmwareUpdate()))
                 f.s_.host.ShowUpdateWindow(0, 0);
         }},
        {u"Update Button",
         [](F& f, TSkin&, const std::u16string&, TClassDevice*) {
             if (f.updateCount_ > 0) f.s_.host.ShowUpdateWindow(0, 1);
         }},
        {u"Device Select Popup",
         [](F& f, TSkin& skin, const std::u16string& name, TClassDevice*) {
             DeviceRegistry& reg = f.s_.registry;
             f.deviceMenu_->clear();
             for (int i = 0; i < reg.DeviceCount(); ++i) {
                 TClassDevice* d = reg.DeviceAt(i);
                 if (d && d->IsListed(true)) f.AddMenuItem(f.deviceMenu_, d->DisplayName(), i);
             }
             const int tag = f.PopupSkinnedMenu(f.deviceMenu_, &skin, name);
             if (tag >= 0 && !reg.SelectDevice(tag, false)) reg.SelectNextDevice();
         }},
        {u"RESET DEFAULT",
         [](F& f, TSkin&, const std::u16string&, TClassDevice* device) {
             if (!device || f.ShowQuestion("skin_message.ini", kTextResetQuestion, kTextDefault,
                                           kTextResetAdvice) != kDialogFirstButton)
                 return;
             const auto* mouse = dynamic_cast<TClassDeviceKT57Mx*>(device);
             bool written = false;
             if (!f.RunFolderStep([&] {
                     f.BeginUserWrite();
                     device->ResetToFactory();
                     f.EndUserWrite();
                     written = !mouse || mouse->LastWriteSucceeded();
                     if (written) f.NoteMouseKnown();
                 }))
                 return;
             f.RefreshProfileMenu();
             f.ShowStatus(written ? kTextFactoryRestored : kTextWriteFailed, !written);
         }},
        {u"Reset",
         [](F& f, TSkin&, const std::u16string&, TClassDevice*) {
             DeviceRegistry& reg = f.s_.registry;
             f.RunFolderStep(
                 [&reg] {
                     for (int i = 0; i < reg.DeviceCount(); ++i)
                         if (TClassDevice* d = reg.DeviceAt(i)) d->Leave(false);
                     reg.SelectDevice(reg.CurrentDeviceIndex(), true);
                 },
                 StepKind::kReloads);
         }},
        {u"Import",
         [](F& f, TSkin&, const std::u16string&, TClassDevice* device) {
             if (device) f.ImportProfile(device->shownProfile);
         }},
        {u"Export",
         [](F& f, TSkin&, const std::u16string&, TClassDevice* device) {
             if (device) f.ExportProfile(device->shownProfile);
         }},
        {u"Light Sync",
         [](F& f, TSkin&, const std::u16string&, TClassDevice* device) {
             if (!device || !device->TakesPartInLightingSync()) return;
             // The editing dialog keeps the lighting data; it stores and hands on the effect
             // when its dialog is confirmed.
             f.s_.host.ShowLightSyncDialog("skin_synchronize.ini", nullptr);
             f.s_.registry.SendTickReport(-1);
         }},
    };
    return kActions;
}

void TForm1::LeaveWindow(TForm1& form, TSkin&, const std::u16string&, TClassDevice*) {
    form.close();
}

// Serves both "Apply" and "Ok": they write alike, and only the name tells whether the window
// closes afterwards.
void TForm1::ApplyFromElement(TForm1& form, TSkin&, const std::u16string& name, TClassDevice*) {
    const bool written = form.ApplyAllDevices();
    form.s_.registry.SendTickReport(-1);
    // A failed write keeps the window open, so that the answer is seen and nothing is lost.
    if (name == u"Ok" && written) form.close();
}

void TForm1::OnMainElement(TSkin& skin, TSkinButton& e) {
    const std::u16string name = e.name;  // the handler may rename tabs
    TClassDevice* device = s_.registry.CurrentDevice();
    // The page tabs are not in the table and are tried after it. A tab hidden for this device
    // carries another name and so matches neither.
    for (const ElementAction& action : ElementActions()) {
        if (name == action.name) {
            action.run(*this, skin, name, device);
            return;
        }
    }
    for (int i = 0; i < 4; ++i)
        if (name == kPageTabs[i]) ShowPage(i);
}

// ---- language
// --------------------------------------------------------------------------------------

void TForm1::ApplyLanguageFont() {
    const std::u16string name = s_.language.LanguageFontName();
    const int charset = s_.language.LanguageFontCharset();
    // A language without a font name leaves the font as it is.
    if (name.empty()) return;
    QFont f = font();
    // Only the window's own font is spared when the family stays the same. The skins and pages are
    // told each time, because the charset may differ with the same family.
    if (f.family() != ToQString(name)) {
        f.setFamily(ToQString(name));
        f.setStyleStrategy(QFont::PreferAntialias);
        setFont(f);
    }
    s_.skinHost.SetMainFont(ToQString(name), charset);
    if (TSkin* skin = MainSkin()) skin->SetFont(ToQString(name), charset, true);
    for (int i = 0; i < s_.registry.DeviceCount(); ++i)
        if (TClassDevice* d = s_.registry.DeviceAt(i)) d->SetPageFont(name, charset);
}

// Puts all fixed texts into the language in effect. Both callers set the font first. Tray actions
// and the skin may not exist yet and are tested one by one, so the call does no harm early.
void TForm1::ApplyLanguageTexts() {
    auto text = [this](int i) { return s_.host.LanguageText(i); };
    if (configAction_) configAction_->setText(ToQString(MenuCaption(text(kTextTrayConfiguration))));
    if (checkUpdateAction_)
        checkUpdateAction_->setText(ToQString(MenuCaption(text(kTextCheckOnlineUpdates))));
    if (exitAction_) exitAction_->setText(ToQString(MenuCaption(text(kTextTrayExit))));
    if (autostartAction_)
        autostartAction_->setText(ToQString(MenuCaption(text(kLanguageEntryAutostart))));
    for (auto& [item, action] : assignmentActions_)
        action->setText(ToQString(MenuCaption(text(item->caption))));
    if (TSkin* skin = MainSkin()) {
        skin->SetText(u"Language", text(kLanguageEntryOwnName));
        skin->SetText(u"Profile Management", text(kTextProfileManagement));
        // By pointer again, since tabs the device does not use are renamed and a search by name
        // would miss them.
        for (int i = 0; i < 4; ++i)
            if (TSkinButton* e = pageTabElements_[static_cast<size_t>(i)])
                skin->SetText(*e, text(s_.registry.PageTabText(i)));
        skin->SetText(u"Ok", text(kTextOk));
        skin->SetText(u"Apply", text(kTextSave));
        skin->SetText(u"Cancel", text(kTextCancel));
        skin->SetText(u"Reset", text(kTextReset));
        skin->SetText(u"Import", text(kTextImport));
        skin->SetText(u"Export", text(kTextExport));
        skin->SetText(u"Light Sync", text(kTextLightingSync));
        skin->SetText(u"RESET DEFAULT", text(kTextDefault));
        skin->SetText(u"Update Button", text(kTextUpdate));
        // The version stays on the second line in both cases: "DEMO" and the version below it, or
        // an empty first line.
        skin->SetText(u"SW Version", (s_.host.IsDemoMode() ? std::u16string(u"DEMO") : u"") +
                                         u"\n" + QString::fromUtf8(KT57_VERSION).toStdU16String());
    }
    ApplyIconHints();
    for (int i = 0; i < s_.registry.DeviceCount(); ++i)
        if (TClassDevice* d = s_.registry.DeviceAt(i)) d->ApplyLanguage();
}

void TForm1::ApplyIconHints() {
    // A hint is set only if it belongs to the skin file named by ini, since the same element name
    // can occur in several skins. A page that was not made gives null and is skipped.
    auto apply = [this](TSkin* skin, std::string_view ini) {
        if (!skin) return;
        for (const IconHint& h : IconHints())
            if (IconHintApplies(h, ini))
                skin->SetHint(h.element, s_.host.LanguageText(h.text), true, false);
    };
    apply(MainSkin(), "skin_main.ini");
    for (const auto& pages : pages_)
        for (int page = 0; page < kPageSkinCount; ++page)
            apply(pages->PageSkin(page), kKt57PageSkinFiles[page]);
}

void TForm1::SetLanguage(int index) {
    if (!s_.language.ChangeLanguageSetting(index)) return;
    ApplyLanguageFont();
    ApplyLanguageTexts();
    RefreshProfileMenu();  // "PROFILE1" … in the new language
    ShowPage(-1);
    // The new language stays for this run when it cannot be stored.
    if (!s_.language.WriteLanguageSetting(std::filesystem::u8path(s_.configFolder)))
        ShowSettingNotSaved();
}

// ---- menus
// -----------------------------------------------------------------------------------------

void TForm1::BuildAssignmentMenu() {
    // Turns the table of assignments into a menu tree. Each action's tag is its position in
    // assignmentActions_, by which AssignmentItem finds the table entry again. The list keeps
    // pointers to the entries, so the table must outlive this window.
    buttonConfigMenu_ = s_.menus.CreatePopupMenu(this);
    assignmentActions_.clear();
    // A std::function, because the function calls itself for submenus and must have a name to do
    // so.
    std::function<void(QMenu*, std::span<const AssignmentMenuItem>)> add =
        [&](QMenu* menu, std::span<const AssignmentMenuItem> items) {
            for (const AssignmentMenuItem& item : items) {
                QAction* a = nullptr;
                if (!item.submenu.empty()) {
                    QMenu* sub = s_.menus.CreatePopupMenu(menu);
                    // The submenu is filled before its own entry is listed, so its items have
                    // lower tags: a first submenu with two items gives them 0 and 1 and gets 2
                    // itself.
                    add(sub, item.submenu);
                    a = menu->addMenu(sub);
                } else {
                    a = menu->addAction(QString());
                }
                a->setObjectName(
                    QString::fromUtf8(item.name.data(), static_cast<int>(item.name.size())));
                a->setData(static_cast<int>(assignmentActions_.size()));
                a->setText(ToQString(MenuCaption(s_.host.LanguageText(item.caption))));
                // Hidden items keep their templates for recognising codes, but never show.
                if (item.offer == MenuOffer::kHidden) a->setVisible(false);
                assignmentActions_.emplace_back(&item, a);
            }
        };
    add(buttonConfigMenu_, ButtonAssignmentMenu());
}

const AssignmentMenuItem* TForm1::AssignmentItem(int tag) const {
    // Takes the -1 of a menu closed without a choice as well; callers get null for it.
    if (tag < 0 || tag >= static_cast<int>(assignmentActions_.size())) return nullptr;
    return assignmentActions_[static_cast<size_t>(tag)].first;
}

QAction* TForm1::AssignmentAction(std::string_view name) const {
    for (const auto& [item, action] : assignmentActions_)
        if (item->name == name) return action;
    return nullptr;
}

void TForm1::PrepareAssignmentMenu() {
    TClassDevice* device = s_.registry.CurrentDevice();
    // Without a device the offers keep their default values, and the items are shown or hidden by
    // those.
    DeviceOffers offers;
    if (device) {
        offers.mouseFunctions = device->OffersMouseFunctions();
        offers.dpiFunctions = device->OffersDpiFunctions();
        offers.reportRateFunctions = device->OffersReportRateFunctions();
        offers.fn = device->OffersFn();
    }
    for (auto& [item, action] : assignmentActions_) {
        if (item->offer == MenuOffer::kHidden) continue;
        action->setVisible(item->IsOffered(offers));
        // Captions follow the language in effect when the menu opens.
        action->setText(ToQString(MenuCaption(s_.host.LanguageText(item->caption))));
    }
}

int TForm1::PopupSkinnedMenu(QMenu* menu, TSkin* skin, const std::u16string& element,
                             bool toTheRight) {
    if (!menu) return -1;
    if (menu == buttonConfigMenu_) PrepareAssignmentMenu();
    QPoint global = mapToGlobal(QPoint(0, 0));
    if (skin) {
        if (TSkinButton* e = skin->FindElement(element)) {
            const QRect r = skin->ViewRect(e->bounds);  // as drawn, on a window fitted smaller
            const QPoint local =
                toTheRight ? QPoint(r.right() + 2, r.top()) : QPoint(r.left() + 1, r.bottom() + 1);
            QWidget* image = skin->ImageControl();
            global = image ? image->mapToGlobal(local) : local;
            s_.menus.SetMenuMinimumWidth(r.width());
            if (image) {
                // The menu opens beside this element and is kept on screen.
                s_.menus.SetMenuAnchor(QRect(image->mapToGlobal(r.topLeft()), r.size()),
                                       toTheRight);
            }
        }
        skin->ResetMouse();
    }
    // The language menu draws each language in its own table's font; the others in the main font.
    const bool languages = menu == languageMenu_;
    s_.menus.SetMenuItemFontHandler([this, languages](int id, QFont& f) {
        if (languages && id >= 0 && id < kLanguageTableCount) {
            const LanguageTable& t = s_.language.Table(id);
            const int choice = s_.language.languageFontChoice(id);
            const std::u16string_view n = choice == 3 || choice == 4
                                              ? t.entries[static_cast<size_t>(choice)]
                                              : u"Arial Unicode MS";
            f.setFamily(QString::fromStdU16String(std::u16string(n)));
        } else {
            f.setFamily(font().family());
        }
        f.setPointSize(11);
    });
    s_.host.SetMenuSkinningActive(true);
    QAction* chosen = menuChooser_ ? menuChooser_(menu, global) : nullptr;
    s_.menus.SetMenuAnchor({}, false);
    s_.host.SetMenuSkinningActive(false);
    s_.menus.SetMenuItemFontHandler(nullptr);
    if (!chosen || !chosen->data().isValid()) return -1;
    bool ok = false;
    const int tag = chosen->data().toInt(&ok);
    return ok ? tag : -1;
}

// Carries out a choice from the assignment menu and tells whether an assignment was changed. A
// record handed in is changed instead of the device's entry. Launch and text items ask for a
// string, five others open the macro window, and the rest simply take over the item's template.
bool TForm1::HandleAssignmentMenuItem(int itemTag, int entry, AssignmentEntry* record) {
    const AssignmentMenuItem* item = AssignmentItem(itemTag);
    if (!item || !item->Template()) return false;
    const AssignmentCode& tmpl = *item->Template();
    TClassDevice* device = s_.registry.CurrentDevice();
    AssignmentEntry* target = record;
    if (!target && device && entry >= 0) target = device->GetAssignmentEntry(entry);

    const std::string_view n = item->name;
    if (n == "AssignLaunch" || n == "AssignString") {
        auto* mouse = dynamic_cast<TClassDeviceKT57Mx*>(device);
        // The string is stored in the mouse under the entry's number, so these two need a mouse
        // and a real entry; a record alone is not enough.
        if (!mouse || entry < 0 || !edit_) return false;
        const bool launch = n == "AssignLaunch";
        const char16_t* current =
            launch ? device->LaunchPathOfEntry(entry) : device->TextOfEntry(entry);
        if (edit_->ShowTextDialog(
                launch ? "skin_lanuch_program.ini" : "skin_send_string.ini", u"",
                current ? std::u16string(current) : std::u16string(),
                s_.host.LanguageText(kTextSetupRequired),
                s_.host.LanguageText(launch ? kTextEnterProgram : kTextEnterString),
                s_.host.LanguageText(item->caption)) != 1)
            return false;
        return AssignLaunchOrText(mouse->Storage(), entry, tmpl, edit_->ProgramPathText());
    }
    int mode = -1;
    if (n == "HotKey")
        mode = kModeShortcut;
    else if (n == "MouseBtnRepeat")
        mode = kModeFireButton;
    else if (n == "KeyboardRepeat")
        mode = kModeFireKey;
    else if (n == "MacroManagement")
        mode = kModeMacroManager;
    else if (n == "MacroSelect")
        mode = kModeMacroSelect;
    if (mode >= 0) {
        // The dialog works on a copy, so a cancelled dialog leaves the target untouched.
        AssignmentEntry working{};
        if (target) {
            // The two repeat modes take over the assignment alone; the other modes get the whole
            // entry to work on.
            if (mode == kModeFireButton || mode == kModeFireKey)
                working.assignment = target->assignment;
            else
                working = *target;
        }
        // An entry of the same subtype opens with its present settings. One of another subtype has
        // nothing the dialog could show, so it starts from the item's template.
        if (working.assignment.subtype != tmpl.subtype) working.assignment = tmpl;
        if (s_.host.ShowMacroManager(mode, &working) == kDialogFirstButton && target) {
            *target = working;
            return true;
        }
        return false;
    }
    if (!target) return false;
    AssignTemplate(*target, tmpl);
    return true;
}

void TForm1::AddMenuItem(QMenu* menu, const std::u16string& caption, int tag) {
    if (!menu) return;
    QAction* a = menu->addAction(ToQString(MenuCaption(caption)));
    a->setData(tag);
}

void TForm1::ClearMenu(QMenu* menu) {
    if (menu) menu->clear();
}

QMenu* TForm1::CreatePopupMenu(QWidget* owner) {
    if (!owner) owner = this;
    return controls_.CreatePopupMenu(owner);
}

void TForm1::HideEditControls(QWidget* window) {
    if (!window) window = this;
    // The search goes through all levels of children, so fields inside the page controls are found
    // too.
    for (QLineEdit* e : window->findChildren<QLineEdit*>()) e->hide();
    for (QAbstractItemView* v : window->findChildren<QAbstractItemView*>()) {
        // Popup menus are no edit controls.
        if (!qobject_cast<QMenu*>(v->window())) v->hide();
    }
}

void TForm1::EnableUserInterface(bool on) {
    if (!on) {
        if (uiLocks_++ > 0) return;
        if (s_.switcher) s_.switcher->HoldForExchange(true);
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        if (configAction_) configAction_->setEnabled(false);
        savedEnabled_.clear();
        for (QWidget* w : findChildren<QWidget*>()) {
            if (savedEnabled_.size() >= 8192) break;
            savedEnabled_.emplace_back(w, w->isEnabled());
        }
        for (auto& [w, enabled] : savedEnabled_)
            if (w) w->setEnabled(false);
        return;
    }
    if (uiLocks_ == 0 || --uiLocks_ > 0) return;
    for (auto& [w, enabled] : savedEnabled_)
        if (w) w->setEnabled(enabled);
    savedEnabled_.clear();
    SetTrayState(-1);
    QGuiApplication::restoreOverrideCursor();
    s_.registry.RefreshSkins();
    if (s_.switcher) s_.switcher->HoldForExchange(false);
}

// With all set, closing the main window leads through closeEvent back here with false, which
// closes the other windows.
void TForm1::CloseWindows(bool all) {
    if (all) {
        // The update window ends its modal run even when the main window is already hidden
        // (closing a hidden window does not close the others).
        if (update_) update_->CloseWindow();
        close();
        return;
    }
    if (macro_) macro_->CloseWindow();
    if (hint_ && hint_->IsOpen()) hint_->CloseBox();
    if (edit_) edit_->CloseWindow();
    if (update_) update_->CloseWindow();
}

// ---- files
// ------------------------------------------------------------------------------------------

QString TForm1::ChooseFile(const std::string& kind, bool save, const QString& filter,
                           const QString& proposedName) {
    const QString folder = QString::fromStdString(startFolders_->StartFolder(kind));
    // A proposed name is the dialog's starting file in its start folder.
    const QString start = proposedName.isEmpty() ? folder
                          : folder.isEmpty()     ? proposedName
                                                 : QDir(folder).filePath(proposedName);
    QString path;
    // A chooser that has been set takes the place of Qt's file dialogs and gets the same start and
    // filter.
    if (fileChooser_) {
        path = fileChooser_(save, start, filter);
    } else {
        path = save ? QFileDialog::getSaveFileName(this, QString(), start, filter)
                    : QFileDialog::getOpenFileName(this, QString(), start, filter);
    }
    WaitForButtonRelease();
    // A cancelled dialog gives an empty path and leaves the remembered folder alone.
    if (!path.isEmpty()) startFolders_->Remember(kind, path.toStdString());
    return path;
}

void TForm1::WaitForButtonRelease() {
    // The click that closed the dialog must not reach a skin element underneath.
    if (!isVisible()) return;
    // The button is polled without handling events, so no click can reach the skin meanwhile. The
    // loop also ends when the program is terminating, so a held button cannot block the exit.
    while (s_.skinHost.PrimaryButtonDown() && !s_.loop.IsTerminating())
        QThread::yieldCurrentThread();
}

bool TForm1::ExportProfile(int profile) {
    TClassDevice* device = s_.registry.CurrentDevice();
    if (!device) return false;
    const QString filter = ToQString(device->ProfileFileFilterName()) + " (*" +
                           QString::fromStdString(device->ProfileFileExtension()) + ")";
    const QString ext = QString::fromStdString(device->ProfileFileExtension());
    // The profile's name is the proposed file name; folder separators in it would make it a path.
    QString proposed;
    if (const ProfileRecord* record = device->GetProfileRecord(profile)) {
        proposed = QString::fromStdU16String(record->profileName.Text());
        proposed.replace(u'/', u'_').replace(u'\\', u'_');
        if (!proposed.isEmpty()) proposed += ext;
    }
    QString path = ChooseFile(kProfileFileKind, true, filter, proposed);
    if (path.isEmpty()) return false;
    if (!path.endsWith(ext, Qt::CaseInsensitive)) path += ext;
    const std::string file = path.toStdString();
    bool done = false;
    // What another program wrote into the profile meanwhile is what is exported.
    if (!RunFolderStep([&] {
            done = device->MayUseFileName(file) && device->ProfileFile(false, profile, file);
        }))
        return false;
    ShowStatus(done ? kTextExported : kTextExportFailed, !done);
    return done;
}

bool TForm1::ImportProfile(int profile) {
    TClassDevice* device = s_.registry.CurrentDevice();
    if (!device) return false;
    const QString filter = ToQString(device->ProfileFileFilterName()) + " (*" +
                           QString::fromStdString(device->ProfileFileExtension()) + ")";
    const QString path = ChooseFile(kProfileFileKind, false, filter);
    if (path.isEmpty()) return false;
    const std::string file = path.toStdString();
    bool done = false;
    if (!RunFolderStep([&] {
            done = device->MayUseFileName(file) && device->ProfileFile(true, profile, file);
        }))
        return false;
    if (!done) {
        ShowStatus(kTextImportFailed, true);
        return false;
    }
    // The shown profile is selected again: its pages are redrawn, a deferred preview starts.
    device->SelectProfile(device->shownProfile);
    RefreshProfileMenu();
    ShowStatus(kTextImported, false);
    return true;
}

// ---- timer and messages -------------------------------------------------------------------------

void TForm1::RestartLightingTick() {
    // Goes back to the full interval, which OnTick may have shortened for a retry.
    tickTimer_->SetInterval(kTickMs);
    tickTimer_->Start();
}

void TForm1::OnTick() {
    // A tick can still arrive when the timer was stopped or the program is ending; it must send
    // nothing then.
    if (s_.loop.IsTerminating() || !tickTimer_->IsRunning()) return;
    // The report must not mix with a firmware update, a locked window or a skin event still being
    // handled. It is put off rather than dropped.
    if (s_.host.IsFirmwareUpdateRunning() || uiLocks_ > 0 || s_.host.SkinEventActive() ||
        s_.skinHost.EventNesting().Active()) {
        // Try again in a second.
        tickTimer_->SetInterval(kTickRetryMs);
        tickTimer_->Start();
        return;
    }
    s_.registry.SendTickReport(-1);
}

void TForm1::OnWindowMessage(const WindowMessage& m) {
    DeviceRegistry& reg = s_.registry;
    if (m.message == kMsgProfileRequest) {
        // The program in front switches the profile: written to the mouse as a save is, one
        // switch at a time (the switcher keeps what arrives meanwhile).
        const auto run = [&](const WindowMessage& request) {
            bool handled = false;
            RunFolderStep([&] {
                handled = reg.HandleProfileRequest(request);
                if (handled)
                    if (auto* mouse = dynamic_cast<TClassDeviceKT57Mx*>(reg.CurrentDevice());
                        mouse && mouse->LastWriteSucceeded())
                        NoteMouseKnown();
            });
            if (handled) RefreshProfileMenu();
        };
        if (s_.switcher)
            s_.switcher->HandleRequest(m, run);
        else
            run(m);
    } else if (m.message == kMsgDeviceNotification) {
        if (auto n = reg.DecodeDeviceNotification(m)) OnDeviceNotification(*n);
    } else if (m.message == kMsgExternalRefresh) {
        reg.HandleExternalRefresh(m, static_cast<int64_t>(kMessageCheckWord));
    }
}

void TForm1::OnDeviceNotification(const DeviceNotification& n) {
    TClassDevice* device = s_.registry.DeviceAt(n.deviceIndex);
    if (!device) return;
    // The profile active on the device, not the one shown in the window: the key was pressed under
    // the former, and the two can differ.
    const int profile = device->activeProfile;
    if (n.text) {
        const char16_t* text = device->TextOfEntry(n.entry, nullptr, profile);
        // An entry without text, or with an empty one, types nothing; the launch below treats its
        // path alike.
        if (text && *text && s_.typing) s_.typing->TypeText(std::u16string(text));
    } else {
        const char16_t* path = device->LaunchPathOfEntry(n.entry, nullptr, profile);
        if (path && *path && s_.launcher)
            s_.launcher->Launch(QString::fromStdU16String(std::u16string(path)).toStdString());
    }
}

// ---- the configuration folder shared with other programs ---------------------------------------

bool TForm1::RunFolderStep(const std::function<void()>& op, StepKind kind, bool background) {
    if (gate_->InStep()) {
        // Part of the step that runs: it takes in and makes known what it changed.
        if (op) op();
        return true;
    }
    for (;;) {
        if (!(background ? gate_->TryEnter() : gate_->Enter())) return false;
        const std::vector<int> changedBothWays = watch_->TakeOtherChanges();
        if (changedBothWays.empty() || kind == StepKind::kReloads) {
            stepMouseKnown_ = false;
            if (op) op();
            watch_->AdoptFiles(stepMouseKnown_);
            stepMouseKnown_ = false;
            gate_->Leave();
            return true;
        }
        // Never asked while the lock is held: the other program may wait for it.
        gate_->Leave();
        watch_->Resolve(changedBothWays);
    }
}

bool TForm1::BeginFolderStep() {
    if (!gate_->Enter()) return false;
    if (heldSteps_++ == 0) watch_->TakeOtherChanges();
    return true;
}

void TForm1::EndFolderStep() {
    if (heldSteps_ == 0) return;
    if (--heldSteps_ == 0) watch_->AdoptFiles(false);
    gate_->Leave();
}

void TForm1::DeviceChange() {
    deviceChangePending_ = false;
    if (!RunFolderStep([this] { s_.registry.HidCtrlDeviceChange(); })) {
        // Another program kept the lock: the devices are looked at again when it is free.
        deviceChangePending_ = true;
        if (watching_ && !shutDown_ && !watchTimer_->IsRunning()) watchTimer_->Start();
    }
}

void TForm1::WatchFolder() {
    // Hidden, the window shows nothing another program wrote, and every step takes that in
    // first anyway: the look sleeps until the window is shown again, unless a device change
    // waits for the folder.
    if (!isVisible() && !deviceChangePending_) {
        watchTimer_->Stop();
        return;
    }
    if (shutDown_ || gate_->InStep() || gate_->Waiting()) return;
    // Nothing is loaded under an open dialog, a running handler, menu or write.
    if (uiLocks_ > 0 || s_.host.ModalWindowOpen() || s_.host.SkinEventActive() ||
        s_.skinHost.EventNesting().Active() || s_.host.MenuSkinningActive() ||
        s_.host.IsFirmwareUpdateRunning())
        return;
    if (deviceChangePending_) {
        deviceChangePending_ = !RunFolderStep([this] { s_.registry.HidCtrlDeviceChange(); },
                                              StepKind::kTakeChanges, /*background=*/true);
        return;
    }
    if (watch_->FilesChanged()) RunFolderStep(nullptr, StepKind::kTakeChanges, /*background=*/true);
}

QImage TForm1::Render() {
    // Repainted first, so that the picture holds the present state of the skin and not its last
    // drawing.
    if (TSkin* skin = MainSkin()) skin->Repaint(true);
    return grab().toImage();
}

}  // namespace kt57::gui
