// The main window's answers to the user: the status line after a write, an import or an export,
// the question before edits are dropped, where file dialogs start, and the icon hints.
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>

#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "app/StatusLine.h"
#include "mouse/ProfileFiles.h"
#include "mouse/TClassDeviceKT57Mx.h"
#include "mouse/UnsavedEdits.h"
#include "skin/FileStartFolder.h"
#include "support/LanguageTable.h"

namespace kt57::gui::test {
namespace {

namespace fs = std::filesystem;

class FeedbackTest : public AppFixture {
  protected:
    static TClassDeviceKT57Mx* Mouse(AppCopy& copy) {
        return dynamic_cast<TClassDeviceKT57Mx*>(copy.app->Registry().CurrentDevice());
    }
    static platform::VirtualEventLoop& Loop(AppCopy& copy) {
        return static_cast<platform::VirtualEventLoop&>(*copy.loop);
    }
    static const TSkinButton& Line(AppCopy& copy) {
        return *copy.Skin().FindElement(u"Status Line");
    }
    // The record as its default profile file holds it.
    ProfileRecord Stored(int profile) const {
        ProfileRecord r{};
        ReadProfileFile(
            fs::path(ConfigFolder()) / ("Default" + std::to_string(profile + 1) + ".KT57Mx"), r);
        return r;
    }
};

// Every action answers on the line in the accent colour or, when it failed, in red; the answer
// goes after three seconds, and a second answer gets its own full three seconds.
TEST_F(FeedbackTest, EveryActionAnswersOnTheStatusLineForThreeSeconds) {
    AppCopy copy = Launch({});
    TClassDeviceKT57Mx* mouse = Mouse(copy);
    ASSERT_TRUE(mouse);
    EmulatedKt57* emulated = copy.app->EmulatedMouse();
    ASSERT_TRUE(emulated);
    copy.app->MessageBox()->SetShownHook([](TFormHint& box) { box.Skin()->FireEvent(u"Ok"); });
    const QString elsewhere = dir_.path() + "/elsewhere";
    QDir().mkpath(elsewhere);
    QString chosen;
    copy.Main().SetFileChooser([&](bool, const QString&, const QString&) { return chosen; });

    struct Case {
        const char* what;
        std::function<void()> act;
        int text;
        bool failure;
    };
    const Case cases[] = {
        {"apply", [&] { copy.Skin().FireEvent(u"Apply"); }, 290, false},
        {"apply, no reply from the mouse",
         [&] {
             emulated->InjectedFaults().dropReplies = 1;
             copy.Skin().FireEvent(u"Apply");
         },
         291, true},
        {"export",
         [&] {
             chosen = elsewhere + "/Game.KT57Mx";
             copy.Skin().FireEvent(u"Export");
         },
         294, false},
        {"export into a missing folder",
         [&] {
             chosen = elsewhere + "/missing/Game.KT57Mx";
             copy.Skin().FireEvent(u"Export");
         },
         295, true},
        {"import",
         [&] {
             chosen = elsewhere + "/Game.KT57Mx";
             copy.Skin().FireEvent(u"Import");
         },
         292, false},
        {"import of a file that is no profile",
         [&] {
             chosen = elsewhere + "/broken.KT57Mx";
             std::ofstream(chosen.toStdString()) << "not a profile";
             copy.Skin().FireEvent(u"Import");
         },
         293, true},
        {"factory settings", [&] { copy.Skin().FireEvent(u"RESET DEFAULT"); }, 296, false},
        {"factory settings, no reply from the mouse",
         [&] {
             emulated->InjectedFaults().dropReplies = 1;
             copy.Skin().FireEvent(u"RESET DEFAULT");
         },
         291, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        copy.Main().Status().Clear();
        c.act();
        ASSERT_EQ(Line(copy).caption, copy.Host().LanguageText(c.text));
        EXPECT_EQ(Line(copy).textStyles[kStyleNormal].colour,
                  c.failure ? StatusLine::kFailureColour : StatusLine::kSuccessColour);
        EXPECT_TRUE(copy.Main().isVisible());
    }

    // A cancelled dialog says nothing.
    copy.Main().Status().Clear();
    chosen.clear();
    copy.Skin().FireEvent(u"Export");
    EXPECT_EQ(Line(copy).caption, u"");

    copy.Skin().FireEvent(u"Apply");
    Loop(copy).Advance(2000);
    copy.Skin().FireEvent(u"Apply");
    Loop(copy).Advance(2900);
    EXPECT_EQ(Line(copy).caption, copy.Host().LanguageText(290)) << "the second answer went early";
    Loop(copy).Advance(200);
    EXPECT_EQ(Line(copy).caption, u"");
}

// The line shares its row with "Not Support Caption" in the default skin: the caption steps
// aside while the line shows and comes back after.
TEST_F(FeedbackTest, TheCaptionSharingTheRowStepsAsideWhileTheLineShows) {
    AppCopy copy = Launch({});
    TSkin& skin = copy.Skin();
    StatusLine line(*copy.loop);
    // Put the line onto the caption's place, as the default skin has it.
    TSkinButton* caption = skin.FindElement(u"Not Support Caption");
    TSkinButton* own = skin.FindElement(u"Status Line");
    ASSERT_TRUE(caption && own);
    own->bounds = caption->bounds;
    skin.SetText(u"Not Support Caption", u"Not supported");
    line.SetSkin(&skin);
    // Only one of the two is shown at a time: a hidden element is not drawn over the other.
    EXPECT_FALSE(own->visible);
    EXPECT_TRUE(caption->visible);
    line.Show(u"Saved", false);
    EXPECT_FALSE(caption->visible);
    EXPECT_TRUE(own->visible);
    Loop(copy).Advance(StatusLine::kShowMs);
    EXPECT_TRUE(caption->visible);
    EXPECT_FALSE(own->visible);
    EXPECT_EQ(caption->caption, u"Not supported");
    line.SetSkin(nullptr);
}

// Edits that neither the files nor the mouse hold are what a close would drop; derived bytes and
// what the mouse reports back do not count.
TEST_F(FeedbackTest, UnsavedEditsAreWhatAReloadWouldDrop) {
    AppCopy copy = Launch({});
    TClassDeviceKT57Mx* mouse = Mouse(copy);
    ASSERT_TRUE(mouse);
    EXPECT_FALSE(DeviceHasUnsavedEdits(*mouse)) << "a fresh start has edits";
    ProfileRecord& active = mouse->Storage().profiles[static_cast<size_t>(mouse->activeProfile)];
    const int other = (mouse->activeProfile + 2) % kProfileCount;
    ProfileRecord& record = mouse->Storage().profiles[static_cast<size_t>(other)];

    record.performance.reportRate = record.performance.reportRate == 1 ? 8 : 1;
    EXPECT_TRUE(ProfileHasUnsavedEdits(*mouse, other));
    EXPECT_FALSE(ProfileHasUnsavedEdits(*mouse, mouse->activeProfile));
    EXPECT_TRUE(DeviceHasUnsavedEdits(*mouse));
    record.performance.reportRate = Stored(other).performance.reportRate;  // edited back
    EXPECT_FALSE(ProfileHasUnsavedEdits(*mouse, other));

    // Stale checksums and a stale button image are brought up to date before comparing.
    record.recordChecksum[0] ^= 0xFF;
    record.performance.performanceChecksum[1] ^= 0xFF;
    reinterpret_cast<uint8_t*>(&record.buttonImage[3])[7] ^= 0xFF;
    EXPECT_FALSE(ProfileHasUnsavedEdits(*mouse, other));

    // The mouse's own DPI button moved the active profile's stage: the mouse holds it.
    const uint8_t stage = (active.performance.dpiStage + 1) % 2;
    active.performance.dpiStage = stage;
    mouse->Storage().devicePerformanceCopy.dpiStage = stage;
    EXPECT_FALSE(ProfileHasUnsavedEdits(*mouse, mouse->activeProfile));
    // Changed on the page instead: the mouse still holds the old stage.
    mouse->Storage().devicePerformanceCopy.dpiStage = (stage + 1) % 2;
    EXPECT_TRUE(ProfileHasUnsavedEdits(*mouse, mouse->activeProfile));

    // A profile file that is gone is measured against the factory profile a reload writes.
    fs::remove(fs::path(ConfigFolder()) / ("Default" + std::to_string(other + 1) + ".KT57Mx"));
    record = FactoryProfile(other);
    EXPECT_FALSE(ProfileHasUnsavedEdits(*mouse, other));
    record.profileName.SetText(u"Mine");
    EXPECT_TRUE(ProfileHasUnsavedEdits(*mouse, other));
    for (int bad : {-1, kProfileCount}) EXPECT_FALSE(ProfileHasUnsavedEdits(*mouse, bad));
}

// The close button, "Cancel" and the window system's close only hide the window: nothing is
// asked, and the edit stays in memory while the window is hidden and when it is shown again. It
// reaches neither the file nor the mouse; "Reset" is what drops it.
TEST_F(FeedbackTest, ClosingHidesWithoutAQuestionAndKeepsTheEdits) {
    const std::function<void(AppCopy&)> closers[] = {
        [](AppCopy& c) { c.Skin().FireEvent(u"Exit"); },
        [](AppCopy& c) { c.Skin().FireEvent(u"Cancel"); },
        [](AppCopy& c) { c.Main().close(); },
    };
    const char* names[] = {"Exit", "Cancel", "the window system's close"};
    for (size_t k = 0; k < std::size(closers); ++k) {
        SCOPED_TRACE(names[k]);
        AppCopy copy = Launch({});
        TClassDeviceKT57Mx* mouse = Mouse(copy);
        ASSERT_TRUE(mouse);
        int asked = 0;
        copy.app->MessageBox()->SetShownHook([&](TFormHint& box) {
            ++asked;
            box.Skin()->FireEvent(u"Ok");
        });
        const int shown = mouse->shownProfile;
        ProfileRecord& record = mouse->Storage().profiles[static_cast<size_t>(shown)];
        const uint8_t edited = record.performance.lightColour[1] ^ 0x5A;
        record.performance.lightColour[1] = edited;

        closers[k](copy);
        EXPECT_EQ(asked, 0);
        EXPECT_FALSE(copy.Main().isVisible());
        EXPECT_FALSE(copy.Exited());
        EXPECT_EQ(record.performance.lightColour[1], edited) << "the hide dropped the edit";
        copy.Main().ShowMainWindow(true, false);
        ASSERT_TRUE(copy.Main().isVisible());
        EXPECT_EQ(record.performance.lightColour[1], edited) << "showing again dropped the edit";
        EXPECT_NE(Stored(shown).performance.lightColour[1], edited);
        EXPECT_NE(mouse->Storage().devicePerformanceCopy.lightColour[1], edited);

        copy.Skin().FireEvent(u"Reset");
        EXPECT_NE(record.performance.lightColour[1], edited);
        EXPECT_EQ(asked, 0);
    }
}

// Only an exit would drop edits, so only an exit asks, whether the window is open or hidden:
// SAVE writes them to the mouse and ends, DISCARD ends without writing, the box's close button,
// Escape and Enter go back with the edits kept (Enter never writes). Without edits nothing is
// asked.
TEST_F(FeedbackTest, ExitWithEditsAsksToSaveDiscardOrGoBack) {
    struct Case {
        const char* answer;  // an element of the box, or a key
        bool exits;
        bool written;  // the edit reached the profile file and the mouse
    };
    const Case cases[] = {
        {"Ok", true, true},       {"Cancel", true, false},  {"Exit", false, false},
        {"Escape", false, false}, {"Return", false, false},
    };
    for (const bool hidden : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.answer) + (hidden ? ", window hidden" : ", window open"));
            AppCopy copy = Launch({});
            TClassDeviceKT57Mx* mouse = Mouse(copy);
            ASSERT_TRUE(mouse);
            int asked = 0;
            std::u16string ok, cancel;
            copy.app->MessageBox()->SetShownHook([&](TFormHint& box) {
                ++asked;
                ok = box.Skin()->FindElement(u"Ok")->caption;
                cancel = box.Skin()->FindElement(u"Cancel")->caption;
                const std::string a = c.answer;
                if (a == "Escape" || a == "Return") {
                    QKeyEvent key(QEvent::KeyPress, a == "Escape" ? Qt::Key_Escape : Qt::Key_Return,
                                  Qt::NoModifier);
                    QCoreApplication::sendEvent(&box, &key);
                } else {
                    box.Skin()->FireEvent(QString::fromStdString(a).toStdU16String());
                }
            });
            // Another profile than the shown one: its edit is dropped by an exit too.
            const int shown = mouse->shownProfile;
            const int other = (shown + 1) % kProfileCount;
            ProfileRecord& record = mouse->Storage().profiles[static_cast<size_t>(shown)];
            ProfileRecord& left = mouse->Storage().profiles[static_cast<size_t>(other)];
            const uint8_t edited = record.performance.lightColour[1] ^ 0x5A;
            record.performance.lightColour[1] = edited;
            // Each case its own name: the copies of this test share the configuration folder.
            const std::u16string name = QString("Left %1 %2")
                                            .arg(c.answer)
                                            .arg(hidden ? "hidden" : "open")
                                            .toStdU16String();
            left.profileName.SetText(name);
            if (hidden) copy.Skin().FireEvent(u"Cancel");

            copy.Main().ExitAction()->trigger();
            EXPECT_EQ(asked, 1);
            EXPECT_EQ(ok, copy.Host().LanguageText(83));
            EXPECT_EQ(cancel, copy.Host().LanguageText(300));
            EXPECT_EQ(copy.Exited(), c.exits);
            EXPECT_EQ(Stored(shown).performance.lightColour[1] == edited, c.written);
            EXPECT_EQ(Stored(other).profileName.Text() == name, c.written);
            EXPECT_EQ(mouse->Storage().devicePerformanceCopy.lightColour[1] == edited, c.written);
            if (!c.exits) {
                EXPECT_EQ(record.performance.lightColour[1], edited);
                EXPECT_EQ(left.profileName.Text(), name);
                EXPECT_EQ(copy.Main().isVisible(), !hidden);
            }
        }
    }
    AppCopy unchanged = Launch({});
    int asked = 0;
    unchanged.app->MessageBox()->SetShownHook([&](TFormHint& box) {
        ++asked;
        box.CloseBox();
    });
    unchanged.Main().ExitAction()->trigger();
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(unchanged.Exited());
}

