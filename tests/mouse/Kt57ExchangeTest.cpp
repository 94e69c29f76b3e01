#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "TempFolder.h"
#include "device/DeviceRegistry.h"
#include "device/HeadlessHostServices.h"
#include "emulator/EmulatedKt57.h"
#include "mouse/AssignmentEditing.h"
#include "mouse/AssignmentMenu.h"
#include "mouse/TClassDeviceKT57Mx.h"
#include "platform/QueuedEventLoop.h"
#include "platform/hid/EmulatedHidBus.h"
#include "platform/os/fake/FakePointerSettings.h"
#include "update/BuiltInFirmware.h"

namespace kt57 {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using Transfer = platform::EmulatedHidBus::Transfer;

// Owns a copy of the bytes, so a test can examine a transfer long after the call that made it.
struct SeenTransfer {
    Transfer kind;
    std::vector<uint8_t> bytes;  // report id first
};

// Stands in for the main window: requests to change the display do nothing, while window messages
// are kept so that a test can decode them later.
class MessageWindow : public MainWindowHandler {
  public:
    std::vector<WindowMessage> messages;
    void RebuildPageTabs() override {}
    void EnableTray() override {}
    void UpdateTrayIconState() override {}
    void ShowOnFirstConnection() override {}
    void RestartLightingTick() override {}
    void RefreshUpdateTool() override {}
    void OnWindowMessage(const WindowMessage& m) override { messages.push_back(m); }
};

// Copies n raw bytes, which lets a struct be compared with mouse memory or a recorded report. The
// object behind p must be at least n bytes long.
std::vector<uint8_t> BytesOf(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return {b, b + n};
}

// A program's button image as the mouse keeps it: no function numbers (subtypes), each block's
// checksum over what is left.
std::vector<uint8_t> AsTheMouseKeepsIt(const ButtonBlock (&image)[kButtonCount]) {
    // The parameter is a reference to the whole array, so sizeof gives the size of all blocks and
    // not that of a pointer.
    std::vector<uint8_t> bytes = BytesOf(&image, sizeof image);
    for (int k = 0; k < kButtonCount; ++k) {
        uint8_t* block = bytes.data() + 512 * k;
        // A 512-byte block holds two assignments of 254 bytes, normal and then FN. The function
        // number is byte 1 of an assignment, so the second one lies at 254 + 1 = 255.
        block[1] = block[255] = 0;
        // Same start value as the profile checksum. Bytes 0 to 509 are summed after the function
        // numbers are cleared, and the result goes low byte first into 510 and 511.
        uint16_t sum = 0x8B9F;
        for (size_t i = 0; i < 510; ++i) sum = static_cast<uint16_t>(sum + block[i]);
        block[510] = static_cast<uint8_t>(sum), block[511] = static_cast<uint8_t>(sum >> 8);
    }
    return bytes;
}

// The headless host with a main window whose visibility and state a test sets (hidden and in
// the normal state unless told), counting the ticks of the LED poll's timer.
class WindowHost : public HeadlessHostServices {
  public:
    using HeadlessHostServices::HeadlessHostServices;
    bool visible = false;
    int state = 0;
    int pollTicks = 0;
    bool IsMainWindowVisible() const override { return visible; }
    int MainWindowState() const override { return state; }
    std::unique_ptr<platform::Timer> CreateTimer(uint32_t intervalMs, bool enabled,
                                                 std::function<void()> handler) override {
        if (intervalMs == kKt57PollIntervalMs) {
            handler = [this, inner = std::move(handler)] {
                ++pollTicks;
                inner();
            };
        }
        return HeadlessHostServices::CreateTimer(intervalMs, enabled, std::move(handler));
    }
};

// The mouse class against the emulated KT57 on virtual time, through the registry as the
// program runs it.
class Kt57ExchangeTest : public ::testing::Test {
  protected:
    test::TempFolder folder;
    platform::VirtualEventLoop loop;
    platform::EmulatedHidBus bus{loop};
    WindowHost host{loop};
    MessageWindow window;
    std::unique_ptr<MouseStorage> storage = std::make_unique<MouseStorage>();
    ProfileFiles files{*storage, folder.path()};
    platform::FakePointerSettings pointer;
    DeviceRegistry registry{loop, bus, host};
    EmulatedKt57::Config config{kKt57DefaultVendorId, kKt57DefaultProductId};
    std::unique_ptr<EmulatedKt57> emulated;
    // Points to the device the registry holds; null until CreateMouse has run, which is how Plug
    // knows whether to create it. Tests must not delete it.
    TClassDeviceKT57Mx* mouse = nullptr;
    // Grows from the first plug onwards. A test that counts what one step sends clears it first,
    // otherwise the attachment's traffic is counted too.
    std::vector<SeenTransfer> transfers;

    void SetUp() override {
        // The delays have to be set before the emulator is constructed, since the configuration is
        // handed over there.
        config.ackDelayMs = 1;
        config.replyDelayMs = 1;
        emulated = std::make_unique<EmulatedKt57>(loop, bus, config);
        // Installed before the mouse is plugged in, so the transfers of the attachment itself are
        // logged as well.
        bus.SetTransferObserver([this](Transfer kind, platform::EmulatedHidBus::DeviceId id,
                                       const uint8_t* data, size_t length) {
            // Traffic of other device ids on the bus is left out, which keeps the exact counts in
            // the tests independent of it.
            if (id == emulated->VendorDeviceId())
                transfers.push_back({kind, {data, data + length}});
        });
        host.SetFolders(folder.path().string() + "/", folder.path().string() + "/");
    }

    void CreateMouse() {
        // One factory is passed, so the device at index 0 is the mouse and the cast below holds.
        // The last service is the built-in firmware, absent here.
        ASSERT_TRUE(registry.CreateDevices({[this](platform::EventLoop& l, HostServices& h) {
            return std::make_unique<TClassDeviceKT57Mx>(
                l, h, TClassDeviceKT57Mx::Services{*storage, files, &pointer, nullptr});
        }}));
        mouse = static_cast<TClassDeviceKT57Mx*>(registry.DeviceAt(0));
        // The window is known to the registry before the controller is connected, so a
        // notification has somewhere to go from the start.
        registry.SetMainWindow(&window);
        registry.ConnectController();
        registry.SetStartupComplete(true);
    }

    // Plugs the emulated mouse in and lets the registry attach it.
    void Plug() {
        // A test that must change the device between creation and attachment calls CreateMouse
        // itself, and this step is then skipped.
        if (mouse == nullptr) CreateMouse();
        ASSERT_TRUE(emulated->Plug());
        // Plugging in only queues work; draining the loop lets the attachment run to its end.
        // Timers due later, such as the deferred preview, stay pending.
        loop.Drain();
        ASSERT_TRUE(mouse->IsUsable());
    }

    void Unplug() {
        emulated->Unplug();
        // The device object learns of the removal through the loop, so its state is stale until
        // this has run.
        loop.Drain();
    }

    // Returns the stored record itself and not a copy: changing it edits the program's profile,
    // which the mouse learns of at the next write. The index is not checked.
    ProfileRecord& Profile(int p) { return storage->profiles[static_cast<size_t>(p)]; }

    // Memory writes the client sent: (report id, address, length) per 0x42/0x43 report.
    std::vector<std::array<int, 3>> MemoryWrites() const {
        std::vector<std::array<int, 3>> writes;
        for (const auto& t : transfers) {
            if (t.kind != Transfer::SetFeature || (t.bytes[0] != 0x42 && t.bytes[0] != 0x43))
                continue;
            // Address and length are little-endian behind the report id: 42 00 E4 00 02 gives
            // {0x42, 0xE400, 512}.
            writes.push_back(
                {t.bytes[0], t.bytes[1] | t.bytes[2] << 8, t.bytes[3] | t.bytes[4] << 8});
        }
        return writes;
    }
    std::vector<int> Commands() const {
        std::vector<int> codes;
        for (const auto& t : transfers)
            if (t.kind == Transfer::Output) codes.push_back(t.bytes[1]);
        // The codes come back in sending order. Byte 0 of an output report is the report id and
        // byte 1 the command code; 1 is seen at attachment, 2 and 7 around a write.
        return codes;
    }

