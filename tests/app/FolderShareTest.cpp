// The utility beside another program (kt57ctl) on one mouse and one configuration folder: the
// folder's lock around every step, what the other program writes is taken in, and nothing either
// program made is written over unasked.
#include <filesystem>

#include "AppTestSupport.h"
#include "app/ConfigFolderGate.h"
#include "app/StatusLine.h"
#include "mouse/MouseStorage.h"
#include "mouse/ProfileFileWatch.h"
#include "mouse/ProfileFiles.h"
#include "mouse/TClassDeviceKT57Mx.h"
#include "support/AtomicFile.h"
#include "support/ConfigFolderLock.h"
#include "support/LanguageTextIds.h"
#include "support/SettingsFile.h"

namespace kt57::gui::test {
namespace {

namespace fs = std::filesystem;

class FolderShareTest : public AppFixture {
  protected:
    static TClassDeviceKT57Mx* Mouse(AppCopy& copy) {
        return dynamic_cast<TClassDeviceKT57Mx*>(copy.app->Registry().CurrentDevice());
    }
    static platform::VirtualEventLoop& Loop(AppCopy& copy) {
        return static_cast<platform::VirtualEventLoop&>(*copy.loop);
    }
    fs::path ProfilePath(int profile) const {
        return fs::path(ConfigFolder()) / ("Default" + std::to_string(profile + 1) + ".KT57Mx");
    }
    std::vector<uint8_t> FileBytes(const fs::path& path) const {
        const FileRead read = ReadRegularFile(path, 1 << 20);
        return read.bytes;
    }
    ProfileRecord Stored(int profile) const {
        ProfileRecord r{};
        EXPECT_EQ(ReadProfileFile(ProfilePath(profile), r).status, ProfileFileStatus::kValid);
        return r;
    }
    // What kt57ctl does to a profile file: read the record, change it, write it through the
    // atomic writer. The bytes written.
    std::vector<uint8_t> WriteAsOtherProgram(int profile,
                                             const std::function<void(ProfileRecord&)>& change) {
        auto record = std::make_unique<ProfileRecord>(Stored(profile));
        change(*record);
        record->StoreChecksum();
        EXPECT_TRUE(WriteFileAtomically(ProfilePath(profile), record.get(), ProfileRecord::kSize));
        return FileBytes(ProfilePath(profile));
    }
    static std::u16string Name(const ProfileRecord& r) { return r.profileName.Text(); }
    static std::u16string Utf16(const std::string& s) {
        return QString::fromStdString(s).toStdU16String();
    }
};

// Hidden in the tray, the window shows nothing of the folder and every step takes in what
// another program wrote before it starts: the folder watch sleeps (no timer) until the window is
// shown again, and then the change is there.
TEST_F(FolderShareTest, TheFolderWatchSleepsWhileTheWindowIsHidden) {
    AppCopy copy = Launch({});
    TClassDeviceKT57Mx* mouse = Mouse(copy);
    ASSERT_TRUE(mouse);
    ASSERT_TRUE(copy.Main().WatchTimer()->IsRunning());
    copy.Skin().FireEvent(u"Exit");  // to the tray
    ASSERT_FALSE(copy.Main().isVisible());
    Loop(copy).Advance(2 * TForm1::kWatchMs);
    EXPECT_FALSE(copy.Main().WatchTimer()->IsRunning());

    const int other = (mouse->activeProfile + 1) % kProfileCount;
    WriteAsOtherProgram(other, [](ProfileRecord& r) { r.profileName.SetText(u"FROMCLI"); });
    Loop(copy).Advance(3 * TForm1::kWatchMs);
    EXPECT_FALSE(copy.Main().WatchTimer()->IsRunning());

    copy.Main().show();
    copy.Drain();
    EXPECT_TRUE(copy.Main().WatchTimer()->IsRunning());
    Loop(copy).Advance(TForm1::kWatchMs);
    EXPECT_EQ(Name(mouse->Storage().profiles[static_cast<size_t>(other)]), u"FROMCLI");
}

// A profile the window has not edited is loaded when another program changes its file, at the
// next look at the folder; the utility's own saves never come back as changes.
TEST_F(FolderShareTest, AnotherProgramsEditIsLoadedWhenTheWindowHasNoEditsOfIt) {
    AppCopy copy = Launch({});
    TClassDeviceKT57Mx* mouse = Mouse(copy);
    ASSERT_TRUE(mouse);
    int boxes = 0;
    copy.app->MessageBox()->SetShownHook([&](TFormHint& box) {
        ++boxes;
        box.Skin()->FireEvent(u"Ok");
    });
    const int other = (mouse->activeProfile + 2) % kProfileCount;
    WriteAsOtherProgram(other, [](ProfileRecord& r) { r.profileName.SetText(u"FROMCLI"); });
    Loop(copy).Advance(TForm1::kWatchMs);
    EXPECT_EQ(Name(mouse->Storage().profiles[static_cast<size_t>(other)]), u"FROMCLI");
    EXPECT_EQ(boxes, 0) << "asked about a profile without edits here";

    // Our own save is no change of another program: an edit made after it stays.
    copy.Skin().FireEvent(u"Apply");
    ProfileRecord& shown = mouse->Storage().profiles[static_cast<size_t>(mouse->shownProfile)];
    shown.profileName.SetText(u"EDITED");
    Loop(copy).Advance(3 * TForm1::kWatchMs);
    EXPECT_EQ(Name(shown), u"EDITED");
    EXPECT_FALSE(copy.Main().FileWatch().FilesChanged());
    EXPECT_EQ(boxes, 0);
}

// SAVE writes all five profile files; a profile the window did not edit keeps, byte for byte,
// what another program wrote into it, even when the save comes before the next look.
TEST_F(FolderShareTest, SaveKeepsAnotherProgramsEditOfAnotherProfileByteForByte) {
    AppCopy copy = Launch({});
    TClassDeviceKT57Mx* mouse = Mouse(copy);
    ASSERT_TRUE(mouse);
    const int shown = mouse->shownProfile;
    const int other = (shown + 1) % kProfileCount;
    ProfileRecord& record = mouse->Storage().profiles[static_cast<size_t>(shown)];
    const uint8_t rate = record.performance.reportRate == 1 ? 8 : 1;
    record.performance.reportRate = rate;
    const std::vector<uint8_t> theirs = WriteAsOtherProgram(other, [](ProfileRecord& r) {
        r.profileName.SetText(u"FROMCLI");
        r.hostSettings.cursorSpeed[0] = 17;
    });
    copy.Skin().FireEvent(u"Apply");
    EXPECT_EQ(FileBytes(ProfilePath(other)), theirs);
    EXPECT_EQ(Stored(shown).performance.reportRate, rate);
    EXPECT_EQ(copy.app->EmulatedMouse()->ReadMemory(0x7E00, 1)[0], rate);
}

// A profile changed here and by another program: the box offers to keep ours or take theirs.
TEST_F(FolderShareTest, AnEditHereAndThereAsksToKeepOursOrTakeTheirs) {
    struct Case {
        const char16_t* answer;
        bool ours;  // in memory, and in the file after the next save
    };
    const Case cases[] = {
        {u"Ok", true},
        {u"Cancel", false},
        {u"Exit", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromStdU16String(c.answer).toStdString());
        const std::u16string mine = u"MINE-" + std::u16string(c.answer);
        const std::u16string theirs = u"THEIRS-" + std::u16string(c.answer);
        AppCopy copy = Launch({});
        TClassDeviceKT57Mx* mouse = Mouse(copy);
        ASSERT_TRUE(mouse);
        const int profile = (mouse->activeProfile + 3) % kProfileCount;
        ProfileRecord& record = mouse->Storage().profiles[static_cast<size_t>(profile)];
        int asked = 0;
        std::u16string message, title, keep, take;
        copy.app->MessageBox()->SetShownHook([&](TFormHint& box) {
            ++asked;
            message = box.Skin()->FindElement(u"Caption Message")->caption;
            title = box.Skin()->FindElement(u"Caption Title")->caption;
            keep = box.Skin()->FindElement(u"Ok")->caption;
            take = box.Skin()->FindElement(u"Cancel")->caption;
            box.Skin()->FireEvent(c.answer);
        });
        record.profileName.SetText(mine);
        WriteAsOtherProgram(profile, [&](ProfileRecord& r) { r.profileName.SetText(theirs); });
        Loop(copy).Advance(TForm1::kWatchMs);
        ASSERT_EQ(asked, 1);
        EXPECT_EQ(message, copy.Host().LanguageText(kTextChangedElsewhere));
        EXPECT_EQ(title, copy.app->Registry().ProfileMenuText(profile));
        EXPECT_EQ(keep, copy.Host().LanguageText(kTextKeepMine));
        EXPECT_EQ(take, copy.Host().LanguageText(kTextTakeTheirs));
        EXPECT_EQ(Name(record), c.ours ? mine : theirs);
        // Answered once: not asked again.
        Loop(copy).Advance(3 * TForm1::kWatchMs);
        EXPECT_EQ(asked, 1);
        copy.Skin().FireEvent(u"Apply");
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(Name(Stored(profile)), c.ours ? mine : theirs);
    }
}

// Another program applied a profile (the settings file names it, the mouse holds it): the
// utility follows the active profile, and its next save writes the whole shown profile, not
// only the blocks it changed, so the mouse never holds a mix of two profiles.
TEST_F(FolderShareTest, AnotherProgramsApplyIsFollowedAndTheNextSaveWritesTheWholeProfile) {
    AppCopy copy = Launch({});
    TClassDeviceKT57Mx* mouse = Mouse(copy);
    EmulatedKt57* emulated = copy.app->EmulatedMouse();
    ASSERT_TRUE(mouse && emulated);
    const int shown = mouse->shownProfile;
    const int applied = (shown + 2) % kProfileCount;
    // What the other program's apply leaves: its profile on the mouse and in the settings file.
    std::vector<uint8_t> theirs = WriteAsOtherProgram(applied, [](ProfileRecord& r) {
        r.Entry(5).assignment = r.Entry(1).assignment;
        UpdateRecordDerivedData(r);
    });
    auto other = std::make_unique<ProfileRecord>();
    std::memcpy(other.get(), theirs.data(), sizeof(ProfileRecord));
    ASSERT_TRUE(emulated->WriteMemory(0xE400, reinterpret_cast<const uint8_t*>(other->buttonImage),
                                      sizeof other->buttonImage));
    ASSERT_TRUE(emulated->WriteMemory(0x7E00, reinterpret_cast<const uint8_t*>(&other->performance),
                                      sizeof other->performance));
    ASSERT_TRUE(WriteSettingInteger(fs::path(ConfigFolder()) / kMouseSettingsFileName, "Setting",
                                    "ActiveProfile", applied));
    Loop(copy).Advance(TForm1::kWatchMs);
    EXPECT_EQ(mouse->activeProfile, applied);

    ProfileRecord& record = mouse->Storage().profiles[static_cast<size_t>(shown)];
    record.performance.reportRate = record.performance.reportRate == 1 ? 8 : 1;
    copy.Skin().FireEvent(u"Apply");
    mouse->Storage().UpdateDerivedData();
    EXPECT_EQ(emulated->ReadMemory(0x7E00, sizeof(PerformanceBlock)),
              std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&record.performance),
                                   reinterpret_cast<const uint8_t*>(&record.performance) +
                                       sizeof(PerformanceBlock)));
    std::vector<uint8_t> kept;
    for (const ButtonBlock& block : record.buttonImage) {
        const ButtonBlock onMouse = block.AsMouseKeepsIt();
        const auto* bytes = reinterpret_cast<const uint8_t*>(&onMouse);
        kept.insert(kept.end(), bytes, bytes + sizeof onMouse);
    }
    EXPECT_EQ(emulated->ReadMemory(0xE400, sizeof record.buttonImage), kept)
        << "the mouse holds a mix of the two profiles";
    EXPECT_EQ(mouse->activeProfile, shown);
}