// The end of the desktop session asks the same where the desktop lets a program ask: going back
// asks the desktop not to end it; SAVE writes; where no question may be asked nothing is written.
TEST_F(FeedbackTest, TheEndOfTheSessionAsksWhereTheDesktopLetsItAsk) {
    struct Case {
        bool mayAsk;
        const char16_t* answer;
        bool ends;
        bool written;
    };
    for (const Case c : {Case{true, u"Exit", false, false}, Case{true, u"Cancel", true, false},
                         Case{true, u"Ok", true, true}, Case{false, nullptr, true, false}}) {
        SCOPED_TRACE(c.answer ? QString::fromStdU16String(c.answer).toStdString() : "no asking");
        AppCopy copy = Launch({});
        TClassDeviceKT57Mx* mouse = Mouse(copy);
        ASSERT_TRUE(mouse);
        int asked = 0;
        copy.app->MessageBox()->SetShownHook([&](TFormHint& box) {
            ++asked;
            box.Skin()->FireEvent(c.answer ? c.answer : u"Exit");
        });
        const int shown = mouse->shownProfile;
        ProfileRecord& record = mouse->Storage().profiles[static_cast<size_t>(shown)];
        const std::u16string name = u"Session " + std::u16string(c.answer ? c.answer : u"unasked");
        record.profileName.SetText(name);
        EXPECT_EQ(copy.Main().SessionMayEnd(c.mayAsk), c.ends);
        EXPECT_EQ(asked, c.mayAsk ? 1 : 0);
        EXPECT_EQ(Stored(shown).profileName.Text() == name, c.written);
        EXPECT_FALSE(copy.Exited()) << "the desktop ends the program, not the question";
    }
}