    std::vector<uint8_t> MousePerformance() const { return emulated->ReadMemory(0x7E00, 72); }
    // Eight blocks of 512 bytes, one per button, with the checksums and without function numbers.
    std::vector<uint8_t> MouseButtons() const { return emulated->ReadMemory(0xE400, 4096); }
};

// A performance block with stage 3 at 1600 DPI (code 25) and a blue backlight.
PerformanceBlock ChangedPerformance() {
    PerformanceBlock perf = FactoryProfile(0).performance;
    perf.dpiStages[2].code = 25;
    perf.lightColour[0] = 0;
    perf.lightColour[2] = 255;
    // Has to follow the last edit: the checksum covers the fields above, and a stale one would
    // make the block count as damaged when it is read from the mouse.
    perf.StoreChecksum();
    return perf;
}

TEST_F(Kt57ExchangeTest, AttachReadsStatusAndMemoryIntoTheActiveProfile) {
    const PerformanceBlock perf = ChangedPerformance();
    // Goes into the emulator's memory before the plug, because attachment is the moment at which
    // the mouse is read.
    ASSERT_TRUE(emulated->WriteMemory(0x7E00, BytesOf(&perf, sizeof perf)));
    Plug();

    EXPECT_TRUE(mouse->initialised);
    EXPECT_FALSE(mouse->hardwareError);
    EXPECT_EQ(storage->stageCount, 10);
    EXPECT_EQ(storage->dpiStepCount, 50);
    EXPECT_TRUE(storage->mouseDpiTableValid);
    EXPECT_EQ(storage->mouseDpiTable[3], 1600);
    EXPECT_EQ(Profile(0).performance.dpiStages[2].code, 25);
    // Compares the raw bytes, so the checksum must have been adopted unchanged along with the
    // settings.
    EXPECT_EQ(BytesOf(&Profile(0).performance, 72), MousePerformance());
    // Adopted data are saved, and nothing is written back to an intact mouse.
    ProfileRecord onDisk;
    ASSERT_EQ(ReadProfileFile(files.ProfileFilePath(0), onDisk).status, ProfileFileStatus::kValid);
    EXPECT_EQ(onDisk.performance.dpiStages[2].code, 25);
    EXPECT_TRUE(MemoryWrites().empty());
    EXPECT_EQ(Commands(), std::vector<int>{1});

    // The reads: one range selection per chunk, 72 bytes in one 0x43 and 4096 in eight 0x42.
    std::vector<std::array<int, 2>> reads;
    for (const auto& t : transfers)
        if (t.kind == Transfer::GetFeature && (t.bytes[0] == 0x42 || t.bytes[0] == 0x43))
            reads.push_back({t.bytes[0], static_cast<int>(t.bytes.size())});
    // One read for the performance block plus 4096 / 512 = 8 for the buttons. Sizes are the report
    // id, 4 header bytes and the data area: 1 + 4 + 128 = 133 and 1 + 4 + 512 = 517.
    ASSERT_EQ(reads.size(), 9u);
    EXPECT_EQ(reads[0], (std::array<int, 2>{0x43, 133}));
    for (size_t i = 1; i < reads.size(); ++i) EXPECT_EQ(reads[i], (std::array<int, 2>{0x42, 517}));
}

TEST_F(Kt57ExchangeTest, StatusReportValues) {
    Plug();
    struct Case {
        uint8_t state, stages, steps, rate, stage;
        int wantStages, wantSteps;
        bool wantError;
        uint8_t wantRate, wantStage;
    };
    // Factory profile: report rate 1, stage 4.
    const Case cases[] = {
        {1, 7, 50, 1, 4, 10, 50, true, 1, 4},     // impossible stage count
        {1, 10, 246, 1, 4, 10, 0, true, 1, 4},    // impossible step count
        {1, 8, 245, 2, 6, 8, 245, false, 2, 6},   // largest step count
        {0, 6, 20, 4, 0, 6, 20, true, 4, 0},      // device state 0 = fault
        {1, 10, 50, 3, 10, 10, 50, false, 1, 4},  // rate 3 and stage 10 are ignored
    };
    for (const Case& c : cases) {
        // Set back before each row, as an accepted rate or stage stays in the profile. The last
        // row depends on it: row four leaves 4 and 0, yet the ignored values 3 and 10 must leave 1
        // and 4.
        Profile(0).performance.reportRate = 1;
        Profile(0).performance.dpiStage = 4;
        // Bytes 1 to 5 come from the row, byte 7 is the effect, 10 to 12 the colour, and DPI
        // values follow from 13 on, low byte first. What is not listed is zero.
        uint8_t report[63] = {1, c.state, c.stages, c.steps, c.rate, c.stage, 1, 3, 2, 1, 9, 8, 7};
        report[13] = 0x40;  // first DPI value 0x0640 = 1600
        report[14] = 0x06;
        ASSERT_TRUE(mouse->ParseInputReport(4, report, sizeof report));
        // Names the row in a failure message: 8 stages and 245 steps show as 8245.
        SCOPED_TRACE(int(c.stages) * 1000 + c.steps);
        EXPECT_EQ(storage->stageCount, c.wantStages);
        EXPECT_EQ(storage->dpiStepCount, c.wantSteps);
        // The flag is judged anew with each report: row three clears what rows one and two had
        // set. A faulty state or count does not stop the remaining values from being taken.
        EXPECT_EQ(mouse->hardwareError, c.wantError);
        const PerformanceBlock& perf = Profile(0).performance;
        EXPECT_EQ(perf.reportRate, c.wantRate);
        EXPECT_EQ(perf.dpiStage, c.wantStage);
        // Byte 8 is the brightness and byte 9 the speed.
        EXPECT_EQ(perf.lightBrightness, 2);
        EXPECT_EQ(perf.lightSpeed, 1);
        EXPECT_EQ(perf.lightEffect, 3);
        EXPECT_EQ(perf.lightColour[0], 9);
        EXPECT_EQ(storage->mouseDpiTable[0], 1600);
        // The report also updates the copy of what the mouse holds. If it changed the profile
        // alone, the next write would take the mouse's own values for an edit.
        EXPECT_EQ(storage->devicePerformanceCopy.lightColour[2], 7);
    }
    // Reports of another id or size are not taken.
    uint8_t report[64] = {1};
    EXPECT_FALSE(mouse->ParseInputReport(4, report, 64));
    // 63 is the right size, so here the id alone causes the refusal; 5 is the download report's
    // id.
    EXPECT_FALSE(mouse->ParseInputReport(5, report, 63));
}

TEST_F(Kt57ExchangeTest, ImpossibleStatusFromTheMouseIsAHardwareError) {
    // Seven is replaced by ten stages just as in the direct parser test, but here it arrives
    // through a real attachment, which must still complete.
    emulated->InjectedFaults().statusStageCount = 7;
    Plug();
    EXPECT_EQ(storage->stageCount, 10);
    EXPECT_TRUE(mouse->hardwareError);
    EXPECT_TRUE(mouse->initialised);
}

TEST_F(Kt57ExchangeTest, CurrentStageIsEnabledByTheStatusReport) {
    Plug();
    Profile(0).performance.dpiStages[6].enabled = 0;
    // Byte 5 makes stage 6 the current one. That stage was switched off above, and a current stage
    // that is disabled would contradict itself, so the profile must follow the mouse.
    uint8_t report[63] = {1, 1, 10, 50, 1, 6};
    ASSERT_TRUE(mouse->ParseInputReport(4, report, sizeof report));
    EXPECT_EQ(Profile(0).performance.dpiStages[6].enabled, 1);
}

TEST_F(Kt57ExchangeTest, UnchangedWriteSendsOnlyTheCommandsAndForcedWriteSendsEverything) {
    Plug();
    transfers.clear();
    // The second argument forces the write. Without it a block is sent only if it differs from the
    // copy of what the mouse holds, and the commands 2 and 7 go out even when no block does.
    mouse->WriteToMouse(false, false);
    EXPECT_TRUE(mouse->LastWriteSucceeded());
    EXPECT_EQ(Commands(), (std::vector<int>{2, 7}));
    EXPECT_TRUE(MemoryWrites().empty());

    transfers.clear();
    mouse->WriteToMouse(false, true);
    EXPECT_TRUE(mouse->LastWriteSucceeded());
    EXPECT_EQ(Commands(), (std::vector<int>{2, 7}));
    const auto writes = MemoryWrites();
    ASSERT_EQ(writes.size(), 9u);
    EXPECT_EQ(writes[0], (std::array<int, 3>{0x43, 0x7E00, 72}));
    // The button blocks follow in rising order, from 0xE400 for button 0 to 0xF200 for button 7.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(writes[static_cast<size_t>(k + 1)],
                  (std::array<int, 3>{0x42, 0xE400 + 512 * k, 512}));
    // The 72-byte block travels in a 132-byte payload: 4 header bytes, the block, 56 zeros.
    for (const auto& t : transfers) {
        if (t.kind != Transfer::SetFeature || t.bytes[0] != 0x43) continue;
        ASSERT_EQ(t.bytes.size(), 133u);
        EXPECT_EQ(std::vector<uint8_t>(t.bytes.begin() + 5, t.bytes.begin() + 77),
                  BytesOf(&Profile(0).performance, 72));
        EXPECT_EQ(std::count(t.bytes.begin() + 77, t.bytes.end(), 0), 56);
    }
    for (const auto& t : transfers)
        if (t.kind == Transfer::SetFeature && t.bytes[0] == 0x42) {
            EXPECT_EQ(t.bytes.size(), 517u);
        }
}

