/*
 * Tests how mouse speed, acceleration and double-click time are read and set on Linux desktops,
 * and how the USB ids are read from an ini file. A setting goes in as a profile value (speed 1 to
 * 20, acceleration 0 or 1), is mapped to what the desktop stores, and must read back unchanged.
 * Fakes of the gsettings program and of the X pointer control hold that stored state, so a test
 * can check it next to the calls made and the log lines. The backend choice runs on a desktop
 * built from the same fakes. One test needs a real X display and is skipped without one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "mouse/Kt57UsbIdSetting.h"
#include "platform/Log.h"
#if defined(__linux__)
#include "platform/os/linux/GnomePointerSettings.h"
#include "platform/os/linux/X11PointerSettings.h"
#endif

namespace kt57 {
namespace {

// The desktop backends of Linux (GNOME's settings, the X pointer control); the Windows backend
// has its own tests with the platform's.
#if defined(__linux__)
using platform::GnomePointerSettings;
using platform::X11PointerSettings;
using platform::XPointerControl;

// gsettings as a table of keys; every call is recorded with its argument vector.
struct FakeGsettings {
    // The start values have the form in which gsettings prints them, so the string carries its
    // quotes. The backend reads them as speed 10, acceleration 1 and double-click time 400.
    std::map<std::string, std::string> values = {
        {"speed", "0.0"}, {"accel-profile", "'default'"}, {"double-click", "400"}};
    bool fails = false;
    std::vector<std::vector<std::string>> calls;

    // The runner keeps a pointer to this object, so the fake must stay at its address and outlive
    // the settings that hold the runner.
    platform::ProgramRunner Runner() {
        return [this](const std::vector<std::string>& argv) -> std::optional<std::string> {
            // Recorded before any check, so refused calls are listed too and an empty list proves
            // that gsettings was never asked.
            calls.push_back(argv);
            // The length is tested first, which makes the reads up to argv[3] valid. A wrong
            // schema or an unknown key ends like a failed program, so a misspelled key in the
            // backend shows up as a setting that cannot be read or set.
            if (fails || argv.size() < 4 || argv[0] != "gsettings" ||
                argv[2] != GnomePointerSettings::kSchema || !values.count(argv[3]))
                return std::nullopt;
            if (argv[1] == "get" && argv.size() == 4) return values[argv[3]] + "\n";
            // The value has to be the fifth and last argument; one that was split into two words
            // would give six and be refused.
            if (argv[1] == "set" && argv.size() == 5) {
                // Stored exactly as passed, without the quotes a real `get` would add, so the
                // tests can compare the very text the backend sent.
                values[argv[3]] = argv[4];
                // An empty string means success without output; only nullopt means failure.
                return std::string();
            }
            return std::nullopt;
        };
    }
};

TEST(Kt57PointerSettings, GnomeSettingsAreMappedAndSetWithoutAShell) {
    FakeGsettings gsettings;
    platform::MemoryLog log;
    GnomePointerSettings settings(log, gsettings.Runner(), true);

    EXPECT_EQ(settings.GetMouseSpeed(), 10);
    EXPECT_EQ(settings.GetAcceleration(), 1);
    EXPECT_EQ(settings.GetDoubleClickTime(), 400);

    struct Case {
        int speed;
        const char* stored;
    };
    // The stored number is (speed - 10) / 10 with one decimal: 1 gives -0.9, 10 gives 0.0, 12
    // gives 0.2 and 20 gives 1.0. The comparison is on text, so the decimal point and the number
    // of digits count as well.
    for (const Case& c : {Case{1, "-0.9"}, Case{10, "0.0"}, Case{12, "0.2"}, Case{20, "1.0"}}) {
        ASSERT_TRUE(settings.SetMouseSpeed(c.speed));
        EXPECT_EQ(gsettings.values["speed"], c.stored);
        EXPECT_EQ(settings.GetMouseSpeed(), c.speed);
    }
    ASSERT_TRUE(settings.SetAcceleration(0));
    EXPECT_EQ(gsettings.values["accel-profile"], "flat");
    // Setting passes the bare word, while reading gets it back in quotes. The fake does not add
    // them, so they are put in by hand to test the quoted form.
    gsettings.values["accel-profile"] = "'flat'";
    EXPECT_EQ(settings.GetAcceleration(), 0);
    ASSERT_TRUE(settings.SetDoubleClickTime(550));
    EXPECT_EQ(gsettings.values["double-click"], "550");
    // Output may carry a type name before the number; the reader has to skip it and still find
    // 550.
    gsettings.values["double-click"] = "int32 550";
    EXPECT_EQ(settings.GetDoubleClickTime(), 550);

    // Each value is one argument of its own: nothing goes through a shell.
    EXPECT_EQ(gsettings.calls.back(),
              (std::vector<std::string>{"gsettings", "get", GnomePointerSettings::kSchema,
                                        "double-click"}));
    EXPECT_EQ(log.Lines().size(), 0u);
}

TEST(Kt57PointerSettings, WithoutTheDesktopServiceNothingIsChangedAndTheLogSaysSoOnce) {
    struct Case {
        bool sessionBus;
        bool gsettingsFails;
    };
    // Two ways to be without the service: no session bus at all, or a bus on which each gsettings
    // call fails. Reads and writes must both report failure, and the four failing calls share a
    // single log line.
    for (const Case& c : {Case{false, false}, Case{true, true}}) {
        FakeGsettings gsettings;
        gsettings.fails = c.gsettingsFails;
        platform::MemoryLog log;
        GnomePointerSettings settings(log, gsettings.Runner(), c.sessionBus);
        EXPECT_FALSE(settings.GetMouseSpeed());
        EXPECT_FALSE(settings.SetMouseSpeed(12));
        EXPECT_FALSE(settings.SetAcceleration(1));
        EXPECT_FALSE(settings.GetDoubleClickTime());
        EXPECT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(gsettings.values["speed"], "0.0");
        // Without a session bus gsettings is not even asked.
        if (!c.sessionBus) {
            EXPECT_TRUE(gsettings.calls.empty());
        }
    }
}

TEST(Kt57PointerSettings, RunProgramPassesArgumentsLiterally) {
    // printf repeats its format for each further argument, hence one bar after each of the three.
    // A shell would have split "a b", replaced $HOME and taken the semicolon as the end of a
    // command.
    const auto out = platform::RunProgram({"printf", "%s|", "a b", "$HOME", ";true"});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "a b|$HOME|;true|");
    // A program that exits with an error and one that cannot be started give the caller the same
    // answer: no output value at all.
    EXPECT_FALSE(platform::RunProgram({"false"}));
    EXPECT_FALSE(platform::RunProgram({"/nonexistent/program"}));
}

// The X server's pointer control in memory; Get fails while `unreadable`.
struct FakeXPointer {
    XPointerControl control;  // X's default: 2/1 above 4 pixels
    bool unreadable = false;
    std::vector<XPointerControl> sets;
};

class FakeXPointerAccess : public platform::XPointerControlAccess {
  public:
    // Only a reference is kept. The settings own this access object, but the test still sees the
    // state behind it, and that state has to outlive the settings.
    explicit FakeXPointerAccess(FakeXPointer& x) : x_(x) {}
    std::optional<XPointerControl> Get() override {
        if (x_.unreadable) return std::nullopt;
        return x_.control;
    }
    // This succeeds even while `unreadable` is set, so a write made without a successful read
    // first would show up in `sets`.
    bool Set(const XPointerControl& control) override {
        x_.control = control;
        x_.sets.push_back(control);
        return true;
    }

  private:
    FakeXPointer& x_;
};

TEST(Kt57PointerSettings, XPointerControlMapping) {
    struct Case {
        int speed, acceleration;
        XPointerControl control;
    };
    // Without acceleration the gain is speed / 10 with threshold 1; with it the gain is 1 + speed
    // / 10 above 4 pixels. Fractions are in lowest terms: speed 12 gives 12/10 = 6/5, and speed 15
    // with acceleration gives 25/10 = 5/2.
    const Case cases[] = {
        {10, 0, {1, 1, 1}},  {1, 0, {1, 10, 1}}, {5, 0, {1, 2, 1}},
        {12, 0, {6, 5, 1}},  {20, 0, {2, 1, 1}}, {10, 1, {2, 1, 4}},
        {1, 1, {11, 10, 4}}, {15, 1, {5, 2, 4}}, {20, 1, {3, 1, 4}},
    };
    for (const Case& c : cases) {
        const XPointerControl control = X11PointerSettings::ControlOf(c.speed, c.acceleration);
        EXPECT_EQ(control, c.control) << c.speed << "/" << c.acceleration;
    }
    // Every value a profile can hold comes back as it went in, and a faster speed never gives a
    // smaller gain.
    for (int acceleration : {0, 1}) {
        // Starts again for each acceleration, as the two ranges overlap: 0.1 to 2.0 without it and
        // 1.1 to 3.0 with it.
        double lastGain = 0;
        for (int speed = 1; speed <= 20; ++speed) {
            const XPointerControl control = X11PointerSettings::ControlOf(speed, acceleration);
            // Reducing the fraction must not lose the speed: 5 is stored as 1/2, and ten times
            // that is 5 again.
            EXPECT_EQ(X11PointerSettings::SpeedOf(control), speed);
            EXPECT_EQ(X11PointerSettings::AccelerationOf(control), acceleration);
            const double gain = static_cast<double>(control.numerator) / control.denominator;
            EXPECT_GT(gain, lastGain) << speed;
            lastGain = gain;
        }
    }
    // Controls set by someone else read as the nearest profile values.
    struct Foreign {
        XPointerControl control;
        int speed, acceleration;
    };
    // Speeds outside the range end at its nearest limit. With acceleration, 7/2 would be (3.5 - 1)
    // * 10 = 25 and becomes 20, while 1/4 would be negative and becomes 1; 3/2 fits and gives 5.
    const Foreign foreign[] = {
        {{1, 1, 4}, 10, 0},   // gain 1: nothing is accelerated
        {{7, 2, 2}, 20, 1},   // 3.5 above 2 pixels: as fast as it gets
        {{1, 4, 10}, 1, 1},   // slowing down fast motion
        {{3, 2, 0}, 5, 1},    // threshold 0, X's own curve
        {{13, 0, 1}, 20, 0},  // a broken denominator does not divide by zero
    };
    for (const Foreign& f : foreign) {
        EXPECT_EQ(X11PointerSettings::SpeedOf(f.control), f.speed) << f.control.numerator;
        EXPECT_EQ(X11PointerSettings::AccelerationOf(f.control), f.acceleration)
            << f.control.numerator;
    }
}

TEST(Kt57PointerSettings, X11SettingsKeepTheOtherHalfOfTheControl) {
    FakeXPointer x;
    platform::MemoryLog log;
    X11PointerSettings settings(log, std::make_unique<FakeXPointerAccess>(x));
    EXPECT_EQ(settings.GetMouseSpeed(), 10);
    EXPECT_EQ(settings.GetAcceleration(), 1);

    // Speed and acceleration share the gain: setting one keeps what the other reads.
    ASSERT_TRUE(settings.SetMouseSpeed(15));
    // The acceleration read before is kept, so the gain is 1 + 15/10 = 5/2 and the threshold stays
    // 4.
    EXPECT_EQ(x.control, (XPointerControl{5, 2, 4}));
    ASSERT_TRUE(settings.SetAcceleration(0));
    // The same speed 15 without acceleration is 15/10 = 3/2 with threshold 1. The gain has to be
    // worked out anew, because 5/2 left in place would read as another speed.
    EXPECT_EQ(x.control, (XPointerControl{3, 2, 1}));
    EXPECT_EQ(settings.GetMouseSpeed(), 15);
    ASSERT_TRUE(settings.SetMouseSpeed(4));
    EXPECT_EQ(settings.GetAcceleration(), 0);
    EXPECT_EQ(settings.GetMouseSpeed(), 4);

    // X has no double-click time: nothing is sent, and the log says so once.
    const size_t sent = x.sets.size();
    EXPECT_FALSE(settings.GetDoubleClickTime());
    EXPECT_FALSE(settings.SetDoubleClickTime(550));
    EXPECT_FALSE(settings.SetDoubleClickTime(600));
    EXPECT_EQ(x.sets.size(), sent);
    EXPECT_EQ(log.Count("double-click"), 1u);
    EXPECT_EQ(log.Lines().size(), 1u);

    // An unreadable control is not overwritten with a guess.
    x.unreadable = true;
    EXPECT_FALSE(settings.GetMouseSpeed());
    // A set first reads the control to learn the half it must keep. When that read fails there is
    // nothing to keep, so the set fails and writes nothing.
    EXPECT_FALSE(settings.SetMouseSpeed(12));
    EXPECT_FALSE(settings.SetAcceleration(1));
    EXPECT_EQ(x.sets.size(), sent);
}

// The desktop the backend choice sees: environment, gsettings and the X display.
struct FakeDesktop {
    std::map<std::string, std::string> environment;
    FakeGsettings gsettings;
    FakeXPointer x;
    bool displayOpens = true;
    // Counts attempts, failed ones included, so it shows both that opening waits for the first use
    // and that it is not repeated.
    int displayOpened = 0;

    // The probes point back into this object, so the desktop must outlive the settings made from
    // them. The test can change or inspect it after they are handed over.
    platform::PointerSettingsProbes Probes() {
        platform::PointerSettingsProbes probes;
        probes.environment = [this](const char* name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            if (found == environment.end()) return std::nullopt;
            return found->second;
        };
        probes.runner = gsettings.Runner();
        probes.openX11 =
            [this](std::string& why) -> std::unique_ptr<platform::XPointerControlAccess> {
            ++displayOpened;
            if (!displayOpens) {
                // The reason given here has to reach the log: the test looks for "cannot be
                // opened" in the line written by the do-nothing backend.
                why = "the X display cannot be opened";
                return nullptr;
            }
            return std::make_unique<FakeXPointerAccess>(x);
        };
        return probes;
    }
};

TEST(Kt57PointerSettings, BackendIsChosenAtTheFirstUseFromWhatTheDesktopOffers) {
    enum class Backend { kGnome, kX11, kNone };
    using Env = std::map<std::string, std::string>;
    // The base environment offers everything: GNOME, a session bus and an X display. The others
    // are copies with few changes, so a different backend can be traced to the variable that was
    // changed.
    const Env gnomeX11 = {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"},
                          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
                          {"DISPLAY", ":0"}};
    Env kdeX11 = gnomeX11;
    kdeX11["XDG_CURRENT_DESKTOP"] = "KDE";
    Env unnamedX11 = gnomeX11;
    unnamedX11.erase("XDG_CURRENT_DESKTOP");
    Env noBusX11 = gnomeX11;
    noBusX11.erase("DBUS_SESSION_BUS_ADDRESS");
    // Both Wayland variants of KDE keep DISPLAY, and their display would open. The X backend must
    // be passed over because of the Wayland variable alone, and each of the two variables has to
    // be enough.
    Env kdeWayland = kdeX11;
    kdeWayland["WAYLAND_DISPLAY"] = "wayland-0";
    Env kdeWaylandByType = kdeX11;
    kdeWaylandByType["XDG_SESSION_TYPE"] = "wayland";
    Env kdeNoDisplay = kdeX11;
    kdeNoDisplay.erase("DISPLAY");
    Env gnomeWayland = gnomeX11;
    gnomeWayland["WAYLAND_DISPLAY"] = "wayland-0";

    struct Case {
        const char* name;
        Env environment;
        bool gsettingsFails;
        bool displayOpens;
        Backend expected;
        const char* why;  // in the one log line of the do-nothing backend
    };
    const Case cases[] = {
        {"GNOME session", gnomeX11, false, true, Backend::kGnome, nullptr},
        {"GNOME on Wayland", gnomeWayland, false, true, Backend::kGnome, nullptr},
        {"desktop unnamed, gsettings works", unnamedX11, false, true, Backend::kGnome, nullptr},
        // gsettings writes GNOME's schema on other desktops too, where nothing applies it.
        {"KDE with GNOME's schema installed", kdeX11, false, true, Backend::kX11, nullptr},
        {"GNOME without gsettings", gnomeX11, true, true, Backend::kX11, nullptr},
        {"no session bus", noBusX11, false, true, Backend::kX11, nullptr},
        {"display does not open", kdeX11, false, false, Backend::kNone, "cannot be opened"},
        {"no display", kdeNoDisplay, false, true, Backend::kNone, "$DISPLAY is not set"},
        {"Wayland (display)", kdeWayland, false, true, Backend::kNone, "Wayland"},
        {"Wayland (session type)", kdeWaylandByType, false, true, Backend::kNone, "Wayland"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop desktop;
        desktop.environment = c.environment;
        desktop.gsettings.fails = c.gsettingsFails;
        desktop.displayOpens = c.displayOpens;
        platform::MemoryLog log;
        auto settings = platform::CreatePointerSettings(log, desktop.Probes());
        // Nothing is asked before the settings are used.
        EXPECT_TRUE(desktop.gsettings.calls.empty());
        EXPECT_EQ(desktop.displayOpened, 0);

        // The first use, which makes the choice. Speed 12 is stored as "0.2" by the GNOME backend,
        // a text the fake does not start with, so finding it proves the write.
        const bool applied = settings->SetMouseSpeed(12);
        // Uses the backend already chosen. On X the speed alone gives 11/5 above 4 pixels, and
        // this turns it into 6/5 with threshold 1, the control expected below.
        settings->SetAcceleration(0);
        const bool gnomeChanged = desktop.gsettings.values["speed"] == "0.2";
        const bool xChanged = !desktop.x.sets.empty();
        switch (c.expected) {
            case Backend::kGnome:
                EXPECT_TRUE(applied);
                EXPECT_TRUE(gnomeChanged);
                EXPECT_FALSE(xChanged);
                EXPECT_EQ(desktop.displayOpened, 0);
                EXPECT_EQ(settings->GetMouseSpeed(), 12);
                break;
            case Backend::kX11:
                EXPECT_TRUE(applied);
                EXPECT_FALSE(gnomeChanged);
                EXPECT_EQ(desktop.x.control, X11PointerSettings::ControlOf(12, 0));
                EXPECT_EQ(settings->GetMouseSpeed(), 12);
                break;
            case Backend::kNone:
                EXPECT_FALSE(applied);
                EXPECT_FALSE(gnomeChanged);
                EXPECT_FALSE(xChanged);
                EXPECT_FALSE(settings->GetMouseSpeed());
                EXPECT_FALSE(settings->SetDoubleClickTime(550));
                // Fatal on purpose: without a line in the log, the next check would index an empty
                // list.
                ASSERT_EQ(log.Lines().size(), 1u);
                EXPECT_NE(log.Lines()[0].find(c.why), std::string::npos) << log.Lines()[0];
                break;
        }
        if (c.expected != Backend::kNone) {
            EXPECT_EQ(log.Lines().size(), 0u);
        }
        // The choice is made once.
        EXPECT_LE(desktop.displayOpened, 1);
    }
}

// Against a real X server (run the tests under xvfb-run to have one).
TEST(Kt57PointerSettings, X11PointerControlOfARealDisplay) {
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset. Skipping keeps the test from failing on machines without
    // an X server.
    if (display == nullptr || *display == 0) GTEST_SKIP() << "no X display ($DISPLAY is unset)";
    std::string why;
    auto control = platform::OpenX11PointerControl(why);
    if (!control) GTEST_SKIP() << why;
    // Kept so that the display's control can be put back at the end; without it the test would
    // leave its own speed behind.
    const auto before = control->Get();
    ASSERT_TRUE(before);

    platform::MemoryLog log;
    X11PointerSettings settings(log, std::move(control));
    ASSERT_TRUE(settings.SetAcceleration(1));
    ASSERT_TRUE(settings.SetMouseSpeed(7));
    EXPECT_EQ(settings.GetMouseSpeed(), 7);
    EXPECT_EQ(settings.GetAcceleration(), 1);
    ASSERT_TRUE(settings.SetAcceleration(0));
    EXPECT_EQ(settings.GetMouseSpeed(), 7);
    EXPECT_EQ(settings.GetAcceleration(), 0);

    // The display's own control as it was.
    auto restore = platform::OpenX11PointerControl(why);
    ASSERT_TRUE(restore);
    EXPECT_EQ(restore->Get(), X11PointerSettings::ControlOf(7, 0));
    EXPECT_TRUE(restore->Set(*before));
}

#endif  // __linux__

TEST(Kt57UsbIdSetting, ReadFromTheMouseSettingsFile) {
    test::TempFolder folder;
    const auto file = folder / "Config_KT57Mx.ini";
    struct Case {
        const char* text;
        uint16_t vendor, product;
    };
    // Numbers are decimal: 4660 is 0x1234 and 22 is 0x16. Section and key names match in any case.
    // A value that is missing, does not fit 16 bits (65536, -1) or is written in hex gives the
    // default, and each id falls back on its own, as the second case shows.
    const Case cases[] = {
        {"[Device]\nVendorId=4660\nProductId=22\n", 0x1234, 0x0016},
        {"[device]\nvendorid=4660\n", 0x1234, kKt57DefaultProductId},
        {"[Device]\nVendorId=65536\nProductId=-1\n", kKt57DefaultVendorId, kKt57DefaultProductId},
        {"[Device]\nVendorId=0x1234\n", kKt57DefaultVendorId, kKt57DefaultProductId},
        {"[Setting]\nActiveProfile=2\n", kKt57DefaultVendorId, kKt57DefaultProductId},
    };
    for (const Case& c : cases) {
        test::WriteText(file, c.text);
        const Kt57UsbIds ids = ReadKt57UsbIdSetting(file);
        EXPECT_EQ(ids.vendorId, c.vendor) << c.text;
        EXPECT_EQ(ids.productId, c.product) << c.text;
        EXPECT_EQ(test::ReadText(file), c.text);  // reading never writes
    }
    // A file that does not exist is no error; it reads like one without the keys.
    const Kt57UsbIds missing = ReadKt57UsbIdSetting(folder / "none.ini");
    EXPECT_EQ(missing.vendorId, kKt57DefaultVendorId);
}

}  // namespace
}  // namespace kt57