// Choosing another profile just selects it: nothing is asked, nothing is written, and the
// profile that was left keeps its edits in memory (shown again when it is chosen again) until
// the next "Apply".
TEST_F(FeedbackTest, ProfileSelectSelectsAndKeepsTheEditsOfTheProfileLeft) {
    AppCopy copy = Launch({});
    TClassDeviceKT57Mx* mouse = Mouse(copy);
    ASSERT_TRUE(mouse);
    int asked = 0;
    copy.app->MessageBox()->SetShownHook([&](TFormHint& box) {
        ++asked;
        box.Skin()->FireEvent(u"Ok");
    });
    const int from = mouse->shownProfile;
    const int active = mouse->activeProfile;
    const int to = (from + 1) % kProfileCount;
    int choose = to;
    copy.Main().SetMenuChooser([&](QMenu* menu, QPoint) { return menu->actions().value(choose); });
    ProfileRecord& record = mouse->Storage().profiles[static_cast<size_t>(from)];
    const std::u16string name = u"Edited";
    record.profileName.SetText(name);

    copy.Skin().FireEvent(u"Profile Select");
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(mouse->shownProfile, to);
    EXPECT_EQ(mouse->activeProfile, active) << "selecting is no apply";
    EXPECT_EQ(record.profileName.Text(), name);
    EXPECT_NE(Stored(from).profileName.Text(), name);

    choose = from;
    copy.Skin().FireEvent(u"Profile Select");
    EXPECT_EQ(mouse->shownProfile, from);
    EXPECT_EQ(record.profileName.Text(), name);
    EXPECT_EQ(copy.Skin().FindElement(u"Profile Select")->caption,
              copy.app->Registry().ProfileMenuText(from));
    EXPECT_EQ(asked, 0);
}

