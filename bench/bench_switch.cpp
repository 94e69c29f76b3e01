// Transfers and file writes per foreground switch: the profile switcher, the registry and the
// mouse class against the emulated KT57 on virtual time, as the utility runs them. Printed per
// kind of switch: HID transfers (commands and feature reports), commands, memory chunks written
// (0x42/0x43 reports) and file writes in the configuration folder (the settings file is
// written up to three times by a switch: the pending mark, the active profile, the mark cleared).

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EmulatedMouseRig.h"
#include "app/ProfileSwitcher.h"
#include "platform/os/fake/FakeForegroundWindow.h"

namespace kt57 {
namespace {

using Transfer = platform::EmulatedHidBus::Transfer;

struct Counts {
    uint64_t transfers = 0;
    uint64_t commands = 0;
    uint64_t memoryWrites = 0;
    uint64_t files = 0;
};

// The main window's handling of message 1136, without the window.
class SwitchWindow : public MainWindowHandler {
  public:
    DeviceRegistry* registry = nullptr;
    ProfileSwitcher* switcher = nullptr;
    void RebuildPageTabs() override {}
    void EnableTray() override {}
    void UpdateTrayIconState() override {}
    void ShowOnFirstConnection() override {}
    void RestartLightingTick() override {}
    void RefreshUpdateTool() override {}
    void OnWindowMessage(const WindowMessage& m) override {
        if (m.message == kMsgProfileRequest)
            switcher->HandleRequest(
                m, [this](const WindowMessage& r) { registry->HandleProfileRequest(r); });
    }
};

struct Rig : bench::EmulatedMouseRig {
    Counts now;
    int inotify = -1;
    platform::FakeForegroundWindowWatcher watcher;
    ProfileSwitcher switcher{registry, &watcher, 1};
    SwitchWindow window;

    Rig() : bench::EmulatedMouseRig(Config()) {
        bus.SetTransferObserver([this](Transfer kind, platform::EmulatedHidBus::DeviceId id,
                                       const uint8_t* data, size_t length) {
            if (id != emulated->VendorDeviceId() || kind == Transfer::Input) return;
            ++now.transfers;
            if (kind == Transfer::Output) ++now.commands;
            if (kind == Transfer::SetFeature && length > 0 && (data[0] == 0x42 || data[0] == 0x43))
                ++now.memoryWrites;
        });
        window.registry = &registry;
        window.switcher = &switcher;
        registry.SetMainWindow(&window);
        host.SetFolders(folder.path().string() + "/", folder.path().string() + "/");
        Attach();
        files.LoadProfileFiles(-1);
        for (int p = 0; p < kProfileCount; ++p) {
            ProfileRecord& record = storage->profiles[static_cast<size_t>(p)];
            record.programPath.SetText(u"/usr/games/game" + std::u16string(1, u'0' + p));
            record.performance.dpiStages[0].code = static_cast<uint8_t>(10 + p);
            record.performance.lightColour[0] = static_cast<uint8_t>(40 * p);
            record.performance.StoreChecksum();
            record.buttonImage[5].normal.repeatCount = static_cast<uint8_t>(p);
        }
        files.SaveProfileFiles(-1);
        loop.Advance(1000);
        inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(inotify, folder.path().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
        switcher.SetShellHook(true, true);
    }
    ~Rig() { ::close(inotify); }

    static EmulatedKt57::Config Config() {
        EmulatedKt57::Config config(kKt57DefaultVendorId, kKt57DefaultProductId);
        config.transferTimeMs = 1;
        config.ackDelayMs = 1;
        config.replyDelayMs = 1;
        return config;
    }

    // Files of the folder written (a temporary file renamed over one counts once).
    uint64_t FilesWritten() {
        uint64_t n = 0;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(inotify, buffer, sizeof buffer);
            if (got <= 0) break;
            for (ssize_t i = 0; i < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + i);
                const std::string name = e->len > 0 ? e->name : "";
                if (name == kMouseSettingsFileName ||
                    (name.rfind("Default", 0) == 0 && name.size() > 7 &&
                     name.compare(name.size() - 7, 7, kProfileFileExtension) == 0))
                    ++n;
                i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return n;
    }

    // One program in front; the counts of what it caused.
    Counts Switch(int profile) {
        FilesWritten();
        now = {};
        watcher.Emit({platform::ForegroundWindowEvent::Kind::kActivated, 5000 + profile,
                      "/usr/games/game" + std::to_string(profile)});
        loop.Advance(1000);  // deferred previews and retries included
        Counts c = now;
        c.files = FilesWritten();
        return c;
    }
};

void Print(const char* what, int switches, const Counts& total) {
    std::printf("%-44s %8.1f %8.1f %8.1f %12.1f\n", what, double(total.transfers) / switches,
                double(total.commands) / switches, double(total.memoryWrites) / switches,
                double(total.files) / switches);
}

Counts Add(Counts a, const Counts& b) {
    a.transfers += b.transfers;
    a.commands += b.commands;
    a.memoryWrites += b.memoryWrites;
    a.files += b.files;
    return a;
}

}  // namespace
}  // namespace kt57

int main() {
    using namespace kt57;
    std::printf("%-44s %8s %8s %8s %12s\n", "per foreground switch", "HID", "commands", "blocks",
                "file writes");
    {
        Rig rig;
        // The first write after the start brings the files' derived bytes up to date.
        Print("first switch after the start", 1, rig.Switch(3));
        Print("to another profile", 1, rig.Switch(1));
        Counts same{};
        for (int i = 0; i < 10; ++i) same = Add(same, rig.Switch(1));
        Print("to the profile already active (x10)", 10, same);
        Counts alternating{};
        for (int i = 0; i < 10; ++i) alternating = Add(alternating, rig.Switch(i % 2 == 0 ? 2 : 1));
        Print("alternating between two profiles (x10)", 10, alternating);
    }
    return 0;
}