// Every step holds the folder's lock while it runs: another program finds it busy then. A busy
// lock is waited for, said on the status line; after the bound the notice box gives one
// sentence and nothing is changed: no file, not the mouse.
TEST_F(FolderShareTest, StepsHoldTheLockAndABusyLockIsWaitedForThenGivenUp) {
    AppCopy copy = Launch({});
    TClassDeviceKT57Mx* mouse = Mouse(copy);
    EmulatedKt57* emulated = copy.app->EmulatedMouse();
    ASSERT_TRUE(mouse && emulated);
    const fs::path folder = fs::u8path(copy.app->ConfigFolder());

    // The lock is held during a save (each acknowledgement takes time, so the loop runs).
    emulated->SetAckDelay(5);
    bool sawBusy = false, sawFree = false;
    auto probe = copy.loop->CreateTimer();
    probe->SetInterval(2);
    probe->SetHandler([&] {
        ConfigFolderLock other(folder, "kt57ctl");
        (other.TryAcquire() == ConfigFolderLock::Attempt::kBusy ? sawBusy : sawFree) = true;
    });
    ProfileRecord& record = mouse->Storage().profiles[static_cast<size_t>(mouse->shownProfile)];
    record.performance.reportRate = record.performance.reportRate == 1 ? 8 : 1;
    probe->Start();
    copy.Skin().FireEvent(u"Apply");
    probe->Stop();
    EXPECT_TRUE(sawBusy) << "the save ran without the lock";
    Loop(copy).Advance(10);
    ConfigFolderLock free(folder, "kt57ctl");
    EXPECT_EQ(free.TryAcquire(), ConfigFolderLock::Attempt::kAcquired) << "kept after the save";
    free.Release();
    emulated->SetAckDelay(0);

    // Busy: every step the user starts waits, then gives up and changes nothing.
    ConfigFolderLock other(folder, "kt57ctl");
    ASSERT_EQ(other.TryAcquire(), ConfigFolderLock::Attempt::kAcquired);
    const ConfigFolderLock words(folder, "kt57");
    const std::u16string waiting = Utf16(words.WaitingSentence(other.Holder()));
    const std::u16string gaveUp =
        Utf16(words.GaveUpSentence(other.Holder(), ConfigFolderGate::kUserBound));
    record.performance.reportRate = record.performance.reportRate == 1 ? 8 : 1;
    std::vector<std::vector<uint8_t>> files;
    for (int p = 0; p < kProfileCount; ++p) files.push_back(FileBytes(ProfilePath(p)));
    files.push_back(FileBytes(folder / kMouseSettingsFileName));
    const std::vector<uint8_t> memory = emulated->ReadMemory(0x7E00, 72);
    const std::vector<uint8_t> buttons = emulated->ReadMemory(0xE400, 4096);

    for (const char16_t* element : {u"Apply", u"Ok", u"RESET DEFAULT"}) {
        SCOPED_TRACE(QString::fromStdU16String(element).toStdString());
        int boxes = 0;
        std::u16string sentence, line;
        bool sawWaiting = false;
        auto look = copy.loop->CreateTimer();
        look->SetInterval(500);
        look->SetHandler(
            [&] { sawWaiting = sawWaiting || copy.Main().Status().Text() == waiting; });
        look->Start();
        copy.app->MessageBox()->SetShownHook([&](TFormHint& box) {
            // The question of "RESET DEFAULT" comes before the step.
            if (box.Skin()->FindElement(u"Cancel")) {
                box.Skin()->FireEvent(u"Ok");
                return;
            }
            ++boxes;
            sentence = box.Skin()->FindElement(u"Caption Message")->caption;
            line = copy.Main().Status().Text();
            box.Skin()->FireEvent(u"Ok");
        });
        const uint64_t start = Loop(copy).VirtualNow();
        copy.Skin().FireEvent(element);
        EXPECT_GE(Loop(copy).VirtualNow() - start,
                  static_cast<uint64_t>(ConfigFolderGate::kUserBound.count()));
        look->Stop();
        EXPECT_EQ(boxes, 1);
        EXPECT_TRUE(sawWaiting) << "the wait was not said on the status line";
        EXPECT_EQ(line, gaveUp);
        EXPECT_TRUE(copy.Main().Status().Failure());
        EXPECT_EQ(sentence, gaveUp);
        EXPECT_TRUE(copy.Main().isVisible());
        EXPECT_TRUE(copy.Main().IsUserInterfaceEnabled());
        for (int p = 0; p < kProfileCount; ++p)
            EXPECT_EQ(FileBytes(ProfilePath(p)), files[static_cast<size_t>(p)]) << p;
        EXPECT_EQ(FileBytes(folder / kMouseSettingsFileName), files.back());
        EXPECT_EQ(emulated->ReadMemory(0x7E00, 72), memory);
        EXPECT_EQ(emulated->ReadMemory(0xE400, 4096), buttons);
    }

    // Free again: the save goes through.
    other.Release();
    copy.app->MessageBox()->SetShownHook([](TFormHint& box) { box.Skin()->FireEvent(u"Ok"); });
    copy.Skin().FireEvent(u"Apply");
    EXPECT_EQ(Stored(mouse->shownProfile).performance.reportRate, record.performance.reportRate);
}