// The first dialog of a kind starts in the documents folder (the home folder when there is none),
// later ones where the last one of that kind ended; the configuration folder never.
TEST(FileStartFolderTest, StartsWhereTheLastFileOfItsKindWasElseInTheDocuments) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    const std::string config = root + "/config", docs = root + "/Documents", home = root,
                      games = root + "/games";
    for (const std::string& f : {config, docs, games}) fs::create_directories(f);

    FileStartFolder folders(config + "/", docs, home);
    EXPECT_EQ(folders.StartFolder("profile"), docs);
    folders.Remember("profile", games + "/Game.KT57Mx");
    EXPECT_EQ(folders.StartFolder("profile"), games);
    EXPECT_EQ(folders.StartFolder("macro"), docs) << "the kinds share their folders";
    // A file taken from the configuration folder (any spelling of it) leaves the start alone.
    for (const std::string& f :
         {config + "/Default1.KT57Mx", config + "/../config/x.KT57Mx", config + "//y.KT57Mx"}) {
        folders.Remember("profile", f);
        EXPECT_EQ(folders.StartFolder("profile"), games) << f;
    }
    folders.Remember("profile", "");  // a cancelled dialog
    EXPECT_EQ(folders.StartFolder("profile"), games);
    // A folder that has gone since falls back to the documents, then the home folder.
    fs::remove_all(games);
    EXPECT_EQ(folders.StartFolder("profile"), docs);
    fs::remove_all(docs);
    EXPECT_EQ(folders.StartFolder("profile"), home);

    // Documents folder and home that are the configuration folder are never offered.
    FileStartFolder inConfig(config, config + "/", config);
    EXPECT_EQ(inConfig.StartFolder("profile"), "");

    // A chosen folder (the download folder) is remembered as it is; the configuration folder not.
    FileStartFolder chosen(config, root, root);
    chosen.RememberFolder("download", config + "/.");
    EXPECT_EQ(chosen.StartFolder("download"), root);
    fs::create_directories(games);
    chosen.RememberFolder("download", games);
    EXPECT_EQ(chosen.StartFolder("download"), games);
}

