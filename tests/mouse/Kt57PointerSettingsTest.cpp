#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../support/TempFolder.h"
#include "mouse/Kt57UsbIdSetting.h"
#include "platform/Log.h"
#include "platform/os/linux/GnomePointerSettings.h"

namespace kt57 {
namespace {

using platform::GnomePointerSettings;

// gsettings as a table of keys; every call is recorded with its argument vector.
struct FakeGsettings {
    std::map<std::string, std::string> values = {
        {"speed", "0.0"}, {"accel-profile", "'default'"}, {"double-click", "400"}};
    bool fails = false;
    std::vector<std::vector<std::string>> calls;

    platform::ProgramRunner Runner() {
        return [this](const std::vector<std::string>& argv) -> std::optional<std::string> {
            calls.push_back(argv);
            if (fails || argv.size() < 4 || argv[0] != "gsettings" ||
                argv[2] != GnomePointerSettings::kSchema || !values.count(argv[3]))
                return std::nullopt;
            if (argv[1] == "get" && argv.size() == 4) return values[argv[3]] + "\n";
            if (argv[1] == "set" && argv.size() == 5) {
                values[argv[3]] = argv[4];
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
    for (const Case& c : {Case{1, "-0.9"}, Case{10, "0.0"}, Case{12, "0.2"}, Case{20, "1.0"}}) {
        ASSERT_TRUE(settings.SetMouseSpeed(c.speed));
        EXPECT_EQ(gsettings.values["speed"], c.stored);
        EXPECT_EQ(settings.GetMouseSpeed(), c.speed);
    }
    ASSERT_TRUE(settings.SetAcceleration(0));
    EXPECT_EQ(gsettings.values["accel-profile"], "flat");
    gsettings.values["accel-profile"] = "'flat'";
    EXPECT_EQ(settings.GetAcceleration(), 0);
    ASSERT_TRUE(settings.SetDoubleClickTime(550));
    EXPECT_EQ(gsettings.values["double-click"], "550");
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
    const auto out = platform::RunProgram({"printf", "%s|", "a b", "$HOME", ";true"});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "a b|$HOME|;true|");
    EXPECT_FALSE(platform::RunProgram({"false"}));
    EXPECT_FALSE(platform::RunProgram({"/nonexistent/program"}));
}

TEST(Kt57UsbIdSetting, ReadFromTheMouseSettingsFile) {
    test::TempFolder folder;
    const auto file = folder / "Config_KT57Mx.ini";
    struct Case {
        const char* text;
        uint16_t vendor, product;
    };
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
    const Kt57UsbIds missing = ReadKt57UsbIdSetting(folder / "none.ini");
    EXPECT_EQ(missing.vendorId, kKt57DefaultVendorId);
}

}  // namespace
}  // namespace kt57