TEST_F(Kt57ExchangeTest, OnlyChangedBlocksAreWritten) {
    Plug();
    transfers.clear();
    // Entries 0 to 7 are the normal layer and 8 to 15 the FN layer, so entry 10 belongs to button
    // 2.
    Profile(0).Entry(2 + 8).assignment = *AssignmentTemplate(kTemplateButtonOff);  // button 2, FN
    Profile(0).performance.lightOn = 0;
    mouse->WriteToMouse(true, false);
    const auto writes = MemoryWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], (std::array<int, 3>{0x43, 0x7E00, 72}));
    // Both layers of a button share a block, so a change in the FN layer alone sends all 512 bytes
    // of block 2, at 0xE400 + 0x400 = 0xE800.
    EXPECT_EQ(writes[1], (std::array<int, 3>{0x42, 0xE400 + 1024, 512}));
    // The image cannot be compared directly, because the mouse has dropped the function numbers
    // and its checksums differ accordingly.
    EXPECT_EQ(AsTheMouseKeepsIt(Profile(0).buttonImage), MouseButtons());
}

TEST_F(Kt57ExchangeTest, DamagedBlockKeepsTheProgramsProfileAndRewritesIt) {
    // The program's active profile differs from the factory mouse, and the mouse's block 5 is
    // damaged. The shown profile is another one: the repair must still write the active one.
    {
        files.LoadProfileFiles(-1);
        Profile(0).performance = ChangedPerformance();
        Profile(0).Entry(1).assignment = *AssignmentTemplate(kTemplateMiddleClick);
        UpdateRecordDerivedData(Profile(0));
        ASSERT_TRUE(files.SaveProfileFiles(0));
    }
    // Only the check of block 5 fails, but the mouse's data are then rejected as a whole: the
    // intact performance block is not adopted either.
    ASSERT_TRUE(emulated->DamageChecksum(0xE400 + 5 * 512));
    CreateMouse();
    // Moves the shown profile away from the active one before the attachment, so a repair that
    // used the wrong index would be noticed.
    mouse->SelectProfile(2);
    Plug();

    EXPECT_TRUE(mouse->initialised);
    EXPECT_EQ(Profile(0).performance.dpiStages[2].code, 25);
    // Command 1 belongs to the attachment, 2 and 7 to the repair write that follows without being
    // asked for.
    EXPECT_EQ(Commands(), (std::vector<int>{1, 2, 7}));
    EXPECT_EQ(BytesOf(&Profile(0).performance, 72), MousePerformance());
    EXPECT_EQ(AsTheMouseKeepsIt(Profile(0).buttonImage), MouseButtons());
    EXPECT_EQ(mouse->activeProfile, 0);
    EXPECT_EQ(mouse->shownProfile, 2);
}

TEST_F(Kt57ExchangeTest, UnknownButtonCodeIsReplacedAndWrittenBack) {
    ButtonBlock block = FactoryProfile(0).buttonImage[4];
    block.normal.type = 9;
    block.normal.subtype = 0;
    block.normal.eventCount = 1;
    block.normal.SetEvent(0, 0x7777);  // no template has this
    // With a valid checksum the block counts as intact, so what is tested is the unknown
    // assignment and not the damage path of the previous test.
    block.StoreChecksum();
    ASSERT_TRUE(emulated->WriteMemory(0xE400 + 4 * 512, BytesOf(&block, sizeof block)));
    Plug();
    EXPECT_EQ(Profile(0).Entry(4).assignment, *AssignmentTemplate(kTemplateButtonOff));
    // Written back; the mouse keeps it without its function number.
    auto buttonOff = BytesOf(AssignmentTemplate(kTemplateButtonOff), 254);
    buttonOff[1] = 0;
    // Covers the first 254 bytes, the normal assignment; the FN half and the checksum are not
    // compared.
    EXPECT_EQ(emulated->ReadMemory(0xE400 + 4 * 512, 254), buttonOff);
}

// Tells what the mouse class hands over for reconciling and changes the entries as the macro
// model would (a name for the macro, the Ctrl choice for the shortcut).
class RecordingReconciler : public MacroReconciler {
  public:
    std::vector<std::pair<char, std::vector<uint8_t>>> seen;  // 'm' or 'c', the device part
    void RefreshMacroAssignment(AssignmentEntry& entry) override {
        // Recorded before the name is changed, and limited to the device part, so the test sees
        // what came from the mouse.
        seen.push_back({'m', BytesOf(&entry.assignment, sizeof entry.assignment)});
        entry.name.SetText(u"Run");
    }
    void RefreshComboAssignment(AssignmentEntry& entry) override {
        seen.push_back({'c', BytesOf(&entry.assignment, sizeof entry.assignment)});
        entry.editorFields[10] = 1;  // byte 42 of the entry: Ctrl chosen
    }
};

