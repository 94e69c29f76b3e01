// The device-fault sweep: the mouse unplugged, a reply lost and a reply wrong at every transfer
// index of an attach, a forced write, a factory reset and a firmware update, each on a fresh
// program and emulated mouse on virtual time. After every fault the configuration folder holds
// valid profile files and a valid macro.orb and nothing else, every block in the mouse is either
// what it held before or what the program meant to write, with a valid checksum, and a run of the
// same operation without faults succeeds. A firmware update cut short after the download began
// erasing the application area leaves the mouse in its boot loader; plugged in again it is seen
// as unsupported and offered an update, and the next update finds it there and completes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../update/FirmwareTestImages.h"
#include "device/DeviceRegistry.h"
#include "device/HeadlessHostServices.h"
#include "emulator/EmulatedKt57.h"
#include "macro/MacroAssignments.h"
#include "macro/MacroLibrary.h"
#include "mouse/Kt57Identity.h"
#include "mouse/ProfileFiles.h"
#include "mouse/TClassDeviceKT57Mx.h"
#include "platform/QueuedEventLoop.h"
#include "platform/hid/EmulatedHidBus.h"
#include "support/KeyNameService.h"
#include "support/KeyNames.h"
#include "update/BuiltInFirmware.h"
#include "update/FirmwareUpdater.h"
#include "update/UpdateOffers.h"

namespace kt57 {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kPerformanceAddress = 0x7E00;
constexpr uint16_t kButtonAddress = 0xE400;
constexpr size_t kButtonBlockSize = 512;
constexpr size_t kButtonBlocks = kButtonCount;
constexpr uint16_t kOldFirmware = 0x0499;
// The first key event of the macro the library holds at the start.
constexpr uint16_t kKnownMacroKey = 0x2030;

enum class Operation { kAttach, kForcedWrite, kReset, kFirmwareUpdate };
enum class Fault { kUnplug, kDropReply, kWrongReply };
constexpr std::array<Fault, 3> kFaults = {Fault::kUnplug, Fault::kDropReply, Fault::kWrongReply};

const char* FaultName(Fault fault) {
    switch (fault) {
        case Fault::kUnplug:
            return "unplug";
        case Fault::kDropReply:
            return "dropped reply";
        case Fault::kWrongReply:
            return "wrong reply";
    }
    return "?";
}

// A scratch folder on a memory file system where there is one: every save of the program flushes
// to the disk, and the sweep saves thousands of times.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::error_code ec;
        fs::path base = fs::temp_directory_path();
#if !defined(_WIN32)
        if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
#endif
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            fs::path candidate = base / ("kt57-faults-" + std::to_string(random()));
            if (fs::create_directory(candidate, ec)) path_ = candidate;
        }
        if (path_.empty()) ADD_FAILURE() << "cannot create a scratch folder";
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const {
        return path_;
    }

  private:
    fs::path path_;
};

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The mouse's settings blocks: the performance block and the eight button blocks.
struct MouseBlocks {
    std::vector<uint8_t> performance;
    std::array<std::vector<uint8_t>, kButtonBlocks> buttons;
};

MouseBlocks BlocksOf(const EmulatedKt57& mouse) {
    MouseBlocks blocks;
    blocks.performance = mouse.ReadMemory(kPerformanceAddress, sizeof(PerformanceBlock));
    for (size_t k = 0; k < kButtonBlocks; ++k)
        blocks.buttons[k] = mouse.ReadMemory(
            static_cast<uint16_t>(kButtonAddress + kButtonBlockSize * k), kButtonBlockSize);
    return blocks;
}

// The blocks of a profile as the mouse keeps them once written (no function numbers).
MouseBlocks BlocksOf(const ProfileRecord& record) {
    MouseBlocks blocks;
    const auto* perf = reinterpret_cast<const uint8_t*>(&record.performance);
    blocks.performance.assign(perf, perf + sizeof(PerformanceBlock));
    for (size_t k = 0; k < kButtonBlocks; ++k) {
        const ButtonBlock kept = record.buttonImage[k].AsMouseKeepsIt();
        const auto* block = reinterpret_cast<const uint8_t*>(&kept);
        blocks.buttons[k].assign(block, block + kButtonBlockSize);
    }
    return blocks;
}