// The attachment reads the mouse and loads the profile files under the lock: while another
// program keeps it the mouse is not attached; once it is free the mouse is, at the next look.
TEST_F(FolderShareTest, TheAttachmentWaitsForTheLockAndComesOnceItIsFree) {
    ConfigFolderLock other(fs::u8path(ConfigFolder()), "kt57ctl");
    ASSERT_EQ(other.TryAcquire(), ConfigFolderLock::Attempt::kAcquired);
    int boxes = 0;
    AppCopy copy = Launch({}, /*finish=*/false);
    ASSERT_TRUE(copy.app->MessageBox());
    copy.app->MessageBox()->SetShownHook([&](TFormHint& box) {
        ++boxes;
        box.Skin()->FireEvent(u"Ok");
    });
    copy.app->FinishStartup();
    copy.Drain();
    TClassDeviceKT57Mx* mouse = nullptr;
    for (int i = 0; i < copy.app->Registry().DeviceCount() && !mouse; ++i)
        mouse = dynamic_cast<TClassDeviceKT57Mx*>(copy.app->Registry().DeviceAt(i));
    ASSERT_TRUE(mouse);
    EXPECT_FALSE(mouse->initialised) << "attached while another program held the lock";
    EXPECT_GE(boxes, 1);
    Loop(copy).Advance(3 * TForm1::kWatchMs);
    EXPECT_FALSE(mouse->initialised);

    other.Release();
    Loop(copy).Advance(TForm1::kWatchMs);
    EXPECT_TRUE(mouse->initialised);
    EXPECT_TRUE(mouse->LastReadSucceeded());
    EXPECT_TRUE(copy.Main().isVisible());
}