TEST_F(Kt57ExchangeTest, AdoptedMacroAndShortcutEntriesGoToTheReconciler) {
    // The templates are dereferenced into copies; editing these leaves the shared tables alone.
    AssignmentCode macro = *AssignmentTemplate(kTemplateAssignMacro);
    macro.eventCount = 2;
    macro.SetEvent(0, 0x2001);
    macro.SetEvent(1, 0x6001);
    AssignmentCode shortcut = *AssignmentTemplate(kTemplateHotKey);
    shortcut.eventCount = 5;
    // Gives the five events 0x0100, 0, 0, 0 and 0x0004.
    for (size_t i = 0; i < 5; ++i) shortcut.SetEvent(i, i == 0 ? 0x0100 : i == 4 ? 0x0004 : 0);
    ButtonBlock block2 = FactoryProfile(0).buttonImage[2];
    block2.normal = macro;
    // Each edited block needs its own new checksum, otherwise the attachment would reject the
    // mouse's data and nothing would reach the reconciler.
    block2.StoreChecksum();
    ButtonBlock block5 = FactoryProfile(0).buttonImage[5];
    block5.fn = shortcut;
    block5.StoreChecksum();
    ASSERT_TRUE(emulated->WriteMemory(0xE400 + 2 * 512, BytesOf(&block2, sizeof block2)));
    ASSERT_TRUE(emulated->WriteMemory(0xE400 + 5 * 512, BytesOf(&block5, sizeof block5)));

    RecordingReconciler reconciler;
    CreateMouse();
    // Must come before Plug, since the entries are handed over while the mouse's data are being
    // adopted.
    mouse->SetMacroReconciler(&reconciler);
    Plug();

    // Exactly the macro of button 2 and the FN-layer shortcut of button 5, as read from the mouse:
    // the shortcut's function number put back, a macro keeps 0.
    macro.subtype = 0;
    using Seen = std::vector<std::pair<char, std::vector<uint8_t>>>;
    EXPECT_EQ(reconciler.seen, (Seen{{'m', BytesOf(&macro, sizeof macro)},
                                     {'c', BytesOf(&shortcut, sizeof shortcut)}}));
    // What the reconciler did is in the adopted profile and its saved file; the data were known,
    // so nothing was written back.
    EXPECT_EQ(ReadUtf16Field(Profile(0).Entry(2).name.bytes, 15), u"Run");
    // Entry 13 is 5 + 8, the FN layer of button 5.
    EXPECT_EQ(Profile(0).Entry(13).editorFields[10], 1);
    auto saved = std::make_unique<ProfileRecord>();
    ASSERT_EQ(ReadProfileFile(files.ProfileFilePath(0), *saved).status, ProfileFileStatus::kValid);
    EXPECT_EQ(saved->Entry(2), Profile(0).Entry(2));
    EXPECT_EQ(saved->Entry(13), Profile(0).Entry(13));
    EXPECT_TRUE(MemoryWrites().empty());
}

TEST_F(Kt57ExchangeTest, FailedReadAtAttachmentStillInitialises) {
    files.LoadProfileFiles(-1);
    Profile(0).performance = ChangedPerformance();
    ASSERT_TRUE(files.SaveProfileFiles(0));
    // Loses the reply to the first request. A read that fails is treated differently from a
    // damaged block: the program keeps its own profile but writes nothing to the mouse.
    emulated->InjectedFaults().dropReplies = 1;
    Plug();
    EXPECT_TRUE(mouse->initialised);
    EXPECT_TRUE(MemoryWrites().empty());
    EXPECT_EQ(Profile(0).performance.dpiStages[2].code, 25);
}

TEST_F(Kt57ExchangeTest, LaunchButtonNotifiesTheHost) {
    Plug();
    // Puts the template into entry 3 and the path into launch slot 3. The path stays in the
    // program; what the mouse sends on a press is a number from which the entry is found again.
    ASSERT_TRUE(AssignLaunchOrText(*storage, 3, *AssignmentTemplate(kTemplateLaunchProgram),
                                   u"/usr/bin/true", 0));
    // The mouse has to hold the new assignment before the button is pressed.
    mouse->WriteToMouse(true, false);
    ASSERT_TRUE(mouse->LastWriteSucceeded());
    ASSERT_TRUE(emulated->PressButton(3, false));
    // The press reaches the window through the loop, so there is no message before this.
    loop.Drain();
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].message, kMsgDeviceNotification);
    // 0x83 is 0x80 plus the button index 3.
    EXPECT_EQ(window.messages[0].wParam, 0x83u);
    const auto note = registry.DecodeDeviceNotification(window.messages[0]);
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->text);
    const char16_t* path = mouse->LaunchPathOfEntry(note->entry, nullptr, mouse->activeProfile);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(Profile(0).launchPaths[3].Text(), u"/usr/bin/true");
}

TEST_F(Kt57ExchangeTest, UnplugDuringAWriteEndsIt) {
    Plug();
    // Copies taken by value, because the write below updates the originals block by block.
    const PerformanceBlock before = storage->devicePerformanceCopy;
    const ButtonBlock block3 = storage->deviceButtonCopy[3];
    Profile(0).performance.lightOn = 0;
    Profile(0).Entry(3).assignment = *AssignmentTemplate(kTemplateButtonOff);
    transfers.clear();
    // Command 2, then the performance block (set + acknowledgement), then the unplug while
    // button block 0 is sent.
    emulated->InjectedFaults().unplugAtTransfer = 4;
    mouse->WriteToMouse(true, true);
    EXPECT_FALSE(mouse->LastWriteSucceeded());
    // The lock taken for the write must be released on the failing path too, or the interface
    // would stay blocked.
    EXPECT_EQ(host.UserInterfaceLocks(), 0);
    // The performance block was acknowledged: its copy is the new block. The button blocks were
    // not: their copies still say what the mouse had, so the next write sends them again.
    EXPECT_FALSE(storage->devicePerformanceCopy == before);
    EXPECT_EQ(storage->devicePerformanceCopy, Profile(0).performance);
    EXPECT_EQ(storage->deviceButtonCopy[3], block3);
    // The observer also logs the interrupted block 0, hence two writes although one was
    // acknowledged.
    EXPECT_EQ(MemoryWrites().size(), 2u);
    loop.Drain();
    // The write reported its failure at once, but the device state follows when the queued removal
    // has been handled.
    EXPECT_FALSE(mouse->IsUsable());
    EXPECT_FALSE(mouse->initialised);
}

TEST_F(Kt57ExchangeTest, FailedBlockIsSentAgainByTheNextWrite) {
    Plug();
    Profile(0).Entry(6).assignment = *AssignmentTemplate(kTemplateButtonOff);
    emulated->InjectedFaults().ackNeverSet = true;
    mouse->WriteToMouse(true, false);
    EXPECT_FALSE(mouse->LastWriteSucceeded());
    // The log was not cleared after Plug, so the attachment's command 1 is in it.
    EXPECT_EQ(Commands(), (std::vector<int>{1, 2, 7}));  // command 7 still goes out

    emulated->InjectedFaults().ackNeverSet = false;
    transfers.clear();
    mouse->WriteToMouse(true, false);
    EXPECT_TRUE(mouse->LastWriteSucceeded());
    // The unacknowledged block was not entered in the copy of what the mouse holds, so an unforced
    // write still sees a difference and sends block 6, at 0xF000, and no other.
    EXPECT_EQ(MemoryWrites(), (std::vector<std::array<int, 3>>{{0x42, 0xE400 + 6 * 512, 512}}));
    EXPECT_EQ(AsTheMouseKeepsIt(Profile(0).buttonImage), MouseButtons());
}

TEST_F(Kt57ExchangeTest, WriteProgressCountsTheBlocksThatReachedTheMouse) {
    Plug();
    // (done, total, memory writes the mouse had seen when told)
    std::vector<std::array<int, 3>> steps;
    mouse->SetWriteProgress([&](int done, int total) {
        // Counts the writes at the moment of the call. If progress were told before a block went
        // out, the third number would lag behind the first.
        steps.push_back({done, total, static_cast<int>(MemoryWrites().size())});
    });
    using Steps = std::vector<std::array<int, 3>>;

    transfers.clear();
    mouse->WriteToMouse(false, true);
    Steps forced;
    // Expected are {1, 9, 1} up to {9, 9, 9}: one performance block and eight button blocks.
    for (int done = 1; done <= 9; ++done) forced.push_back({done, 9, done});
    EXPECT_EQ(steps, forced);

    steps.clear();
    transfers.clear();
    Profile(0).Entry(6).assignment = *AssignmentTemplate(kTemplateButtonOff);
    mouse->WriteToMouse(true, false);
    // The total counts the blocks this write has to send, not the nine that exist.
    EXPECT_EQ(steps, (Steps{{1, 1, 1}}));

    steps.clear();
    mouse->WriteToMouse(true, false);  // nothing left to send
    EXPECT_TRUE(mouse->LastWriteSucceeded());
    // With no block to send the callback is not called, so a progress display must not wait for a
    // last step.
    EXPECT_TRUE(steps.empty());

    // A block that is not acknowledged is not counted, and nothing after it is sent.
    steps.clear();
    transfers.clear();
    emulated->InjectedFaults().unplugAtTransfer = 4;
    mouse->WriteToMouse(true, true);
    EXPECT_FALSE(mouse->LastWriteSucceeded());
    // The fourth transfer is button block 0, so only the performance block is counted, while the
    // total stays at nine.
    EXPECT_EQ(steps, (Steps{{1, 9, 1}}));
}

