/*
 * Checks how changes among the connected interfaces become events, first with DiffInterfaces on
 * plain lists, then through the monitor command on a virtual loop. The fixture's Run wraps the
 * default emulator hook and posts two timers, one that unplugs the mouse and a later one that
 * plugs it back. A run can thus see an arrival, a removal and a second arrival, and --count ends
 * it after the given number of events.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "TempFolder.h"
#include "cli/Kt57Ctl.h"
#include "cli/MonitorCommand.h"
#include "emulator/EmulatedKt57.h"
#include "platform/QueuedEventLoop.h"

namespace kt57 {
namespace {

using cli::InterfaceEvent;
using cli::SeenInterface;

TEST(MonitorDiff, RemovalsThenArrivalsByPathAndConnection) {
    // a and aBack share a path but not a connection number, 7 against 8, so comparing paths alone
    // would take them for the same interface.
    const SeenInterface a{"/dev/hidraw1", 7, {0x3A57, 0x5701, 0x0499}};
    const SeenInterface aBack{"/dev/hidraw1", 8, {0x3A57, 0x5701, 0x0500}};
    const SeenInterface b{"/dev/hidraw2", 9, {0x3A57, 0x5701, 0x0500}};
    struct Case {
        std::vector<SeenInterface> before, now;
        // The connection number is enough to tell which interface an event is about, since it
        // differs among all three.
        std::vector<std::pair<InterfaceEvent, uint64_t>> expected;  // event, connection
    };
    const std::vector<Case> cases = {
        {{}, {a, b}, {{InterfaceEvent::Arrived, 7}, {InterfaceEvent::Arrived, 9}}},
        {{a, b}, {a, b}, {}},
        {{a, b}, {b}, {{InterfaceEvent::Removed, 7}}},
        // Left and came back under the same path between two looks (a firmware update).
        {{a}, {aBack}, {{InterfaceEvent::Removed, 7}, {InterfaceEvent::Arrived, 8}}},
        {{a}, {b}, {{InterfaceEvent::Removed, 7}, {InterfaceEvent::Arrived, 9}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto changes = cli::DiffInterfaces(cases[i].before, cases[i].now);
        std::vector<std::pair<InterfaceEvent, uint64_t>> got;
        for (const auto& c : changes) got.emplace_back(c.event, c.interface.connection);
        // Comparing the vectors also checks the order, so a removal reported after an arrival
        // fails the case.
        EXPECT_EQ(got, cases[i].expected) << "case " << i;
    }
}

// kt57ctl monitor in-process on virtual time against the real emulated KT57, which the test
// unplugs and plugs back while the monitor runs.
class MonitorCommandTest : public ::testing::Test {
  protected:
    test::TempFolder folder;

    struct Result {
        int status;
        std::string out, err;
    };

    Result Run(std::vector<std::string> args) {
        cli::CliHooks hooks;
        hooks.makeLoop = [] { return std::make_unique<platform::VirtualEventLoop>(); };
        hooks.attachEmulator = [](platform::EmulatedHidBus& bus, platform::EventLoop& loop,
                                  const cli::CliOptions& options, bool& ok, std::string& error) {
            // The default hook builds the emulated mouse; ok and error are passed through, so its
            // failures reach the command unchanged.
            cli::AttachedEmulator attached =
                cli::DefaultCliHooks().attachEmulator(bus, loop, options, ok, error);
            // Leaves before the timers are posted, as a failed attachment gives no mouse to
            // unplug.
            if (!ok) return attached;
            // The cast is valid only because the default hook keeps an EmulatedKt57 behind this
            // untyped handle. A weak pointer lets the timers do nothing once the mouse is gone,
            // instead of prolonging its life.
            std::weak_ptr<EmulatedKt57> mouse =
                std::static_pointer_cast<EmulatedKt57>(attached.keepAlive);
            // Both delays count from the attachment, so the unplugging at 1000 comes before the
            // return at 2000.
            loop.PostDelayed(1000, [mouse] {
                if (auto m = mouse.lock()) m->Unplug();
            });
            loop.PostDelayed(2000, [mouse] {
                if (auto m = mouse.lock()) m->Plug();
            });
            return attached;
        };
        // Global options go in front of the command word, and the folder keeps the run away from
        // the user's own settings.
        args.insert(args.begin(), {"--config-dir", (folder / "config").string()});
        std::ostringstream out, err;
        const int status = cli::RunKt57Ctl(args, out, err, hooks);
        return {status, out.str(), err.str()};
    }
};

TEST_F(MonitorCommandTest, PrintsThePresentMouseItsRemovalAndItsReturn) {
    // Three is what the timers can supply: the mouse present at the start, its removal at 1000 and
    // its return at 2000.
    Result r = Run({"--emulate", "--json", "monitor", "--count", "3"});
    ASSERT_EQ(r.status, cli::kExitOk) << r.err;
    std::istringstream lines(r.out);
    std::vector<nlohmann::json> events;
    // Each event is a JSON document on a line of its own, so the output is parsed line by line; as
    // a whole it would not be valid JSON.
    for (std::string line; std::getline(lines, line);)
        events.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(events.size(), 3u) << r.out;
    const std::vector<std::string> kinds = {"arrived", "removed", "arrived"};
    for (size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(events[i]["event"], kinds[i]);
        EXPECT_EQ(events[i]["vendorId"], "3a57");
        // The removal must carry these details too, although the device can no longer be asked for
        // them.
        EXPECT_EQ(events[i]["firmware"], "5.00");
        EXPECT_EQ(events[i]["supported"], true);
    }
    // Only the configuration interface, never the mouse's pointer interface.
    EXPECT_EQ(events[0]["path"], events[1]["path"]);

    // With a count of 2 the run ends at the removal and does not wait for the return.
    r = Run({"--emulate", "monitor", "--count=2"});
    ASSERT_EQ(r.status, cli::kExitOk) << r.err;
    EXPECT_EQ(r.out.find("arrived  emu:"), 0u) << r.out;
    // The leading newline ties the match to the start of a line.
    EXPECT_NE(r.out.find("\nremoved  emu:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3a57:5701  firmware 5.00\n"), std::string::npos) << r.out;
}

TEST_F(MonitorCommandTest, UsageErrors) {
    // The first row names its type so that the type of the list can be deduced; the others then
    // need only braces. A count must be a whole number above zero with nothing after it, and "now"
    // is an operand the command does not take.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"monitor", "--count", "0"},
          {"monitor", "--count", "x"},
          {"monitor", "--count"},
          {"monitor", "--count=3x"},
          {"monitor", "now"}}) {
        std::vector<std::string> full = {"--emulate"};
        full.insert(full.end(), args.begin(), args.end());
        const Result r = Run(full);
        EXPECT_EQ(r.status, cli::kExitUsage) << ::testing::PrintToString(args);
        EXPECT_TRUE(r.out.empty());
        EXPECT_FALSE(r.err.empty());
    }
}

}  // namespace
}  // namespace kt57