// The application area the built-in image covers.
constexpr uint16_t kAreaStart = 0x8000;
constexpr size_t kAreaSize = 0xE400 - kAreaStart;

std::vector<uint8_t> ApplicationArea(const EmulatedKt57& mouse) {
    return mouse.ReadMemory(kAreaStart, kAreaSize);
}

// What the mouse's flash holds of its old firmware before the update, and of the built-in image
// after a complete download.
std::vector<uint8_t> OldApplicationArea() {
    const std::vector<uint8_t> space = test::MakeFirmwareSpace(0xE3FF, kOldFirmware);
    return {space.begin() + kAreaStart, space.begin() + kAreaStart + kAreaSize};
}
std::vector<uint8_t> NewApplicationArea() {
    const BuiltInFirmware& image = Kt57BuiltInFirmware();
    return {image.data + kAreaStart, image.data + kAreaStart + kAreaSize};
}

bool ChecksumValid(const std::vector<uint8_t>& block) {
    return TrailingChecksum16Matches(block.data(), block.size(), kProfileChecksumStart);
}

// A macro of four key events (press and release of two keys).
AssignmentCode MacroCode(uint16_t firstKey) {
    MacroRecord macro = DefaultMacro();
    for (size_t i = 0; i < 4; ++i)
        macro.assignment.SetEvent(i, static_cast<uint16_t>(firstKey + i));
    macro.assignment.eventCount = 4;
    return macro.assignment;
}

// What the mouse holds at the start: settings unlike the program's files in every block. The FN
// layer holds macros: most of them with the events of the library's macro, the last two with
// events the library does not know yet (adopting them adds them to macro.orb).
ProfileRecord MouseSettings() {
    ProfileRecord record = FactoryProfile(0);
    record.performance.dpiStages[1].code = 30;
    record.performance.lightColour[1] = 0x40;
    for (int k = 0; k < kButtonCount; ++k)
        record.Entry(k + kButtonCount).assignment =
            MacroCode(k < kButtonCount - 2 ? kKnownMacroKey : static_cast<uint16_t>(0x2010 + k));
    MouseStorage storage;
    storage.profiles[0] = record;
    storage.UpdateDerivedData();
    return storage.profiles[0];
}

// One program and one emulated mouse. The program is made as the command-line tool makes it: the
// registry, the mouse class with its profile files and the macro reconciliation.
class World {
  public:
    World(const fs::path& folder, uint16_t firmwareVersion, const ProfileRecord& mouseSettings)
        : folder_(folder), files_(*storage_, folder), library_(folder) {
        host_.SetFolders(folder.string() + "/", folder.string() + "/");
        host_.SetHidController(&bus_);
        library_.Load(false);
        EmulatedKt57::Config config{kKt57DefaultVendorId, kKt57DefaultProductId};
        config.firmwareVersion = firmwareVersion;
        config.ackDelayMs = 1;
        config.replyDelayMs = 1;
        emulated_ = std::make_unique<EmulatedKt57>(loop_, bus_, config);
        const MouseBlocks blocks = BlocksOf(mouseSettings);
        emulated_->WriteMemory(kPerformanceAddress, blocks.performance);
        for (size_t k = 0; k < kButtonBlocks; ++k)
            emulated_->WriteMemory(static_cast<uint16_t>(kButtonAddress + kButtonBlockSize * k),
                                   blocks.buttons[k]);
        // Its application in flash, so that what the boot loader erases and writes shows.
        emulated_->WriteMemory(kAreaStart, OldApplicationArea());
        bus_.SetTransferObserver([this](platform::EmulatedHidBus::Transfer kind,
                                        platform::EmulatedHidBus::DeviceId id, const uint8_t*,
                                        size_t) {
            if (kind != platform::EmulatedHidBus::Transfer::Input &&
                id == emulated_->VendorDeviceId())
                ++transfers_;
        });

        const BuiltInFirmware* firmware = &Kt57BuiltInFirmware();
        EXPECT_TRUE(
            registry_.CreateDevices({[this, firmware](platform::EventLoop& l, HostServices& h) {
                return std::make_unique<TClassDeviceKT57Mx>(
                    l, h, TClassDeviceKT57Mx::Services{*storage_, files_, nullptr, firmware});
            }}));
        mouse_ = static_cast<TClassDeviceKT57Mx*>(registry_.DeviceAt(0));
        mouse_->SetMacroReconciler(&assignments_);
        registry_.ConnectController();
        registry_.SetStartupComplete(true);
    }
    ~World() { bus_.SetTransferObserver(nullptr); }