// The mouse drops the function numbers of what the program wrote; attaching it again, and
// applying the unchanged profile, must not count that as a difference worth a write.
TEST_F(Kt57ExchangeTest, AMouseHoldingTheProfileIsNotRewrittenAtAttachOrApply) {
    Plug();
    ProfileRecord& shown = Profile(mouse->shownProfile);
    shown.Entry(3).assignment = *AssignmentTemplate(kTemplateDoubleClick);
    shown.Entry(4 + 8).assignment = *AssignmentTemplate(kTemplateFireButton);
    shown.Entry(6).assignment = *AssignmentTemplate(kTemplateFn);
    // Applies the shown profile: it becomes the active one and its changed blocks are written.
    mouse->ApplySelectedProfile(true);
    ASSERT_TRUE(mouse->LastWriteSucceeded());
    // Offset 1 in block 3 is the function number of the normal layer.
    ASSERT_EQ(emulated->ReadMemory(0xE400 + 3 * 512 + 1, 1)[0], 0);  // dropped by the mouse

    Unplug();
    transfers.clear();
    // The emulator is plugged in directly, as the device object already exists and must be
    // attached a second time.
    ASSERT_TRUE(emulated->Plug());
    loop.Drain();
    ASSERT_TRUE(mouse->initialised);
    EXPECT_EQ(Commands(), std::vector<int>{1});
    EXPECT_TRUE(MemoryWrites().empty());
    // The functions are recognised again, both double click and fire button (same events).
    const ProfileRecord& active = Profile(mouse->activeProfile);
    // What was read has no function numbers, so equality with the template shows that they were
    // put back from the events.
    EXPECT_EQ(active.Entry(3).assignment, *AssignmentTemplate(kTemplateDoubleClick));
    EXPECT_EQ(active.Entry(4 + 8).assignment, *AssignmentTemplate(kTemplateFireButton));
    EXPECT_EQ(active.Entry(6).assignment, *AssignmentTemplate(kTemplateFn));

    transfers.clear();
    mouse->ApplySelectedProfile(true);
    // A bare command pair shows that the restored numbers are not taken for a change.
    EXPECT_EQ(Commands(), (std::vector<int>{2, 7}));
    EXPECT_TRUE(MemoryWrites().empty());
}

// Every code the assignment menu makes, and a launch and a text assignment on every entry (their
// event word carries the entry's index), comes back from the mouse as it was written: an entry
// whose code is what the mouse holds stays as the program made it.
TEST_F(Kt57ExchangeTest, EveryCodeTheProgramMakesSurvivesAnAttach) {
    std::vector<AssignmentCode> codes;
    std::function<void(std::span<const AssignmentMenuItem>)> walk =
        [&](std::span<const AssignmentMenuItem> menu) {
            for (const AssignmentMenuItem& item : menu) {
                walk(item.submenu);
                if (!item.Template()) continue;
                AssignmentCode code = *item.Template();
                // The dialogs' templates are filled by the dialog: a press and a release.
                if (code.eventCount == 0 && code.subtype != kSubtypeButtonOff) {
                    code.eventCount = 2;
                    code.SetEvent(0, 0x2001);
                    code.SetEvent(1, 0x6001);
                }
                codes.push_back(code);
            }
        };
    walk(ButtonAssignmentMenu());
    Plug();
    // Button 7's normal layer keeps Left Click; every other entry takes the next code.
    constexpr int kKept = 7;
    auto roundTrip = [&](const std::function<void(ProfileRecord&, int entry)>& assign) {
        ProfileRecord& shown = Profile(mouse->shownProfile);
        for (int e = 0; e < kEntryCount; ++e)
            if (e != kKept) assign(shown, e);
        shown.Entry(kKept).assignment = *AssignmentTemplate(kTemplateLeftClick);
        mouse->ApplySelectedProfile(true);
        ASSERT_TRUE(mouse->LastWriteSucceeded());
        // Byte for byte, the function numbers the mouse does not keep included (a macro's, and
        // "Button off", whose code has no events, used to come back without theirs).
        std::vector<AssignmentCode> written;
        for (int e = 0; e < kEntryCount; ++e) written.push_back(shown.Entry(e).assignment);
        Unplug();
        transfers.clear();
        Plug();
        EXPECT_TRUE(MemoryWrites().empty()) << "a code was not recognised and was written back";
        ProfileRecord onDisk;
        ASSERT_EQ(ReadProfileFile(files.ProfileFilePath(mouse->activeProfile), onDisk).status,
                  ProfileFileStatus::kValid);
        for (int e = 0; e < kEntryCount; ++e) {
            EXPECT_EQ(Profile(mouse->activeProfile).Entry(e).assignment, written[size_t(e)])
                << "entry " << e << " kind " << int(written[size_t(e)].Kind()) << " subtype "
                << int(written[size_t(e)].subtype);
            EXPECT_EQ(onDisk.Entry(e).assignment, written[size_t(e)]) << "file, entry " << e;
        }
    };
    for (size_t next = 0; next < codes.size();)
        roundTrip([&](ProfileRecord& r, int e) {
            r.Entry(e).assignment = codes[next < codes.size() ? next++ : 0];
        });
    for (int kind : {kTemplateLaunchProgram, kTemplateAssignString})
        roundTrip([&](ProfileRecord&, int e) {
            ASSERT_TRUE(AssignLaunchOrText(*storage, e, *AssignmentTemplate(kind), u"/usr/bin/x"));
        });
}

// A pending edit of the active profile (the file holds what the mouse does not): attaching reads
// the mouse but takes nothing into the profile, nor its file, and sends nothing; the next write
// sends it and ends it. A write cut short leaves it pending.
TEST_F(Kt57ExchangeTest, APendingEditSurvivesAttachmentsUntilItIsWritten) {
    files.LoadProfileFiles(-1);
    Profile(0).performance.reportRate = 2;  // what the status report also tells
    Profile(0).performance.lightColour[1] = 99;
    Profile(0).Entry(4).assignment = *AssignmentTemplate(kTemplateDoubleClick);
    storage->UpdateDerivedData();
    ASSERT_TRUE(files.MarkPendingEdit(0));
    ASSERT_TRUE(files.SaveProfileFiles(0));
    const auto edited = ReadBytes(files.ProfileFilePath(0));
    const auto mouseBefore = MouseButtons();

    Plug();
    EXPECT_TRUE(mouse->ActiveProfilePending());
    EXPECT_TRUE(MemoryWrites().empty());
    EXPECT_EQ(MouseButtons(), mouseBefore);
    EXPECT_EQ(ReadBytes(files.ProfileFilePath(0)), edited);
    EXPECT_EQ(Profile(0).performance.reportRate, 2);
    EXPECT_EQ(Profile(0).performance.lightColour[1], 99);
    // What the mouse holds is known all the same, so the write sends only what differs.
    EXPECT_EQ(storage->devicePerformanceCopy.reportRate, 1);

    // Cut short: still pending, and the next attachment still leaves it alone.
    emulated->InjectedFaults().unplugAtTransfer = 4;
    mouse->WriteToMouse(true, false);
    EXPECT_FALSE(mouse->LastWriteSucceeded());
    EXPECT_TRUE(files.HasPendingEdit(0));
    loop.Drain();
    emulated->InjectedFaults().unplugAtTransfer = 0;
    Plug();
    EXPECT_EQ(ReadBytes(files.ProfileFilePath(0)), edited);
    EXPECT_EQ(Profile(0).Entry(4).assignment, *AssignmentTemplate(kTemplateDoubleClick));

    mouse->WriteToMouse(true, false);
    ASSERT_TRUE(mouse->LastWriteSucceeded());
    EXPECT_FALSE(files.HasPendingEdit(0));
    EXPECT_EQ(MousePerformance()[0], 2);
    // No longer pending: the mouse's values are taken again.
    const PerformanceBlock factory = FactoryProfile(0).performance;
    ASSERT_TRUE(emulated->WriteMemory(0x7E00, BytesOf(&factory, 72)));
    Unplug();
    Plug();
    EXPECT_FALSE(mouse->ActiveProfilePending());
    EXPECT_EQ(Profile(0).performance.reportRate, 1);
}