// The window's own dialogs follow the rule: Export starts in the documents folder, then where
// the export went, and Import after it starts there too.
TEST_F(FeedbackTest, ImportAndExportStartWhereTheLastProfileFileWent) {
    AppCopy copy = Launch({});
    ASSERT_TRUE(Mouse(copy));
    const std::string games = dir_.path().toStdString() + "/games";
    fs::create_directories(games);
    std::vector<QString> starts;
    QString answer = QString::fromStdString(games + "/One.KT57Mx");
    copy.Main().SetFileChooser([&](bool, const QString& start, const QString&) {
        starts.push_back(start);
        return answer;
    });
    copy.Skin().FireEvent(u"Export");
    copy.Skin().FireEvent(u"Import");
    answer.clear();
    copy.Skin().FireEvent(u"Export");
    ASSERT_EQ(starts.size(), 3u);
    const QString config = QDir(QString::fromStdString(ConfigFolder())).canonicalPath();
    EXPECT_FALSE(starts[0].startsWith(config)) << starts[0].toStdString();
    EXPECT_EQ(QFileInfo(starts[1]).canonicalFilePath(),
              QDir(QString::fromStdString(games)).canonicalPath());
    EXPECT_EQ(QFileInfo(starts[2]).absolutePath(),
              QDir(QString::fromStdString(games)).absolutePath());
}