// A firmware download holds the lock from its start to its end (the mouse's restart in between
// included); while another program holds it, the update is called off before anything is sent.
TEST_F(FolderShareTest, AFirmwareDownloadHoldsTheLockAndABusyLockCallsItOff) {
    AppCopy copy = LaunchOnOldFirmware();
    ASSERT_FALSE(HasFailure());
    TClassDevice* mouse = copy.app->Registry().CurrentDevice();
    EmulatedKt57* emulated = copy.app->EmulatedMouse();
    ASSERT_TRUE(mouse && emulated);
    const uint16_t old = emulated->FirmwareVersion();
    const fs::path folder = fs::u8path(copy.app->ConfigFolder());
    int notices = 0;
    std::u16string sentence;
    copy.app->MessageBox()->SetShownHook([&](TFormHint& box) {
        if (!box.Skin()->FindElement(u"Cancel")) {  // a notice, not the confirmation
            ++notices;
            sentence = box.Skin()->FindElement(u"Caption Message")->caption;
        }
        box.Skin()->FireEvent(u"Ok");
    });

    ConfigFolderLock other(folder, "kt57ctl");
    ASSERT_EQ(other.TryAcquire(), ConfigFolderLock::Attempt::kAcquired);
    EXPECT_FALSE(copy.Host().RunFirmwareUpdate(mouse, ""));
    EXPECT_EQ(emulated->FirmwareVersion(), old);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(sentence, Utf16(ConfigFolderLock(folder, "kt57")
                                  .GaveUpSentence(other.Holder(), ConfigFolderGate::kUserBound)));
    other.Release();

    bool sawBusy = false;
    auto probe = copy.loop->CreateTimer();
    probe->SetInterval(50);
    probe->SetHandler([&] {
        ConfigFolderLock look(folder, "kt57ctl");
        sawBusy = sawBusy || look.TryAcquire() == ConfigFolderLock::Attempt::kBusy;
    });
    probe->Start();
    EXPECT_TRUE(copy.Host().RunFirmwareUpdate(mouse, ""));
    probe->Stop();
    EXPECT_TRUE(sawBusy) << "the download ran without the lock";
    EXPECT_EQ(emulated->FirmwareVersion(), mouse->builtInFirmwareVersion);
    ConfigFolderLock after(folder, "kt57ctl");
    EXPECT_EQ(after.TryAcquire(), ConfigFolderLock::Attempt::kAcquired) << "kept after the update";
}

}  // namespace
}  // namespace kt57::gui::test