// A block the mouse reports written but never took (a reply that lies) is not reported as
// written: the write reads back what it sent, the edit stays pending, and the next unforced write
// sends the block again.
TEST_F(Kt57ExchangeTest, AWriteTheMouseDidNotTakeIsNotReportedWritten) {
    Plug();
    ProfileRecord& shown = Profile(mouse->shownProfile);
    shown.performance.lightColour[1] = 77;
    const auto before = MousePerformance();
    // Transfer 1 of the write is command 2, transfer 2 the performance block.
    emulated->InjectedFaults().wrongReplyAtTransfer = 2;
    mouse->WriteToMouse(true, false);
    loop.Drain();
    EXPECT_EQ(MousePerformance(), before);
    EXPECT_FALSE(mouse->LastWriteSucceeded());
    EXPECT_TRUE(files.HasPendingEdit(mouse->activeProfile));

    mouse->WriteToMouse(true, false);
    loop.Drain();
    ASSERT_TRUE(mouse->LastWriteSucceeded());
    EXPECT_EQ(MousePerformance()[64], 77);
    EXPECT_FALSE(files.HasPendingEdit(mouse->activeProfile));
}

// A block that comes back damaged on the way (a wrong reply) is read again before the mouse is
// taken as damaged: the program's copy (here the factory profile of a missing file) is not
// written over what the mouse holds.
TEST_F(Kt57ExchangeTest, ABlockDamagedOnTheWayIsReadAgainNotWrittenOver) {
    const PerformanceBlock changed = ChangedPerformance();
    ASSERT_TRUE(emulated->WriteMemory(0x7E00, BytesOf(&changed, 72)));
    const auto before = MousePerformance();
    // Transfer 7 of the attachment is the read of the first button block.
    emulated->InjectedFaults().wrongReplyAtTransfer = 7;
    Plug();
    EXPECT_TRUE(mouse->LastReadSucceeded());
    EXPECT_TRUE(MemoryWrites().empty());
    EXPECT_EQ(MousePerformance(), before);
    EXPECT_EQ(Profile(0).performance.dpiStages[2].code, 25);
}

// Which profile the mouse holds is what the settings file says at each attachment: after another
// program applied profile 3, what the mouse holds goes into profile 3, not into the profile this
// object last made active.
TEST_F(Kt57ExchangeTest, AnAttachmentTakesTheActiveProfileOfTheSettingsFile) {
    Plug();
    ASSERT_EQ(mouse->activeProfile, 0);
    const auto first = ReadBytes(files.ProfileFilePath(0));
    Unplug();
    {
        auto other = std::make_unique<MouseStorage>();
        ProfileFiles another(*other, folder.path());
        another.LoadProfileFiles(3);
        other->profiles[3].performance.lightColour[1] = 55;
        other->UpdateDerivedData();
        ASSERT_TRUE(another.SaveProfileFiles(3));
        ASSERT_TRUE(another.WriteActiveProfile(3));
        ASSERT_TRUE(emulated->WriteMemory(0x7E00, BytesOf(&other->profiles[3].performance, 72)));
    }
    Plug();
    EXPECT_EQ(mouse->activeProfile, 3);
    EXPECT_EQ(ReadBytes(files.ProfileFilePath(0)), first);
    EXPECT_EQ(Profile(3).performance.lightColour[1], 55);
    EXPECT_TRUE(MemoryWrites().empty());
}

// A profile without Left Click on the normal layer never reaches the mouse: nothing is sent,
// saved or made active. A mouse found without one is given the program's profile back.
TEST_F(Kt57ExchangeTest, NoProfileWithoutLeftClickIsWrittenToTheMouse) {
    Plug();
    ASSERT_TRUE(files.WriteActiveProfile(0));
    const auto file = ReadBytes(files.ProfileFilePath(0));
    const auto settings = test::ReadText(files.SettingsFilePath());
    const auto mouseBefore = MouseButtons();
    mouse->SelectProfile(2);
    storage->FactoryReset(2);
    files.TakeRecord(2);
    for (int k = 0; k < kButtonCount; ++k)
        Profile(2).Entry(k).assignment = *AssignmentTemplate(kTemplateRightClick);
    transfers.clear();
    mouse->WriteToMouse(true, true);
    EXPECT_FALSE(mouse->LastWriteSucceeded());
    EXPECT_NE(mouse->LastWriteRefusal().find("Left Click"), std::string::npos);
    EXPECT_TRUE(transfers.empty());
    EXPECT_EQ(MouseButtons(), mouseBefore);
    EXPECT_EQ(mouse->activeProfile, 0);
    EXPECT_EQ(test::ReadText(files.SettingsFilePath()), settings);
    EXPECT_EQ(ReadBytes(files.ProfileFilePath(0)), file);
    EXPECT_FALSE(fs::exists(files.ProfileFilePath(2)));

    // A mouse that cannot click (all of its normal layer Right Click) gets the program's copy.
    Unplug();
    ButtonBlock block = FactoryProfile(0).buttonImage[0];
    block.normal = *AssignmentTemplate(kTemplateRightClick);
    block.normal.subtype = 0;
    block.StoreChecksum();
    ASSERT_TRUE(emulated->WriteMemory(0xE400, BytesOf(&block, sizeof block)));
    Plug();
    EXPECT_TRUE(IsLeftClick(Profile(0).Entry(0).assignment));
    EXPECT_EQ(emulated->ReadMemory(0xE400, 6), (std::vector<uint8_t>{0, 0, 0, 1, 0x01, 0x20}));
    ProfileRecord onDisk;
    ASSERT_EQ(ReadProfileFile(files.ProfileFilePath(0), onDisk).status, ProfileFileStatus::kValid);
    EXPECT_TRUE(IsLeftClick(onDisk.Entry(0).assignment));
}

TEST_F(Kt57ExchangeTest, AppliedChangesSurviveReattachment) {
    Plug();
    ProfileRecord& shown = Profile(mouse->shownProfile);
    shown.performance.dpiStages[2].code = 25;
    shown.performance.lightColour[0] = 0;
    shown.performance.lightColour[1] = 128;
    shown.performance.lightBrightness = 3;
    mouse->ApplySelectedProfile(true);
    ASSERT_TRUE(mouse->LastWriteSucceeded());

    Unplug();
    EXPECT_FALSE(storage->mouseDpiTableValid);
    // Forget the program's copy, so what comes back can only come from the mouse.
    files.DeleteOwnFiles();
    transfers.clear();
    ASSERT_TRUE(emulated->Plug());
    loop.Drain();
    ASSERT_TRUE(mouse->initialised);

    const ProfileRecord& reread = Profile(mouse->activeProfile);
    EXPECT_EQ(reread.performance.dpiStages[2].code, 25);
    EXPECT_EQ(reread.performance.lightColour[1], 128);
    EXPECT_EQ(reread.performance.lightBrightness, 3);
    EXPECT_EQ(BytesOf(&reread.performance, 72), MousePerformance());
    EXPECT_EQ(AsTheMouseKeepsIt(reread.buttonImage), MouseButtons());
    EXPECT_TRUE(MemoryWrites().empty());
}