    EmulatedKt57& Emulated() { return *emulated_; }
    TClassDeviceKT57Mx& Mouse() { return *mouse_; }
    MouseStorage& Storage() { return *storage_; }
    uint64_t Transfers() const { return transfers_; }
    platform::VirtualEventLoop& Loop() { return loop_; }

    void Plug() {
        emulated_->Plug();
        loop_.Drain();
    }
    void Unplug() {
        emulated_->Unplug();
        loop_.Drain();
    }

    // Runs the operation to its end; false when it reports a failure.
    bool Run(Operation operation) {
        switch (operation) {
            case Operation::kAttach:
                Plug();
                return mouse_->IsUsable() && mouse_->LastReadSucceeded();
            case Operation::kForcedWrite:
                mouse_->WriteToMouse(true, true);
                loop_.Drain();
                return mouse_->LastWriteSucceeded();
            case Operation::kReset:
                mouse_->ResetToFactory();
                loop_.Drain();
                return mouse_->LastWriteSucceeded();
            case Operation::kFirmwareUpdate: {
                FirmwareImage flash;
                FirmwareUpdater updater(loop_, host_, flash, Kt57BuiltInFirmware(),
                                        DefaultUnlockBlocks());
                const int result =
                    updater.RunFirmwareUpdate(*mouse_, nullptr, false, true, "", "", nullptr);
                loop_.Drain();
                return result == 0 && updater.LastOutcome() == DownloadOutcome::Succeeded;
            }
        }
        return false;
    }

  private:
    fs::path folder_;
    platform::VirtualEventLoop loop_;
    platform::EmulatedHidBus bus_{loop_};
    HeadlessHostServices host_{loop_};
    std::unique_ptr<MouseStorage> storage_ = std::make_unique<MouseStorage>();
    ProfileFiles files_;
    MacroLibrary library_;
    BuiltInKeyNameService keyService_;
    KeyNames keyNames_{keyService_};
    MacroAssignments assignments_{library_, keyNames_, {}};
    DeviceRegistry registry_{loop_, bus_, host_};
    std::unique_ptr<EmulatedKt57> emulated_;
    TClassDeviceKT57Mx* mouse_ = nullptr;
    uint64_t transfers_ = 0;
};

class DeviceFaultSweep : public ::testing::Test {
  protected:
    void SetUp() override {
        // The program's files before every run: factory profiles, profile 0 shown and active, a
        // library with one macro.
        auto storage = std::make_unique<MouseStorage>();
        ProfileFiles files(*storage, folder_.path());
        files.LoadProfileFiles(-1);
        ASSERT_TRUE(files.WriteActiveProfile(0));
        MacroLibrary library(folder_.path());
        library.Load(true);
        ASSERT_GE(library.NewMacro(u"Known"), 0);
        library.CurrentMacro().assignment = MacroCode(kKnownMacroKey);
        ASSERT_TRUE(library.StoreCurrentMacro(0) && library.Save());
        for (const auto& entry : fs::directory_iterator(folder_.path()))
            baseline_[entry.path().filename().string()] = ReadBytes(entry.path());
    }

    void RestoreFiles() {
        for (const auto& entry : fs::directory_iterator(folder_.path()))
            fs::remove_all(entry.path());
        for (const auto& [name, bytes] : baseline_) {
            std::ofstream out(folder_.path() / name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
    }

    // A fresh program and mouse, brought to where the operation starts.
    std::unique_ptr<World> Prepare(Operation operation) {
        RestoreFiles();
        const uint16_t version =
            operation == Operation::kFirmwareUpdate ? kOldFirmware : uint16_t{0x0500};
        auto world = std::make_unique<World>(folder_.path(), version, MouseSettings());
        if (operation == Operation::kAttach) return world;
        world->Plug();
        EXPECT_TRUE(world->Mouse().IsUsable());
        if (operation == Operation::kForcedWrite) {
            // Unsaved edits of the shown profile in every block, so old and new blocks differ.
            ProfileRecord& shown = world->Storage().profiles[0];
            shown.performance.dpiStages[0].code = 12;
            shown.performance.lightColour[2] = 0x11;
            for (int k = 0; k < kButtonCount; ++k)
                shown.Entry(k + kButtonCount).assignment = MacroCode(0x2040);
        }
        return world;
    }

    // The invariants after any run, faulty or not. `before` is what the mouse held when the
    // operation started.
    void CheckNothingLost(World& world, const MouseBlocks& before, const std::string& where) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_.path()))
            names.insert(entry.path().filename().string());
        std::set<std::string> expected;
        for (const auto& [name, bytes] : baseline_) expected.insert(name);
        EXPECT_EQ(names, expected) << where << ": the configuration folder changed its files";