// Every icon hint names an element of its window and has a text in all three languages; the
// main window (titled "KT57") and the message box carry theirs.
TEST_F(FeedbackTest, IconHintsNameRealElementsAndHaveTextsInEveryLanguage) {
    const std::string skins = std::string(KT57_BINARY_DIR) + "/bin/skins/";
    for (const IconHint& h : IconHints()) {
        const std::string element(h.element.begin(), h.element.end());
        SCOPED_TRACE(std::string(h.ini) + " " + element);
        ASSERT_GE(h.text, 0);
        ASSERT_LT(h.text, kLanguageTableSize);
        for (const auto* table :
             {&language_data::kEnglishTexts, &language_data::kSimplifiedChineseTexts,
              &language_data::kTraditionalChineseTexts})
            EXPECT_FALSE((*table)[static_cast<size_t>(h.text)].empty());
        if (h.ini.empty()) continue;
        std::ifstream ini(skins + std::string(h.ini));
        ASSERT_TRUE(ini.good()) << "no skin";
        std::string line;
        bool found = false;
        while (std::getline(ini, line))
            if (line.find("=" + element + ",") != std::string::npos) found = true;
        EXPECT_TRUE(found) << "the skin has no such element";
    }

    AppCopy copy = Launch({});
    // Docks and task switchers show the title; a second start finds the copy by its socket.
    EXPECT_EQ(copy.Main().windowTitle(), QStringLiteral("KT57"));
    for (const char16_t* name :
         {u"Prev Device Page", u"Next Device Page", u"Min", u"Exit", u"Help", u"Web"}) {
        const TSkinButton* e = copy.Skin().FindElement(name);
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->hintEnabled);
        EXPECT_FALSE(e->hintText.empty());
    }
    EXPECT_EQ(copy.Skin().FindElement(u"Min")->hintText, copy.Host().LanguageText(303));
    // Help and website have nothing to open on this system: their buttons are not shown.
    for (const char16_t* name : {u"Help", u"Web"})
        EXPECT_FALSE(copy.Skin().FindElement(name)->visible);
    // A language change gives the hints in the new language.
    copy.Main().SetLanguage(kLanguageSimplifiedChinese);
    EXPECT_EQ(copy.Skin().FindElement(u"Min")->hintText,
              std::u16string(language_data::kSimplifiedChineseTexts[303]));
    bool boxHinted = false;
    copy.app->MessageBox()->SetShownHook([&](TFormHint& box) {
        boxHinted = box.Skin()->FindElement(u"Exit")->hintEnabled;
        box.Skin()->FireEvent(u"Exit");
    });
    copy.Skin().FireEvent(u"RESET DEFAULT");
    EXPECT_TRUE(boxHinted);
}

// A write that takes longer than 300 ms shows its progress on the main window's bar, which is
// full at the end and empty again once the answer has gone; a quick write leaves the bar alone.
TEST_F(FeedbackTest, ALongWriteShowsItsProgress) {
    AppCopy copy = Launch({});
    EmulatedKt57* emulated = copy.app->EmulatedMouse();
    ASSERT_TRUE(emulated && Mouse(copy));
    const TSkinButton& bar = *copy.Skin().FindElement(u"Update FW ProgressBar");
    std::vector<std::pair<int, int>> seen;  // value, maximum while the write runs
    auto watch = Loop(copy).CreateTimer();
    watch->SetInterval(50);
    watch->SetHandler([&] { seen.emplace_back(bar.percentValue, bar.percentMax); });
    watch->Start();

    ProfileRecord& shown = Mouse(copy)->Storage().profiles[Mouse(copy)->shownProfile];
    shown.performance.lightColour[2] ^= 0x33;  // one block to write: quick
    copy.Skin().FireEvent(u"Apply");
    EXPECT_EQ(bar.percentValue, 0) << "a quick write moved the bar";

    // Every block waits 100 ms for its acknowledgement; the factory settings rewrite them all.
    emulated->SetAckDelay(100);
    copy.app->MessageBox()->SetShownHook([](TFormHint& box) { box.Skin()->FireEvent(u"Ok"); });
    seen.clear();
    copy.Skin().FireEvent(u"RESET DEFAULT");
    watch->Stop();
    ASSERT_GE(bar.percentMax, 2);
    EXPECT_EQ(bar.percentValue, bar.percentMax) << "the bar is not full after the write";
    // It moved on the way: some value between the first block and the last was seen.
    bool between = false;
    for (auto [value, maximum] : seen)
        between |= maximum == bar.percentMax && value > 0 && value < maximum;
    EXPECT_TRUE(between);
    Loop(copy).Advance(StatusLine::kShowMs + 10);
    EXPECT_EQ(bar.percentValue, 0);
}

}  // namespace
}  // namespace kt57::gui::test