TEST_F(Kt57ExchangeTest, WindowsMouseSettingsOfTheActiveProfile) {
    files.LoadProfileFiles(-1);
    HostSettings& settings = Profile(0).hostSettings;
    settings.SetCursorSpeed(12);
    settings.pointerPrecision = 1;
    settings.SetDoubleClickTime(550);
    // The settings go to the file before the device is created, so they are there when the
    // attachment applies the active profile's settings.
    ASSERT_TRUE(files.SaveProfileFiles(0));
    Plug();
    EXPECT_EQ(pointer.changes,
              (std::vector<std::string>{"acceleration=1", "speed=12", "double-click=550"}));

    // Nothing changes when the desktop already has the values, or when they are out of range.
    pointer.changes.clear();
    // The first call repeats values the desktop has taken over already. The second has 21, 150 and
    // 2, each out of range, and must skip them instead of clamping.
    mouse->ApplyWindowsMouseSettings(0);
    settings.SetCursorSpeed(21);
    settings.SetDoubleClickTime(150);
    settings.pointerPrecision = 2;
    mouse->ApplyWindowsMouseSettings(0);
    EXPECT_TRUE(pointer.changes.empty());

    // Nor when the mouse is gone.
    settings.SetCursorSpeed(3);
    Unplug();
    mouse->ApplyWindowsMouseSettings(0);
    EXPECT_TRUE(pointer.changes.empty());
}

TEST_F(Kt57ExchangeTest, DeferredPreviewIsDebouncedAndLeavingEndsIt) {
    Plug();
    loop.Advance(300);  // the preview armed by the attachment's status report
    transfers.clear();
    for (int i = 0; i < 3; ++i) {
        // The third argument asks for a deferred preview. Each call restarts the delay: they come
        // at 0, 100 and 200 ms.
        mouse->SendPreview(false, false, true);
        loop.Advance(100);
    }
    // Now at 399 ms, 199 after the last call, and nothing may have been sent. Two more
    // milliseconds pass the delay, and the three calls yield a single report.
    loop.Advance(99);
    auto previews = [&] {
        std::vector<std::vector<uint8_t>> found;
        for (const auto& t : transfers)
            if (t.kind == Transfer::SetFeature && t.bytes[0] == 0x20) found.push_back(t.bytes);
        return found;
    };
    EXPECT_TRUE(previews().empty());
    loop.Advance(2);
    ASSERT_EQ(previews().size(), 1u);
    EXPECT_EQ(previews()[0].size(), 73u);
    // The last two bytes tell starting from ending: 0x32 twice while a preview is shown, zero
    // twice in the report that ends it.
    EXPECT_EQ(previews()[0][71], 0x32);
    EXPECT_EQ(previews()[0][72], 0x32);
    EXPECT_TRUE(emulated->PreviewActive());

    transfers.clear();
    // The closing report goes out at once, without a delay, and leaving also stops the pending
    // preview and the poll.
    mouse->Leave(false);
    ASSERT_EQ(previews().size(), 1u);
    EXPECT_EQ(previews()[0][71], 0);
    EXPECT_EQ(previews()[0][72], 0);
    EXPECT_FALSE(emulated->PreviewActive());
    EXPECT_FALSE(mouse->PreviewPending());
    EXPECT_FALSE(mouse->PollRunning());
}

// Pages that record what the device object asks of them.
class RecordingPages : public Kt57PageView {
  public:
    bool fnLayer = false;
    bool ledShown = true;
    bool foreground = true;
    bool leftButtonDown = false;
    int redraws = 0, dpiBuilds = 0;
    std::vector<std::pair<std::array<uint32_t, 6>, int>> painted;
    bool PreparePages() override { return true; }
    void ApplyPageLanguage() override {}
    void RedrawPages() override { ++redraws; }
    void RedrawPerformancePage() override {}
    void BuildDpiPage() override { ++dpiBuilds; }
    void RedrawDpiStages(bool) override {}
    void RedrawBacklightPage() override {}
    bool LedSimulationShown(int) const override { return ledShown; }
    void PaintLedSimulation(int, const std::array<uint32_t, 6>& colours, int factor) override {
        painted.push_back({colours, factor});
    }
    bool FnLayerShown() const override { return fnLayer; }
    bool IsMainWindowForeground() const override { return foreground; }
    bool IsLeftMouseButtonDown() const override { return leftButtonDown; }
};

// Accepts every call without effect, for tests in which skins must exist but their contents do not
// matter.
class NullSkin : public SkinView {
  public:
    void SetElementText(const std::string&, const std::u16string&) override {}
    void SetElementTextStyle(const std::string&, const ElementTextStyle&) override {}
    void SetElementTextColour(const std::string&, uint32_t) override {}
    void SetElementEnabled(const std::string&, bool) override {}
    void SetElementPicture(const std::string&, const std::string&) override {}
    void Show() override {}
    void ResetPointerState() override {}
    void SetFont(const std::u16string&, int) override {}
};

class SkinFactory : public PageSkinFactory {
  public:
    std::vector<std::string> files;
    std::unique_ptr<SkinView> CreatePageSkin(int, const std::string&, const std::string& ini,
                                             SkinView*) override {
        // Keeps the names of the ini files in the order of creation, so a test can tell which page
        // was built first.
        files.push_back(ini);
        return std::make_unique<NullSkin>();
    }
};

TEST_F(Kt57ExchangeTest, PagesAndLiveColours) {
    RecordingPages pages;
    SkinFactory factory;
    CreateMouse();
    mouse->SetPageView(&pages);
    // 0xF has four bits set, as many as there are pages in the mouse's page table.
    EXPECT_EQ(mouse->CreatePageSkins("skins/", nullptr, &factory), 0xF);
    EXPECT_EQ(factory.files.front(), "KT57Mx/skin_performance.ini");
    EXPECT_EQ(mouse->currentPage, 3);
    EXPECT_TRUE(mouse->OffersFn());
    // With the FN layer shown, FN itself is no longer on offer as a function.
    pages.fnLayer = true;
    EXPECT_FALSE(mouse->OffersFn());

    Plug();
    EXPECT_EQ(pages.dpiBuilds, 1);  // the first status report changed the step count
    loop.Advance(300);              // the preview armed by that report paints the LEDs too
    ASSERT_EQ(pages.painted.size(), 1u);
    Profile(0).performance.lightBrightness = 0;
    mouse->SelectPage(2);
    ASSERT_FALSE(pages.painted.empty());
    // The factor handed to the painting is 60 for brightness 0.
    EXPECT_EQ(pages.painted.back().second, 60);
    const auto leds = emulated->LedColours();
    // The first component sits in the lowest byte. The braces widen the bytes to 32 bits before
    // the shift; pure green is therefore 0x00FF00, as in the failure case below.
    EXPECT_EQ(pages.painted.back().first[0],
              leds[0] | uint32_t{leds[1]} << 8 | uint32_t{leds[2]} << 16);
    EXPECT_TRUE(mouse->PollRunning());

    // Without a main window in the foreground the poll only restarts itself.
    const size_t before = pages.painted.size();
    loop.Advance(200);
    EXPECT_EQ(pages.painted.size(), before);
    EXPECT_TRUE(mouse->PollRunning());

    // A failed LED read paints every LED green.
    emulated->InjectedFaults().unplugAtTransfer = 1;
    mouse->ReadLiveColours();
    EXPECT_EQ(pages.painted.back().first,
              (std::array<uint32_t, 6>{0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00}));
}