        for (int p = 0; p < kProfileCount; ++p) {
            ProfileRecord record;
            const fs::path path =
                folder_.path() / ("Default" + std::to_string(p + 1) + kProfileFileExtension);
            EXPECT_EQ(ReadProfileFile(path, record).status, ProfileFileStatus::kValid)
                << where << ": " << path.filename();
        }
        MacroLibrary library(folder_.path());
        EXPECT_TRUE(library.Load(false)) << where << ": macro.orb";

        const MouseBlocks now = BlocksOf(world.Emulated());
        const MouseBlocks meant =
            BlocksOf(world.Storage().profiles[static_cast<size_t>(world.Mouse().ShownProfile())]);
        EXPECT_TRUE(ChecksumValid(now.performance) &&
                    (now.performance == before.performance || now.performance == meant.performance))
            << where << ": the performance block";
        for (size_t k = 0; k < kButtonBlocks; ++k)
            EXPECT_TRUE(ChecksumValid(now.buttons[k]) &&
                        (now.buttons[k] == before.buttons[k] || now.buttons[k] == meant.buttons[k]))
                << where << ": button block " << k;
    }

    // After a fault: faults off, the mouse plugged in again where it left, and the operation once
    // more. It must succeed and leave the mouse as the program means it to be.
    void CheckNextRunSucceeds(World& world, Operation operation, const std::string& where) {
        world.Emulated().InjectedFaults() = EmulatedKt57::Faults{};
        if (operation == Operation::kAttach) {
            if (world.Emulated().IsPlugged()) world.Unplug();
        } else if (!world.Emulated().IsPlugged()) {
            world.Plug();
            if (operation == Operation::kFirmwareUpdate &&
                world.Emulated().FirmwareVersion() == EmulatedKt57::kBootLoaderVersion) {
                // Back in its boot loader: attached, its firmware not supported, and offered an
                // update, which is how the user gets it working again.
                ++bootLoaderRecoveries_;
                EXPECT_TRUE(world.Mouse().IsUsable()) << where;
                EXPECT_EQ(world.Mouse().firmwareVersion, 0) << where;
                EXPECT_FALSE(world.Mouse().firmwareSupported) << where;
                EXPECT_TRUE(UpdateOffers(Kt57BuiltInFirmware()).OffersUpdate(world.Mouse()))
                    << where;
            }
        }
        const MouseBlocks before = BlocksOf(world.Emulated());
        ASSERT_TRUE(world.Run(operation)) << where << ": the run after the fault failed";
        const MouseBlocks now = BlocksOf(world.Emulated());
        const ProfileRecord& shown =
            world.Storage().profiles[static_cast<size_t>(world.Mouse().ShownProfile())];
        switch (operation) {
            case Operation::kAttach:
            case Operation::kForcedWrite:
            case Operation::kReset: {
                const MouseBlocks meant = BlocksOf(shown);
                EXPECT_EQ(now.performance, meant.performance) << where;
                EXPECT_EQ(now.buttons, meant.buttons) << where;
                if (operation == Operation::kReset) {
                    const MouseBlocks factory = BlocksOf(FactoryProfile(0));
                    EXPECT_EQ(now.performance, factory.performance) << where;
                }
                break;
            }
            case Operation::kFirmwareUpdate:
                EXPECT_EQ(ApplicationArea(world.Emulated()), NewApplicationArea()) << where;
                EXPECT_EQ(world.Emulated().FirmwareVersion(), 0x0500) << where;
                EXPECT_EQ(world.Mouse().firmwareVersion, 0x0500) << where;
                EXPECT_EQ(now.performance, before.performance) << where;
                break;
        }
        CheckNothingLost(world, before, where + " (next run)");
    }

    // The sweep of one operation over the given faults; returns the number of faults injected.
    int Sweep(Operation operation,
              const std::vector<Fault>& faultKinds = {kFaults.begin(), kFaults.end()}) {
        // The transfers of a run without faults.
        uint64_t total = 0;
        {
            auto world = Prepare(operation);
            const uint64_t start = world->Transfers();
            EXPECT_TRUE(world->Run(operation)) << "the operation fails without faults";
            total = world->Transfers() - start;
        }
        EXPECT_GT(total, 0u);

        int injected = 0;
        for (Fault fault : faultKinds) {
            for (uint64_t index = 1; index <= total; ++index) {
                const std::string where = std::string(FaultName(fault)) + " at transfer " +
                                          std::to_string(index) + " of " + std::to_string(total);
                auto world = Prepare(operation);
                const MouseBlocks before = BlocksOf(world->Emulated());
                EmulatedKt57::Faults& faults = world->Emulated().InjectedFaults();
                int& armed = fault == Fault::kUnplug      ? faults.unplugAtTransfer
                             : fault == Fault::kDropReply ? faults.dropReplyAtTransfer
                                                          : faults.wrongReplyAtTransfer;
                armed = static_cast<int>(index);
                (void)world->Run(operation);
                if (armed != 0) {
                    ADD_FAILURE() << where << ": the run ended before the fault";
                    return injected;
                }
                ++injected;
                if (operation == Operation::kFirmwareUpdate) {
                    // The old firmware while its application area is untouched; the new one only
                    // with the new image in place (after its restart); otherwise nothing but the
                    // boot loader.
                    const uint16_t version = world->Emulated().FirmwareVersion();
                    const std::vector<uint8_t> area = ApplicationArea(world->Emulated());
                    const uint16_t expected = area == OldApplicationArea() ? kOldFirmware
                                              : area == NewApplicationArea() && version == 0x0500
                                                  ? uint16_t{0x0500}
                                                  : EmulatedKt57::kBootLoaderVersion;
                    EXPECT_EQ(version, expected) << where << ": firmware version";
                }
                CheckNothingLost(*world, before, where);
                CheckNextRunSucceeds(*world, operation, where);
                if (HasFailure()) return injected;
            }
        }
        return injected;
    }

    void Report(const char* operation, int injected) {
        std::cout << "[ faults   ] " << operation << ": " << injected << " faults injected";
        if (bootLoaderRecoveries_ > 0)
            std::cout << ", " << bootLoaderRecoveries_
                      << " of them left the mouse in its boot loader";
        std::cout << "\n";
        RecordProperty("faults_injected", injected);
    }

    ScratchFolder folder_;
    // Faults after which the mouse came back in its boot loader and was updated from there.
    int bootLoaderRecoveries_ = 0;
    std::map<std::string, std::vector<uint8_t>> baseline_;
};

