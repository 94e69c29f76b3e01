/*
 * Runs the kt57ctl command line in-process and checks exit status, standard output and standard
 * error for usage errors, help, the function list, global options and the device listing. The
 * fixture's Run builds hooks around a virtual-time loop and an attach hook, which records the
 * parsed options and plugs the interfaces a test has prepared. A test therefore fills the
 * interfaces before it calls Run, and reads the recorded options afterwards. The last two tests
 * bypass the fixture: one leaves the attach hook unset, the other uses the program's default
 * hooks.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "../device/HidTestKit.h"
#include "CliTestSupport.h"
#include "cli/Kt57Ctl.h"
#include "platform/QueuedEventLoop.h"

namespace kt57::testing {
namespace {

using cli::CliHooks;
using cli::CliOptions;

struct Result {
    int status;
    std::string out;
    std::string err;
};

// kt57ctl in-process on virtual time; --emulate plugs the given test interfaces.
class Kt57CtlTest : public ::testing::Test {
  protected:
    // Read when the attach hook runs, so set it before Run. It stays in place between runs of one
    // test, and while empty the emulated bus has nothing to list.
    std::vector<platform::EmulatedHidDeviceSpec> interfaces;
    // Copy of the options from the last run that reached the attach hook. A run that ends earlier
    // leaves the previous value here, so check the status before relying on it.
    CliOptions seen;

    Result Run(std::vector<std::string> args) {
        CliHooks hooks;
        hooks.makeLoop = [] { return std::make_unique<platform::VirtualEventLoop>(); };
        hooks.attachEmulator = [this](platform::EmulatedHidBus& bus, platform::EventLoop&,
                                      const CliOptions& options, bool& ok, std::string&) {
            seen = options;
            // Plugs in vector order. DevicesListsOnlyMatchingInterfaces relies on this when it
            // indexes the listed devices.
            for (const auto& spec : interfaces)
                bus.Plug(spec, std::make_shared<ScriptedEndpoint>());
            ok = true;
            // Each endpoint is handed to the bus as it is created, so there is no further object
            // to keep alive and the handle can be empty.
            return std::shared_ptr<void>();
        };
        std::ostringstream out, err;
        const int status = cli::RunKt57Ctl(args, out, err, hooks);
        return {status, out.str(), err.str()};
    }
};

TEST_F(Kt57CtlTest, UsageErrors) {
    // Ids are read as hexadecimal, so the vendor in "12345:1" is 0x12345, which is above the
    // 16-bit limit 0xFFFF. The two cases ending in an option lack its value, and "extra" is a word
    // too many for devices.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"--bogus", "devices"},
        {"--usb-id", "12345:1", "devices"},
        {"--usb-id"},
        {"--config-dir"},
        {"--emulator-log", "log.txt", "devices"},  // needs --emulate
        {"--emulate", "devices", "extra"},
    };
    for (const auto& args : cases) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, cli::kExitUsage) << ::testing::PrintToString(args);
        EXPECT_FALSE(r.err.empty());
        // Errors go to standard error alone, so a script that reads standard output gets no
        // partial document.
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(Kt57CtlTest, HelpAndVersion) {
    Result r = Run({"--help"});
    EXPECT_EQ(r.status, cli::kExitOk);
    EXPECT_NE(r.out.find("Usage: kt57ctl"), std::string::npos);
    // The surrounding spaces match the entry in the command list, not the word "devices" inside a
    // sentence.
    EXPECT_NE(r.out.find("  devices "), std::string::npos);
    EXPECT_NE(r.out.find("3a57:5701"), std::string::npos);
    r = Run({"--version"});
    EXPECT_EQ(r.status, cli::kExitOk);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(r.out.rfind("kt57ctl ", 0), 0u);
}

TEST_F(Kt57CtlTest, EveryCommandHasHelpWithAnExample) {
    // Walks the program's own command table, so a newly added command is tested too and fails here
    // until its help has a usage line and an example.
    for (const cli::CliCommand& command : cli::Commands()) {
        const std::string name = command.name;
        const Result asked = Run({"help", name});
        ASSERT_EQ(asked.status, cli::kExitOk) << name << ": " << asked.err;
        EXPECT_NE(asked.out.find("Usage: kt57ctl [OPTIONS] " + name), std::string::npos)
            << asked.out;
        EXPECT_NE(asked.out.find("Example:\n  kt57ctl "), std::string::npos) << asked.out;
        // COMMAND --help, also after other words, tells the same and runs nothing.
        for (const std::vector<std::string>& words :
             {std::vector<std::string>{name, "--help"},
              std::vector<std::string>{name, "set", "1", "--help"}}) {
            // "set 1" does not suit every command, so --help has to win before the command's words
            // are checked.
            const Result r = Run(words);
            EXPECT_EQ(r.status, cli::kExitOk) << name;
            EXPECT_EQ(r.out, asked.out) << name;
        }
        const Result json = Run({"--json", "help", name});
        ASSERT_EQ(json.status, cli::kExitOk) << name;
        EXPECT_EQ(nlohmann::json::parse(json.out).at("help"), asked.out);
    }
    EXPECT_NE(Run({"apply", "--help"}).out.find("--force      send every block"),
              std::string::npos);
    EXPECT_NE(Run({"help", "profile"}).out.find("1 … 5 as in the window"), std::string::npos);
    const Result unknown = Run({"help", "frobnicate"});
    EXPECT_EQ(unknown.status, cli::kExitUsage);
    EXPECT_EQ(unknown.err.rfind("kt57ctl help: ", 0), 0u) << unknown.err;
    // help takes a single command name; a second one is a usage error even though both exist.
    EXPECT_EQ(Run({"help", "apply", "reset"}).status, cli::kExitUsage);
    // With --json, help and version are JSON documents too.
    const Result usage = Run({"--json", "--help"});
    ASSERT_EQ(usage.status, cli::kExitOk);
    EXPECT_EQ(nlohmann::json::parse(usage.out).at("commands").size(), cli::Commands().size());
    const Result version = Run({"--json", "--version"});
    ASSERT_EQ(version.status, cli::kExitOk);
    EXPECT_EQ(nlohmann::json::parse(version.out).at("program"), "kt57ctl");
}

TEST_F(Kt57CtlTest, FunctionsListsNamesFormsAndKeys) {
    Result r = Run({"--json", "functions"});
    ASSERT_EQ(r.status, cli::kExitOk) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    // Sets drop duplicates, so the counts below prove that a name is present, not that it is
    // listed once.
    std::set<std::string> names, keys, forms;
    for (const auto& f : doc.at("functions")) names.insert(f.at("name").get<std::string>());
    for (const auto& k : doc.at("keys")) keys.insert(k.get<std::string>());
    for (const auto& f : doc.at("forms")) forms.insert(f.at("form").get<std::string>());
    for (const char* name : {"Volume +", "Play / pause", "Left Click", "Button off", "FN"})
        EXPECT_EQ(names.count(name), 1u) << name;
    for (const std::string& key :
         {std::string("F5"), std::string("Volume+"), test::SystemKeyName(0x0058)})
        EXPECT_EQ(keys.count(key), 1u) << key;
    for (const char* form : {"key:KEYS", "macro:NAME", "text:TEXT", "launch:PATH", "off"})
        EXPECT_EQ(forms.count(form), 1u) << form;
    r = Run({"functions"});
    ASSERT_EQ(r.status, cli::kExitOk);
    EXPECT_NE(r.out.find("  Volume +"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  fire-key:KEY[,SPEED[,COUNT]]"), std::string::npos) << r.out;
    r = Run({"functions", "--keys"});
    // The line breaks on both sides demand a whole line, so a longer key name containing F5 does
    // not count. At least one line must come before it.
    EXPECT_NE(r.out.find("\nF5\n"), std::string::npos) << r.out;
    EXPECT_EQ(Run({"functions", "--bogus"}).status, cli::kExitUsage);
}

TEST_F(Kt57CtlTest, GlobalOptionsAreParsed) {
    // Mixes --option=value with --option value, and an id with the 0x prefix with one without:
    // "0104" must still give 0x0104. No interfaces are plugged, and the listing succeeds all the
    // same.
    const Result r = Run({"--config-dir=/tmp/c", "--emulate=state.json", "--emulator-log", "t.log",
                          "--usb-id", "0x1d6b:0104", "--json", "devices"});
    EXPECT_EQ(r.status, cli::kExitOk) << r.err;
    EXPECT_EQ(seen.configDir, "/tmp/c");
    EXPECT_TRUE(seen.emulate);
    EXPECT_EQ(seen.emulatorState, "state.json");
    EXPECT_EQ(seen.emulatorLog, "t.log");
    EXPECT_TRUE(seen.json);
    EXPECT_EQ(seen.usbIds.vendorId, 0x1D6B);
    EXPECT_EQ(seen.usbIds.productId, 0x0104);
}

TEST_F(Kt57CtlTest, DevicesListsOnlyMatchingInterfaces) {
    // Has the right USB ids and a supported version, and differs in its report descriptor, so only
    // a check of the descriptor can leave it out.
    auto pointer = TestSpec(kKt57DefaultVendorId, kKt57DefaultProductId, 0x0500);
    pointer.reportDescriptor = PointerDescriptor();
    // Of the four interfaces, the pointer fails on its descriptor and 0x1111 on its product id.
    // That leaves 0x0499 and 0x0512, in this order; old firmware is listed but marked as not
    // supported.
    interfaces = {pointer, TestSpec(kKt57DefaultVendorId, kKt57DefaultProductId, 0x0499),
                  TestSpec(kKt57DefaultVendorId, 0x1111, 0x0500),
                  TestSpec(kKt57DefaultVendorId, kKt57DefaultProductId, 0x0512)};
    Result r = Run({"--emulate", "--json", "devices"});
    ASSERT_EQ(r.status, cli::kExitOk) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc["devices"].size(), 2u);
    const auto& old = doc["devices"][0];
    EXPECT_EQ(old["vendorId"], "3a57");
    EXPECT_EQ(old["productId"], "5701");
    EXPECT_EQ(old["firmware"], "4.99");
    // The version appears twice: as text made from the hex digits (0x0499 gives "4.99") and as the
    // plain number, 1177 in decimal.
    EXPECT_EQ(old["firmwareVersion"], 0x0499);
    EXPECT_EQ(old["supported"], false);
    EXPECT_EQ(doc["devices"][1]["firmware"], "5.12");
    EXPECT_EQ(doc["devices"][1]["supported"], true);
    EXPECT_TRUE(old["path"].get<std::string>().rfind("emu:", 0) == 0);

    r = Run({"--emulate", "devices"});
    ASSERT_EQ(r.status, cli::kExitOk);
    // Column widths are part of the expected text, so a change to the table layout has to be made
    // here as well.
    EXPECT_NE(r.out.find("3a57:5701  4.99      no"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3a57:5701  5.12      yes"), std::string::npos) << r.out;

    // The given id replaces the default one. If it were added to it, three interfaces would match
    // instead of one.
    r = Run({"--emulate", "--usb-id", "3a57:1111", "--json", "devices"});
    ASSERT_EQ(r.status, cli::kExitOk);
    EXPECT_EQ(nlohmann::json::parse(r.out)["devices"].size(), 1u);
}

TEST_F(Kt57CtlTest, NoDevicesIsNoFailure) {
    // An empty list is still a valid answer: the status stays OK and the JSON keeps its "devices"
    // array, while the plain form prints a sentence.
    Result r = Run({"--emulate", "--json", "devices"});
    EXPECT_EQ(r.status, cli::kExitOk);
    EXPECT_TRUE(nlohmann::json::parse(r.out)["devices"].empty());
    r = Run({"--emulate", "devices"});
    EXPECT_NE(r.out.find("No KT57 found"), std::string::npos);
}

// The command line itself is valid, so an unset attach hook must give the device failure status,
// not the usage one, with a message that names what is unavailable.
TEST(Kt57CtlHooks, MissingBackendIsADeviceFailure) {
    std::ostringstream out, err;
    CliHooks none;
    none.makeLoop = [] { return std::make_unique<platform::VirtualEventLoop>(); };
    EXPECT_EQ(cli::RunKt57Ctl({"--emulate", "devices"}, out, err, none), cli::kExitDeviceFailed);
    EXPECT_NE(err.str().find("emulated KT57"), std::string::npos);
    EXPECT_TRUE(out.str().empty());
}

TEST(Kt57CtlDefault, EmulatedKt57IsListed) {
    std::ostringstream out, err;
    // This array has no terminating null pointer, so the count passed below must equal its four
    // entries, program name included.
    const char* argv[] = {"kt57ctl", "--emulate", "--json", "devices"};
    ASSERT_EQ(cli::RunKt57Ctl(4, argv, out, err), cli::kExitOk) << err.str();
    const auto doc = nlohmann::json::parse(out.str());
    ASSERT_EQ(doc["devices"].size(), 1u);
    EXPECT_EQ(doc["devices"][0]["firmware"], "5.00");
    EXPECT_EQ(doc["devices"][0]["supported"], true);
}

}  // namespace
}  // namespace kt57::testing