// The poll reads the LEDs every 70 ms while the main window can show them. While it cannot for a
// while (the window hidden, minimised or maximised, behind another window, a page without LEDs
// shown, a firmware update running) its timer sleeps after one look, though the poll stays on,
// until the window wakes it; a short hold-up (a command outstanding, a menu, a skin event, the
// user interface locked, the button held) only postpones the next read by a tick.
TEST_F(Kt57ExchangeTest, LedPollSleepsWhileTheWindowCannotShowTheLeds) {
    RecordingPages pages;
    SkinFactory factory;
    CreateMouse();
    mouse->SetPageView(&pages);
    ASSERT_EQ(mouse->CreatePageSkins("skins/", nullptr, &factory), 0xF);
    Plug();
    host.visible = true;
    mouse->SelectPage(2);
    loop.Advance(500);
    const auto ledReads = [&] {
        size_t n = 0;
        for (const auto& t : transfers)
            if (t.kind == Transfer::GetFeature && t.bytes[0] == 0x13) ++n;
        return n;
    };

    struct Case {
        const char* what;
        bool sleeps;
        std::function<void(bool)> set;  // true: the condition holds, false: it is over
    };
    const Case cases[] = {
        {"hidden", true, [&](bool on) { host.visible = !on; }},
        {"minimised", true, [&](bool on) { host.state = on ? 1 : 0; }},
        {"maximised", true, [&](bool on) { host.state = on ? 2 : 0; }},
        {"behind another window", true, [&](bool on) { pages.foreground = !on; }},
        {"page without LEDs", true, [&](bool on) { pages.ledShown = !on; }},
        {"firmware update", true,
         [&](bool on) { host.SetFirmwareUpdate(on, on ? mouse : nullptr); }},
        {"menu shown", false, [&](bool on) { host.SetMenuSkinningActive(on); }},
        {"skin event", false, [&](bool on) { host.SkinEventNesting(on); }},
        {"interface locked", false, [&](bool on) { host.EnableUserInterface(!on); }},
        {"button held", false, [&](bool on) { pages.leftButtonDown = on; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        transfers.clear();
        loop.Advance(700);
        EXPECT_GE(ledReads(), 9u);  // the poll's schedule while it has work (a read takes time)
        EXPECT_LE(ledReads(), 10u);

        c.set(true);
        loop.Advance(70);  // the tick that finds the condition
        transfers.clear();
        const int ticks = host.pollTicks;
        loop.Advance(10'000);
        EXPECT_EQ(ledReads(), 0u);
        if (c.sleeps)
            EXPECT_EQ(host.pollTicks, ticks);
        else
            EXPECT_GE(host.pollTicks - ticks, 140);
        EXPECT_TRUE(mouse->PollRunning());
        EXPECT_EQ(mouse->PollTimerArmed(), !c.sleeps);

        c.set(false);
        if (c.sleeps) {
            loop.Advance(1000);
            EXPECT_EQ(ledReads(), 0u);  // asleep until woken
            mouse->WakePoll();
        }
        loop.Advance(75);
        EXPECT_GE(ledReads(), 1u);
    }

    // Left, the poll is off and waking it does nothing.
    mouse->Leave(false);
    transfers.clear();
    mouse->WakePoll();
    loop.Advance(1000);
    EXPECT_EQ(ledReads(), 0u);
    EXPECT_FALSE(mouse->PollRunning());
    EXPECT_FALSE(mouse->PollTimerArmed());
}

TEST_F(Kt57ExchangeTest, ResetToFactoryWritesEverything) {
    Plug();
    mouse->SelectProfile(3);
    // A value that differs from the factory's 0, so the reset has something to undo.
    Profile(3).performance.dpiStages[0].code = 40;
    transfers.clear();
    mouse->ResetToFactory();
    // One performance block and eight button blocks: the reset writes them whether they differ or
    // not.
    EXPECT_EQ(MemoryWrites().size(), 9u);
    // The reset works on the shown profile and makes it the active one, in the object as well as
    // in the settings file.
    EXPECT_EQ(mouse->activeProfile, 3);
    EXPECT_EQ(files.ReadActiveProfile(), 3);
    EXPECT_EQ(Profile(3).performance.dpiStages[0].code, 0);
    EXPECT_EQ(BytesOf(&Profile(3).performance, 72), MousePerformance());
}

TEST_F(Kt57ExchangeTest, DeviceTableOfTheMouse) {
    // None of the answers below needs a plugged-in mouse.
    CreateMouse();
    const PageTableEntry* table = nullptr;
    ASSERT_EQ(mouse->PageTable(&table), 4);
    EXPECT_EQ(table[3].tabText, 89);
    EXPECT_EQ(table[3].captionText, 116);
    // The table has four pages, so 4 is the first index past its end.
    EXPECT_FALSE(mouse->PageEntry(4));
    EXPECT_FALSE(mouse->TakesPartInLightingSync());
    EXPECT_EQ(mouse->CommandReportId(), 4);
    EXPECT_EQ(mouse->UnlockReportId(), 6);
    EXPECT_EQ(mouse->DownloadReportId(), 5);
    // A name that the program uses for its own profile in this folder is refused; another name in
    // the same folder is allowed.
    EXPECT_FALSE(mouse->MayUseFileName((folder.path() / "Default2.KT57Mx").string()));
    EXPECT_TRUE(mouse->MayUseFileName((folder.path() / "elsewhere.KT57Mx").string()));
    EXPECT_EQ(mouse->GetProfileRecord(5), nullptr);
    char16_t* programPath = nullptr;
    // -1 stands for the shown profile, while an index past the last profile gives null. The second
    // argument receives the program path that belongs to the record.
    EXPECT_EQ(mouse->GetProfileRecord(-1, &programPath), &Profile(mouse->shownProfile));
    EXPECT_NE(programPath, nullptr);

    struct NameCase {
        const char* name;
        bool parses;
        int version, size;
    };
    // The last two groups are read as hexadecimal. The size may be missing and is then -1, and the
    // case of the extension does not matter. A wrong extension or prefix fails the parse and sets
    // both results to -1.
    const NameCase names[] = {
        {"QZ-VNB-PX4417Y-210713-1.00-0500-3260.hex", true, 0x0500, 0x3260},
        {"QZ-VNB-PX4417Y-210713-1.00-0500-3260.HEX", true, 0x0500, 0x3260},
        {"QZ-VNB-PX4417Y-210713-1.00-0500.hex", true, 0x0500, -1},
        {"QZ-VNB-PX4417Y-210713-1.00-0500-3260.bin", false, -1, -1},
        {"XX-210713-1.00-0500-3260.hex", false, -1, -1},
    };
    for (const NameCase& c : names) {
        // Started at 0, so a -1 proves that the function wrote the result.
        int version = 0, size = 0;
        EXPECT_EQ(mouse->ParseFirmwareFileName(c.name, version, size), c.parses) << c.name;
        EXPECT_EQ(version, c.version) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
    }
}

TEST_F(Kt57ExchangeTest, BuiltInFirmwareInformation) {
    static const uint8_t image[4] = {};
    struct Case {
        const char* fileName;
        int version;
    };
    const Case cases[] = {{"QZ-VNB-PX4417Y-210713-1.00-0500-3260.hex", 0x0500},
                          {"QZ-VNB-PX4417Y-210713-1.00-0600-3260.hex", -1},
                          {"firmware.hex", -1}};
    for (const Case& c : cases) {
        BuiltInFirmware firmware{c.fileName, image, 0xE400, true};
        MouseStorage other;
        // Built directly and not through the registry, with a storage of its own, so one case
        // cannot influence the next.
        TClassDeviceKT57Mx device(loop, host, {other, files, nullptr, &firmware});
        device.ResetFirmwareInformation();
        EXPECT_EQ(device.builtInFirmwareVersion, c.version) << c.fileName;
        // Firmware whose name is refused is withdrawn completely: version, data and end are reset
        // together, so no caller finds data without a version.
        EXPECT_EQ(device.builtInFirmwareData, c.version < 0 ? nullptr : image);
        EXPECT_EQ(device.builtInFirmwareEnd, c.version < 0 ? 0u : 0xE400u);
    }
    // The host is shared by the three cases. The accepted name adds no message and each refused
    // one adds one, so index 1 belongs to the last.
    ASSERT_EQ(host.PlainMessages().size(), 2u);
    EXPECT_EQ(host.PlainMessages()[1], "KT57Mx, \"firmware.hex\" define Error!");
}

TEST_F(Kt57ExchangeTest, ActiveProfileComesFromTheSettingsFile) {
    // Has to be written before CreateMouse, because the setting is read when the device is
    // created; no mouse is plugged in here.
    ASSERT_TRUE(files.WriteActiveProfile(3));
    CreateMouse();
    EXPECT_EQ(mouse->activeProfile, 3);
    EXPECT_EQ(mouse->shownProfile, 3);
    // The active, shown and applied numbers start out equal, and the storage reports the same one.
    EXPECT_EQ(mouse->appliedProfile, 3);
    EXPECT_EQ(storage->ShownProfile(), 3);
}

}  // namespace
}  // namespace kt57