TEST_F(DeviceFaultSweep, Attach) {
    Report("attach", Sweep(Operation::kAttach));
}
TEST_F(DeviceFaultSweep, ForcedWrite) {
    Report("forced write", Sweep(Operation::kForcedWrite));
}
TEST_F(DeviceFaultSweep, FactoryReset) {
    Report("factory reset", Sweep(Operation::kReset));
}
// The update has by far the most transfers: one test per kind of fault, so they can run side by
// side.
TEST_F(DeviceFaultSweep, FirmwareUpdateUnplugged) {
    Report("firmware update, unplugged", Sweep(Operation::kFirmwareUpdate, {Fault::kUnplug}));
    // Every unplug from the prepare frame up to the restart cuts a download short: the sweep
    // must have seen the mouse come back in its boot loader and recover from there.
    EXPECT_GT(bootLoaderRecoveries_, 0);
}
TEST_F(DeviceFaultSweep, FirmwareUpdateReplyLost) {
    Report("firmware update, reply lost", Sweep(Operation::kFirmwareUpdate, {Fault::kDropReply}));
}
TEST_F(DeviceFaultSweep, FirmwareUpdateReplyWrong) {
    Report("firmware update, reply wrong", Sweep(Operation::kFirmwareUpdate, {Fault::kWrongReply}));
}

}  // namespace
}  // namespace kt57
